// ondrel-sim fourway / bootloader / demo / make-firmware.

#include "SimCommands.h"

#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/PtyServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <vector>

namespace {

void Print(const QString& text, FILE* to = stdout) {
    std::fprintf(to, "%s\n", qPrintable(text));
    std::fflush(to);
}

// The stop signals (and SIGUSR1, which powers unpowered ESCs) are blocked
// before any server thread starts (threads inherit the mask), and the main
// thread waits for them.
class TStopSignals {
public:
    TStopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    // Waits up to ms (forever when ms < 0); the signal that came, or 0.
    int Wait(int ms) {
        if (ms < 0) {
            int sig = 0;
            sigwait(&m_set, &sig);
            return sig;
        }
        timespec t{ms / 1000, long(ms % 1000) * 1000000L};
        const int sig = sigtimedwait(&m_set, nullptr, &t);
        return sig > 0 ? sig : 0;
    }
    static bool IsStop(int sig) { return sig == SIGINT || sig == SIGTERM; }

private:
    sigset_t m_set;
};

const QList<QCommandLineOption> kEscOptions = {
    {QStringLiteral("stop-after"), QStringLiteral("Stop answering after N frames."), QStringLiteral("N")},
    {QStringLiteral("corrupt-every"), QStringLiteral("Spoil the checksum of every Nth reply."), QStringLiteral("N")},
    {QStringLiteral("restart-on-open"), QStringLiteral("Restart for MS milliseconds whenever the port is opened."),
     QStringLiteral("MS")},
    {QStringLiteral("unpowered"), QStringLiteral("ESC numbers without power, e.g. 2,3 (power them with SIGUSR1)."),
     QStringLiteral("LIST")},
    {QStringLiteral("power-loss-after"), QStringLiteral("ESC 1 loses power after BYTES programmed bytes."),
     QStringLiteral("BYTES")},
    {QStringLiteral("vanish-after"), QStringLiteral("The port vanishes MS milliseconds after the start."),
     QStringLiteral("MS")},
    {QStringLiteral("vanish-for"), QStringLiteral("... and comes back after MS milliseconds (default: never)."),
     QStringLiteral("MS")},
    {QStringLiteral("wire-time"), QStringLiteral("Take as long as the bytes need at the line's baud rate.")},
    {QStringLiteral("signature"), QStringLiteral("MCU signature the ESCs report, hex (default from their firmware)."),
     QStringLiteral("HEX")},
    {QStringLiteral("flash-dir"), QStringLiteral("Load escN.bin from DIR at start, save the flash there at stop."),
     QStringLiteral("DIR")},
};

struct TParsed {
    QCommandLineParser parser;
    bool ok = false;
    int exitCode = 0;
};

void Parse(TParsed& p, const QString& command, const QString& description, const QList<QCommandLineOption>& options,
           bool needLink) {
    p.parser.setApplicationDescription(description);
    p.parser.addHelpOption();
    p.parser.addOptions(options);
    QStringList all{QStringLiteral("ondrel-sim ") + command};
    all += QCoreApplication::arguments().mid(2);
    if (!p.parser.parse(all)) {
        Print(p.parser.errorText() + QStringLiteral("\n\n") + p.parser.helpText(), stderr);
        p.exitCode = 2;
        return;
    }
    if (p.parser.isSet(QStringLiteral("help"))) {
        Print(p.parser.helpText());
        return;
    }
    if (needLink && p.parser.value(QStringLiteral("link")).isEmpty()) {
        Print(QStringLiteral("--link PATH is required.\n\n") + p.parser.helpText(), stderr);
        p.exitCode = 2;
        return;
    }
    p.ok = true;
}

bool IntValue(const QCommandLineParser& parser, const QString& name, int min, int max, int& value) {
    if (!parser.isSet(name)) return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        Print(QStringLiteral("--%1 must be a number from %2 to %3.").arg(name).arg(min).arg(max), stderr);
        return false;
    }
    value = v;
    return true;
}

