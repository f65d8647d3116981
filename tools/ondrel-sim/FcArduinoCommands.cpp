// ondrel-sim fc / ondrel-sim arduino: a simulated flight controller (with
// ESCs behind its 4-way pass-through) or an Arduino board with the
// bootloader of one of avrdude's programmer kinds (STK500v1 "arduino",
// STK500v2 "wiring", AVR109 "avr109") on a pseudo-terminal, served until
// SIGINT or SIGTERM.

#include "SimCommands.h"
#include "SimToolCommon.h"

#include "sim/Avr109Device.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/PtyServer.h"
#include "sim/SimEsc.h"
#include "sim/Stk500Device.h"
#include "sim/Stk500v2Device.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// An ESC behind the flight controller with the first demo firmware.
std::shared_ptr<TSimEsc> MakeFcEsc(int number, char revision) {
    // Implements the fc and arduino subcommands. fc turns its options into a TFcConfig, a
    // TSimFaults and a TRunOptions, then builds the ESCs and optionally opens a motor log that a
    // motor-command callback appends to. It hands the flight controller a TFourWayBox as its
    // pass-through device and serves it on a pseudo-terminal until stopped. arduino picks a
    // bootloader device from the programmer kind, which also sets the default part and the
    // protocol label, and serves it the same way. Both print the device's mistakes at the end. The
    // ESCs here take their extra numbers from 100000 + number and 0.
    return MakeDemoEsc(number, revision, DemoFirmwareTable().first(), QStringLiteral("Quad %1").arg(number),
                       100000u + quint32(number), 0);
}

} // namespace

int RunFcCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A flight controller speaking MSP, with 4-way pass-through to its ESCs."));
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("escs"), QStringLiteral("Number of ESCs / motors (1..8, default 4)."),
         QStringLiteral("N")},
        {QStringLiteral("armed"), QStringLiteral("Report the craft as armed.")},
        {QStringLiteral("3d"), QStringLiteral("Report 3D mode in the feature mask.")},
        {QStringLiteral("recent"),
         QStringLiteral(
             "Behave like recent firmware: MSP_MISC answered with an error frame, longer identification "
             "payloads, minimum throttle 0, no reply to command 245 when the pass-through ends.")},
        {QStringLiteral("motors-running"), QStringLiteral("Start with the motors running.")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character of the ESCs (default f)."),
         QStringLiteral("C")},
        {QStringLiteral("reboot-ms"),
         QStringLiteral("How long the port is away after MSP_REBOOT (default 1500)."), QStringLiteral("MS")},
        {QStringLiteral("stop-after"), QStringLiteral("Stop answering after N frames."), QStringLiteral("N")},
        {QStringLiteral("corrupt-every"), QStringLiteral("Spoil the checksum of every Nth reply."),
         QStringLiteral("N")},
        {QStringLiteral("drop-every"),
         QStringLiteral("Lose every Nth reply after the work was done (counted apart for MSP and for the "
                        "4-way replies in pass-through)."),
         QStringLiteral("N")},
        {QStringLiteral("unpowered"),
         QStringLiteral("ESC numbers without power, e.g. 2,3 (power them with SIGUSR1)."),
         QStringLiteral("LIST")},
        {QStringLiteral("vanish-after"), QStringLiteral("The port vanishes MS milliseconds after the start."),
         QStringLiteral("MS")},
        {QStringLiteral("vanish-for"),
         QStringLiteral("... and comes back after MS milliseconds (default: never)."), QStringLiteral("MS")},
        {QStringLiteral("wire-time"),
         QStringLiteral("Take as long as the bytes need at the line's baud rate.")},
        {QStringLiteral("baud"), QStringLiteral("The line's baud rate for --wire-time (default 115200)."),
         QStringLiteral("BAUD")},
        {QStringLiteral("motor-protocol"),
         QStringLiteral("Motor PWM protocol in MSP_ADVANCED_CONFIG: 0 standard PWM, 1 OneShot125, ..., "
                        "5..8 DShot150..1200 (default 6, DShot300)."),
         QStringLiteral("N")},
        {QStringLiteral("motor-log"),
         QStringLiteral("Append a line for every MSP_SET_MOTOR to FILE: milliseconds since the start, "
                        "the eight values, and \"taken\" or \"ignored\" (armed or malformed)."),
         QStringLiteral("FILE")},
    });
    int exitCode = 0;
    if (!ParseCommandArgs(parser, QStringLiteral("fc"), args, {true, true}, exitCode)) return exitCode;

    TFcConfig config;
    TSimFaults faults;
    TRunOptions run;
    int baud = 115200;
    // --escs is read before UnpoweredOption, so the ESC numbers it accepts are bounded by
    // config.escCount.
    if (!IntOption(parser, QStringLiteral("escs"), 1, 8, config.escCount) ||
        !IntOption(parser, QStringLiteral("reboot-ms"), 1, 60000, config.rebootDownMs) ||
        !IntOption(parser, QStringLiteral("stop-after"), 1, 1000000000, faults.stopAfterFrames) ||
        !IntOption(parser, QStringLiteral("corrupt-every"), 1, 1000000000, faults.corruptEveryNth) ||
        !IntOption(parser, QStringLiteral("drop-every"), 1, 1000000000, faults.dropEveryNth) ||
        !IntOption(parser, QStringLiteral("vanish-after"), 0, 86400000, run.vanishAfter) ||
        !IntOption(parser, QStringLiteral("vanish-for"), 1, 86400000, run.vanishFor) ||
        !IntOption(parser, QStringLiteral("baud"), 300, 4000000, baud))
        return 2;
    // IntOption fills an int, so the protocol goes through this copy that starts from the config's
    // default, and only 0..9 is narrowed to quint8.
    int motorProtocol = config.motorProtocol;
    if (!IntOption(parser, QStringLiteral("motor-protocol"), 0, 9, motorProtocol)) return 2;
    config.motorProtocol = quint8(motorProtocol);
    char revision = 'f';
    QList<int> unpowered;
    if (!RevisionOption(parser, revision) || !UnpoweredOption(parser, config.escCount, unpowered)) return 2;
    // The log opens before any device or link is made, so a failure to open exits 1 with nothing
    // to clean up.
    QFile motorLog;
    if (parser.isSet(QStringLiteral("motor-log"))) {
        motorLog.setFileName(parser.value(QStringLiteral("motor-log")));
        if (!motorLog.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            PrintLine(QStringLiteral("Cannot open the motor log %1: %2")
                          .arg(motorLog.fileName(), motorLog.errorString()),
                      stderr);
            return 1;
        }
    }
    config.armed = parser.isSet(QStringLiteral("armed"));
    config.mode3D = parser.isSet(QStringLiteral("3d"));
    config.recentFirmware = parser.isSet(QStringLiteral("recent"));
    // Recent firmware sends no reply to command 245 when the pass-through ends, so answerOnLeave
    // is the inverse of --recent.
    config.answerOnLeave = !config.recentFirmware;
    config.motorsRunning = parser.isSet(QStringLiteral("motors-running"));

    TFourWayBox::TEscList escs;
    for (int i = 1; i <= config.escCount; ++i)
        escs.push_back(MakeFcEsc(i, revision));
    for (int n : unpowered)
        escs[size_t(n - 1)]->SetPowered(false);

    TStopSignals stop;
    TFcDevice fc(config);
    fc.Faults() = faults;
    if (motorLog.isOpen()) {
        // startMs is taken once here, so every logged time is relative to it. A line reads like
        // "120 1000 1000 ... taken", and it is flushed at once so the file stays current while the
        // FC runs.
        const qint64 startMs = FcMonotonicMs();
        fc.SetMotorCommandHandler([&motorLog, startMs](const TFcMotorCommand& command) {
            QStringList fields{QString::number(command.timeMs - startMs)};
            for (quint16 value : command.values)
                fields.append(QString::number(value));
            fields.append(command.applied ? QStringLiteral("taken") : QStringLiteral("ignored"));
            motorLog.write((fields.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8());
            motorLog.flush();
        });
    }
    // The box gets its own copy of the faults, so it counts frames apart from the FC's MSP
    // replies, as the --drop-every help says. Ownership then moves into fc.
    auto box = std::make_unique<TFourWayBox>(escs);
    box->Faults() = faults;
    fc.SetPassThroughDevice(std::move(box));
    TPtyServer server(fc);
    QString error;
    if (!server.Start(parser.value(QStringLiteral("link")), &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    // --baud matters only with --wire-time and is otherwise parsed but unused.
    if (parser.isSet(QStringLiteral("wire-time"))) server.SetWireBaud(baud);
    PrintLine(QStringLiteral("Flight controller with %1 ESCs%2%3%4%5 on %6 (%7); stop with Ctrl+C")
                  .arg(config.escCount)
                  .arg(config.armed ? QStringLiteral(", armed") : QString())
                  .arg(config.mode3D ? QStringLiteral(", 3D") : QString())
                  .arg(config.motorsRunning ? QStringLiteral(", motors running") : QString())
                  .arg(config.recentFirmware ? QStringLiteral(", recent firmware") : QString())
                  .arg(server.LinkPath(), server.SlavePath()));
    RunUntilStopped(stop, server, run, escs);
    server.Stop();
    // The handler captures motorLog by reference and is cleared once the server has stopped, so no
    // callback can write to the log after this.
    fc.SetMotorCommandHandler(nullptr);
    PrintMistakes(QStringLiteral("The flight controller"), fc.Mistakes());
    PrintLine(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}

int RunArduinoCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "An Arduino board with the bootloader of an avrdude programmer kind: arduino (STK500v1), wiring "
        "(STK500v2, Mega 2560) or avr109 (ATmega32U4 boards; the bootloader starts after a 1200-baud "
        "touch)."));
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("part"),
         QStringLiteral("The AVR on the board: %1 (default m328p; m2560 for wiring, m32u4 for avr109).")
             .arg(TStk500Device::PartIds().join(QStringLiteral(", "))),
         QStringLiteral("PART")},
        {QStringLiteral("programmer"), QStringLiteral("The bootloader: arduino (default), wiring or avr109."),
         QStringLiteral("KIND")},
        {QStringLiteral("in-bootloader"),
         QStringLiteral("avr109: start in the bootloader (as after pressing reset) instead of the sketch.")},
    });
    int exitCode = 0;
    if (!ParseCommandArgs(parser, QStringLiteral("arduino"), args, {true, true}, exitCode)) return exitCode;

    const QString kind = parser.isSet(QStringLiteral("programmer"))
                             ? parser.value(QStringLiteral("programmer"))
                             : QStringLiteral("arduino");
    QString defaultPart = QStringLiteral("m328p");
    QString protocol = QStringLiteral("STK500v1");
    // An unknown kind exits with 2 before any part lookup. For example, wiring without --part uses
    // m2560 and reports STK500v2.
    if (kind == QLatin1String("wiring")) {
        defaultPart = QStringLiteral("m2560");
        protocol = QStringLiteral("STK500v2");
    } else if (kind == QLatin1String("avr109")) {
        defaultPart = QStringLiteral("m32u4");
        protocol = QStringLiteral("AVR109");
    } else if (kind != QLatin1String("arduino")) {
        PrintLine(QStringLiteral("Unknown programmer kind \"%1\"; known: arduino, wiring, avr109").arg(kind),
                  stderr);
        return 2;
    }
    const QString partName =
        parser.isSet(QStringLiteral("part")) ? parser.value(QStringLiteral("part")) : defaultPart;
    // FindPart gives null for an id that it does not know, and the part list is printed with the
    // error.
    const TSimAvrPart* part = TStk500Device::FindPart(partName);
    if (!part) {
        PrintLine(QStringLiteral("Unknown part \"%1\"; known: %2")
                      .arg(partName, TStk500Device::PartIds().join(QStringLiteral(", "))),
                  stderr);
        return 2;
    }

    TStopSignals stop;
    std::unique_ptr<TSimDevice> board;
    // Each faults lambda keeps a raw pointer that board owns. It is called only at the end, while
    // board still exists.
    std::function<QStringList()> faults;
    if (kind == QLatin1String("wiring")) {
        auto* b = new TStk500v2Device(*part);
        board.reset(b);
        faults = [b] { return b->Faults(); };
    } else if (kind == QLatin1String("avr109")) {
        auto* b = new TAvr109Device(*part);
        // --in-bootloader acts only for avr109 and is applied before the server starts, so the
        // first byte already meets the bootloader.
        if (parser.isSet(QStringLiteral("in-bootloader"))) b->StartBootloader();
        board.reset(b);
        faults = [b] { return b->Faults(); };
    } else {
        auto* b = new TStk500Device(*part);
        board.reset(b);
        faults = [b] { return b->Faults(); };
    }
    TPtyServer server(*board);
    QString error;
    if (!server.Start(parser.value(QStringLiteral("link")), &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    PrintLine(QStringLiteral("Arduino with %1 (%2 bootloader, avrdude -c %3) on %4 (%5); stop with Ctrl+C")
                  .arg(QLatin1String(part->name), protocol, kind, server.LinkPath(), server.SlavePath()));
    // No ESCs and default run options are passed, so there is no power list and no timed vanish.
    RunUntilStopped(stop, server, TRunOptions(), {});
    server.Stop();
    PrintMistakes(QStringLiteral("The bootloader"), faults());
    PrintLine(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}
