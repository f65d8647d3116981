// ondrel-cli --interface 4way --port PATH info [--esc N]
// ondrel-cli --interface 4way --port PATH read-setup --esc N
// ondrel-cli --interface 4way --port PATH read-flash --esc N ADDR LEN -o FILE
// ondrel-cli --interface 4way --port PATH flash --esc N FILE.hex [--restore-settings]
// ondrel-cli --interface 4way --port PATH verify --esc N FILE.hex
// ondrel-cli --interface bootloader --port PATH [--baud N] [--wait SECONDS] COMMAND ...
//   the same commands for the one ESC on a bootloader link (--esc is 1 or
//   left out); the connect waits up to --wait seconds (30) for the ESC to be
//   powered up.
// ondrel-cli --interface fc --port PATH COMMAND ...
//   the same commands for the ESCs behind a flight controller (MSP and 4-way
//   pass-through); an armed board or running motors end the command with
//   the refusal before anything reaches an ESC.
// ondrel-cli --interface KIND --port PATH settings save|load --esc N FILE.ini | --all FILE.ixi
//   setup files of one ESC or of every ESC of a multi-ESC interface.
// --port hid: for 4way an EagleTree Vector or MicroVector, for bootloader the
//   FVT USB Link, on USB HID instead of a serial port.
//
// Non-interactive: every message of the driver is shown on standard error and
// answered with its safe default (Cancel, No, Abort).
#include "core/base/SafeFileWrite.h"
#include "core/state/InterfaceKind.h"
#include "cli/CliCommands.h"
#include "cli/CliPrompt.h"

#include "devices/FlightCtrlIntf.h"
#include "devices/ODBInterface.h"
#include "devices/UniSerialInterface.h"

#include <QTimer>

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
    int baud = 0;         // 0: the kind's default
    int waitSeconds = 30; // bootloader link: longest wait for the ESC's power
};

// A connected driver and what a command needs to know of its kind.
struct TDeviceSession {
    IEscInterface& driver;
    quint8 kind;
    TUniSerialInterface* fourWay = nullptr;
    TODBInterface* boot = nullptr;
    TFlightCtrlIntf* fc = nullptr;

