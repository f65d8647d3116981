// ondrel-cli settings decode FILE
// ondrel-cli settings encode INIFILE [--section ESC0] [--plain] -o OUT
#include "cli/CliCommands.h"
#include "cli/CliPrompt.h"
#include "core/base/SafeFileWrite.h"

#include "core/base/IniFile.h"
#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "core/settings/SetupSection.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Larger inputs are no settings, flash images or HEX files of this firmware.
constexpr qint64 MaxInputSize = 64 * 1024 * 1024;

// An optional key of the encode input: the MCU the block is meant for, as an
// MCU name ("STM32F051x6") or a whole tag. Setup files carry no MCU; without
// it the block's MCU field stays unwritten.
const QString KeyMcu = QStringLiteral("Eep_ESC_MCU");

void printLine(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
}

bool readInput(const QString& fileName, QByteArray& data, QString& error) {
    QFile file(fileName);
    if (!file.exists()) {
        error = QStringLiteral("file not found: %1").arg(fileName);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return false;
    }
    if (file.size() > MaxInputSize) {
        error = QStringLiteral("%1 is too large for settings, a flash image or a HEX file").arg(fileName);
        return false;
    }
    data = file.readAll();
    return true;
}

// HEX text starts with ':' and is plain text; a binary block may well start
// with 0x3A, but is not text throughout. A damaged HEX file is still text and
// gets the HEX reader's error.
bool looksLikeIntelHex(const QByteArray& data) {
    bool started = false;
    for (char c : data) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (!started && c != ':') return false;
        started = true;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return started;
}

} // namespace

TDecodedSettings PrintDecodedSettings(const QByteArray& data, bool withMarks) {
    // The model resets itself after a failed decode; its message reaches the
    // prompt, which keeps it for the status line.
    TCliPrompt& prompt = TCliPrompt::Instance();
    prompt.Clear();
    TOndrel esc;
    QString failure;
    const TReadStatus status = esc.LoadFromImage(data, &failure);
    if (!HoldsDecodedValues(status)) ShowError(failure);
    QString statusText =
        !HoldsDecodedValues(status) && prompt.HasMessage() ? prompt.LastMessage() : esc.StatusText();
    statusText.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    statusText.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    printLine(QStringLiteral("ReadStatus=%1").arg(int(status)));
    printLine(QStringLiteral("StatusText=%1").arg(statusText));
    printLine(QStringLiteral("Enciphered=%1").arg(esc.Enciphered() ? 1 : 0));
    printLine(QStringLiteral("McuId=0x%1")
                  .arg(QString::number(esc.McuId() & 0xFFFF, 16).toUpper(), 4, QLatin1Char('0')));
    TDecodedSettings result;
    result.Status = status;
    result.FlashFailedMarked = HoldsDecodedValues(status) && esc.IsFlashFailedMarked();
    result.InvalidMarked = HoldsDecodedValues(status) && esc.IsInvalidMarked();
    if (withMarks) {
        printLine(QStringLiteral("FlashFailedMarked=%1").arg(result.FlashFailedMarked ? 1 : 0));
        printLine(QStringLiteral("InvalidMarked=%1").arg(result.InvalidMarked ? 1 : 0));
    }
    if (status == TReadStatus::Valid)
        for (const TSetupEntry& entry : SetupSectionEntries(esc))
            printLine(entry.Key + QLatin1Char('=') + entry.Value);
    std::fflush(stdout);
    return result;
}

namespace {

int decodeCommand(const QStringList& args) {
    if (args.size() != 1) return CliFail(QStringLiteral("usage: settings decode FILE"));
    QByteArray data;
    QString error;
    if (!readInput(args[0], data, error)) return CliFail(error);
    // A HEX file becomes its memory image (errors abort with their message).
    if (looksLikeIntelHex(data)) {
        data = HexRecordsToImage(ParseHexText(data));
        if (data.isEmpty()) return CliFail(QStringLiteral("%1: no data records").arg(args[0]));
    }

    // Nothing decoded (no data, an erased or a too short block) is a failure;
    // the status lines still tell which.
    if (!HoldsDecodedValues(PrintDecodedSettings(data).Status))
        return CliFail(QStringLiteral("%1: no settings could be decoded").arg(args[0]));
    return 0;
}

// "#Ondrel_32*<name>#" padded with blanks, from a name or a whole tag.
QByteArray mcuTagBytes(const QString& text) {
    QString tag = text.trimmed();
    tag.remove(QLatin1Char('#'));
    if (!tag.startsWith(McuTagPrefix())) tag.prepend(McuTagPrefix());
    QByteArray bytes = (QLatin1Char('#') + tag + QLatin1Char('#')).toLatin1().left(McuFieldSize);
    bytes.append(QByteArray(McuFieldSize - bytes.size(), ' '));
    return bytes;
}

int encodeCommand(const QStringList& args) {
    QString iniName, section = SetupSectionName(0), outName;
    bool plain = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--plain")) {
            plain = true;
        } else if (a == QLatin1String("--section") || a == QLatin1String("-o")) {
            if (i + 1 >= args.size()) return CliFail(QStringLiteral("%1 needs a value").arg(a));
            (a == QLatin1String("-o") ? outName : section) = args[++i];
        } else if (a.startsWith(QLatin1Char('-')) || !iniName.isEmpty()) {
            return CliFail(QStringLiteral("unexpected argument: %1").arg(a));
        } else {
            iniName = a;
        }
    }
    if (iniName.isEmpty() || outName.isEmpty())
        return CliFail(QStringLiteral("usage: settings encode INIFILE [--section ESC0] [--plain] -o OUT"));
    QByteArray data;
    QString error;
    if (!readInput(iniName, data, error)) return CliFail(error);
    TIniFile ini;
    ini.SetText(QString::fromUtf8(data));
    TOndrel esc;
    const TSetupSectionRead read = ReadSetupSection(ini, section, esc);
    if (!read.SectionFound) return CliFail(QStringLiteral("%1: no section [%2]").arg(iniName, section));
    if (!read.LayoutRead)
        return CliFail(
            QStringLiteral("%1: section [%2] has no ESC layout (Eep_ESC_Layout)").arg(iniName, section));
    const QString mcu = ini.ReadString(section, KeyMcu, QString());
    if (!mcu.trimmed().isEmpty() && esc.ParseMcuTag(mcuTagBytes(mcu)) != TReadStatus::Valid)
        return CliFail(QStringLiteral("%1: unknown MCU \"%2\"").arg(iniName, mcu));

    QByteArray image = esc.SaveToImage();
    if (!plain) EncipherSetup(image, SetupFlashAddress);

    if (!WriteFileSafely(outName, image, &error)) return CliFail(error);
    return 0;
}

} // namespace

int RunSettingsCommand(const QStringList& args) {
    if (args.isEmpty()) return CliFail(QStringLiteral("settings needs a command: decode or encode"));
    const QString command = args.first();
    if (command == QLatin1String("decode")) return decodeCommand(args.mid(1));
    if (command == QLatin1String("encode")) return encodeCommand(args.mid(1));
    return CliFail(QStringLiteral("unknown settings command: %1").arg(command));
}
