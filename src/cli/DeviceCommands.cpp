// ondrel-cli --interface 4way --port PATH info [--esc ESCS]
// ondrel-cli --interface 4way --port PATH read-setup --esc ESCS
// ondrel-cli --interface 4way --port PATH read-flash --esc N ADDR LEN -o FILE
// ondrel-cli --interface 4way --port PATH flash --esc ESCS FILE.hex [--restore-settings]
// ondrel-cli --interface 4way --port PATH verify --esc ESCS FILE.hex
// ondrel-cli --interface 4way --port PATH get|set|diff --esc ESCS ... (NamedSettingsCommands.cpp)
//   ESCS: N, a list (1,3), a range (1-4) or all. One connection; each ESC in
//   turn through the command's per-ESC function, a summary at the end.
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
// --port auto: the only USB serial port; --port A,B,C: one worker process
//   per port (ParallelPorts.cpp).
// --port hid: for 4way an EagleTree Vector or MicroVector, for bootloader the
//   FVT USB Link, on USB HID instead of a serial port.
//
// Non-interactive: every message of the driver is shown on standard error and
// answered with its safe default (Cancel, No, Abort).
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "cli/CliPrompt.h"
#include "cli/CliTerminal.h"
#include "cli/DeviceSession.h"
#include "core/base/SafeFileWrite.h"
#include "core/base/StopRequest.h"
#include "core/state/InterfaceKind.h"

#include "core/settings/NamedSettings.h"
#include "devices/FlightCtrlIntf.h"
#include "devices/ODBInterface.h"
#include "devices/SerialPorts.h"
#include "devices/UniSerialInterface.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>

// At most one of the three driver pointers is set in a session; the reply text comes from
// whichever is set, and is empty if none is.
QString TDeviceSession::AckText() const {
    if (fourWay) return FourWayAckText(fourWay->LastAck(), fourWay->Mode());
    if (fc) return FourWayAckText(fc->FourWay().LastAck(), fc->FourWay().Mode());
    if (boot) return boot->Bootloader().LastAckText();
    return QString();
}

// Parses --esc into a sorted list without duplicates, or sets all for "all" in any case, with escs
// left empty. For example, "3,1-2,2" gives {1,2,3}. Each part is one number or a range first-last
// within 1..8, with first not above last; "0", "4-2", "2-9", "1-2-3" and an empty part such as in
// "1," all fail.
bool ParseEscSelection(const QString& text, QList<int>& escs, bool& all, QString& error) {
    escs.clear();
    all = false;
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        all = true;
        return true;
    }
    // The error text is set before the loop so that every early return carries it; it is cleared
    // only on success.
    error = QStringLiteral("--esc takes an ESC number 1..8, a list (1,3), a range (1-4) or all, not %1").arg(text);
    for (const QString& part : t.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2) return false;
        bool okFirst = false, okLast = false;
        // Blanks around the numbers are allowed, because each end is trimmed: "1 - 3" gives 1..3.
        const int first = ends.first().trimmed().toInt(&okFirst);
        const int last = ends.size() == 2 ? ends.last().trimmed().toInt(&okLast) : first;
        if (!okFirst || (ends.size() == 2 && !okLast) || first < 1 || last > 8 || first > last) return false;
        for (int n = first; n <= last; ++n)
            if (!escs.contains(n)) escs << n;
    }
    std::sort(escs.begin(), escs.end());
    error.clear();
    return !escs.isEmpty();
}

