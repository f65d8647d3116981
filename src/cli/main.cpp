/*
 * Entry point of ondrel-cli: strips the global flags, answers --help and --version directly, then
 * sets the JSON command name, terminal feedback, wait clock scale and user folders before handing
 * the arguments to a command group. Before dispatch, the user prompt is replaced by TCliPrompt so
 * commands never stop for a question. EAbortSilent and std::exception escaping a command become
 * coded failures, and every path after SetCommand ends in output.Finish with the exit code.
 */
#include "cli/CliCommands.h"

#include "cli/CliOutput.h"
#include "cli/CliPrompt.h"
#include "cli/CliTerminal.h"
#include "core/base/ProgramLicense.h"
#include "core/base/UserPrompt.h"
#include "core/base/WaitClock.h"
#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
// Lets the terminal test below use the POSIX names on Windows too.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {
int usage() {
    std::fputs(CliUsageText().toLocal8Bit().constData(), stderr);
    return 1;
}

// Takes the options that hold for every command out of the list.
QStringList takeGlobalOptions(const QStringList& args) {
    TCliOutput& output = TCliOutput::Instance();
    QStringList rest;
    // Global flags count anywhere in the list, e.g. "settings --json decode" leaves "settings
    // decode" with JSON on.
    for (const QString& a : args) {
        if (a == QLatin1String("--json"))
            output.SetJson(true);
        else if (a == QLatin1String("--quiet") || a == QLatin1String("-q"))
            output.SetQuiet(true);
        else if (a == QLatin1String("--verbose") || a == QLatin1String("-v"))
            output.SetVerbose(true);
        else
            rest << a;
    }
    return rest;
}

// The command's name for the JSON document: the group and, for groups of
// subcommands, the subcommand ("settings decode", "flash").
QString commandName(const QStringList& args) {
    if (args.isEmpty()) return QString();
    // Device commands begin with interface options such as --interface, so their name comes from
    // DeviceCommandName.
    if (args.first().startsWith(QLatin1String("--"))) return DeviceCommandName(args);
    static const QStringList groups{QStringLiteral("settings"), QStringLiteral("hex"), QStringLiteral("music"),
                                    QStringLiteral("arduino")};
    // A group given without a subcommand is named by the group alone.
    if (groups.contains(args.first()) && args.size() > 1) return args[0] + QLatin1Char(' ') + args[1];
    return args.first();
}

int dispatch(const QStringList& args) {
    const QString group = args.first();
    const QStringList rest = args.mid(1);
    if (group == QLatin1String("settings")) return RunSettingsCommand(rest);
    if (group == QLatin1String("hex")) return RunHexCommand(rest);
    if (group == QLatin1String("music")) return RunMusicCommand(rest);
    if (group == QLatin1String("arduino")) return RunArduinoCommand(rest);
    if (group == QLatin1String("update-check")) return RunUpdateCheckCommand(rest);
    if (group == QLatin1String("ports")) return RunPortsCommand(rest);
    if (group == QLatin1String("help")) return RunHelpCommand(rest);
    // The whole list goes on, because the leading options belong to the device command.
    if (group.startsWith(QLatin1String("--"))) return RunDeviceCommand(args);
    return CliFailCode(QStringLiteral("usage"),
                       QStringLiteral("unknown command: %1 (ondrel-cli --help lists them)").arg(group));
}
} // namespace

// Line breaks become blanks so the message stays one stderr line; CRLF is replaced first so it
// turns into one blank, not two. Always returns 1.
int CliFail(const QString& message) {
    QString line = message;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "ondrel-cli: %s\n", line.toLocal8Bit().constData());
    return 1;
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = takeGlobalOptions(QCoreApplication::arguments().mid(1));
    // Also reached when only global flags were given.
    if (args.isEmpty()) return usage();
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::printf("ondrel-cli: command-line tools of %s: setup files, HEX files, music, avrdude and\n"
                    "ESC access through the interfaces.\n\n%s",
                    qPrintable(ProgramProductName()), CliUsageText().toLocal8Bit().constData());
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::fputs(qPrintable(ProgramVersionText(QStringLiteral("ondrel-cli"))), stdout);
        return 0;
    }
    TCliOutput& output = TCliOutput::Instance();
    output.SetCommand(commandName(args));
    // The progress line only where someone watches it.
    const bool terminal = isatty(fileno(stdout)) && isatty(fileno(stderr));
    InstallTerminalFeedback(terminal && !output.Quiet() && !output.Json(), output.Verbose());
    QString folderError;
    int code = 1;
    // The tests against the virtual bench run the waits on a shortened clock.
    const QString scaleError = WaitClock::SetScaleFromEnvironment();
    // A bad scale setting fails before folders are prepared or any command runs.
    if (!scaleError.isEmpty()) {
        code = CliFailCode(QStringLiteral("usage"), scaleError);
        output.Finish(code);
        return code;
    }
    if (!PrepareUserFolders(&folderError)) {
        code = CliFailCode(QStringLiteral("folders"), folderError);
        output.Finish(code);
        return code;
    }
    // Messages are collected, never shown; questions get the safe answer.
    SetUserPrompt(&TCliPrompt::Instance());
    try {
        code = dispatch(args);
    } catch (const EAbortSilent& e) {
        const TCliPrompt& prompt = TCliPrompt::Instance();
        // The prompt's last collected message is preferred over the exception's own text as the
        // reason.
        code = CliFailCode(QStringLiteral("aborted"), prompt.HasMessage() ? prompt.LastMessageLine() : e.message());
    } catch (const std::exception& e) {
        code = CliFailCode(QStringLiteral("failed"), QString::fromLocal8Bit(e.what()));
    }
    // Terminal feedback ends before the final output is written.
    FinishTerminalFeedback();
    output.Finish(code);
    return code;
}
