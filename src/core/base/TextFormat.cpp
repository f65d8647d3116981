/*
 * Turns literal backslash-n pairs into CR LF and formats texts with a small printf-like parser
 * over QVariant arguments. TryFormat walks the format once. It copies plain characters and, for
 * each % directive, reads an optional argument index, alignment, width and precision, then takes
 * the next argument, converts it by its type and pads it. Any mismatch returns false with out only
 * partly built, and FormatText then falls back to the converted format.
 */
#include "core/base/TextFormat.h"

#include <QLocale>

QString ConvertLineBreaks(const QString& text) {
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a backslash followed by a lower-case n converts; a trailing lone backslash or
        // backslash-N is copied as it is.
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] == QLatin1Char('n')) {
            result += QLatin1String("\r\n");
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

namespace {

// Accepts only integral types, bool and char included. A double or string is rejected, so %d with
// a double fails instead of truncating.
bool toInteger(const QVariant& v, qlonglong& out) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        out = v.toLongLong();
        return true;
    default:
        return false;
    }
}

// Integers widen to double; strings holding numbers are not parsed.
bool toReal(const QVariant& v, double& out) {
    qlonglong i;
    if (toInteger(v, i)) {
        out = double(i);
        return true;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        out = v.toDouble();
        return true;
    }
    return false;
}

// Pads only and never truncates. Width 0 or less, or text already that wide, is returned
// unchanged; pad("7", 3, false) gives "  7".
QString pad(const QString& s, int width, bool left) {
    if (width <= 0 || s.size() >= width) return s;
    QString fill(width - s.size(), QLatin1Char(' '));
    return left ? s + fill : fill + s;
}

} // namespace

bool TryFormat(const QString& format, const QVariantList& args, QString& out) {
    out.clear();
    qsizetype argIndex = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A lone % at the end makes the whole format fail.
        if (++i >= n) return false;
        if (format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool leftAlign = false;
        int width = -1;
        int precision = -1;
        // optional explicit index "n:"
        qsizetype j = i;
        int num = 0;
        bool haveNum = false;
        while (j < n && format[j].isDigit()) {
            num = num * 10 + format[j].digitValue();
            haveNum = true;
            ++j;
        }
        // Digits followed by ':' set the 0-based argument index, and later directives continue
        // from there ("%1:s" takes args[1]). Without ':' the same digits are read again below as
        // the width.
        if (haveNum && j < n && format[j] == QLatin1Char(':')) {
            argIndex = num;
            i = j + 1;
        }
        if (i < n && format[i] == QLatin1Char('-')) {
            leftAlign = true;
            ++i;
        }
        // Width comes from digits, or with '*' from the next argument, which must be integral and
        // is consumed before the value.
        if (i < n && format[i].isDigit()) {
            width = 0;
            while (i < n && format[i].isDigit()) width = width * 10 + format[i++].digitValue();
        } else if (i < n && format[i] == QLatin1Char('*')) {
            qlonglong w;
            if (argIndex >= args.size() || !toInteger(args[argIndex++], w)) return false;
            width = int(w);
            ++i;
        }
        // A '.' with no digits gives precision 0: no zero padding for %d and %x, an empty %s, and
        // no decimals for reals.
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            precision = 0;
            if (i < n && format[i] == QLatin1Char('*')) {
                qlonglong p;
                if (argIndex >= args.size() || !toInteger(args[argIndex++], p)) return false;
                precision = int(p);
                ++i;
            } else {
                while (i < n && format[i].isDigit()) precision = precision * 10 + format[i++].digitValue();
            }
        }
        if (i >= n) return false;
        // The type letter is case-insensitive, so %D and %X format like %d and %x.
        const QChar type = format[i].toLower();
        if (argIndex >= args.size()) return false;
        const QVariant& arg = args[argIndex++];
        QString piece;
        if (type == QLatin1Char('d') || type == QLatin1Char('u')) {
            qlonglong v;
            if (!toInteger(arg, v)) return false;
            // With %u a negative value keeps its low 32 bits: -1 becomes 4294967295.
            if (type == QLatin1Char('u') && v < 0) v &= 0xFFFFFFFFLL;
            // Precision zero-pads the digits only, with the sign in front: -5 with "%.3d" gives
            // "-005".
            QString digits = QString::number(v < 0 ? -v : v);
            if (precision > 0 && digits.size() < precision)
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            piece = v < 0 ? QLatin1Char('-') + digits : digits;
        } else if (type == QLatin1Char('x')) {
            qlonglong v;
            if (!toInteger(arg, v)) return false;
            // Negatives in %x are also taken as 32-bit: -1 gives "FFFFFFFF"; letters are always
            // upper case.
            if (v < 0) v &= 0xFFFFFFFFLL;
            QString digits = QString::number(v, 16).toUpper();
            if (precision > 0 && digits.size() < precision)
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            piece = digits;
        } else if (type == QLatin1Char('s')) {
            // %s accepts only string-like types; a number passed to %s fails the whole format.
            if (arg.typeId() != QMetaType::QString && arg.typeId() != QMetaType::QByteArray &&
                arg.typeId() != QMetaType::QChar && arg.typeId() != QMetaType::Char16)
                return false;
            piece = arg.toString();
            if (precision >= 0 && piece.size() > precision) piece.truncate(precision);
        } else if (type == QLatin1Char('f') || type == QLatin1Char('n') || type == QLatin1Char('e') ||
                   type == QLatin1Char('g')) {
            double v;
            if (!toReal(arg, v)) return false;
            QLocale loc;
            // Only %n uses group separators. All real types use the default QLocale's decimal
            // separator.
            loc.setNumberOptions(type == QLatin1Char('n') ? QLocale::DefaultNumberOptions
                                                          : QLocale::OmitGroupSeparator);
            if (type == QLatin1Char('e'))
                piece = loc.toString(v, 'e', precision < 0 ? 15 : precision);
            else if (type == QLatin1Char('g'))
                piece = loc.toString(v, 'g', precision < 0 ? 15 : precision);
            else
                piece = loc.toString(v, 'f', precision < 0 ? 2 : precision);
        } else {
            return false;
        }
        // Width is applied after conversion and counts the sign and separators.
        out += pad(piece, width, leftAlign);
    }
    return true;
}

QString FormatText(const QString& format, const QVariantList& args) {
    const QString converted = ConvertLineBreaks(format);
    QString out;
    if (TryFormat(converted, args, out)) return out;
    // On any format mismatch the caller still gets readable text with line breaks converted.
    return converted;
}
