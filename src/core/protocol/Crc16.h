#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16 checksums of the serial protocols.
// 4-way interface frames: polynomial 0x1021, initial 0, MSB first, no final
// XOR (CRC-16/XMODEM; "123456789" gives 0x31C3).
quint16 Crc16Xmodem(const QByteArray& bytes, quint16 crc = 0);
quint16 Crc16XmodemByte(quint16 crc, quint8 byte);
// ESC bootloader frames: reflected polynomial 0xA001, initial 0, no final XOR
// (CRC-16/ARC; "123456789" gives 0xBB3D).
quint16 Crc16Arc(const QByteArray& bytes, quint16 crc = 0);
quint16 Crc16ArcByte(quint16 crc, quint8 byte);
