// ondrel-sim fc / ondrel-sim arduino: a simulated flight controller (with
// ESCs behind its 4-way pass-through) or an Arduino board with an STK500v1
// bootloader on a pseudo-terminal, served until SIGINT or SIGTERM.

#include "SimCommands.h"

#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/PtyServer.h"
#include "sim/SimEsc.h"
#include "sim/Stk500Device.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>

namespace {

void PrintLine(const QString& text, FILE* to = stdout) {
    std::fprintf(to, "%s\n", qPrintable(text));
    std::fflush(to);
}

// SIGINT and SIGTERM stop the board, SIGUSR1 powers unpowered ESCs. They are
// blocked before the server thread starts (threads inherit the mask), and
// the main thread takes them with sigtimedwait.
class TSignalWaiter {
public:
    TSignalWaiter() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    // The signal that came within ms, or 0.
    int Wait(int ms) {
        timespec t{ms / 1000, long(ms % 1000) * 1000000L};
        const int sig = sigtimedwait(&m_set, nullptr, &t);
        return sig > 0 ? sig : 0;
    }
    static bool IsStop(int sig) { return sig == SIGINT || sig == SIGTERM; }

private:
    sigset_t m_set;
};

// Returns false (with exitCode set) when the program must end: bad
// arguments, or --help answered.
bool ParseArgs(QCommandLineParser& parser, const QString& command, const QStringList& args, int& exitCode) {
    parser.addHelpOption();
    QStringList all{QStringLiteral("ondrel-sim ") + command};
    all += args;
    exitCode = 2;
    if (!parser.parse(all)) {
        PrintLine(parser.errorText() + QStringLiteral("\n\n") + parser.helpText(), stderr);
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        PrintLine(parser.helpText());
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        PrintLine(QStringLiteral("Unexpected arguments: %1").arg(parser.positionalArguments().join(QLatin1Char(' '))), stderr);
        return false;
    }
    if (parser.value(QStringLiteral("link")).isEmpty()) {
        PrintLine(QStringLiteral("--link PATH is required.\n\n") + parser.helpText(), stderr);
        return false;
    }
    return true;
}

bool IntOption(const QCommandLineParser& parser, const QString& name, int min, int max, int& value) {
    if (!parser.isSet(name)) return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        PrintLine(QStringLiteral("--%1 must be a number from %2 to %3.").arg(name).arg(min).arg(max), stderr);
        return false;
    }
    value = v;
    return true;
}

// An ESC behind the flight controller with the first demo firmware.
std::shared_ptr<TSimEsc> MakeFcEsc(int number, char revision) {
    const TDemoFirmware& firmware = DemoFirmwareTable().first();
    TSimSettings settings = firmware.Settings();
    settings.name = QStringLiteral("Quad %1").arg(number);
    TSimEsc::TConfig config;
    config.label = QStringLiteral("ESC%1").arg(number);
    config.revision = revision;
    config.signature = settings.Signature();
    auto esc = std::make_shared<TSimEsc>(config);
    esc->LoadImage(DemoFirmwareImage(settings, firmware.codeSize));
    esc->FillBootloaderArea();
    esc->SetStatusBlock(5, 100000u + quint32(number), 0);
    return esc;
}

struct TRunOptions {
    int vanishAfter = -1;  // ms after the start, -1 never
    int vanishFor = 0;     // ms, 0 for good
};

