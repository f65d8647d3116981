#pragma once

#include <QChar>
#include <QString>

// One ESC channel of the main window: what the last connect and read found,
// how the ESC compares with the master, and what its button shows.
struct TEscSlot {
    int Button = 0; // number of the slot's button (1..8)
    bool DirectionDiffers = false;
    bool DiffersWithThrottle = false;
    bool ModeDiffers = false;
    bool InSync = false;
    bool LayoutRevisionDiffers = false;
    bool Present = false;
    bool Member = false;
    QString StatusLine;
    quint8 BootloaderKind = 0; // 0 none, 1 "Ondrel32 Bootloader"
    QChar BootloaderRevision = QLatin1Char(' ');
    QString InfoText;
    // The button's look, as the last refresh computed it.
    QString Caption;
    quint32 Color = 0x808080; // 0x00BBGGRR
    QString Hint;
};

// "" for 0, "Ondrel32 Bootloader" for 1.
QString BootloaderName(quint8 kind);