namespace {

void printLine(const QString& line) {
    CliOut(line);
}

// Accepts decimal, or hex with a "0x"/"0X" or "$" prefix: "0x1C00" and "$1C00" both give 7168.
// Anything else returns false, with value set to 0 by the failed conversion.
bool parseNumber(const QString& text, qint64& value) {
    bool ok = false;
    const QString t = text.trimmed();
    value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
            : t.startsWith(QLatin1Char('$'))                       ? t.mid(1).toLongLong(&ok, 16)
                                                                   : t.toLongLong(&ok, 10);
    return ok;
}

// A single pass over the arguments: an option in the takesValue set consumes the next argument,
// the first non-option word is the command, and later words are positionals. Checks that combine
// several options follow after the loop.
bool parseArgs(const QStringList& args, TDeviceArgs& out, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool takesValue = a == QLatin1String("--interface") || a == QLatin1String("--port") ||
                                a == QLatin1String("--esc") || a == QLatin1String("-o") ||
                                a == QLatin1String("--baud") || a == QLatin1String("--wait") ||
                                a == QLatin1String("--restore-from");
        if (takesValue) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            // The ++i consumes the value, so it is never also read as a command or positional.
            const QString value = args[++i];
            if (a == QLatin1String("--interface")) out.interfaceKind = value;
            if (a == QLatin1String("--port")) out.port = value;
            if (a == QLatin1String("-o")) out.outName = value;
            if (a == QLatin1String("--restore-from")) out.restoreFrom = value;
            if (a == QLatin1String("--esc")) {
                out.escText = value;
                // --esc is parsed at once, so a bad selection fails before the interface kind is
                // known.
                if (!ParseEscSelection(value, out.escs, out.allEscs, error)) return false;
            }
            if (a == QLatin1String("--baud")) {
                qint64 n = 0;
                // A rate for which BootBaudCode gives 0 is refused.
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
        } else if (a == QLatin1String("--stop-on-error")) {
            out.stopOnError = true;
        } else if (a == QLatin1String("--dry-run")) {
            out.dryRun = true;
        } else if (a == QLatin1String("--yes")) {
            out.yes = true;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !a[1].isDigit()) {
            error = QStringLiteral("unexpected argument: %1").arg(a);
            return false;
        } else if (out.command.isEmpty()) {
            out.command = a;
        } else {
            out.positional << a;
        }
    }
    // --interface defaults to 4way.
    if (out.interfaceKind.isEmpty()) out.interfaceKind = QStringLiteral("4way");
    if (out.interfaceKind == QLatin1String("bootloader")) {
        // One ESC on the link.
        if (!out.allEscs && (out.escs.size() > 1 || (!out.escs.isEmpty() && out.escs.first() > 1))) {
            error = QStringLiteral("a bootloader link has only ESC 1, not %1").arg(out.escText);
            return false;
        }
        out.escs = {1};
        out.allEscs = false;
    } else if (out.interfaceKind != QLatin1String("4way") && out.interfaceKind != QLatin1String("fc")) {
        error =
            QStringLiteral("unknown interface kind: %1 (known: 4way, bootloader, fc)").arg(out.interfaceKind);
        return false;
    } else if (out.baud != 0 || out.waitSeconds != 30) {
        error = QStringLiteral("--baud and --wait belong to --interface bootloader");
        return false;
    }
    // --dry-run is allowed only with set.
    if (out.dryRun && out.command != QLatin1String("set")) {
        error = QStringLiteral("--dry-run belongs to set");
        return false;
    }
    if (out.port.isEmpty()) {
        error = QStringLiteral("--port PATH is needed");
        return false;
    }
    if (out.command.isEmpty()) {
        error = QStringLiteral("a device command is needed: info, read-setup, read-flash, flash, verify, get, set, "
                               "diff or settings");
        return false;
    }
    // --yes and --restore-from are allowed only with flash.
    if ((out.yes || !out.restoreFrom.isEmpty()) && out.command != QLatin1String("flash")) {
        error = QStringLiteral("--yes and --restore-from belong to flash");
        return false;
    }
    return true;
}

QString lastMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    // Appends the prompt's last message, as one line, after the fallback and a colon; without a
    // message the fallback stands alone.
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

bool connectEsc(IEscInterface& driver, int esc, bool showErrors) {
    // If the driver does not end up with this ESC selected, the connect fails without being tried.
    driver.SelectEsc(quint8(esc));
    if (driver.EscNumber() != esc) return false;
    return driver.ConnectEsc(showErrors);
}

void printFlightController(const TFlightCtrlIntf& fc) {
    // Prints the flight controller's identity and state as KEY=VALUE lines, which become fields in
    // JSON mode.
    const TFcIdentity& id = fc.Identity();
    printLine(QStringLiteral("Interface=Flight controller"));
    printLine(QStringLiteral("Variant=%1 (%2)").arg(id.VariantCode, id.VariantName()));
    printLine(QStringLiteral("FcVersion=") + id.VersionText());
    printLine(QStringLiteral("ApiVersion=") + id.ApiText());
    printLine(QStringLiteral("Board=%1 rev %2 (%3)")
                  .arg(id.BoardId)
                  .arg(id.HardwareRevision)
                  .arg(id.BoardTypeText()));
    // trimmed removes blanks left at the ends when a build part is empty.
    printLine(QStringLiteral("Build=%1 %2 %3").arg(id.BuildDate, id.BuildTime, id.BuildRevision).trimmed());
    printLine(QStringLiteral("MotorProtocol=") +
              TFcMspValues::MotorProtocolName(fc.Values().MotorPwmProtocol));
    printLine(QStringLiteral("3D=%1").arg(fc.Is3D() ? 1 : 0));
    printLine(QStringLiteral("Armed=%1").arg(fc.Armed() ? 1 : 0));
    printLine(QStringLiteral("EscCount=%1").arg(fc.EscCount()));
    printLine(QStringLiteral("PassThrough=") + fc.InterfaceTitle());
}

