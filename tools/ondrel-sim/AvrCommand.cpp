// ondrel-sim avr: an Arduino board simulated with simavr, running a
// firmware file, with the bench's ESCs (or outside bootloader devices) on
// its ESC pins.

#include "SimCommands.h"
#include "SimToolCommon.h"

#include "sim/AvrBoard.h"
#include "sim/PtyServer.h"

#include <QCommandLineParser>

#include <csignal>

// Runs the avr subcommand. It parses the options into a TAvrBoard::TConfig, builds demo ESCs for
// the channels not wired to outside ports, starts the simavr board, and then wakes every 50 ms to
// apply SIGUSR1 power-up, the timed wire cut and the port vanish, until a stop signal arrives or
// the board fails. It returns 2 on bad options, 1 when the board cannot start or fails while
// running, and 0 after a normal stop. After a normal stop it prints simulated versus wall time and
// each bench ESC's mistakes.
int RunAvrCommand(const QStringList& args) {
    const QList<QCommandLineOption> options = {
        {QStringLiteral("firmware"), QStringLiteral("Firmware to run: an Intel HEX or ELF file."), QStringLiteral("FILE")},
        {QStringLiteral("mcu"), QStringLiteral("MCU: atmega328p (default), atmega168, atmega8, atmega2560, atmega1280."),
         QStringLiteral("NAME")},
        {QStringLiteral("clock"), QStringLiteral("Clock in Hz (default 16000000)."), QStringLiteral("HZ")},
        {QStringLiteral("link"), QStringLiteral("Path of the board's USB-UART port link to create."), QStringLiteral("PATH")},
        {QStringLiteral("escs"), QStringLiteral("Bench ESCs on channels 1..N (default 4; 0 for none)."), QStringLiteral("N")},
        {QStringLiteral("esc-port"),
         QStringLiteral("Channel N is wired to an outside bootloader device on the serial port PATH "
                        "(bytes at the wire's speed, no echo); may be repeated."),
         QStringLiteral("N=PATH")},
        {QStringLiteral("rev"), QStringLiteral("Bootloader revision character of the bench ESCs (default f)."),
         QStringLiteral("C")},
        {QStringLiteral("unpowered"), QStringLiteral("ESC numbers without power, e.g. 2,3 (power them with SIGUSR1)."),
         QStringLiteral("LIST")},
        {QStringLiteral("cut-line"), QStringLiteral("The wire of ESC N is cut after MS milliseconds (see --cut-after)."),
         QStringLiteral("N")},
        {QStringLiteral("cut-after"), QStringLiteral("... this many milliseconds after the start (default 0)."),
         QStringLiteral("MS")},
        {QStringLiteral("vanish-after"), QStringLiteral("The USB port vanishes MS milliseconds after the start."),
         QStringLiteral("MS")},
        {QStringLiteral("vanish-for"), QStringLiteral("... and comes back after MS milliseconds (default: never)."),
         QStringLiteral("MS")},
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "An Arduino board simulated with simavr: the firmware's UART on --link, its ESC pins wired bit by bit "
        "to simulated ESC bootloaders, paced to the wall clock."));
    parser.addOptions(options);
    int exitCode = 0;
    // A false return means parsing already ended the command (help, version or a parse error), and
    // exitCode holds what to return.
    if (!ParseCommandArgs(parser, QStringLiteral("avr"), args, {true, true}, exitCode)) return exitCode;
    if (!parser.isSet(QStringLiteral("firmware"))) {
        PrintLine(QStringLiteral("--firmware FILE is needed."), stderr);
        return 2;
    }
    TAvrBoard::TConfig config;
    config.firmware = parser.value(QStringLiteral("firmware"));
    config.link = parser.value(QStringLiteral("link"));
    // The MCU must be settled before PinsOf, because its channel count bounds --escs, --cut-line
    // and --esc-port below.
    if (parser.isSet(QStringLiteral("mcu"))) config.mcu = parser.value(QStringLiteral("mcu"));
    TAvrBoard::TPins pins;
    if (!TAvrBoard::PinsOf(config.mcu, &pins)) {
        PrintLine(QStringLiteral("Unsupported --mcu %1 (supported: %2).")
                      .arg(config.mcu, TAvrBoard::SupportedMcus().join(QStringLiteral(", "))),
                  stderr);
        return 2;
    }
    // These defaults match the help texts and stand when IntOption does not change them from an
    // unset option.
    int clock = 16000000;
    int escCount = 4;
    char revision = 'f';
    // A cutLine of 0 means no cut: --cut-line only accepts 1 and up, so 0 survives only when the
    // option is absent.
    int cutLine = 0, cutAfter = 0;
    TRunOptions run;
    if (!IntOption(parser, QStringLiteral("clock"), 1000000, 20000000, clock) ||
        !IntOption(parser, QStringLiteral("escs"), 0, pins.channels, escCount) || !RevisionOption(parser, revision) ||
        !IntOption(parser, QStringLiteral("cut-line"), 1, pins.channels, cutLine) ||
        !IntOption(parser, QStringLiteral("cut-after"), 0, 86400000, cutAfter) ||
        !IntOption(parser, QStringLiteral("vanish-after"), 0, 86400000, run.vanishAfter) ||
        !IntOption(parser, QStringLiteral("vanish-for"), 1, 86400000, run.vanishFor))
        return 2;
    // The clock range 1000000..20000000 fits both int and quint32, so this cast cannot wrap.
    config.clock = quint32(clock);
    for (const QString& value : parser.values(QStringLiteral("esc-port"))) {
        // Splits N=PATH at the first '='. For example "2=/dev/ttyUSB1" gives eq 1, channel 2 and
        // path "/dev/ttyUSB1". A value without '=' gives eq -1 and one starting with '=' gives eq
        // 0, and the eq <= 0 test rejects both.
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        bool ok = false;
        const int channel = value.left(eq).toInt(&ok);
        if (eq <= 0 || !ok || channel < 1 || channel > pins.channels || value.mid(eq + 1).isEmpty()) {
            PrintLine(QStringLiteral("--esc-port must be N=PATH with N 1..%1, e.g. 2=/dev/ttyUSB1.").arg(pins.channels), stderr);
            return 2;
        }
        config.outsidePorts.insert(channel, value.mid(eq + 1));
    }
    TSimEscList escs;
    const TDemoFirmware& firmware = DemoFirmwareTable().first();
    // A channel taken by an outside port gets a null entry, so index i-1 still matches channel i.
    // Every later use of the list skips the nulls.
    for (int i = 1; i <= escCount; ++i)
        escs.push_back(config.outsidePorts.contains(i)
                           ? nullptr
                           : MakeDemoEsc(i, revision, firmware, QStringLiteral("Motor %1").arg(i), 123456u + quint32(i), quint32(i)));
    QList<int> unpowered;
    if (!UnpoweredOption(parser, escCount, unpowered)) return 2;
    // A number that names an outside-port channel finds a null entry and is ignored.
    for (int n : unpowered)
        if (escs[size_t(n - 1)]) escs[size_t(n - 1)]->SetPowered(false);
    // The local list keeps the same ESC pointers the board receives, so the SIGUSR1 power-up and
    // the final mistake report reach the ESCs that the board drives.
    config.escs = escs;

    TStopSignals stop;
    TAvrBoard board(config);
    QString error;
    if (!board.Start(&error)) {
        PrintLine(error, stderr);
        return 1;
    }
    // The channel count shown is the larger of --escs and the highest outside-port channel. For
    // example, --escs 2 with --esc-port 4=PATH prints 4.
    PrintLine(QStringLiteral("Simulated %1 at %2 Hz running %3 on %4 (%5), %6 ESC channels; stop with Ctrl+C")
                  .arg(config.mcu)
                  .arg(config.clock)
                  .arg(config.firmware, board.LinkPath(), board.Server().SlavePath())
                  .arg(std::max<int>(escCount, config.outsidePorts.isEmpty() ? 0 : config.outsidePorts.lastKey())));
    // elapsed grows by 50 per wake-up, even when a signal ended the wait early, so the cut and
    // vanish times are approximate.
    int elapsed = 0;
    bool vanished = false, cut = false;
    for (;;) {
        const int sig = stop.Wait(50);
        if (TStopSignals::IsStop(sig)) break;
        elapsed += 50;
        // Board health is checked on every wake-up. A stopped board or a failure text prints that
        // text, stops the board and exits with 1.
        if (!board.IsRunning() || !board.Failure().isEmpty()) {
            PrintLine(board.Failure(), stderr);
            board.Stop();
            return 1;
        }
        if (sig == SIGUSR1) {
            // WithLock runs the change under the board's lock, keeping it apart from the running
            // simulation. Null entries are outside ports and are left alone.
            board.WithLock([&] {
                for (const auto& esc : escs)
                    if (esc) esc->SetPowered(true);
            });
            PrintLine(QStringLiteral("All ESCs powered."));
        }
        // The cut happens only once. With the default cutAfter of 0 it happens on the first
        // wake-up, about 50 ms after start.
        if (cutLine > 0 && !cut && elapsed >= cutAfter) {
            cut = true;
            board.WithLock([&] { board.CutLine(cutLine, true); });
            PrintLine(QStringLiteral("The wire of ESC %1 is cut.").arg(cutLine));
        }
        // A negative vanishAfter disables the vanish, and the vanished flag keeps it to a single
        // event. vanishFor is passed to the server to decide whether the port comes back.
        if (!vanished && run.vanishAfter >= 0 && elapsed >= run.vanishAfter) {
            vanished = true;
            board.Server().VanishPort(run.vanishFor);
            PrintLine(QStringLiteral("Port vanished."));
        }
    }
    // The simulated time is read under the lock and before Stop, while the board state is still
    // live.
    const double simulated = board.WithLock([&] { return board.SimulatedSeconds(); });
    const double wall = board.WallSeconds();
    board.Stop();
    // Only bench ESCs report mistakes; outside-port channels have no object here.
    for (const auto& esc : escs)
        if (esc) PrintMistakes(esc->Label(), esc->Mistakes());
    PrintLine(QStringLiteral("Stopped after %1 s simulated in %2 s; %3 removed.")
                  .arg(simulated, 0, 'f', 2)
                  .arg(wall, 0, 'f', 2)
                  .arg(config.link));
    return 0;
}