    // The last answer of the device or interface, for error lines.
    QString AckText() const {
        if (fourWay) return FourWayAckText(fourWay->LastAck(), fourWay->Mode());
        if (fc) return FourWayAckText(fc->FourWay().LastAck(), fc->FourWay().Mode());
        if (boot) return boot->Bootloader().LastAckText();
        return QString();
    }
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
                                a == QLatin1String("--esc") || a == QLatin1String("-o") ||
                                a == QLatin1String("--baud") || a == QLatin1String("--wait");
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
            if (a == QLatin1String("--baud")) {
                qint64 n = 0;
                if (!parseNumber(value, n) || BootBaudCode(int(n)) == 0) {
                    error = QStringLiteral("--baud takes 19200, 38400, 57600 or 115200, not %1").arg(value);
                    return false;
                }
                out.baud = int(n);
            }
            if (a == QLatin1String("--wait")) {
                qint64 n = 0;
                if (!parseNumber(value, n) || n < 1 || n > 3600) {
                    error = QStringLiteral("--wait takes seconds 1..3600, not %1").arg(value);
                    return false;
                }
                out.waitSeconds = int(n);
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
    if (out.interfaceKind == QLatin1String("bootloader")) {
        // One ESC on the link.
        if (out.esc > 1) {
            error = QStringLiteral("a bootloader link has only ESC 1, not %1").arg(out.esc);
            return false;
        }
        out.esc = 1;
    } else if (out.interfaceKind != QLatin1String("4way") && out.interfaceKind != QLatin1String("fc")) {
        error =
            QStringLiteral("unknown interface kind: %1 (known: 4way, bootloader, fc)").arg(out.interfaceKind);
        return false;
    } else if (out.baud != 0 || out.waitSeconds != 30) {
        error = QStringLiteral("--baud and --wait belong to --interface bootloader");
        return false;
    }
    if (out.port.isEmpty()) {
        error = QStringLiteral("--port PATH is needed");
        return false;
    }
    if (out.command.isEmpty()) {
        error = QStringLiteral(
            "a device command is needed: info, read-setup, read-flash, flash, verify or settings");
        return false;
    }
    return true;
}

QString lastMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

bool connectEsc(IEscInterface& driver, int esc) {
    driver.SelectEsc(quint8(esc));
    if (driver.EscNumber() != esc) return false;
    return driver.ConnectEsc(true);
}

void printFlightController(const TFlightCtrlIntf& fc) {
    const TFcIdentity& id = fc.Identity();
    printLine(QStringLiteral("Interface=Flight controller"));
    printLine(QStringLiteral("Variant=%1 (%2)").arg(id.VariantCode, id.VariantName()));
    printLine(QStringLiteral("FcVersion=") + id.VersionText());
    printLine(QStringLiteral("ApiVersion=") + id.ApiText());
    printLine(QStringLiteral("Board=%1 rev %2 (%3)")
                  .arg(id.BoardId)
                  .arg(id.HardwareRevision)
                  .arg(id.BoardTypeText()));
    printLine(QStringLiteral("Build=%1 %2 %3").arg(id.BuildDate, id.BuildTime, id.BuildRevision).trimmed());
    printLine(QStringLiteral("MotorProtocol=") +
              TFcMspValues::MotorProtocolName(fc.Values().MotorPwmProtocol));
    printLine(QStringLiteral("3D=%1").arg(fc.Is3D() ? 1 : 0));
    printLine(QStringLiteral("Armed=%1").arg(fc.Armed() ? 1 : 0));
    printLine(QStringLiteral("EscCount=%1").arg(fc.EscCount()));
    printLine(QStringLiteral("PassThrough=") + fc.InterfaceTitle());
}

int infoCommand(TDeviceSession& s, const TDeviceArgs& a) {
    if (!a.positional.isEmpty())
        return CliFail(QStringLiteral("unexpected argument: %1").arg(a.positional.first()));
    IEscInterface& driver = s.driver;
    if (s.fourWay) {
        printLine(QStringLiteral("Interface=") + s.fourWay->InterfaceName());
        printLine(QStringLiteral("InterfaceVersion=") + s.fourWay->InterfaceVersionText());
        printLine(QStringLiteral("ProtocolVersion=%1").arg(s.fourWay->ProtocolVersion()));
        printLine(QStringLiteral("Wiring=%1")
                      .arg(s.fourWay->OneWire() ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire")));
    } else if (s.boot) {
        const TBootloader& boot = s.boot->Bootloader();
        printLine(QStringLiteral("Interface=Bootloader link"));
        printLine(QStringLiteral("Wiring=%1")
                      .arg(boot.OneWireEcho() ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire")));
        printLine(QStringLiteral("LinkSpeed=%1").arg(boot.BaudRate()));
        printLine(QStringLiteral("BootloaderMode=") + boot.ModeName());
        printLine(QStringLiteral("BootloaderVersion=%1").arg(boot.BootInfo().bootVersion));
    } else if (s.fc) {
        printFlightController(*s.fc);
    }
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

int readSetupCommand(TDeviceSession& s, const TDeviceArgs& a) {
    IEscInterface& driver = s.driver;
    if (a.esc == 0) return CliFail(QStringLiteral("read-setup needs --esc N"));
    if (!a.positional.isEmpty())
        return CliFail(QStringLiteral("unexpected argument: %1").arg(a.positional.first()));
    if (!connectEsc(driver, a.esc))
        return CliFail(lastMessage(QStringLiteral("ESC#%1 not connected").arg(a.esc)));
    QByteArray block;
    if (!driver.ReadSetup(block))
        return CliFail(QStringLiteral("reading the settings of ESC#%1 failed (%2)")
                           .arg(a.esc)
                           .arg(s.AckText()));
    const TDecodedSettings decoded = PrintDecodedSettings(block, true);
    if (decoded.FlashFailedMarked)
        CliFail(QStringLiteral("ESC#%1 is marked by a flash that did not finish: its firmware may be incomplete. "
                               "Flash it again (flash --esc %1 FILE.hex --restore-settings).")
                    .arg(a.esc));
    else if (decoded.InvalidMarked)
        CliFail(QStringLiteral("ESC#%1 is marked invalid: an earlier write of its settings failed. Write its "
                               "settings again or flash it.")
                    .arg(a.esc));
    return 0;
}

int readFlashCommand(TDeviceSession& s, const TDeviceArgs& a) {
    IEscInterface& driver = s.driver;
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
                           .arg(s.AckText()));
    QString error;
    if (!WriteFileSafely(a.outName, data, &error)) return CliFail(error);
    return 0;
}

int flashCommand(TDeviceSession& s, const TDeviceArgs& a) {
    return RunFlashCommand(s.driver, s.kind, a.esc, a.positional, a.restoreSettings);
}

int settingsCommand(TDeviceSession& s, const TDeviceArgs& a) {
    return RunSetupFileCommand(s.driver, s.kind, a.esc, a.all, a.positional);
}

int verifyCommand(TDeviceSession& s, const TDeviceArgs& a) {
    if (a.restoreSettings) return CliFail(QStringLiteral("--restore-settings belongs to flash"));
    return RunVerifyCommand(s.driver, s.kind, a.esc, a.positional);
}

// The one ESC on a bootloader link: connected here, with a wait for its
// power that ends after waitSeconds.
int runOnBootloaderLink(const TDeviceArgs& a, int (*run)(TDeviceSession&, const TDeviceArgs&)) {
    TODBInterface driver;
    if (IsHidPort(a.port)) {
        // The FVT USB Link tool instead of a serial port.
        driver.EnableHid();
        driver.SetHidAllowed(true);
        if (!driver.UseHid())
            return CliFail(
                QStringLiteral("no FVT USB Link on USB HID; plug it in (for access rights see the udev "
                               "rule in README), then try again"));
    } else {
        driver.SetPortName(a.port);
    }
    if (a.baud) driver.SetBaudRate(a.baud);
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        driver.Bootloader().Cancel();
    });
    // Say what the wait is for when the ESC does not answer at once.
    QTimer hint;
    hint.setSingleShot(true);
    QObject::connect(&hint, &QTimer::timeout, [&] {
        std::fprintf(stderr,
                     "ondrel-cli: waiting up to %d s for the ESC on %s: connect it and power it up "
                     "(cycle power)\n",
                     a.waitSeconds, a.port.toLocal8Bit().constData());
    });
    limit.start(a.waitSeconds * 1000);
    hint.start(1000);
    const bool connected = driver.ConnectEsc(true);
    limit.stop();
    hint.stop();
    if (!connected) {
        if (timedOut)
            return CliFail(
                QStringLiteral("no ESC answered on %1 within %2 s; check that the ESC's signal wire is "
                               "on the adapter and power the ESC up (cycle power), then try again")
                    .arg(a.port)
                    .arg(a.waitSeconds));
        return CliFail(lastMessage(QStringLiteral("no ESC bootloader on %1").arg(a.port)));
    }
    if (a.baud != 0 && driver.Bootloader().BaudRate() != a.baud)
        std::fprintf(stderr,
                     "ondrel-cli: the link stays at %d baud: the ESC or the adapter refused %d baud (%s)\n",
                     driver.Bootloader().BaudRate(), a.baud,
                     driver.Bootloader().LastAckText().toLocal8Bit().constData());
    TDeviceSession session{driver, ikBootloader, nullptr, &driver};
    const int result = run(session, a);
    driver.DisconnectInterface();
    return result;
}

// The ESCs behind a flight controller: identified over MSP, motors checked,
// pass-through entered here; left and the port closed at the end.
int runOnFlightController(const TDeviceArgs& a, int (*run)(TDeviceSession&, const TDeviceArgs&)) {
    TFlightCtrlIntf driver;
    driver.SetPortName(a.port);
    if (!driver.ConnectInterface(true)) {
        const bool refused = TCliPrompt::Instance().LastMessage().startsWith(
            QStringLiteral("Initialization of flight controller denied!"));
        return CliFail(lastMessage(
            refused ? QStringLiteral("the flight controller on %1 refused; nothing was sent to an ESC")
                          .arg(a.port)
                    : QStringLiteral("no flight controller with 4-way pass-through on %1").arg(a.port)));
    }
    TDeviceSession session{driver, ikFlightCtrl, nullptr, nullptr, &driver};
    const int result = run(session, a);
    driver.DisconnectInterface();
    return result;
}

} // namespace

bool IsHidPort(const QString& port) {
    return port.compare(QLatin1String("hid"), Qt::CaseInsensitive) == 0;
}

int RunDeviceCommand(const QStringList& args) {
    TDeviceArgs a;
    QString error;
    if (!parseArgs(args, a, error)) return CliFail(error);
    using TCommand = int (*)(TDeviceSession&, const TDeviceArgs&);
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
    if (a.interfaceKind == QLatin1String("bootloader")) return runOnBootloaderLink(a, run);
    if (a.interfaceKind == QLatin1String("fc")) return runOnFlightController(a, run);
    TUniSerialInterface driver;
    if (IsHidPort(a.port)) {
        // An EagleTree Vector or MicroVector instead of a serial port.
        driver.EnableHid();
        driver.SetHidAllowed(true);
        if (!driver.UseHid())
            return CliFail(
                QStringLiteral("no EagleTree Vector or MicroVector on USB HID; plug it in (for access "
                               "rights see the udev rule in README), then try again"));
    } else {
        driver.SetPortName(a.port);
    }
    // Boards that restart when the port opens answer after their bootloader.
    driver.SetWaitForBootloader(true);
    if (!driver.ConnectInterface(true))
        return CliFail(lastMessage(QStringLiteral("no 4-way interface on %1").arg(a.port)));
    if (!driver.SetInterfaceMode(imARM_BLB, false, true))
        return CliFail(lastMessage(QStringLiteral("the interface on %1 refused the mode").arg(a.port)));
    TDeviceSession session{driver, ikFourWay, &driver, nullptr};
    const int result = run(session, a);
    driver.DisconnectInterface();
    return result;
}
