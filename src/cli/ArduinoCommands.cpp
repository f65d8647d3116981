// ondrel-cli arduino boards
// ondrel-cli arduino identify --board N --port PATH [--baud N]
// ondrel-cli arduino flash --board N --port PATH [--baud N] FILE.hex
//   turns an Arduino board into an interface with the avrdude of the program
//   folder, as the page "Make interfaces" does: identifies the processor,
//   refuses a board whose processor is not the board's, flashes without chip
//   erase (-D). N is the board's number in "boards" or its name.
//
// Non-interactive: every message is shown on standard error.
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "cli/CliPrompt.h"

#include "avrdude/ArduinoBoards.h"
#include "avrdude/AvrDude.h"
#include "avrdude/AvrDudeHelper.h"
#include "core/protocol/AVRInfo.h"
#include "devices/SerialPorts.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void printLine(const QString& line) {
    CliOut(line);
}

// Text that parses as an integer is passed to ArduinoBoard as the index; other text is compared,
// without regard to case, with each board's name and then its id, and the first match wins.
const TArduinoBoardInfo* findBoard(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok) return ArduinoBoard(n);
    for (int i = 0; i < kArduinoBoardCount; ++i)
        if (ArduinoBoard(i)->NameText().compare(text, Qt::CaseInsensitive) == 0 ||
            ArduinoBoard(i)->IdText().compare(text, Qt::CaseInsensitive) == 0)
            return ArduinoBoard(i);
    return nullptr;
}

int listBoards() {
    for (int i = 0; i < kArduinoBoardCount; ++i) {
        const TArduinoBoardInfo& b = *ArduinoBoard(i);
        // Prints one aligned row per board: the index right-aligned in width 2, the id and part
        // left-aligned (negative widths), and MHz and baud right-aligned.
        printLine(QStringLiteral("%1  %2  %3 %4 MHz  %5 baud  -c %6  (%7)")
                      .arg(i, 2)
                      .arg(b.IdText(), -14)
                      .arg(b.PartText(), -10)
                      .arg(b.Mhz, 2)
                      .arg(b.Baud, 6)
                      .arg(b.ProgrammerText(), -7)
                      .arg(b.NameText()));
    }
    return 0;
}

} // namespace

int RunArduinoCommand(const QStringList& args) {
    // "boards" takes no further arguments; "boards x" falls through to the usage error.
    if (args.value(0) == QLatin1String("boards") && args.size() == 1) return listBoards();
    const QString command = args.value(0);
    if (command != QLatin1String("identify") && command != QLatin1String("flash"))
        return CliFail(QStringLiteral(
            "usage: arduino boards | arduino identify|flash --board N --port PATH [--baud N] [FILE.hex]"));
    QString boardText, port, file;
    int baud = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // A flag given as the last argument has no value, so it reaches the final branch and is
        // reported as unexpected.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--board") && hasValue) {
            boardText = args[++i];
        } else if (a == QLatin1String("--port") && hasValue) {
            port = args[++i];
        } else if (a == QLatin1String("--baud") && hasValue) {
            bool ok = false;
            baud = args[++i].toInt(&ok);
            // Non-numeric text such as "9600x" fails toInt, and values below 300 are refused.
            if (!ok || baud < 300) return CliFail(QStringLiteral("invalid baud rate: ") + args[i]);
        } else if (!a.startsWith(QLatin1String("--")) && file.isEmpty() &&
                   command == QLatin1String("flash")) {
            // Only the first bare argument of "flash" is the file; a second one, or any bare
            // argument to "identify", is unexpected.
            file = a;
        } else {
            return CliFail(QStringLiteral("unexpected argument: ") + a);
        }
    }
    const TArduinoBoardInfo* board = findBoard(boardText);
    if (!board)
        return CliFail(
            QStringLiteral("unknown board \"%1\" (see: ondrel-cli arduino boards)").arg(boardText));
    if (port.isEmpty()) return CliFail(QStringLiteral("--port PATH is required"));
    if (command == QLatin1String("flash") && file.isEmpty())
        return CliFail(QStringLiteral("the HEX file is missing"));
    // Checked before avrdude starts, so a missing file flashes nothing; for "identify" the file is
    // always empty.
    if (!file.isEmpty() && !QFileInfo(file).isFile())
        return CliFail(file + QStringLiteral(": no such file; nothing was flashed"));

    // Messages from InitAvrdude and the driver go to standard error.
    TCliPrompt::Instance().SetEchoToStderr(true);
    if (!InitAvrdude(true))
        return CliFail(QStringLiteral("avrdude or its programmer catalogue is missing; nothing was flashed"));
    // Once init has succeeded, DoneAvrdude runs on every later return, so the recently used list
    // is saved on failures too.
    struct TDone {
        ~TDone() { DoneAvrdude(); }
    } done;
    const QString devicePath = SerialPortDevicePath(port);
    // TAVRDude takes a port number, so the path is first resolved and then turned into a number; 0
    // or below means an unknown port.
    const int number = devicePath.isEmpty() ? 0 : SerialPortNumber(devicePath);
    if (number <= 0) return CliFail(QStringLiteral("unknown port: ") + port);

    TAVRDude driver;
    // SetProgrammer shows its own message, so this returns 1 without CliFail.
    if (!driver.SetProgrammer(board->ProgrammerText())) return 1;
    driver.SetPart(board->PartText());
    driver.SetComPort(number);
    // baud stays 0 when --baud was not given, and the board's own rate is used then.
    driver.SetBaudrate(baud > 0 ? baud : board->Baud);
    if (!driver.Connect(true))
        return CliFail(QStringLiteral("the board was not identified; nothing was flashed"));
    const TAVRInfo& expected = AVRInfoByName(board->PartText());
    // The signature expected for the board's part is compared with the one avrdude read, so a
    // board carrying another processor is refused before any write.
    if (expected.Signature != quint32(driver.DeviceSignature()))
        return CliFail(
            QStringLiteral(
                "\"Arduino %1\" should have a %2 MCU on board; avrdude found %3. Nothing was flashed.")
                .arg(board->NameText(), TAVRDude::LongPartName(board->PartText()), driver.Part()));
    printLine(QStringLiteral("Identified: %1 (0x%2) on %3")
                  .arg(driver.Part())
                  .arg(driver.DeviceSignature(), 6, 16, QLatin1Char('0'))
                  .arg(devicePath));
    if (command == QLatin1String("identify")) return 0;
    // "-D" is passed to avrdude as the extra option, as the header comment of this file states.
    if (!driver.FlashFile(file, true, QStringLiteral("-D")))
        return CliFail(
            QStringLiteral("flashing failed; the board may hold a partly written firmware: flash it again"));
    printLine(
        QStringLiteral("Flashed %1 onto \"Arduino %2\"").arg(QFileInfo(file).fileName(), board->NameText()));
    return 0;
}
