#pragma once

#include <QByteArray>
#include <QString>

// Hex numbers as the logs and messages write them: upper-case digits.

// value with at least digits digits ("7C00", "00FF").
QString HexText(quint32 value, int digits = 0);
// "0x" + HexText ("0x1E950F").
QString HexCText(quint32 value, int digits = 0);
// "$" + HexText, as the log writes flash addresses ("$7C00").
QString HexAddressText(quint32 value, int digits = 4);
// The bytes as two digits each, separated by blanks ("0A FF 12").
QString HexBytesText(const QByteArray& bytes);
