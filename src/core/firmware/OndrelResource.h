#pragma once

#include <QString>

// One firmware file of the catalogue, identified by the settings block it
// carries (decoded from its part at 0x7C00), not by its name.
struct TOndrelResource {
    qint32 ResourceNumber = -1; // always -1 for entries from files
    qint32 McuId = 0;
    quint8 ModeIndex = 0;
    qint32 RevisionNumber = 0; // main revision * 100 + sub revision
    quint8 LayoutRevision = 0;
    QString RevisionText; // e.g. "32.6"
    QString LayoutName;   // the cleaned ESC layout name
    QString FilePath;     // full path of the HEX file
};
