// ondrel-sim fourway / bootloader / demo / make-firmware.

#include "SimCommands.h"
#include "SimToolCommon.h"

#include "core/state/AppPaths.h"

#include "sim/Avr109Device.h"
#include "sim/AvrBoard.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/PtyServer.h"
#include "sim/Stk500Device.h"
#include "sim/Stk500v2Device.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The folder of ondrel-sim; an installed ondrel-sim writes nothing below its
// prefix and serves the user's data folder of the program instead.
QString DefaultProgramDir() {
    // Implements the fourway, bootloader, make-firmware and demo subcommands. fourway and
    // bootloader share kEscOptions, read through ReadFaults into a TFaultSetup. They build demo
    // ESCs, load escN.bin flash images when --flash-dir is set, and apply power, signature and
    // power-loss settings before serving the device through a TPtyServer. When a stop signal
    // arrives they stop the server, save the flash back and print mistakes. make-firmware only
    // writes firmware files. demo writes the firmware catalogue, then serves six devices on
    // pseudo-terminals, plus a simavr Nano when its firmware is found, until stopped. The default
    // program folder here depends on IsInstalled.
    return IsInstalled() ? UserDataFolder() : QCoreApplication::applicationDirPath();
}

// These options are appended to the option lists of fourway and bootloader, so ReadFaults finds
// them set in either parser.
const QList<QCommandLineOption> kEscOptions = {
    {QStringLiteral("stop-after"), QStringLiteral("Stop answering after N frames."), QStringLiteral("N")},
    {QStringLiteral("corrupt-every"), QStringLiteral("Spoil the checksum of every Nth reply."),
     QStringLiteral("N")},
    {QStringLiteral("drop-every"), QStringLiteral("Lose every Nth reply after the work was done."),
     QStringLiteral("N")},
    {QStringLiteral("restart-on-open"),
     QStringLiteral("Restart for MS milliseconds whenever the port is opened."), QStringLiteral("MS")},
    {QStringLiteral("unpowered"),
     QStringLiteral("ESC numbers without power, e.g. 2,3 (power them with SIGUSR1)."),
     QStringLiteral("LIST")},
    {QStringLiteral("power-loss-after"), QStringLiteral("ESC 1 loses power after BYTES programmed bytes."),
     QStringLiteral("BYTES")},
    {QStringLiteral("vanish-after"), QStringLiteral("The port vanishes MS milliseconds after the start."),
     QStringLiteral("MS")},
    {QStringLiteral("vanish-for"),
     QStringLiteral("... and comes back after MS milliseconds (default: never)."), QStringLiteral("MS")},
    {QStringLiteral("wire-time"), QStringLiteral("Take as long as the bytes need at the line's baud rate.")},
    {QStringLiteral("signature"),
     QStringLiteral("MCU signature the ESCs report, hex (default from their firmware)."),
     QStringLiteral("HEX")},
    {QStringLiteral("flash-dir"),
     QStringLiteral("Load escN.bin from DIR at start, save the flash there at stop."), QStringLiteral("DIR")},
};

// A bench ESC: the demo firmware of a layout with a name of its own.
std::shared_ptr<TSimEsc> BenchEsc(int number, char revision, const TDemoFirmware& firmware,
                                  const QString& name) {
    // The extra numbers are derived from the ESC number, so each ESC in a list differs from the
    // others, and the same number always yields the same values.
    return MakeDemoEsc(number, revision, firmware, name, 123456u + quint32(number), quint32(number));
}

// The -1 in powerLossAfter and signature means unset; callers apply them only when the value is >=
// 0.
struct TFaultSetup {
    TSimFaults faults;
    QList<int> unpowered;
    int powerLossAfter = -1;
    TRunOptions run;
    bool wireTime = false;
    QString flashDir;
    int signature = -1;
};

