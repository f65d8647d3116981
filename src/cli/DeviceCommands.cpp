// ondrel-cli --interface 4way --port PATH info [--esc N]
// ondrel-cli --interface 4way --port PATH read-setup --esc N
// ondrel-cli --interface 4way --port PATH read-flash --esc N ADDR LEN -o FILE
// ondrel-cli --interface 4way --port PATH flash --esc N FILE.hex [--restore-settings]
// ondrel-cli --interface 4way --port PATH verify --esc N FILE.hex
// ondrel-cli --interface 4way --port PATH settings save|load --esc N FILE.ini | --all FILE.ixi
//
// Non-interactive: every message of the driver is shown on standard error and
// answered with its safe default (Cancel, No, Abort).
#include "cli/CliCommands.h"
#include "cli/CliPrompt.h"

#include "devices/UniSerialInterface.h"

#include <QSaveFile>

#include <cstdio>

namespace {

struct TDeviceArgs {
    QString interfaceKind;
    QString port;
    QString command;
    int esc = 0; // 0: none given
    QStringList positional;
    QString outName;
    bool restoreSettings = false;
    bool all = false;
};

void printLine(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
}

bool parseNumber(const QString& text, qint64& value) {
    bool ok = false;
    const QString t = text.trimmed();
    value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
            : t.startsWith(QLatin1Char('$'))                       ? t.mid(1).toLongLong(&ok, 16)
                                                                   : t.toLongLong(&ok, 10);
    return ok;
}

bool parseArgs(const QStringList& args, TDeviceArgs& out, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool takesValue = a == QLatin1String("--interface") || a == QLatin1String("--port") ||
                                a == QLatin1String("--esc") || a == QLatin1String("-o");
        if (takesValue) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            const QString value = args[++i];
            if (a == QLatin1String("--interface")) out.interfaceKind = value;
            if (a == QLatin1String("--port")) out.port = value;
            if (a == QLatin1String("-o")) out.outName = value;
            if (a == QLatin1String("--esc")) {
                qint64 n = 0;
                if (!parseNumber(value, n) || n < 1 || n > 8) {
                    error = QStringLiteral("--esc takes an ESC number 1..8, not %1").arg(value);
                    return false;
                }
                out.esc = int(n);
            }
        } else if (a == QLatin1String("--restore-settings")) {
            out.restoreSettings = true;
        } else if (a == QLatin1String("--all")) {
            out.all = true;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !a[1].isDigit()) {
            error = QStringLiteral("unexpected argument: %1").arg(a);
            return false;
        } else if (out.command.isEmpty()) {
            out.command = a;
        } else {
            out.positional << a;
        }
    }
    if (out.interfaceKind.isEmpty()) out.interfaceKind = QStringLiteral("4way");
    if (out.interfaceKind != QLatin1String("4way")) {
        error = QStringLiteral("unknown interface kind: %1 (known: 4way)").arg(out.interfaceKind);
        return false;
    }
    if (out.port.isEmpty()) {
        error = QStringLiteral("--port PATH is needed");
        return false;
    }
    if (out.command.isEmpty()) {
        error = QStringLiteral("a device command is needed: info, read-setup, read-flash, flash or verify");
        return false;
    }
    return true;
}

QString lastMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

bool connectEsc(TUniSerialInterface& driver, int esc) {
    driver.SelectEsc(quint8(esc));
    if (driver.EscNumber() != esc) return false;
    return driver.ConnectEsc(true);
}

