/*
 * Formats numbers as upper-case hex, zero-padded to at least digits digits; longer values are not
 * cut, e.g. HexText(0x12345, 4) gives "12345".
 */
#include "core/base/HexText.h"

QString HexText(quint32 value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString HexCText(quint32 value, int digits) {
    return QStringLiteral("0x") + HexText(value, digits);
}

QString HexAddressText(quint32 value, int digits) {
    return QStringLiteral("$") + HexText(value, digits);
}

QString HexBytesText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