// escCount bounds the ESC numbers that --unpowered accepts. Any false return makes the caller exit
// with 2.
bool ReadFaults(const QCommandLineParser& parser, int escCount, TFaultSetup& f) {
    if (!IntOption(parser, QStringLiteral("stop-after"), 1, 1000000000, f.faults.stopAfterFrames) ||
        !IntOption(parser, QStringLiteral("corrupt-every"), 1, 1000000000, f.faults.corruptEveryNth) ||
        !IntOption(parser, QStringLiteral("drop-every"), 1, 1000000000, f.faults.dropEveryNth) ||
        !IntOption(parser, QStringLiteral("restart-on-open"), 1, 60000, f.faults.restartOnOpenMs) ||
        !IntOption(parser, QStringLiteral("power-loss-after"), 0, 0x8000, f.powerLossAfter) ||
        !IntOption(parser, QStringLiteral("vanish-after"), 0, 86400000, f.run.vanishAfter) ||
        !IntOption(parser, QStringLiteral("vanish-for"), 1, 86400000, f.run.vanishFor))
        return false;
    if (!UnpoweredOption(parser, escCount, f.unpowered)) return false;
    if (parser.isSet(QStringLiteral("signature"))) {
        bool ok = false;
        // The value is read as base-16 digits, so "3306" becomes 0x3306 (13062). A parsed negative
        // number fails the < 0 test.
        f.signature = parser.value(QStringLiteral("signature")).toInt(&ok, 16);
        if (!ok || f.signature < 0 || f.signature > 0xFFFF) {
            PrintLine(QStringLiteral("--signature must be a hex number up to FFFF, e.g. 3306."), stderr);
            return false;
        }
    }
    f.wireTime = parser.isSet(QStringLiteral("wire-time"));
    f.flashDir = parser.value(QStringLiteral("flash-dir"));
    return true;
}

// ESC numbers start at 1, so list index 0 maps to esc1.bin.
QString FlashFile(const QString& dir, int number) {
    return QDir(dir).filePath(QStringLiteral("esc%1.bin").arg(number));
}

// The folder is created even when no file exists yet, so SaveFlashFiles can write there at stop. A
// missing escN.bin is skipped and that ESC keeps its demo firmware. The first file that fails to
// load ends the load with false, and the caller exits with 1.
bool LoadFlashFiles(const QString& dir, const TSimEscList& escs) {
    if (dir.isEmpty()) return true;
    if (!QDir().mkpath(dir)) {
        PrintLine(QStringLiteral("Cannot create the flash folder %1").arg(dir), stderr);
        return false;
    }
    for (size_t i = 0; i < escs.size(); ++i) {
        const QString path = FlashFile(dir, int(i) + 1);
        if (!QFileInfo::exists(path)) continue;
        QString error;
        if (!escs[i]->LoadFlashFile(path, &error)) {
            PrintLine(error, stderr);
            return false;
        }
        PrintLine(QStringLiteral("ESC %1 flash loaded from %2").arg(i + 1).arg(path));
    }
    return true;
}

// A failed save prints its error and the loop goes on with the next ESC. No folder is created
// here, because LoadFlashFiles made it at start with the same dir.
void SaveFlashFiles(const QString& dir, const TSimEscList& escs) {
    if (dir.isEmpty()) return;
    for (size_t i = 0; i < escs.size(); ++i) {
        QString error;
        if (escs[i]->SaveFlashFile(FlashFile(dir, int(i) + 1), &error))
            PrintLine(QStringLiteral("ESC %1 flash saved to %2").arg(i + 1).arg(FlashFile(dir, int(i) + 1)));
        else
            PrintLine(error, stderr);
    }
}

} // namespace