// Serves until a stop signal; powers the ESCs on SIGUSR1 and lets the port
// vanish when asked. The link goes when the server stops.
void RunUntilStopped(TSignalWaiter& waiter, TPtyServer& server, const TRunOptions& run,
                     const TFourWayBox::TEscList& escs) {
    int elapsed = 0;
    bool vanished = false;
    for (;;) {
        const int sig = waiter.Wait(50);
        if (TSignalWaiter::IsStop(sig)) return;
        elapsed += 50;
        if (sig == SIGUSR1 && !escs.empty()) {
            server.WithDevice([&](TSimDevice&) {
                for (const auto& esc : escs) esc->SetPowered(true);
            });
            PrintLine(QStringLiteral("All ESCs powered."));
        }
        if (!vanished && run.vanishAfter >= 0 && elapsed >= run.vanishAfter) {
            vanished = true;
            server.VanishPort(run.vanishFor);
            PrintLine(run.vanishFor > 0 ? QStringLiteral("Port vanished for %1 ms.").arg(run.vanishFor)
                                        : QStringLiteral("Port vanished."));
        }
    }
}

void PrintMistakes(const QString& what, const QStringList& mistakes) {
    if (mistakes.isEmpty()) return;
    PrintLine(QStringLiteral("%1 saw host mistakes:").arg(what), stderr);
    for (const QString& m : mistakes) PrintLine(QStringLiteral("  ") + m, stderr);
}

}  // namespace

int RunFcCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A flight controller speaking MSP, with 4-way pass-through to its ESCs."));
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("escs"), QStringLiteral("Number of ESCs / motors (1..8, default 4)."), QStringLiteral("N")},
        {QStringLiteral("armed"), QStringLiteral("Report the craft as armed.")},
        {QStringLiteral("3d"), QStringLiteral("Report 3D mode in the feature mask.")},
        {QStringLiteral("recent"),
         QStringLiteral("Behave like recent firmware: MSP_MISC answered with an error frame, longer identification "
                        "payloads, minimum throttle 0.")},
        {QStringLiteral("motors-running"), QStringLiteral("Start with the motors running.")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character of the ESCs (default f)."), QStringLiteral("C")},
        {QStringLiteral("reboot-ms"), QStringLiteral("How long the port is away after MSP_REBOOT (default 1500)."),
         QStringLiteral("MS")},
        {QStringLiteral("stop-after"), QStringLiteral("Stop answering after N frames."), QStringLiteral("N")},
        {QStringLiteral("corrupt-every"), QStringLiteral("Spoil the checksum of every Nth reply."), QStringLiteral("N")},
        {QStringLiteral("unpowered"), QStringLiteral("ESC numbers without power, e.g. 2,3 (power them with SIGUSR1)."),
         QStringLiteral("LIST")},
        {QStringLiteral("vanish-after"), QStringLiteral("The port vanishes MS milliseconds after the start."),
         QStringLiteral("MS")},
        {QStringLiteral("vanish-for"), QStringLiteral("... and comes back after MS milliseconds (default: never)."),
         QStringLiteral("MS")},
        {QStringLiteral("wire-time"), QStringLiteral("Take as long as the bytes need at the line's baud rate.")},
        {QStringLiteral("baud"), QStringLiteral("The line's baud rate for --wire-time (default 115200)."),
         QStringLiteral("BAUD")},
    });
    int exitCode = 0;
    if (!ParseArgs(parser, QStringLiteral("fc"), args, exitCode)) return exitCode;

    TFcConfig config;
    TSimFaults faults;
    TRunOptions run;
    int baud = 115200;
    if (!IntOption(parser, QStringLiteral("escs"), 1, 8, config.escCount) ||
        !IntOption(parser, QStringLiteral("reboot-ms"), 1, 60000, config.rebootDownMs) ||
        !IntOption(parser, QStringLiteral("stop-after"), 1, 1000000000, faults.stopAfterFrames) ||
        !IntOption(parser, QStringLiteral("corrupt-every"), 1, 1000000000, faults.corruptEveryNth) ||
        !IntOption(parser, QStringLiteral("vanish-after"), 0, 86400000, run.vanishAfter) ||
        !IntOption(parser, QStringLiteral("vanish-for"), 1, 86400000, run.vanishFor) ||
        !IntOption(parser, QStringLiteral("baud"), 300, 4000000, baud))
        return 2;
    char revision = 'f';
    if (parser.isSet(QStringLiteral("rev"))) {
        const QString v = parser.value(QStringLiteral("rev"));
        if (v.size() != 1 || v[0].unicode() < 0x21 || v[0].unicode() > 0x7E) {
            PrintLine(QStringLiteral("--rev must be one character, e.g. e or f."), stderr);
            return 2;
        }
        revision = char(v[0].unicode());
    }
    config.armed = parser.isSet(QStringLiteral("armed"));
    config.mode3D = parser.isSet(QStringLiteral("3d"));
    config.recentFirmware = parser.isSet(QStringLiteral("recent"));
    config.motorsRunning = parser.isSet(QStringLiteral("motors-running"));

    TFourWayBox::TEscList escs;
    for (int i = 1; i <= config.escCount; ++i) escs.push_back(MakeFcEsc(i, revision));
    if (parser.isSet(QStringLiteral("unpowered"))) {
        for (const QString& part : parser.value(QStringLiteral("unpowered")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > config.escCount) {
                PrintLine(QStringLiteral("--unpowered takes ESC numbers from 1 to %1.").arg(config.escCount), stderr);
                return 2;
            }
            escs[size_t(n - 1)]->SetPowered(false);
        }
    }

    TSignalWaiter waiter;
    TFcDevice fc(config);
    fc.Faults() = faults;
    auto box = std::make_unique<TFourWayBox>(escs);
    box->Faults() = faults;
    fc.SetPassThroughDevice(std::move(box));
    TPtyServer server(fc);
    QString error;
    if (!server.Start(parser.value(QStringLiteral("link")), &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    if (parser.isSet(QStringLiteral("wire-time"))) server.SetWireBaud(baud);
    PrintLine(QStringLiteral("Flight controller with %1 ESCs%2%3%4%5 on %6 (%7); stop with Ctrl+C")
                  .arg(config.escCount)
                  .arg(config.armed ? QStringLiteral(", armed") : QString())
                  .arg(config.mode3D ? QStringLiteral(", 3D") : QString())
                  .arg(config.motorsRunning ? QStringLiteral(", motors running") : QString())
                  .arg(config.recentFirmware ? QStringLiteral(", recent firmware") : QString())
                  .arg(server.LinkPath(), server.SlavePath()));
    RunUntilStopped(waiter, server, run, escs);
    server.Stop();
    PrintMistakes(QStringLiteral("The flight controller"), fc.Mistakes());
    PrintLine(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}

int RunArduinoCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("An Arduino board with an STK500v1 bootloader (avrdude -c arduino)."));
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("part"),
         QStringLiteral("The AVR on the board: %1 (default m328p).").arg(TStk500Device::PartIds().join(QStringLiteral(", "))),
         QStringLiteral("PART")},
    });
    int exitCode = 0;
    if (!ParseArgs(parser, QStringLiteral("arduino"), args, exitCode)) return exitCode;

    const QString partName = parser.isSet(QStringLiteral("part")) ? parser.value(QStringLiteral("part")) : QStringLiteral("m328p");
    const TSimAvrPart* part = TStk500Device::FindPart(partName);
    if (!part) {
        PrintLine(QStringLiteral("Unknown part \"%1\"; known: %2").arg(partName, TStk500Device::PartIds().join(QStringLiteral(", "))),
                  stderr);
        return 2;
    }

    TSignalWaiter waiter;
    TStk500Device board(*part);
    TPtyServer server(board);
    QString error;
    if (!server.Start(parser.value(QStringLiteral("link")), &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    PrintLine(QStringLiteral("Arduino with %1 (STK500v1 bootloader) on %2 (%3); stop with Ctrl+C")
                  .arg(QLatin1String(part->name), server.LinkPath(), server.SlavePath()));
    RunUntilStopped(waiter, server, TRunOptions(), {});
    server.Stop();
    PrintMistakes(QStringLiteral("The bootloader"), board.Faults());
    PrintLine(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}