bool RevisionValue(const QCommandLineParser& parser, char& revision) {
    if (!parser.isSet(QStringLiteral("rev"))) return true;
    const QString v = parser.value(QStringLiteral("rev"));
    if (v.size() != 1 || v[0].unicode() < 0x21 || v[0].unicode() > 0x7E) {
        Print(QStringLiteral("--rev must be one character, e.g. e or f."), stderr);
        return false;
    }
    revision = char(v[0].unicode());
    return true;
}

// The demo ESC: the demo firmware of a layout with a name of its own.
std::shared_ptr<TSimEsc> MakeDemoEsc(int number, char revision, const TDemoFirmware& firmware, const QString& name) {
    TSimSettings settings = firmware.Settings();
    settings.name = name;
    TSimEsc::TConfig config;
    config.label = QStringLiteral("ESC%1").arg(number);
    config.revision = revision;
    config.signature = settings.Signature();
    auto esc = std::make_shared<TSimEsc>(config);
    esc->LoadImage(DemoFirmwareImage(settings, firmware.codeSize));
    esc->FillBootloaderArea();
    esc->SetStatusBlock(5, 123456u + quint32(number), quint32(number));
    return esc;
}

struct TFaultSetup {
    TSimFaults faults;
    QList<int> unpowered;
    int powerLossAfter = -1;
    int vanishAfter = -1;
    int vanishFor = 0;
    bool wireTime = false;
    QString flashDir;
    int signature = -1;
};

bool ReadFaults(const QCommandLineParser& parser, int escCount, TFaultSetup& f) {
    if (!IntValue(parser, QStringLiteral("stop-after"), 1, 1000000000, f.faults.stopAfterFrames) ||
        !IntValue(parser, QStringLiteral("corrupt-every"), 1, 1000000000, f.faults.corruptEveryNth) ||
        !IntValue(parser, QStringLiteral("restart-on-open"), 1, 60000, f.faults.restartOnOpenMs) ||
        !IntValue(parser, QStringLiteral("power-loss-after"), 0, 0x8000, f.powerLossAfter) ||
        !IntValue(parser, QStringLiteral("vanish-after"), 0, 86400000, f.vanishAfter) ||
        !IntValue(parser, QStringLiteral("vanish-for"), 1, 86400000, f.vanishFor))
        return false;
    if (parser.isSet(QStringLiteral("unpowered"))) {
        for (const QString& part : parser.value(QStringLiteral("unpowered")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > escCount) {
                Print(QStringLiteral("--unpowered takes ESC numbers from 1 to %1.").arg(escCount), stderr);
                return false;
            }
            f.unpowered.append(n);
        }
    }
    if (parser.isSet(QStringLiteral("signature"))) {
        bool ok = false;
        f.signature = parser.value(QStringLiteral("signature")).toInt(&ok, 16);
        if (!ok || f.signature < 0 || f.signature > 0xFFFF) {
            Print(QStringLiteral("--signature must be a hex number up to FFFF, e.g. 3306."), stderr);
            return false;
        }
    }
    f.wireTime = parser.isSet(QStringLiteral("wire-time"));
    f.flashDir = parser.value(QStringLiteral("flash-dir"));
    return true;
}

QString FlashFile(const QString& dir, int number) { return QDir(dir).filePath(QStringLiteral("esc%1.bin").arg(number)); }

bool LoadFlashFiles(const QString& dir, const std::vector<std::shared_ptr<TSimEsc>>& escs) {
    if (dir.isEmpty()) return true;
    if (!QDir().mkpath(dir)) {
        Print(QStringLiteral("Cannot create the flash folder %1").arg(dir), stderr);
        return false;
    }
    for (size_t i = 0; i < escs.size(); ++i) {
        const QString path = FlashFile(dir, int(i) + 1);
        if (!QFileInfo::exists(path)) continue;
        QString error;
        if (!escs[i]->LoadFlashFile(path, &error)) {
            Print(error, stderr);
            return false;
        }
        Print(QStringLiteral("ESC %1 flash loaded from %2").arg(i + 1).arg(path));
    }
    return true;
}

