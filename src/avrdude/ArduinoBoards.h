#pragma once

#include <QString>
#include <QStringList>

// The Arduino boards the interface maker knows and the interface options of
// the 4-way firmware, with the rules that find a board's firmware files
// below the program folder.

struct TArduinoBoardInfo {
    const char* Name;       // display name
    const char* Id;         // part of the 1-wire firmware file name
    const char* Part;       // avrdude part
    int Mhz;                // clock
    int Baud;               // default baud rate
    const char* Programmer; // avrdude programmer id
    QString NameText() const { return QString::fromLatin1(Name); }
    QString IdText() const { return QString::fromLatin1(Id); }
    QString PartText() const { return QString::fromLatin1(Part); }
    QString ProgrammerText() const { return QString::fromLatin1(Programmer); }
};

constexpr int kArduinoBoardCount = 27;
// The row at an index, null outside 0 .. kArduinoBoardCount - 1.
const TArduinoBoardInfo* ArduinoBoard(int index);
// The index of the board selected at start ("Nano w/ ATmega328").
int DefaultArduinoBoard();

constexpr int kInterfaceOptionCount = 10;
// The file-name prefix of an option ("-", "B_", ... "4ws").
QString InterfaceOptionPrefix(int option);
// What the option dialog shows for an option (empty for option 0).
QString InterfaceOptionDescription(int option);

// Firmware folders: "Interfaces/Arduino4w-if/" and "Interfaces/Arduino1Wire/".
QString FourWayFirmwareFolder();
QString OneWireFirmwareFolder();

// "Arduino_" + the part with "ATMEGA" replaced by "m" ("Arduino_Nano" for
// the board id "Nano_328").
QString FourWayNameStem(const TArduinoBoardInfo& board);
// stem + "*_" + MHz + "_*.hex", e.g. "Arduino_m328p*_16_*.hex".
QString FourWayPattern(const TArduinoBoardInfo& board);
// The bit set of the options (bit n for option n) for which a file name
// begins with the option's prefix and the stem (case ignored; options tested
// from 9 down to 0, the first match counts).
int AvailableInterfaceOptions(const QStringList& fileNames, const QString& stem);
// The 1-wire firmware file of a board: folder + "Arduino1Wire_" + id + ".hex".
QString OneWireFirmwareFile(const TArduinoBoardInfo& board);

// Files below folder (with its subfolders) whose names match the wildcard
// pattern (case ignored), sorted.
QStringList FindFirmwareFiles(const QString& folder, const QString& pattern);