int RunFourWayCommand(const QStringList& args) {
    QList<QCommandLineOption> options = {
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("escs"), QStringLiteral("Number of ESCs behind the box (1..8, default 4)."),
         QStringLiteral("N")},
        {QStringLiteral("name"),
         QStringLiteral("Interface name (\"m\" first or second: multi-ESC; default m4wOndrel)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("echo"), QStringLiteral("1-wire line: echo every received byte.")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character of the ESCs (default f)."),
         QStringLiteral("C")},
        {QStringLiteral("protocol"), QStringLiteral("Protocol version (default 108)."), QStringLiteral("N")},
        {QStringLiteral("version"), QStringLiteral("Interface version HIGH.LOW (default 200.6)."),
         QStringLiteral("H.L")},
    };
    // Appended after the command's own options, so kEscOptions and these both reach the single
    // parser.
    options += kEscOptions;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A 4-way interface box with simulated ESCs."));
    parser.addOptions(options);
    int exitCode = 0;
    if (!ParseCommandArgs(parser, QStringLiteral("fourway"), args, {true, false}, exitCode)) return exitCode;
    int escCount = 4;
    int protocol = 108;
    char revision = 'f';
    TFaultSetup f;
    // escCount must be read before ReadFaults, because --unpowered is checked against it.
    if (!IntOption(parser, QStringLiteral("escs"), 1, 8, escCount) ||
        !IntOption(parser, QStringLiteral("protocol"), 0, 255, protocol) ||
        !RevisionOption(parser, revision) || !ReadFaults(parser, escCount, f))
        return 2;
    TFourWayBox::TConfig config;
    config.protocolVersion = quint8(protocol);
    config.echo = parser.isSet(QStringLiteral("echo"));
    if (parser.isSet(QStringLiteral("name"))) config.name = parser.value(QStringLiteral("name"));
    // "200.6" splits into high 200 and low 6. "200" (one part), "1.2.3" (three parts) and "256.0"
    // (out of range) all exit with 2.
    if (parser.isSet(QStringLiteral("version"))) {
        const QStringList parts = parser.value(QStringLiteral("version")).split(QLatin1Char('.'));
        bool okH = false, okL = false;
        const int h = parts.value(0).toInt(&okH), l = parts.value(1).toInt(&okL);
        if (parts.size() != 2 || !okH || !okL || h < 0 || h > 255 || l < 0 || l > 255) {
            PrintLine(QStringLiteral("--version must be HIGH.LOW with numbers 0..255, e.g. 200.6."), stderr);
            return 2;
        }
        config.versionHigh = quint8(h);
        config.versionLow = quint8(l);
    }
    TSimEscList escs;
    const TDemoFirmware& firmware = DemoFirmwareTable().first();
    // Every ESC behind the box runs the first demo firmware and only the name and number differ.
    for (int i = 1; i <= escCount; ++i)
        escs.push_back(BenchEsc(i, revision, firmware, QStringLiteral("Motor %1").arg(i)));
    // Flash is loaded before the power, signature and power-loss settings are applied, and a load
    // failure exits before the server exists.
    if (!LoadFlashFiles(f.flashDir, escs)) return 1;
    // ESC number n sits at index n-1.
    for (int n : f.unpowered)
        escs[size_t(n - 1)]->SetPowered(false);
    if (f.signature >= 0)
        for (const auto& esc : escs)
            esc->SetSignature(quint16(f.signature));
    // Only ESC 1 gets the power-loss setting, as the option's help states.
    if (f.powerLossAfter >= 0) escs[0]->SetPowerLossAfterBytes(f.powerLossAfter);

    TStopSignals stop;
    TFourWayBox box(escs, config);
    // The faults are copied into the box before the server starts, so they apply from the first
    // byte.
    box.Faults() = f.faults;
    TPtyServer server(box);
    QString error;
    if (!server.Start(parser.value(QStringLiteral("link")), &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    server.SetWireTime(f.wireTime);
    PrintLine(QStringLiteral("4-way box \"%1\" with %2 ESCs on %3 (%4); stop with Ctrl+C")
                  .arg(config.name)
                  .arg(escCount)
                  .arg(server.LinkPath(), server.SlavePath()));
    RunUntilStopped(stop, server, f.run, escs);
    // The server is stopped before saving, so the flash no longer changes while it is written out.
    server.Stop();
    SaveFlashFiles(f.flashDir, escs);
    PrintMistakes(QStringLiteral("The box"), box.Mistakes());
    PrintLine(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}

// Serves one ESC on a direct bootloader link. The link echoes its bytes (1-wire) unless --no-echo
// asks for 2-wire, and it returns to the bootloader runRestartMs after the run command.
int RunBootloaderCommand(const QStringList& args) {
    QList<QCommandLineOption> options = {
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character (default f)."),
         QStringLiteral("C")},
        {QStringLiteral("no-echo"), QStringLiteral("2-wire link: no echo of the sent bytes.")},
        {QStringLiteral("run-restart"),
         QStringLiteral("After the run command the ESC is back in its bootloader after MS (default 1500)."),
         QStringLiteral("MS")},
    };
    options += kEscOptions;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("One ESC on a direct bootloader link."));
    parser.addOptions(options);
    int exitCode = 0;
    if (!ParseCommandArgs(parser, QStringLiteral("bootloader"), args, {true, false}, exitCode))
        return exitCode;
    char revision = 'f';
    TBootLink::TConfig config;
    // Set before IntOption so that 1500 stands when --run-restart is absent. A given value must be
    // 0..600000.
    config.runRestartMs = 1500;
    config.echo = !parser.isSet(QStringLiteral("no-echo"));
    TFaultSetup f;
    // ReadFaults gets a count of 1 here, so --unpowered can only name ESC 1.
    if (!RevisionOption(parser, revision) ||
        !IntOption(parser, QStringLiteral("run-restart"), 0, 600000, config.runRestartMs) ||
        !ReadFaults(parser, 1, f))
        return 2;
    // The single ESC runs demo firmware entry 3, the same entry the demo bench uses for its
    // bootloader ESC.
    TSimEscList escs{BenchEsc(1, revision, DemoFirmwareTable().at(3), QStringLiteral("Bench ESC"))};
    if (!LoadFlashFiles(f.flashDir, escs)) return 1;
    // Any accepted --unpowered list means ESC 1, since it is the only one.
    if (!f.unpowered.isEmpty()) escs[0]->SetPowered(false);
    if (f.signature >= 0) escs[0]->SetSignature(quint16(f.signature));
    if (f.powerLossAfter >= 0) escs[0]->SetPowerLossAfterBytes(f.powerLossAfter);

    TStopSignals stop;
    TBootLink link(escs[0], config);
    link.Faults() = f.faults;
    TPtyServer server(link);
    QString error;
    if (!server.Start(parser.value(QStringLiteral("link")), &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    server.SetWireTime(f.wireTime);
    PrintLine(QStringLiteral("Bootloader link (%1, revision %2) on %3 (%4); stop with Ctrl+C")
                  .arg(config.echo ? QStringLiteral("1-wire") : QStringLiteral("2-wire"))
                  .arg(QChar(revision))
                  .arg(server.LinkPath(), server.SlavePath()));
    RunUntilStopped(stop, server, f.run, escs);
    server.Stop();
    SaveFlashFiles(f.flashDir, escs);
    PrintMistakes(QStringLiteral("The ESC"), link.Mistakes());
    PrintLine(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}

// Writes the demo ESC firmware into the one positional folder and the interface firmware below the
// program folder, then prints every written path.
int RunMakeFirmwareCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the demo ESC firmware HEX files into DIR and the demo interface firmware of a few Arduino "
        "boards into the program folder's Interfaces/Arduino4w-if/ and Interfaces/Arduino1Wire/."));
    parser.addOption(
        {QStringLiteral("program-dir"),
         QStringLiteral("Program folder for the interface firmware (default: the folder of ondrel-sim)."),
         QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Folder of the ESC firmware files."));
    int exitCode = 0;
    if (!ParseCommandArgs(parser, QStringLiteral("make-firmware"), args, {false, false}, exitCode))
        return exitCode;
    if (parser.positionalArguments().size() != 1) {
        PrintLine(QStringLiteral("Usage: ondrel-sim make-firmware DIR [--program-dir DIR]"), stderr);
        return 2;
    }
    const QString programDir = parser.isSet(QStringLiteral("program-dir"))
                                   ? parser.value(QStringLiteral("program-dir"))
                                   : DefaultProgramDir();
    QStringList written;
    QString error;
    // The interface firmware is written only if the ESC firmware succeeded, and written collects
    // the paths from both calls.
    if (!WriteDemoFirmware(parser.positionalArguments().first(), &written, &error) ||
        !WriteDemoInterfaceFirmware(programDir, &written, &error)) {
        PrintLine(error, stderr);
        return 1;
    }
    for (const QString& path : written)
        PrintLine(path);
    return 0;
}

int RunDemoCommand(const QStringList& args) {
    const QList<QCommandLineOption> options = {
        {QStringLiteral("link-dir"), QStringLiteral("Folder of the port links (default /tmp/ondrel-demo)."),
         QStringLiteral("DIR")},
        {QStringLiteral("program-dir"),
         QStringLiteral("Program folder whose firmware catalogue gets the demo files (default: the folder of "
                        "ondrel-sim; installed: the user's data folder of the program)."),
         QStringLiteral("DIR")},
        {QStringLiteral("wire-time"),
         QStringLiteral("Take as long as the bytes need at each line's baud rate.")},
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The demo bench."));
    parser.addOptions(options);
    int exitCode = 0;
    if (!ParseCommandArgs(parser, QStringLiteral("demo"), args, {false, false}, exitCode)) return exitCode;
    const QString linkDir = parser.isSet(QStringLiteral("link-dir"))
                                ? parser.value(QStringLiteral("link-dir"))
                                : QStringLiteral("/tmp/ondrel-demo");
    const QString programDir = parser.isSet(QStringLiteral("program-dir"))
                                   ? parser.value(QStringLiteral("program-dir"))
                                   : DefaultProgramDir();
    // The demo ESC firmware goes into the program folder's Ondrel_HexFiles/Ondrel32 catalogue.
    const QString catalogue = QDir(programDir).filePath(QStringLiteral("Ondrel_HexFiles/Ondrel32"));
    QStringList written;
    QString error;
    if (!QDir().mkpath(linkDir) || !WriteDemoFirmware(catalogue, &written, &error) ||
        !WriteDemoInterfaceFirmware(programDir, &written, &error)) {
        // An empty error means mkpath of the link folder failed, since the calls after it set
        // error when they fail.
        PrintLine(error.isEmpty() ? QStringLiteral("Cannot create the link folder %1").arg(linkDir) : error,
                  stderr);
        return 1;
    }
    PrintLine(QStringLiteral("Demo firmware: %1 files in %2").arg(written.size()).arg(catalogue));

    const auto& table = DemoFirmwareTable();
    TSimEscList fcEscs, boxEscs;
    // The four FC ESCs are alike. Box ESC 4 differs from its neighbours, with revision 'e' and
    // table entry 1 instead of 'f' and entry 0.
    for (int i = 1; i <= 4; ++i) {
        fcEscs.push_back(BenchEsc(i, 'f', table.at(0), QStringLiteral("Quad %1").arg(i)));
        boxEscs.push_back(
            BenchEsc(i, i == 4 ? 'e' : 'f', table.at(i == 4 ? 1 : 0), QStringLiteral("Box %1").arg(i)));
    }
    auto bootEsc = BenchEsc(1, 'f', table.at(3), QStringLiteral("Bench ESC"));

    TStopSignals stop;
    TFcConfig fcConfig;
    fcConfig.escCount = 4;
    TFcDevice fc(fcConfig);
    // The flight controller takes ownership of its own pass-through box. This box is separate from
    // box below, which has its own ESCs.
    fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(fcEscs));
    TFourWayBox box(boxEscs);
    TBootLink::TConfig bootConfig;
    bootConfig.runRestartMs = 1500;
    TBootLink boot(bootEsc, bootConfig);

    // Arduino boards for the page "Make interfaces", one per programmer kind.
    TStk500Device nano(*TStk500Device::FindPart(QStringLiteral("m328p")));
    TStk500v2Device mega(*TStk500Device::FindPart(QStringLiteral("m2560")));
    TAvr109Device leonardo(*TStk500Device::FindPart(QStringLiteral("m32u4")));

    // device points at an object owned by this function, while server is owned by the entry and
    // made in the loop below.
    struct TPort {
        TSimDevice* device;
        const char* link;
        const char* what;
        std::unique_ptr<TPtyServer> server;
    };
    TPort ports[] = {
        {&fc, "ttyOndrelFC", "flight controller (MSP, 4 ESCs, 115200)", nullptr},
        {&box, "ttyOndrelBox", "4-way box \"m4wOndrel\" (4 ESCs, 38400)", nullptr},
        {&boot, "ttyOndrelBoot", "ESC on a bootloader link (1-wire, 19200)", nullptr},
        {&nano, "ttyOndrelNano", "Arduino Nano (ATmega328P, avrdude -c arduino)", nullptr},
        {&mega, "ttyOndrelMega", "Arduino Mega 2560 (avrdude -c wiring)", nullptr},
        {&leonardo, "ttyOndrelLeonardo", "Arduino Leonardo (ATmega32U4, avrdude -c avr109, 1200-baud touch)",
         nullptr},
    };
    // Servers start in table order. If one fails, the command prints the error and returns 1
    // before the Nano board is tried.
    for (TPort& port : ports) {
        port.server = std::make_unique<TPtyServer>(*port.device);
        if (!port.server->Start(QDir(linkDir).filePath(QString::fromLatin1(port.link)), &error)) {
            PrintLine(error, stderr);
            return 1;
        }
        port.server->SetWireTime(parser.isSet(QStringLiteral("wire-time")));
        PrintLine(QStringLiteral("%1: %2").arg(port.server->LinkPath(), QString::fromLatin1(port.what)));
    }
    // An Arduino Nano (simulated with simavr) running the project's own 4-way
    // interface firmware, with four ESCs on its pins.
    std::unique_ptr<TAvrBoard> nano4w;
    const QDir fourWayDir(QDir(programDir).filePath(QStringLiteral("Interfaces/Arduino4w-if")));
    // The glob finds candidates, and the regex then keeps only names whose part after _16_ is all
    // digits. For example "4wArduino_Nano_16_3.hex" is kept and "4wArduino_Nano_16_x.hex" is
    // dropped.
    const QStringList nanoFirmware = fourWayDir.entryList({QStringLiteral("4wArduino_Nano_16_*.hex")}, QDir::Files);
    const QStringList realNanoFirmware = nanoFirmware.filter(QRegularExpression(QStringLiteral("_16_\\d+\\.hex$")));
    if (realNanoFirmware.isEmpty()) {
        PrintLine(QStringLiteral("No 4-way firmware for the Nano in %1: the board with it is left out.").arg(fourWayDir.path()));
    } else {
        TAvrBoard::TConfig nanoConfig;
        nanoConfig.firmware = fourWayDir.filePath(realNanoFirmware.first());
        nanoConfig.link = QDir(linkDir).filePath(QStringLiteral("ttyOndrelNano4w"));
        for (int i = 1; i <= 4; ++i)
            nanoConfig.escs.push_back(BenchEsc(i, 'f', table.at(0), QStringLiteral("Nano %1").arg(i)));
        // nano4w stays null when no firmware was found, and the shutdown code checks for that.
        nano4w = std::make_unique<TAvrBoard>(nanoConfig);
        if (!nano4w->Start(&error)) {
            PrintLine(error, stderr);
            return 1;
        }
        PrintLine(QStringLiteral("%1: Arduino Nano with our 4-way firmware (%2, 4 ESCs, 38400)")
                      .arg(nano4w->LinkPath(), realNanoFirmware.first()));
    }
    PrintLine(QStringLiteral("Demo bench running; stop with Ctrl+C"));
    // Wait(-1) blocks until a signal, and signals that are not stop signals, such as SIGUSR1, just
    // loop. Nothing on the demo bench reacts to them.
    while (!TStopSignals::IsStop(stop.Wait(-1))) {
    }
    // The simavr board is stopped first, then every pty server.
    if (nano4w) nano4w->Stop();
    for (TPort& port : ports)
        port.server->Stop();
    PrintMistakes(QStringLiteral("The 4-way box"), box.Mistakes());
    PrintMistakes(QStringLiteral("The bootloader ESC"), boot.Mistakes());
    PrintLine(QStringLiteral("Demo bench stopped; links removed."));
    return 0;
}