void SaveFlashFiles(const QString& dir, const std::vector<std::shared_ptr<TSimEsc>>& escs) {
    if (dir.isEmpty()) return;
    for (size_t i = 0; i < escs.size(); ++i) {
        QString error;
        if (escs[i]->SaveFlashFile(FlashFile(dir, int(i) + 1), &error))
            Print(QStringLiteral("ESC %1 flash saved to %2").arg(i + 1).arg(FlashFile(dir, int(i) + 1)));
        else
            Print(error, stderr);
    }
}

void PrintMistakes(const QString& what, const QStringList& mistakes) {
    if (mistakes.isEmpty()) return;
    Print(QStringLiteral("%1 saw host mistakes:").arg(what), stderr);
    for (const QString& m : mistakes) Print(QStringLiteral("  ") + m, stderr);
}

// Runs the servers until a stop signal; powers unpowered ESCs on SIGUSR1 and
// lets the port vanish when asked.
void RunUntilStopped(TStopSignals& stop, TPtyServer& server, const TFaultSetup& f,
                     const std::vector<std::shared_ptr<TSimEsc>>& escs) {
    int elapsed = 0;
    bool vanished = false;
    for (;;) {
        const int sig = stop.Wait(50);
        if (TStopSignals::IsStop(sig)) return;
        elapsed += 50;
        if (sig == SIGUSR1) {
            server.WithDevice([&](TSimDevice&) {
                for (const auto& esc : escs) esc->SetPowered(true);
            });
            Print(QStringLiteral("All ESCs powered."));
        }
        if (!vanished && f.vanishAfter >= 0 && elapsed >= f.vanishAfter) {
            vanished = true;
            server.VanishPort(f.vanishFor);
            Print(f.vanishFor > 0 ? QStringLiteral("Port vanished for %1 ms.").arg(f.vanishFor)
                                  : QStringLiteral("Port vanished."));
        }
    }
}

}  // namespace

int RunFourWayCommand(const QStringList&) {
    QList<QCommandLineOption> options = {
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("escs"), QStringLiteral("Number of ESCs behind the box (1..8, default 4)."), QStringLiteral("N")},
        {QStringLiteral("name"), QStringLiteral("Interface name (\"m\" first or second: multi-ESC; default m4wOndrel)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("echo"), QStringLiteral("1-wire line: echo every received byte.")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character of the ESCs (default f)."), QStringLiteral("C")},
        {QStringLiteral("protocol"), QStringLiteral("Protocol version (default 108)."), QStringLiteral("N")},
        {QStringLiteral("version"), QStringLiteral("Interface version HIGH.LOW (default 200.6)."), QStringLiteral("H.L")},
    };
    options += kEscOptions;
    TParsed p;
    Parse(p, QStringLiteral("fourway"), QStringLiteral("A 4-way interface box with simulated ESCs."), options, true);
    if (!p.ok) return p.exitCode;
    int escCount = 4;
    int protocol = 108;
    char revision = 'f';
    TFaultSetup f;
    if (!IntValue(p.parser, QStringLiteral("escs"), 1, 8, escCount) ||
        !IntValue(p.parser, QStringLiteral("protocol"), 0, 255, protocol) || !RevisionValue(p.parser, revision) ||
        !ReadFaults(p.parser, escCount, f))
        return 2;
    TFourWayBox::TConfig config;
    config.protocolVersion = quint8(protocol);
    config.echo = p.parser.isSet(QStringLiteral("echo"));
    if (p.parser.isSet(QStringLiteral("name"))) config.name = p.parser.value(QStringLiteral("name"));
    if (p.parser.isSet(QStringLiteral("version"))) {
        const QStringList parts = p.parser.value(QStringLiteral("version")).split(QLatin1Char('.'));
        bool okH = false, okL = false;
        const int h = parts.value(0).toInt(&okH), l = parts.value(1).toInt(&okL);
        if (parts.size() != 2 || !okH || !okL || h < 0 || h > 255 || l < 0 || l > 255) {
            Print(QStringLiteral("--version must be HIGH.LOW with numbers 0..255, e.g. 200.6."), stderr);
            return 2;
        }
        config.versionHigh = quint8(h);
        config.versionLow = quint8(l);
    }
    std::vector<std::shared_ptr<TSimEsc>> escs;
    const TDemoFirmware& firmware = DemoFirmwareTable().first();
    for (int i = 1; i <= escCount; ++i) escs.push_back(MakeDemoEsc(i, revision, firmware, QStringLiteral("Motor %1").arg(i)));
    if (!LoadFlashFiles(f.flashDir, escs)) return 1;
    for (int n : f.unpowered) escs[size_t(n - 1)]->SetPowered(false);
    if (f.signature >= 0)
        for (const auto& esc : escs) esc->SetSignature(quint16(f.signature));
    if (f.powerLossAfter >= 0) escs[0]->SetPowerLossAfterBytes(f.powerLossAfter);

    TStopSignals stop;
    TFourWayBox box(escs, config);
    box.Faults() = f.faults;
    TPtyServer server(box);
    QString error;
    if (!server.Start(p.parser.value(QStringLiteral("link")), &error)) {
        Print(error, stderr);
        return 1;
    }
    server.SetWireTime(f.wireTime);
    Print(QStringLiteral("4-way box \"%1\" with %2 ESCs on %3 (%4); stop with Ctrl+C")
              .arg(config.name)
              .arg(escCount)
              .arg(server.LinkPath(), server.SlavePath()));
    RunUntilStopped(stop, server, f, escs);
    server.Stop();
    SaveFlashFiles(f.flashDir, escs);
    PrintMistakes(QStringLiteral("The box"), box.Mistakes());
    Print(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}