// What info prints of the interface, once before the ESCs.
void printInterface(TDeviceSession& s) {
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
    // Printed for every interface kind, after the kind's own lines.
    printLine(QStringLiteral("MultiEsc=%1").arg(s.driver.MultiEscCapable() ? 1 : 0));
}

int infoCommand(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    (void)a;
    IEscInterface& driver = s.driver;
    printLine(QStringLiteral("Esc=%1").arg(esc));
    printLine(QStringLiteral("Device=") + driver.DeviceName());
    // Four hex digits in upper case, zero-padded: a signature of 0x1F prints as "0x001F".
    printLine(QStringLiteral("Signature=0x%1")
                  .arg(QString::number(driver.Signature(), 16).toUpper(), 4, QLatin1Char('0')));
    // The revision is printed as a character, not as a number.
    printLine(QStringLiteral("BootloaderRevision=%1").arg(QLatin1Char(driver.BootloaderRevision())));
    printLine(QStringLiteral("FlashSize=%1").arg(driver.FlashSize()));
    return 0;
}

int readSetupCommand(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    (void)a;
    IEscInterface& driver = s.driver;
    QByteArray block;
    if (!driver.ReadSetup(block))
        return CliFailCode(QStringLiteral("read-failed"),
                           QStringLiteral("reading the settings of ESC#%1 failed (%2)").arg(esc).arg(s.AckText()));
    const TDecodedSettings decoded = PrintDecodedSettings(block, true);
    // When both markers are set, the unfinished flash is reported and the invalid marker is not.
    if (decoded.FlashFailedMarked)
        TCliOutput::Instance().Note(
            QStringLiteral("ESC#%1 is marked by a flash that did not finish: its firmware may be incomplete. "
                           "Flash it again (flash --esc %1 FILE.hex --restore-settings).")
                .arg(esc));
    else if (decoded.InvalidMarked)
        TCliOutput::Instance().Note(
            QStringLiteral("ESC#%1 is marked invalid: an earlier write of its settings failed. Write its "
                           "settings again or flash it.")
                .arg(esc));
    return 0;
}

int readFlashCommand(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    IEscInterface& driver = s.driver;
    qint64 address = 0, length = 0;
    // The parse results go unchecked here because checkReadFlashArgs accepted both numbers before
    // anything was connected.
    parseNumber(a.positional[0], address);
    parseNumber(a.positional[1], length);
    QByteArray data;
    if (!driver.ReadFlash(data, quint32(address), int(length)))
        return CliFailCode(QStringLiteral("read-failed"),
                           QStringLiteral("reading the flash of ESC#%1 failed (%2)").arg(esc).arg(s.AckText()));
    QString error;
    // The file is written only after the whole read has succeeded.
    if (!WriteFileSafely(a.outName, data, &error)) return CliFailCode(QStringLiteral("file"), error);
    return 0;
}

// read-flash checks its numbers before anything is connected.
bool checkReadFlashArgs(const TDeviceArgs& a, QString& error) {
    // read-flash takes exactly one ESC, two positionals and -o.
    if (a.escs.size() != 1 || a.allEscs || a.positional.size() != 2 || a.outName.isEmpty()) {
        error = QStringLiteral("usage: read-flash --esc N ADDR LEN -o FILE");
        return false;
    }
    qint64 address = 0, length = 0;
    if (!parseNumber(a.positional[0], address) || address < 0 || address > 0xFFFF) {
        error = QStringLiteral("address out of range 0..0xFFFF: %1").arg(a.positional[0]);
        return false;
    }
    // The read must end within 0x10000: from 0xFF00, at most 256 bytes, so 0x100 passes and 0x101
    // fails with "length must be 1..256".
    if (!parseNumber(a.positional[1], length) || length < 1 || address + length > 0x10000) {
        error = QStringLiteral("length must be 1..%1 from that address: %2")
                    .arg(0x10000 - address)
                    .arg(a.positional[1]);
        return false;
    }
    return true;
}

