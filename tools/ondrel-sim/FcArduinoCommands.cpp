// ondrel-sim fc / ondrel-sim arduino: a simulated flight controller or
// Arduino board on a pseudo-terminal, served until SIGINT or SIGTERM.

#include "SimCommands.h"

#include "sim/FcDevice.h"
#include "sim/PtyServer.h"
#include "sim/Stk500Device.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

void PrintLine(const QString& text, FILE* to = stdout) {
    std::fprintf(to, "%s\n", qPrintable(text));
    std::fflush(to);
}

// Blocks the stop signals in this thread and, through inheritance, in the
// server threads started afterwards, so that WaitForStopSignal receives them.
void BlockStopSignals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal(const sigset_t& set) {
    int signal = 0;
    sigwait(&set, &signal);
    return signal;
}

// Parses the sub-command's arguments; prints the error and the usage and
// returns false when they do not fit.
bool ParseArgs(QCommandLineParser& parser, const QString& command, const QStringList& args) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    QStringList all{QStringLiteral("ondrel-sim ") + command};
    all += args;
    if (!parser.parse(all)) {
        PrintLine(parser.errorText(), stderr);
        PrintLine(parser.helpText(), stderr);
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        PrintLine(parser.helpText());
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        PrintLine(QStringLiteral("Unexpected arguments: %1").arg(parser.positionalArguments().join(QLatin1Char(' '))), stderr);
        return false;
    }
    if (parser.value(QStringLiteral("link")).isEmpty()) {
        PrintLine(QStringLiteral("--link PATH is required."), stderr);
        PrintLine(parser.helpText(), stderr);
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

// Serves the device at link until a stop signal; the link goes on exit.
int Serve(TSimDevice& device, const QString& what, const QString& link, int wireBaud) {
    sigset_t stopSignals;
    BlockStopSignals(stopSignals);
    TPtyServer server(device);
    QString error;
    if (!server.Start(link, &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    server.SetWireBaud(wireBaud);
    PrintLine(QStringLiteral("%1 on %2 (%3); stop with Ctrl+C").arg(what, server.LinkPath(), server.SlavePath()));
    WaitForStopSignal(stopSignals);
    server.Stop();
    PrintLine(QStringLiteral("%1 stopped, %2 removed").arg(what, link));
    return 0;
}

}  // namespace

int RunFcCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A flight controller speaking MSP with 4-way pass-through."));
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("escs"), QStringLiteral("Number of ESCs / motors (0..8, default 4)."), QStringLiteral("N")},
        {QStringLiteral("armed"), QStringLiteral("Report the craft as armed.")},
        {QStringLiteral("3d"), QStringLiteral("Report 3D mode in the feature mask.")},
        {QStringLiteral("recent"),
         QStringLiteral("Behave like recent firmware (MSP_MISC refused, longer payloads, minimum throttle 0).")},
        {QStringLiteral("motors-running"), QStringLiteral("Start with the motors running.")},
        {QStringLiteral("reboot-ms"), QStringLiteral("How long the port is away after a reboot (default 1500)."),
         QStringLiteral("MS")},
        {QStringLiteral("wire-baud"), QStringLiteral("Emulate the wire time of this baud rate (default: none)."),
         QStringLiteral("BAUD")},
    });
    if (!ParseArgs(parser, QStringLiteral("fc"), args)) return parser.isSet(QStringLiteral("help")) ? 0 : 2;

    TFcConfig config;
    int wireBaud = 0;
    if (!IntOption(parser, QStringLiteral("escs"), 0, 8, config.escCount) ||
        !IntOption(parser, QStringLiteral("reboot-ms"), 0, 60000, config.rebootDownMs) ||
        !IntOption(parser, QStringLiteral("wire-baud"), 0, 4000000, wireBaud))
        return 2;
    config.armed = parser.isSet(QStringLiteral("armed"));
    config.mode3D = parser.isSet(QStringLiteral("3d"));
    config.recentFirmware = parser.isSet(QStringLiteral("recent"));
    config.motorsRunning = parser.isSet(QStringLiteral("motors-running"));

    TFcDevice fc(config);
    const QString what = QStringLiteral("Flight controller with %1 ESCs%2%3%4")
                             .arg(config.escCount)
                             .arg(config.armed ? QStringLiteral(", armed") : QString())
                             .arg(config.mode3D ? QStringLiteral(", 3D") : QString())
                             .arg(config.recentFirmware ? QStringLiteral(", recent firmware") : QString());
    return Serve(fc, what, parser.value(QStringLiteral("link")), wireBaud);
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
    if (!ParseArgs(parser, QStringLiteral("arduino"), args)) return parser.isSet(QStringLiteral("help")) ? 0 : 2;

    const QString partName = parser.isSet(QStringLiteral("part")) ? parser.value(QStringLiteral("part")) : QStringLiteral("m328p");
    const TSimAvrPart* part = TStk500Device::FindPart(partName);
    if (!part) {
        PrintLine(QStringLiteral("Unknown part \"%1\"; known: %2").arg(partName, TStk500Device::PartIds().join(QStringLiteral(", "))),
                  stderr);
        return 2;
    }
    TStk500Device board(*part);
    return Serve(board, QStringLiteral("Arduino (%1, STK500v1 bootloader)").arg(QLatin1String(part->name)),
                 parser.value(QStringLiteral("link")), 0);
}