int RunBootloaderCommand(const QStringList&) {
    QList<QCommandLineOption> options = {
        {QStringLiteral("link"), QStringLiteral("Path of the port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character (default f)."), QStringLiteral("C")},
        {QStringLiteral("no-echo"), QStringLiteral("2-wire link: no echo of the sent bytes.")},
        {QStringLiteral("run-restart"),
         QStringLiteral("After the run command the ESC is back in its bootloader after MS (default 1500)."),
         QStringLiteral("MS")},
    };
    options += kEscOptions;
    TParsed p;
    Parse(p, QStringLiteral("bootloader"), QStringLiteral("One ESC on a direct bootloader link."), options, true);
    if (!p.ok) return p.exitCode;
    char revision = 'f';
    TBootLink::TConfig config;
    config.runRestartMs = 1500;
    config.echo = !p.parser.isSet(QStringLiteral("no-echo"));
    TFaultSetup f;
    if (!RevisionValue(p.parser, revision) ||
        !IntValue(p.parser, QStringLiteral("run-restart"), 0, 600000, config.runRestartMs) ||
        !ReadFaults(p.parser, 1, f))
        return 2;
    std::vector<std::shared_ptr<TSimEsc>> escs{
        MakeDemoEsc(1, revision, DemoFirmwareTable().at(3), QStringLiteral("Bench ESC"))};
    if (!LoadFlashFiles(f.flashDir, escs)) return 1;
    if (!f.unpowered.isEmpty()) escs[0]->SetPowered(false);
    if (f.signature >= 0) escs[0]->SetSignature(quint16(f.signature));
    if (f.powerLossAfter >= 0) escs[0]->SetPowerLossAfterBytes(f.powerLossAfter);

    TStopSignals stop;
    TBootLink link(escs[0], config);
    link.Faults() = f.faults;
    TPtyServer server(link);
    QString error;
    if (!server.Start(p.parser.value(QStringLiteral("link")), &error)) {
        Print(error, stderr);
        return 1;
    }
    server.SetWireTime(f.wireTime);
    Print(QStringLiteral("Bootloader link (%1, revision %2) on %3 (%4); stop with Ctrl+C")
              .arg(config.echo ? QStringLiteral("1-wire") : QStringLiteral("2-wire"))
              .arg(QChar(revision))
              .arg(server.LinkPath(), server.SlavePath()));
    RunUntilStopped(stop, server, f, escs);
    server.Stop();
    SaveFlashFiles(f.flashDir, escs);
    PrintMistakes(QStringLiteral("The ESC"), link.Mistakes());
    Print(QStringLiteral("Stopped; %1 removed.").arg(server.LinkPath()));
    return 0;
}