int flashCommand(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    // --restore-from is refused unless --restore-settings is also given.
    if (!a.restoreFrom.isEmpty() && !a.restoreSettings)
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("--restore-from belongs to --restore-settings"));
    TCliFlashOptions options;
    options.restoreSettings = a.restoreSettings;
    options.restoreFrom = a.restoreFrom;
    options.yes = a.yes;
    return RunFlashCommand(s.driver, s.kind, esc, a.positional, options);
}

int verifyCommand(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    return RunVerifyCommand(s.driver, s.kind, esc, a.positional);
}

using TEscCommand = int (*)(TDeviceSession&, const TDeviceArgs&, int);

// One row per device command: its name, its per-ESC function, whether --esc must be given, and
// whether it writes to the ESC, which decides the default state column.
struct TCommandEntry {
    const char* Name;
    TEscCommand PerEsc; // null: the command handles its ESCs itself
    bool NeedsEsc;      // --esc is required
    bool ChangesEsc;    // for the state column: writes to the ESC
};

// settings has no per-ESC function, and runOnEscs handles it before any per-ESC call. info does
// not need --esc: without one, only the interface is printed.
constexpr TCommandEntry kCommands[] = {
    {"info", infoCommand, false, false},
    {"read-setup", readSetupCommand, true, false},
    {"read-flash", readFlashCommand, true, false},
    {"flash", flashCommand, true, true},
    {"verify", verifyCommand, true, false},
    {"get", GetSettingsOfEsc, true, false},
    {"set", SetSettingsOfEsc, true, true},
    {"diff", DiffSettingsOfEsc, true, false},
    {"settings", nullptr, false, true},
};

// Linear search by exact, case-sensitive name; null for an unknown name.
const TCommandEntry* findCommand(const QString& name) {
    for (const TCommandEntry& e : kCommands)
        if (name == QLatin1String(e.Name)) return &e;
    return nullptr;
}

// The ESCs "all" stands for: those the flight controller reports, the one
// of a bootloader link, the channels of a 4-way box.
QList<int> allEscsOf(TDeviceSession& s) {
    QList<int> escs;
    // A flight controller reports its ESC count; otherwise the driver's channel count is used,
    // capped at 8 to match the --esc range.
    const int count = s.fc ? s.fc->EscCount() : qMin(s.driver.MaxEscCount(), 8);
    for (int n = 1; n <= count; ++n) escs << n;
    return escs;
}

QString formatSeconds(double seconds) {
    // One decimal: 2.36 prints as "2.4".
    return QString::number(seconds, 'f', 1);
}

