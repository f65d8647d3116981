/*
 * Checks a name character and a firmware revision pair, with no settings object needed.
 */
#include "core/settings/OndrelRules.h"

bool EscNameCharStorable(QChar c) {
    const char16_t u = c.unicode();
    return u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0) && u < 0xFF;
}

bool IsFlashDisabledRevision(int mainRevision, int sub) {
    return mainRevision == 32 && (sub == 2 || sub == 5 || (sub >= 20 && sub <= 29) || sub == 50);
}
