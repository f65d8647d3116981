#pragma once

// Intel HEX lines for tests, checksums computed here (independently of the
// program's own HEX code).

#include <QByteArray>

inline QByteArray HexLine(int type, int address, const QByteArray& data, const char* eol = "\r\n") {
    QByteArray raw;
    raw.append(char(data.size()));
    raw.append(char(address >> 8));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(data);
    int sum = 0;
    for (char c : raw)
        sum += quint8(c);
    raw.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + raw.toHex().toUpper() + eol;
}
