/* The two checksums of the links: CRC-16/XMODEM on the host's framed
 * protocol, CRC-16/ARC on the ESC bootloader's line. */
#ifndef CRC16_H
#define CRC16_H

#include <stdint.h>

uint16_t crc16_xmodem_update(uint16_t crc, uint8_t byte);
uint16_t crc16_arc_update(uint16_t crc, uint8_t byte);

#endif
