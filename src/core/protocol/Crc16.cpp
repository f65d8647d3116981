/*
 * Computes the two CRC-16 variants one byte at a time; each array function feeds its bytes through
 * the byte step, continuing from the crc passed in so a running checksum can be extended.
 */
#include "core/protocol/Crc16.h"

quint16 Crc16XmodemByte(quint16 crc, quint8 byte) {
    crc ^= quint16(byte) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    return crc;
}

quint16 Crc16Xmodem(const QByteArray& bytes, quint16 crc) {
    for (char c : bytes) crc = Crc16XmodemByte(crc, quint8(c));
    return crc;
}

quint16 Crc16ArcByte(quint16 crc, quint8 byte) {
    for (int i = 0; i < 8; ++i) {
        // Only the low bit of crc XOR byte decides the step, so the byte is shifted right along
        // with the crc.
        crc = ((crc ^ byte) & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        byte >>= 1;
    }
    return crc;
}

quint16 Crc16Arc(const QByteArray& bytes, quint16 crc) {
    for (char c : bytes) crc = Crc16ArcByte(crc, quint8(c));
    return crc;
}
