/*
 * Shared helpers for the ondrel-sim sub-commands: line printing, a blocked signal set the main
 * thread waits on, option parsing and range checks, demo ESC construction and the serve loop. A
 * command creates TStopSignals before any server thread starts, parses with ParseCommandArgs and
 * then the option checkers, builds its ESCs with MakeDemoEsc, and ends in RunUntilStopped. That
 * loop polls the signal set in 50 ms slices to handle stop, power-on and the port-vanish timer.
 */
#include "SimToolCommon.h"

#include "sim/PtyServer.h"

#include <QLatin1Char>

#include <ctime>
#include <pthread.h>

// Flushes after every line so output appears at once even when stdout or stderr is piped.
void PrintLine(const QString& text, FILE* to) {
    std::fprintf(to, "%s\n", qPrintable(text));
    std::fflush(to);
}

// Blocking the three signals makes them queue for sigwait or sigtimedwait instead of running their
// default action, which would end the process.
TStopSignals::TStopSignals() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGINT);
    sigaddset(&m_set, SIGTERM);
    sigaddset(&m_set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
}

int TStopSignals::Wait(int ms) {
    if (ms < 0) {
        int sig = 0;
        sigwait(&m_set, &sig);
        return sig;
    }
    // Splits ms into seconds and nanoseconds, e.g. 1250 ms gives 1 s and 250000000 ns.
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    const int sig = sigtimedwait(&m_set, nullptr, &t);
    // sigtimedwait returns -1 on timeout or interruption, which is reported as 0 (no signal).
    return sig > 0 ? sig : 0;
}

bool ParseCommandArgs(QCommandLineParser& parser, const QString& command, const QStringList& args,
                      const TParseRules& rules, int& exitCode) {
    parser.addHelpOption();
    // QCommandLineParser treats the first entry as the program name and skips it, so a name is put
    // in front of args.
    QStringList all{QStringLiteral("ondrel-sim ") + command};
    all += args;
    // Starts at 2 so every failing return below reports a usage error; only the help path and
    // success set 0.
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
    if (rules.noPositional && !parser.positionalArguments().isEmpty()) {
        PrintLine(QStringLiteral("Unexpected arguments: %1")
                      .arg(parser.positionalArguments().join(QLatin1Char(' '))),
                  stderr);
        return false;
    }
    if (rules.needLink && parser.value(QStringLiteral("link")).isEmpty()) {
        PrintLine(QStringLiteral("--link PATH is required.\n\n") + parser.helpText(), stderr);
        return false;
    }
    exitCode = 0;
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

bool RevisionOption(const QCommandLineParser& parser, char& revision) {
    if (!parser.isSet(QStringLiteral("rev"))) return true;
    const QString v = parser.value(QStringLiteral("rev"));
    // Accepts exactly one printable, non-space ASCII character, 0x21 to 0x7E.
    if (v.size() != 1 || v[0].unicode() < 0x21 || v[0].unicode() > 0x7E) {
        PrintLine(QStringLiteral("--rev must be one character, e.g. e or f."), stderr);
        return false;
    }
    revision = char(v[0].unicode());
    return true;
}

bool UnpoweredOption(const QCommandLineParser& parser, int escCount, QList<int>& numbers) {
    if (!parser.isSet(QStringLiteral("unpowered"))) return true;
    // Empty pieces are skipped, so "1,,3" gives 1 and 3; duplicates are kept as given, and numbers
    // appended before a bad piece stay in the list.
    for (const QString& part :
         parser.value(QStringLiteral("unpowered")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > escCount) {
            PrintLine(QStringLiteral("--unpowered takes ESC numbers from 1 to %1.").arg(escCount), stderr);
            return false;
        }
        numbers.append(n);
    }
    return true;
}

std::shared_ptr<TSimEsc> MakeDemoEsc(int number, char revision, const TDemoFirmware& firmware,
                                     const QString& name, quint32 framesGood, quint32 framesBad) {
    // A copy of the firmware settings gets the ESC's own name; the config signature is then taken
    // from that renamed copy.
    TSimSettings settings = firmware.Settings();
    settings.name = name;
    TSimEsc::TConfig config;
    config.label = QStringLiteral("ESC%1").arg(number);
    config.revision = revision;
    config.signature = settings.Signature();
    auto esc = std::make_shared<TSimEsc>(config);
    esc->LoadImage(DemoFirmwareImage(settings, firmware.codeSize));
    esc->FillBootloaderArea();
    esc->SetStatusBlock(5, framesGood, framesBad);
    return esc;
}

void PrintMistakes(const QString& what, const QStringList& mistakes) {
    if (mistakes.isEmpty()) return;
    PrintLine(QStringLiteral("%1 saw host mistakes:").arg(what), stderr);
    for (const QString& m : mistakes)
        PrintLine(QStringLiteral("  ") + m, stderr);
}

void RunUntilStopped(TStopSignals& stop, TPtyServer& server, const TRunOptions& run,
                     const TSimEscList& escs) {
    int elapsed = 0;
    bool vanished = false;
    for (;;) {
        // elapsed counts 50 ms slices rather than wall time; e.g. vanishAfter 1000 fires after 20
        // waits, and a SIGUSR1 that ends a wait early still adds 50.
        const int sig = stop.Wait(50);
        if (TStopSignals::IsStop(sig)) return;
        elapsed += 50;
        if (sig == SIGUSR1 && !escs.empty()) {
            // Powering happens inside the server's WithDevice callback rather than directly from
            // this loop.
            server.WithDevice([&](TSimDevice&) {
                for (const auto& esc : escs)
                    esc->SetPowered(true);
            });
            PrintLine(QStringLiteral("All ESCs powered."));
        }
        // vanished latches, so the port vanishes at most once per run even when vanishFor later
        // brings it back.
        if (!vanished && run.vanishAfter >= 0 && elapsed >= run.vanishAfter) {
            vanished = true;
            server.VanishPort(run.vanishFor);
            PrintLine(run.vanishFor > 0 ? QStringLiteral("Port vanished for %1 ms.").arg(run.vanishFor)
                                        : QStringLiteral("Port vanished."));
        }
    }
}