// Runs the command on each selected ESC in turn and returns the highest exit
// code; with more than one ESC a summary table follows.
int runOnEscs(TDeviceSession& s, const TDeviceArgs& a, const TCommandEntry& command) {
    TCliOutput& output = TCliOutput::Instance();
    // info prints the interface once, before any ESC.
    if (QLatin1String(command.Name) == QLatin1String("info")) printInterface(s);
    if (QLatin1String(command.Name) == QLatin1String("settings")) {
        const bool given = a.allEscs || !a.escs.isEmpty();
        // Exactly one of --all and --esc must be given; both or neither is a usage error.
        if (a.all == given)
            return CliFailCode(QStringLiteral("usage"),
                               QStringLiteral("usage: settings save|load --esc N FILE.ini | --esc ESCS|--all FILE.ixi"));
        const QList<int> escs = a.all || a.allEscs ? allEscsOf(s) : a.escs;
        // The file covers several ESCs when --all or "all" was given or more than one ESC was
        // listed; the fifth argument is true only for --all or "all".
        return RunSetupFileCommand(s.driver, s.kind, escs, a.all || a.allEscs || escs.size() > 1, a.all || a.allEscs,
                                   a.positional);
    }
    // Without --esc, info ends after the interface lines with success.
    if (a.escs.isEmpty() && !a.allEscs) return 0; // info of the interface alone
    // A 4-way box cannot tell an empty channel from a dead ESC: with "all" a
    // channel where nothing answers is left out, not counted as a failure.
    const bool skipSilent = a.allEscs && s.fourWay;
    const QList<int> escs = a.allEscs ? allEscsOf(s) : a.escs;
    // The "[ESC#n]" headers and the summary also appear for "all" when it stands for a single ESC.
    const bool several = escs.size() > 1 || a.allEscs;
    struct TRow {
        int Esc;
        int Code;
        QString State;
        double Seconds;
    };
    QList<TRow> rows;
    int worst = 0;
    bool stopped = false;
    for (int esc : escs) {
        // After a stop, each remaining ESC still gets an entry with a "not-attempted" error and a
        // row with code 1, so the summary lists it.
        if (stopped) {
            output.BeginEsc(esc);
            output.Error(QStringLiteral("not-attempted"),
                         QStringLiteral("ESC#%1 skipped: an earlier ESC failed and --stop-on-error was given").arg(esc));
            output.EndEsc(1, QStringLiteral("skipped"), QStringLiteral("unchanged"), 0);
            rows.append({esc, 1, QStringLiteral("skipped, unchanged"), 0});
            worst = qMax(worst, 1);
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        // Clearing the prompt makes lastMessage and the abort text refer to this ESC only.
        TCliPrompt::Instance().Clear();
        if (skipSilent) {
            // Channels beyond the interface's count end the loop.
            if (esc > s.driver.MaxEscCount()) break;
            // The silent connect serves as the real one, because connectEsc is skipped below when
            // skipSilent is set. A channel that does not answer gets no entry and no row.
            if (!connectEsc(s.driver, esc, false)) {
                // A channel beyond the box (it says so) is no channel at all.
                if (esc <= s.driver.MaxEscCount())
                    output.Note(QStringLiteral("ESC#%1: no ESC answers on this channel; left out").arg(esc));
                continue;
            }
        }
        output.BeginEsc(esc);
        if (several && !output.Json()) CliOut(QStringLiteral("[ESC#%1]").arg(esc));
        // The counter is the number of rows so far plus one; channels left out are not counted, so
        // "ESC 2 of 4" may stand for channel 3.
        if (several) SetProgressContext(QStringLiteral("ESC %1 of %2").arg(rows.size() + 1).arg(escs.size()));
        int code = 0;
        QString state;
        // A lost interface fails this ESC without any connect being tried.
        if (!s.driver.InterfaceConnected()) {
            code = CliFailCode(QStringLiteral("interface-lost"),
                               QStringLiteral("ESC#%1 not reached: the connection to the interface was lost").arg(esc));
            state = QStringLiteral("not reached");
        } else if (!skipSilent && !connectEsc(s.driver, esc, true)) {
            // A channel beyond the interface gets its own code instead of esc-not-responding.
            if (esc > s.driver.MaxEscCount())
                code = CliFailCode(QStringLiteral("no-such-channel"),
                                   QStringLiteral("ESC#%1: the interface has %2 ESC channels only")
                                       .arg(esc)
                                       .arg(s.driver.MaxEscCount()));
            else
                code = CliFailCode(QStringLiteral("esc-not-responding"),
                                   lastMessage(QStringLiteral("ESC#%1 does not answer; check its power and its "
                                                              "signal wire")
                                                   .arg(esc)));
            state = QStringLiteral("not reached");
        } else {
            // An EAbortSilent from a per-ESC function becomes an "aborted" error that names the
            // last prompt message, or the exception's own message when no prompt message was
            // shown.
            try {
                code = command.PerEsc(s, a, esc);
            } catch (const EAbortSilent& e) {
                const TCliPrompt& prompt = TCliPrompt::Instance();
                code = CliFailCode(QStringLiteral("aborted"),
                                   QStringLiteral("ESC#%1: %2").arg(esc).arg(prompt.HasMessage() ? prompt.LastMessageLine()
                                                                                          : e.message()));
            }
            // A per-ESC function may set the state itself. Otherwise the state is "written" only
            // for a writing command that succeeded without --dry-run, and "unchanged" in every
            // other case.
            state = output.EscState();
            if (state.isEmpty())
                state = !command.ChangesEsc || code != 0 || a.dryRun ? QStringLiteral("unchanged")
                                                                     : QStringLiteral("written");
        }
        // The time includes this ESC's connect, which starts after clock.start().
        const double seconds = clock.nsecsElapsed() / 1e9;
        output.EndEsc(code, code == 0 ? QStringLiteral("ok") : QStringLiteral("failed"), state, seconds);
        rows.append({esc, code, state, seconds});
        worst = qMax(worst, code);
        // A failure stops the remaining ESCs when --stop-on-error was given or a stop signal has
        // arrived; a success never stops them.
        if (code != 0 && (a.stopOnError || StopRequested() > 0)) stopped = true;
    }
    // The prefix is reset so that later progress lines name no ESC.
    SetProgressContext(QString());
    // No rows means every channel was left out; this counts as a failure.
    if (rows.isEmpty())
        return CliFailCode(QStringLiteral("no-esc"), QStringLiteral("no ESC answered on any channel"));
    if (several && !output.Json()) {
        CliOut(QStringLiteral("Summary:"));
        CliOut(QStringLiteral("ESC  Result  Seconds  State"));
        for (const TRow& r : rows)
            CliOut(QStringLiteral("%1  %2  %3  %4")
                       .arg(QString::number(r.Esc).leftJustified(3))
                       .arg((r.Code == 0 ? QStringLiteral("OK") : QStringLiteral("FAILED")).leftJustified(6))
                       .arg(formatSeconds(r.Seconds).rightJustified(7))
                       .arg(r.State));
    }
    return worst;
}

// Set by RunDeviceCommand before any session runs; runSession dereferences it, so it must be set
// first.
const TCommandEntry* g_command = nullptr;

int runSession(TDeviceSession& s, const TDeviceArgs& a) {
    return runOnEscs(s, a, *g_command);
}

// The one ESC on a bootloader link: connected here, with a wait for its
// power that ends after waitSeconds.
int runOnBootloaderLink(const TDeviceArgs& a) {
    TODBInterface driver;
    // "hid" in any case selects a USB HID link instead of a serial port.
    if (IsHidPort(a.port)) {
        // The FVT USB Link tool instead of a serial port.
        driver.EnableHid();
        driver.SetHidAllowed(true);
        if (!driver.UseHid())
            return CliFailCode(QStringLiteral("port"),
                QStringLiteral("no FVT USB Link on USB HID; plug it in (for access rights see the udev "
                               "rule in README), then try again"));
    } else {
        driver.SetPortName(a.port);
    }
    // Only a given --baud is set; 0 leaves the driver's rate as it is.
    if (a.baud) driver.SetBaudRate(a.baud);
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    // When the limit passes, the bootloader's wait is cancelled, and timedOut tells this failure
    // apart from the others. Like any QTimer, both timers fire only if events are processed while
    // ConnectEsc runs.
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        driver.Bootloader().Cancel();
    });
    // Say what the wait is for when the ESC does not answer at once.
    QTimer hint;
    hint.setSingleShot(true);
    // After one second without a connection, a note says what the wait is for.
    QObject::connect(&hint, &QTimer::timeout, [&] {
        TCliOutput::Instance().Note(
            QStringLiteral("waiting up to %1 s for the ESC on %2: connect it and power it up (cycle power)")
                .arg(a.waitSeconds)
                .arg(a.port));
    });
    limit.start(a.waitSeconds * 1000);
    hint.start(1000);
    const bool connected = driver.ConnectEsc(true);
    // Both timers are stopped at once, so neither fires after the connect has returned.
    limit.stop();
    hint.stop();
    if (!connected) {
        // The failure causes are checked in order: an unknown MCU signature, damaged replies, the
        // timeout, and finally a general failure with the prompt's last message.
        if (const quint32 signature = driver.Bootloader().UnknownSignature(); signature != 0)
            return CliFail(
                QStringLiteral("the ESC on %1 answered with the MCU signature 0x%2, which this version "
                               "does not know; nothing was written. Check for an update: ondrel-cli "
                               "update-check")
                    .arg(a.port,
                         QString::number(signature, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        if (driver.Bootloader().RepliesDamaged())
            return CliFailCode(
                QStringLiteral("connect-failed"),
                QStringLiteral("the ESC on %1 answered, but its replies arrived damaged (no readable boot "
                               "info, also when asked again); the line is noisy or too long, or the baud "
                               "rate is wrong: check the adapter's cable and the signal wire, then try again")
                    .arg(a.port));
        if (timedOut)
            return CliFailCode(QStringLiteral("esc-not-responding"),
                QStringLiteral("no ESC answered on %1 within %2 s; check that the ESC's signal wire is "
                               "on the adapter and power the ESC up (cycle power), then try again")
                    .arg(a.port)
                    .arg(a.waitSeconds));
        return CliFailCode(QStringLiteral("connect-failed"),
                           lastMessage(QStringLiteral("no ESC bootloader on %1").arg(a.port)));
    }
    // A --baud the link did not take is reported as a warning, and the command goes on at the
    // current rate.
    if (a.baud != 0 && driver.Bootloader().BaudRate() != a.baud)
        std::fprintf(stderr,
                     "ondrel-cli: the link stays at %d baud: the ESC or the adapter refused %d baud (%s)\n",
                     driver.Bootloader().BaudRate(), a.baud,
                     driver.Bootloader().LastAckText().toLocal8Bit().constData());
    // The bootloader driver serves both as the generic driver and as the boot pointer.
    TDeviceSession session{driver, ikBootloader, nullptr, &driver};
    const int result = runSession(session, a);
    // The link is closed whatever the command returned.
    driver.DisconnectInterface();
    return result;
}

// The ESCs behind a flight controller: identified over MSP, motors checked,
// pass-through entered here once for every ESC; left and the port closed at
// the end.
int runOnFlightController(const TDeviceArgs& a) {
    TFlightCtrlIntf driver;
    driver.SetPortName(a.port);
    if (!driver.ConnectInterface(true)) {
        // A refusal is told apart by the start of the prompt's last message, which gives the code
        // fc-refused instead of connect-failed.
        const bool refused = TCliPrompt::Instance().LastMessage().startsWith(
            QStringLiteral("Initialization of flight controller denied!"));
        return CliFailCode(
            refused ? QStringLiteral("fc-refused") : QStringLiteral("connect-failed"),
            lastMessage(refused ? QStringLiteral("the flight controller on %1 refused; nothing was sent to an ESC")
                                      .arg(a.port)
                                : QStringLiteral("no flight controller with 4-way pass-through on %1").arg(a.port)));
    }
    TDeviceSession session{driver, ikFlightCtrl, nullptr, nullptr, &driver};
    const int result = runSession(session, a);
    driver.DisconnectInterface();
    return result;
}

int runOnFourWay(const TDeviceArgs& a) {
    TUniSerialInterface driver;
    if (IsHidPort(a.port)) {
        // An EagleTree Vector or MicroVector instead of a serial port.
        driver.EnableHid();
        driver.SetHidAllowed(true);
        if (!driver.UseHid())
            return CliFailCode(QStringLiteral("port"),
                QStringLiteral("no EagleTree Vector or MicroVector on USB HID; plug it in (for access "
                               "rights see the udev rule in README), then try again"));
    } else {
        driver.SetPortName(a.port);
    }
    // Boards that restart when the port opens answer after their bootloader.
    driver.SetWaitForBootloader(true);
    if (!driver.ConnectInterface(true))
        return CliFailCode(QStringLiteral("connect-failed"),
                           lastMessage(QStringLiteral("no 4-way interface on %1").arg(a.port)));
    // The mode switch must succeed before any ESC is addressed.
    if (!driver.SetInterfaceMode(imARM_BLB, false, true))
        return CliFailCode(QStringLiteral("connect-failed"),
                           lastMessage(QStringLiteral("the interface on %1 refused the mode").arg(a.port)));
    // The 4-way driver serves as the generic driver and as the fourWay pointer, which is what
    // enables skipping silent channels for "all".
    TDeviceSession session{driver, ikFourWay, &driver, nullptr};
    const int result = runSession(session, a);
    driver.DisconnectInterface();
    return result;
}

// SIGINT and SIGTERM set the stop request; the handler is reset by the first
// one, so a second signal ends the process at once.
void installStopHandlers() {
#ifdef Q_OS_WIN
    std::signal(SIGINT, [](int signal) { RequestStop(signal); });
    std::signal(SIGTERM, [](int signal) { RequestStop(signal); });
#else
    struct sigaction stop {};
    stop.sa_handler = [](int signal) { RequestStop(signal); };
    sigemptyset(&stop.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted, so the block under way can
    // finish.
    stop.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
#endif
}

} // namespace

// Case-insensitive: "HID" and "hid" both select USB HID.
bool IsHidPort(const QString& port) {
    return port.compare(QLatin1String("hid"), Qt::CaseInsensitive) == 0;
}

// Returns the command word, with the settings subcommand appended (as in "settings save"); parse
// errors are ignored here.
QString DeviceCommandName(const QStringList& args) {
    TDeviceArgs a;
    QString error;
    parseArgs(args, a, error);
    if (a.command == QLatin1String("settings") && !a.positional.isEmpty())
        return a.command + QLatin1Char(' ') + a.positional.first();
    return a.command;
}

int RunDeviceCommand(const QStringList& args) {
    TDeviceArgs a;
    QString error;
    // The usage checks run in order before anything is opened, and each failure returns 1 through
    // CliFailCode.
    if (!parseArgs(args, a, error)) return CliFailCode(QStringLiteral("usage"), error);
    const TCommandEntry* command = findCommand(a.command);
    if (!command)
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("unknown device command: %1").arg(a.command));
    // A command that needs --esc accepts a list or "all".
    if (command->NeedsEsc && a.escs.isEmpty() && !a.allEscs)
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("%1 needs --esc N").arg(a.command));
    if (QLatin1String(command->Name) == QLatin1String("read-flash") && !checkReadFlashArgs(a, error))
        return CliFailCode(QStringLiteral("usage"), error);
    // info and read-setup take no positionals.
    if (QLatin1String(command->Name) == QLatin1String("info") && !a.positional.isEmpty())
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("unexpected argument: %1").arg(a.positional.first()));
    if (QLatin1String(command->Name) == QLatin1String("read-setup") && !a.positional.isEmpty())
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("unexpected argument: %1").arg(a.positional.first()));
    // set needs at least one NAME=VALUE.
    if (QLatin1String(command->Name) == QLatin1String("set") && a.positional.isEmpty())
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("usage: set --esc ESCS [--dry-run] NAME=VALUE..."));
    if (QLatin1String(command->Name) == QLatin1String("set")) {
        // Names and form are checked before anything is connected; the
        // values against each ESC's own layout and revision.
        QList<TSettingChange> changes;
        // set checks names and form here, and any refusal ends the command with its own code and
        // "; nothing was written".
        const TSettingRefusal refusal = ParseSettingRequests(a.positional, changes, error);
        if (refusal != TSettingRefusal::None)
            return CliFailCode(SettingRefusalCode(refusal), error + QStringLiteral("; nothing was written"));
    }
    if (a.restoreSettings && QLatin1String(command->Name) != QLatin1String("flash"))
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("--restore-settings belongs to flash"));
    // A comma in --port hands the whole argument list to one worker process per port, before any
    // auto port is resolved.
    if (a.port.contains(QLatin1Char(','))) return RunOnSeveralPorts(args, a.port.split(QLatin1Char(',')));
    if (a.port.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        QString path;
        // auto resolves to the single USB serial port, and the chosen path is noted on standard
        // error.
        if (!PickInterfacePort(SerialPortInfos(), path, error)) return CliFailCode(QStringLiteral("port"), error);
        TCliOutput::Instance().Note(QStringLiteral("--port auto: %1").arg(path));
        a.port = path;
    }
    g_command = command;

    TCliPrompt& prompt = TCliPrompt::Instance();
    prompt.Clear();
    // Device commands echo every message, with the answer given, on standard error.
    prompt.SetEchoToStderr(true);
    // SIGINT and SIGTERM end the command after the block under way, with
    // the link left as at the end of a command; a second one ends the
    // process at once.
    ClearStopRequest();
    installStopHandlers();
    int code = 0;
    if (a.interfaceKind == QLatin1String("bootloader"))
        code = runOnBootloaderLink(a);
    else if (a.interfaceKind == QLatin1String("fc"))
        code = runOnFlightController(a);
    else
        code = runOnFourWay(a);
    const int stopSignal = StopRequested();
    // Without a stop, or when the command still succeeded, the code is returned unchanged.
    if (stopSignal <= 0 || code == 0) return code;
    // flash prints no stop line here.
    if (a.command != QLatin1String("flash"))
        std::fprintf(stderr, "ondrel-cli: stopped by %s before %s was complete\n",
                     stopSignal == SIGTERM ? "SIGTERM" : "SIGINT", a.command.toLocal8Bit().constData());
    // Otherwise the exit code is 128 plus the signal number, such as 130 for SIGINT (2).
    return 128 + stopSignal;
}
