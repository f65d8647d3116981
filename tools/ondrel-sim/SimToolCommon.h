#pragma once

// Pieces every ondrel-sim command uses: printing, the stop signals, reading
// options, making demo ESCs and serving a port until stopped.

#include "sim/DemoFirmware.h"
#include "sim/SimEsc.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

class TPtyServer;

using TSimEscList = std::vector<std::shared_ptr<TSimEsc>>;

void PrintLine(const QString& text, FILE* to = stdout);

// SIGINT and SIGTERM stop the bench, SIGUSR1 powers unpowered ESCs. They are
// blocked before any server thread starts (threads inherit the mask), and
// the main thread waits for them.
class TStopSignals {
public:
    TStopSignals();
    // Waits up to ms (forever when ms < 0); the signal that came, or 0.
    int Wait(int ms);
    static bool IsStop(int sig) { return sig == SIGINT || sig == SIGTERM; }

private:
    sigset_t m_set;
};

struct TParseRules {
    bool needLink = true;      // --link PATH must be given
    bool noPositional = false; // arguments that are not options are refused
};

// Parses args (the arguments after the command name) with the options
// already added to parser. Returns false (with exitCode set) when the
// program must end: bad arguments, or --help answered.
bool ParseCommandArgs(QCommandLineParser& parser, const QString& command, const QStringList& args,
                      const TParseRules& rules, int& exitCode);

// Option values; each returns false after telling what is wrong, and leaves
// value alone when the option is not given.
bool IntOption(const QCommandLineParser& parser, const QString& name, int min, int max, int& value);
bool RevisionOption(const QCommandLineParser& parser, char& revision);
bool UnpoweredOption(const QCommandLineParser& parser, int escCount, QList<int>& numbers);

// An ESC with a demo firmware under a name of its own and the given status
// block counters.
std::shared_ptr<TSimEsc> MakeDemoEsc(int number, char revision, const TDemoFirmware& firmware,
                                     const QString& name, quint32 framesGood, quint32 framesBad);

void PrintMistakes(const QString& what, const QStringList& mistakes);

struct TRunOptions {
    int vanishAfter = -1; // ms after the start, -1 never
    int vanishFor = 0;    // ms, 0 for good
};

// Serves until a stop signal; powers the ESCs on SIGUSR1 and lets the port
// vanish when asked.
void RunUntilStopped(TStopSignals& stop, TPtyServer& server, const TRunOptions& run, const TSimEscList& escs);
