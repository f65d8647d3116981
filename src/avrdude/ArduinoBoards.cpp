/*
 * Holds two fixed tables, the boards and the 4-way interface options, and derives firmware file
 * names and search patterns from them. A board's part and clock build the pattern that
 * FindFirmwareFiles matches below a folder. The names found can then go to
 * AvailableInterfaceOptions, which turns their prefixes into a bit set of options the dialog can
 * offer.
 */
#include "avrdude/ArduinoBoards.h"

#include "core/state/AppPaths.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The row order is the board index; DefaultArduinoBoard returns 3, so inserting rows above that
// one changes which board starts selected.
constexpr TArduinoBoardInfo kBoards[kArduinoBoardCount] = {
    {"Uno w/ ATmega328", "Uno", "m328p", 16, 115200, "arduino"},
    {"Duemilanove w/ ATmega328", "Due_328", "m328p", 16, 57600, "arduino"},
    {"Diecimila or Duemilanove w/ ATmega168", "Dieci_Due_168", "m168", 16, 19200, "arduino"},
    {"Nano w/ ATmega328", "Nano_328", "m328p", 16, 57600, "arduino"},
    {"Nano w/ ATmega168", "Nano_168", "m168", 16, 19200, "arduino"},
    {"Mega 2560 or Mega ADK w/ ATmega2560", "Mega_2560_ADK", "m2560", 16, 115200, "wiring"},
    {"Mega (ATmega1280)", "Mega_1280", "m1280", 16, 57600, "arduino"},
    {"Leonardo w/ ATmega32u4", "Leonardo", "atmega32u4", 16, 57600, "avr109"},
    {"Esplora w/ ATmega32u4", "Esplora", "atmega32u4", 16, 57600, "avr109"},
    {"Micro w/ ATmega32u4", "Micro", "atmega32u4", 16, 57600, "avr109"},
    {"Mini w/ ATmega328", "Mini_328", "m328p", 16, 115200, "arduino"},
    {"Mini w/ ATmega168", "Mini_168", "m168", 16, 19200, "arduino"},
    {"Ethernet w/ ATmega328", "Ethernet", "m328p", 16, 115200, "arduino"},
    {"Fio w/ ATmega328", "Fio", "m328p", 8, 57600, "arduino"},
    {"BT w/ ATmega328", "BT_328", "m328p", 16, 19200, "arduino"},
    {"BT w/ ATmega168", "BT_168", "m168", 16, 19200, "arduino"},
    {"LilyPad USB w/ ATmega32u4", "LilyPad_USB", "atmega32u4", 8, 57600, "avr109"},
    {"LilyPad w/ ATmega328", "LilyPad_328", "m328p", 8, 57600, "arduino"},
    {"LilyPad w/ ATmega168", "LilyPad_168", "m168", 8, 19200, "arduino"},
    {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega328", "ProMini_328_16", "m328p", 16, 57600, "arduino"},
    {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega168", "ProMini_168_16", "m168", 16, 19200, "arduino"},
    {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega328", "ProMini_328_8", "m328p", 8, 57600, "arduino"},
    {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega168", "ProMini_168_8", "m168", 8, 19200, "arduino"},
    {"NG or older w/ ATmega168", "NG_168", "m168", 16, 19200, "arduino"},
    {"NG or older w/ ATmega8", "NG-m8", "m8", 16, 19200, "arduino"},
    {"Robot Control w/ ATmega32u4", "RobotControl", "atmega32u4", 16, 57600, "avr109"},
    {"Robot Motor w/ ATmega32u4", "RobotMotor", "atmega32u4", 16, 57600, "avr109"},
};

// One interface option. Its description is Letters, then a blank if Letters is not empty, then
// Text, then the servo suffix when Servo is set.
struct TOptionRow {
    const char* Prefix;
    const char* Letters; // letter code, empty for none
    const char* Text;    // interface name, or the whole text without letters
    bool Servo;          // " - SERVO direct" follows
};

// The order matters: an option's bit is its index, and matching tests from the last option down,
// so "4ws" is tried before "4w", which is also a prefix of it.
constexpr TOptionRow kOptions[kInterfaceOptionCount] = {
    {"-", "", "", false},
    {"B_", "[B]", "SILABS C2 (4way-if)", false},
    {"D_", "[D]", "SILABS Ondrel Bootloader (4way-if)", false},
    {"Ds_", "[D]", "SILABS Ondrel Bootloader (4way-if)", true},
    {"2_", "[2]", "ATMEL Ondrel Bootloader (4way-if)", false},
    {"2s_", "[2]", "ATMEL Ondrel Bootloader (4way-if)", true},
    {"3_", "[3]", "ATMEL SK Bootloader (4way-if)", false},
    {"3s_", "[3]", "ATMEL SK Bootloader (4way-if)", true},
    {"4w", "", "[K B D 2 3] ARM, SILABS and ATMEL switchable (for Ondrel32, C2, Ondrel or SK Bootloader)",
     false},
    {"4ws", "", "[D 2 3] SILABS and ATMEL switchable - SERVO direct (for Ondrel or SK Bootloader)", false},
};

} // namespace

const TArduinoBoardInfo* ArduinoBoard(int index) {
    return index >= 0 && index < kArduinoBoardCount ? &kBoards[index] : nullptr;
}

int DefaultArduinoBoard() {
    return 3;
}

QString InterfaceOptionPrefix(int option) {
    return option >= 0 && option < kInterfaceOptionCount ? QString::fromLatin1(kOptions[option].Prefix)
                                                         : QString();
}

QString InterfaceOptionDescription(int option) {
    if (option < 0 || option >= kInterfaceOptionCount) return {};
    const TOptionRow& row = kOptions[option];
    // Option 0 has no letters and no text, so its description is empty; e.g. option 3 gives "[D]
    // SILABS Ondrel Bootloader (4way-if) - SERVO direct".
    QString text = QString::fromLatin1(row.Letters);
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += QString::fromLatin1(row.Text);
    if (row.Servo) text += QStringLiteral(" - SERVO direct");
    return text;
}

QString FourWayFirmwareFolder() {
    return InterfaceFirmwareFolder(QStringLiteral("Arduino4w-if"));
}
QString OneWireFirmwareFolder() {
    return InterfaceFirmwareFolder(QStringLiteral("Arduino1Wire"));
}

QString FourWayNameStem(const TArduinoBoardInfo& board) {
    if (board.IdText().compare(QLatin1String("Nano_328"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Arduino_Nano");
    QString part = board.PartText();
    // E.g. part "atmega32u4" becomes "m32u4", giving "Arduino_m32u4"; a short part such as "m328p"
    // stays as it is.
    part.replace(QStringLiteral("ATMEGA"), QStringLiteral("m"), Qt::CaseInsensitive);
    return QStringLiteral("Arduino_") + part;
}

QString FourWayPattern(const TArduinoBoardInfo& board) {
    // E.g. the Fio row (m328p, 8 MHz) gives "Arduino_m328p*_8_*.hex".
    return FourWayNameStem(board) + QStringLiteral("*_%1_*.hex").arg(board.Mhz);
}

int AvailableInterfaceOptions(const QStringList& fileNames, const QString& stem) {
    int bits = 0;
    const QString lowStem = stem.toLower();
    for (const QString& path : fileNames) {
        // Only the file name counts, not its folder; it is lowercased, like the prefix plus stem,
        // so case is ignored.
        const QString name = QFileInfo(path).fileName().toLower();
        for (int option = kInterfaceOptionCount - 1; option >= 0; --option) {
            // E.g. with stem "Arduino_m328p", the name "D_Arduino_m328p_16_x.hex" fails options 9
            // to 3, matches option 2 and sets bit 2 (value 4); the break keeps only the first,
            // highest match.
            if (name.startsWith(InterfaceOptionPrefix(option).toLower() + lowStem)) {
                bits |= 1 << option;
                break;
            }
        }
    }
    return bits;
}

QString OneWireFirmwareFile(const TArduinoBoardInfo& board) {
    return OneWireFirmwareFolder() + QStringLiteral("Arduino1Wire_") + board.IdText() +
           QStringLiteral(".hex");
}

QStringList FindFirmwareFiles(const QString& folder, const QString& pattern) {
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Matches on the bare file name but keeps the full path.
        if (match.match(it.fileName()).hasMatch()) found << path;
    }
    // Sorting by full path gives an order that does not depend on the directory iteration order.
    std::sort(found.begin(), found.end());
    return found;
}
