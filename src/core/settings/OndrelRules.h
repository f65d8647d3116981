#pragma once

#include <QChar>

// Rules of the firmware's settings that hold without a settings object.

// Whether the ESC's name field can store the character (its 8-bit set:
// printable Latin-1 without 0xFF, which marks an empty field).
bool EscNameCharStorable(QChar c);
// Firmware revisions that must not be flashed (a compatibility issue): main
// revision 32 with sub revision 2, 5, 20..29 or 50.
bool IsFlashDisabledRevision(int mainRevision, int subRevision);
