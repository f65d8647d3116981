/*
 * Refuses, as a whole, any ESC name with a character EscNameCharStorable rejects, and lists those
 * characters once each in order.
 */
#include "pages/EscNameValidator.h"

#include "core/settings/OndrelRules.h"

QValidator::State TEscNameValidator::validate(QString& input, int&) const {
    return Unstorable(input).isEmpty() ? Acceptable : Invalid;
}

QString TEscNameValidator::Unstorable(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!EscNameCharStorable(c) && !out.contains(c)) out += c;
    return out;
}