int RunMakeFirmwareCommand(const QStringList& args) {
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        Print(QStringLiteral("Usage: ondrel-sim make-firmware DIR"), args.value(0) == QLatin1String("--help") ? stdout : stderr);
        return args.value(0) == QLatin1String("--help") ? 0 : 2;
    }
    QStringList written;
    QString error;
    if (!WriteDemoFirmware(args.first(), &written, &error)) {
        Print(error, stderr);
        return 1;
    }
    for (const QString& path : written) Print(path);
    return 0;
}

int RunDemoCommand(const QStringList&) {
    const QList<QCommandLineOption> options = {
        {QStringLiteral("link-dir"), QStringLiteral("Folder of the port links (default /tmp/ondrel-demo)."),
         QStringLiteral("DIR")},
        {QStringLiteral("program-dir"),
         QStringLiteral("Program folder whose firmware catalogue gets the demo files (default: the folder of ondrel-sim)."),
         QStringLiteral("DIR")},
        {QStringLiteral("wire-time"), QStringLiteral("Take as long as the bytes need at each line's baud rate.")},
    };
    TParsed p;
    Parse(p, QStringLiteral("demo"), QStringLiteral("The demo bench."), options, false);
    if (!p.ok) return p.exitCode;
    const QString linkDir = p.parser.isSet(QStringLiteral("link-dir")) ? p.parser.value(QStringLiteral("link-dir"))
                                                                        : QStringLiteral("/tmp/ondrel-demo");
    const QString programDir = p.parser.isSet(QStringLiteral("program-dir"))
                                   ? p.parser.value(QStringLiteral("program-dir"))
                                   : QCoreApplication::applicationDirPath();
    const QString catalogue = QDir(programDir).filePath(QStringLiteral("Ondrel_HexFiles/Ondrel32"));
    QStringList written;
    QString error;
    if (!QDir().mkpath(linkDir) || !WriteDemoFirmware(catalogue, &written, &error)) {
        Print(error.isEmpty() ? QStringLiteral("Cannot create the link folder %1").arg(linkDir) : error, stderr);
        return 1;
    }
    Print(QStringLiteral("Demo firmware: %1 files in %2").arg(written.size()).arg(catalogue));

    const auto& table = DemoFirmwareTable();
    std::vector<std::shared_ptr<TSimEsc>> fcEscs, boxEscs;
    for (int i = 1; i <= 4; ++i) {
        fcEscs.push_back(MakeDemoEsc(i, 'f', table.at(0), QStringLiteral("Quad %1").arg(i)));
        boxEscs.push_back(MakeDemoEsc(i, i == 4 ? 'e' : 'f', table.at(i == 4 ? 1 : 0), QStringLiteral("Box %1").arg(i)));
    }
    auto bootEsc = MakeDemoEsc(1, 'f', table.at(3), QStringLiteral("Bench ESC"));

    TStopSignals stop;
    TFcConfig fcConfig;
    fcConfig.escCount = 4;
    TFcDevice fc(fcConfig);
    fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(fcEscs));
    TFourWayBox box(boxEscs);
    TBootLink::TConfig bootConfig;
    bootConfig.runRestartMs = 1500;
    TBootLink boot(bootEsc, bootConfig);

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
    };
    for (TPort& port : ports) {
        port.server = std::make_unique<TPtyServer>(*port.device);
        if (!port.server->Start(QDir(linkDir).filePath(QString::fromLatin1(port.link)), &error)) {
            Print(error, stderr);
            return 1;
        }
        port.server->SetWireTime(p.parser.isSet(QStringLiteral("wire-time")));
        Print(QStringLiteral("%1: %2").arg(port.server->LinkPath(), QString::fromLatin1(port.what)));
    }
    Print(QStringLiteral("Demo bench running; stop with Ctrl+C"));
    while (!TStopSignals::IsStop(stop.Wait(-1))) {
    }
    for (TPort& port : ports) port.server->Stop();
    PrintMistakes(QStringLiteral("The 4-way box"), box.Mistakes());
    PrintMistakes(QStringLiteral("The bootloader ESC"), boot.Mistakes());
    Print(QStringLiteral("Demo bench stopped; links removed."));
    return 0;
}
