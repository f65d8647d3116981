// ondrel-sim: simulated ESCs, interface boxes, bootloader links, flight
// controllers and Arduino boards on pseudo-terminals.

#include "SimCommands.h"

#include "core/base/ProgramLicense.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// One sub-command: the name typed after the program, the function handed the remaining arguments,
// and the line shown in usage.
struct TCommand {
    const char* name;
    int (*run)(const QStringList&);
    const char* summary;
};

// Usage lists commands in this order, and main runs the first entry whose name matches exactly.
const TCommand kCommands[] = {
    {"fourway", RunFourWayCommand, "a 4-way interface box with ESCs"},
    {"bootloader", RunBootloaderCommand, "one ESC on a direct bootloader link"},
    {"fc", RunFcCommand, "a flight controller (MSP) with 4-way pass-through to its ESCs"},
    {"arduino", RunArduinoCommand, "an Arduino board with an arduino, wiring or avr109 bootloader (avrdude)"},
    {"avr", RunAvrCommand, "an Arduino board simulated with simavr running a firmware file, ESCs on its pins"},
    {"demo", RunDemoCommand, "the demo bench: flight controller, 4-way box, bootloader link, demo firmware"},
    {"make-firmware", RunMakeFirmwareCommand, "write the demo firmware HEX files into a folder"},
};

void PrintUsage(FILE* to) {
    std::fprintf(to, "Usage: ondrel-sim COMMAND [OPTIONS]   (ondrel-sim COMMAND --help for its options)\n\nCommands:\n");
    // Names are left-aligned in 14 columns so the summaries line up.
    for (const TCommand& c : kCommands) std::fprintf(to, "  %-14s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program path so args starts with the command name.
    args.removeFirst();
    // --version counts only as the first argument; after a command name it goes to that command.
    if (!args.isEmpty() && args.first() == QLatin1String("--version")) {
        std::fputs(qPrintable(ProgramVersionText(QStringLiteral("ondrel-sim"))), stdout);
        return 0;
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        // No arguments is an error, so usage goes to stderr with exit code 2; asked-for help goes
        // to stdout with 0.
        PrintUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    // The match is exact and case-sensitive, and the command's return value becomes the process
    // exit code.
    for (const TCommand& c : kCommands)
        if (name == QLatin1String(c.name)) return c.run(args);
    // An unknown name prints the full command list and exits with 2, the same code as a missing
    // command.
    std::fprintf(stderr, "Unknown command: %s\n\n", qPrintable(name));
    PrintUsage(stderr);
    return 2;
}