int infoCommand(TUniSerialInterface& driver, const TDeviceArgs& a) {
    if (!a.positional.isEmpty())
        return CliFail(QStringLiteral("unexpected argument: %1").arg(a.positional.first()));
    printLine(QStringLiteral("Interface=") + driver.InterfaceName());
    printLine(QStringLiteral("InterfaceVersion=") + driver.InterfaceVersionText());
    printLine(QStringLiteral("ProtocolVersion=%1").arg(driver.ProtocolVersion()));
    printLine(QStringLiteral("Wiring=%1")
                  .arg(driver.OneWire() ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire")));
    printLine(QStringLiteral("MultiEsc=%1").arg(driver.MultiEscCapable() ? 1 : 0));
    if (a.esc > 0) {
        if (!connectEsc(driver, a.esc))
            return CliFail(lastMessage(QStringLiteral("ESC#%1 not connected").arg(a.esc)));
        printLine(QStringLiteral("Esc=%1").arg(a.esc));
        printLine(QStringLiteral("Device=") + driver.DeviceName());
        printLine(QStringLiteral("Signature=0x%1")
                      .arg(QString::number(driver.Signature(), 16).toUpper(), 4, QLatin1Char('0')));
        printLine(QStringLiteral("BootloaderRevision=%1").arg(QLatin1Char(driver.BootloaderRevision())));
        printLine(QStringLiteral("FlashSize=%1").arg(driver.FlashSize()));
    }
    std::fflush(stdout);
    return 0;
}

int readSetupCommand(TUniSerialInterface& driver, const TDeviceArgs& a) {
    if (a.esc == 0) return CliFail(QStringLiteral("read-setup needs --esc N"));
    if (!a.positional.isEmpty())
        return CliFail(QStringLiteral("unexpected argument: %1").arg(a.positional.first()));
    if (!connectEsc(driver, a.esc))
        return CliFail(lastMessage(QStringLiteral("ESC#%1 not connected").arg(a.esc)));
    QByteArray block;
    if (!driver.ReadSetup(block))
        return CliFail(QStringLiteral("reading the settings of ESC#%1 failed (%2)")
                           .arg(a.esc)
                           .arg(FourWayAckText(driver.LastAck(), driver.Mode())));
    PrintDecodedSettings(block);
    return 0;
}

int readFlashCommand(TUniSerialInterface& driver, const TDeviceArgs& a) {
    if (a.esc == 0 || a.positional.size() != 2 || a.outName.isEmpty())
        return CliFail(QStringLiteral("usage: read-flash --esc N ADDR LEN -o FILE"));
    qint64 address = 0, length = 0;
    if (!parseNumber(a.positional[0], address) || address < 0 || address > 0xFFFF)
        return CliFail(QStringLiteral("address out of range 0..0xFFFF: %1").arg(a.positional[0]));
    if (!parseNumber(a.positional[1], length) || length < 1 || address + length > 0x10000)
        return CliFail(QStringLiteral("length must be 1..%1 from that address: %2")
                           .arg(0x10000 - address)
                           .arg(a.positional[1]));
    if (!connectEsc(driver, a.esc))
        return CliFail(lastMessage(QStringLiteral("ESC#%1 not connected").arg(a.esc)));
    QByteArray data;
    if (!driver.ReadFlash(data, quint32(address), int(length)))
        return CliFail(QStringLiteral("reading the flash of ESC#%1 failed (%2)")
                           .arg(a.esc)
                           .arg(FourWayAckText(driver.LastAck(), driver.Mode())));
    QSaveFile out(a.outName);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return CliFail(QStringLiteral("cannot write %1: %2").arg(a.outName, out.errorString()));
    return 0;
}

int flashCommand(TUniSerialInterface& driver, const TDeviceArgs& a) {
    return RunFlashCommand(driver, a.esc, a.positional, a.restoreSettings);
}

int settingsCommand(TUniSerialInterface& driver, const TDeviceArgs& a) {
    return RunSetupFileCommand(driver, 12, a.esc, a.all, a.positional);
}

int verifyCommand(TUniSerialInterface& driver, const TDeviceArgs& a) {
    if (a.restoreSettings) return CliFail(QStringLiteral("--restore-settings belongs to flash"));
    return RunVerifyCommand(driver, a.esc, a.positional);
}

} // namespace

int RunDeviceCommand(const QStringList& args) {
    TDeviceArgs a;
    QString error;
    if (!parseArgs(args, a, error)) return CliFail(error);
    using TCommand = int (*)(TUniSerialInterface&, const TDeviceArgs&);
    struct TEntry {
        const char* name;
        TCommand run;
    };
    static const TEntry kCommands[] = {
        {"info", infoCommand},   {"read-setup", readSetupCommand}, {"read-flash", readFlashCommand},
        {"flash", flashCommand}, {"verify", verifyCommand},        {"settings", settingsCommand},
    };
    TCommand run = nullptr;
    for (const TEntry& e : kCommands)
        if (a.command == QLatin1String(e.name)) run = e.run;
    if (!run) return CliFail(QStringLiteral("unknown device command: %1").arg(a.command));

    TCliPrompt& prompt = TCliPrompt::Instance();
    prompt.Clear();
    prompt.SetEchoToStderr(true);
    TUniSerialInterface driver;
    driver.SetPortName(a.port);
    // Boards that restart when the port opens answer after their bootloader.
    driver.SetWaitForBootloader(true);
    if (!driver.ConnectInterface(true))
        return CliFail(lastMessage(QStringLiteral("no 4-way interface on %1").arg(a.port)));
    if (!driver.SetInterfaceMode(imARM_BLB, false, true))
        return CliFail(lastMessage(QStringLiteral("the interface on %1 refused the mode").arg(a.port)));
    const int result = run(driver, a);
    driver.DisconnectInterface();
    return result;
}
