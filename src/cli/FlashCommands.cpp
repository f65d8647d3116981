// ondrel-cli --interface 4way --port PATH flash --esc N FILE.hex [--restore-settings]
// ondrel-cli --interface 4way --port PATH verify --esc N FILE.hex
// (and the same with --interface bootloader, where --esc is 1 or left out)
//
// The flash and verify flows of the main window for one ESC, with the same
// checks and messages. Questions are answered by the flags, else with their
// safe default; the file named on the command line is the file the window's
// file dialog would have given.
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "cli/CliPrompt.h"

#include "core/base/StopRequest.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/firmware/FlashController.h"
#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "core/state/FlashRescueStore.h"
#include "core/state/ReadVerdict.h"
#include "devices/EscFlashHost.h"
#include "devices/EscInterface.h"

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
// On Windows the POSIX names map to the CRT's underscore functions, so confirmOnTerminal below
// reads the same on every platform.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// The exit code of a flash that wrote and verified the firmware but failed
// in a later step (read-back, the previous settings).
constexpr int kFlashedButLaterStepFailed = 2;

// Answers the file dialog with the given file and the restore question with
// the flag; everything else as the tool's prompt answers it.
class TFlashCliPrompt : public IUserPrompt {
public:
    // Installing itself as the user prompt here and putting the previous one back in the
    // destructor limits the override to this object's lifetime; copies are deleted because each
    // copy would put the previous prompt back again.
    TFlashCliPrompt(QString file, bool restore) : m_file(std::move(file)), m_restore(restore) {
        m_previous = SetUserPrompt(this);
    }
    ~TFlashCliPrompt() override { SetUserPrompt(m_previous); }
    TFlashCliPrompt(const TFlashCliPrompt&) = delete;
    TFlashCliPrompt& operator=(const TFlashCliPrompt&) = delete;

    // Answers Yes only when --restore-settings was given and the message is a Confirmation that
    // offers Yes and begins with the restore question. RestoreAsked records that the question
    // came, so the output can later say "restored" rather than "kept".
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        if (m_restore && kind == TMsgKind::Confirmation && (buttons & mbYes) &&
            text.startsWith(QStringLiteral("Do You want to write current setting to "))) {
            RestoreAsked = true;
            return mbYes;
        }
        // The report of the flash, without the caution that follows it.
        if (kind == TMsgKind::Information && text.contains(QStringLiteral(": Flashed File ")))
            FlashReport = text.section(QStringLiteral("\r\n\r\n"), 0, 0);
        // Every message still reaches the tool's prompt, including the one just captured, so
        // failure() can later append its last line.
        return TCliPrompt::Instance().MessageDialog(text, kind, buttons);
    }
    // The first request gets the command-line file. Each later request returns false, as if the
    // dialog were cancelled, so a flow that asks twice cannot be given the same file again.
    bool OpenFileDialog(TFileDialogRequest& request) override {
        if (m_fileGiven) return false;
        m_fileGiven = true;
        request.FileName = m_file;
        return true;
    }
    // The list is left for the file named on the command line.
    int FlashAssistant(const TFlashAssistantRequest&) override { return FlashAssistantPickFile; }

    // Filled in while a flow runs and read by RunFlashCommand once the flow has returned.
    bool RestoreAsked = false;
    QString FlashReport;

private:
    QString m_file;
    bool m_restore;
    bool m_fileGiven = false;
    IUserPrompt* m_previous = nullptr;
};

// Exactly one positional argument is required. The absolute path is returned even when error is
// set, so callers test error first. The checks run in this order: a directory, then a missing
// path, then anything that is not a regular file. Run from /tmp, "fw.hex" gives "/tmp/fw.hex".
QString fileArgument(const QStringList& positional, const char* command, QString& error) {
    if (positional.size() != 1) {
        error = QStringLiteral("usage: %1 --esc N FILE.hex").arg(QLatin1String(command));
        return {};
    }
    const QString file = QFileInfo(positional.first()).absoluteFilePath();
    const QFileInfo info(file);
    if (info.isDir())
        error = QStringLiteral("%1 is a directory, not a firmware file").arg(positional.first());
    else if (!info.exists())
        error = QStringLiteral("no such file: %1").arg(positional.first());
    else if (!info.isFile())
        error = QStringLiteral("%1 is not a regular file").arg(positional.first());
    return file;
}

// A yes/no question on an interactive terminal; false without one.
bool confirmOnTerminal(const QString& question) {
    // Both stdin and stderr must be terminals, so a pipe or script never confirms and, without
    // --yes, the flash is refused. Only the first character counts: "y" or "Yes" confirms, while
    // an empty line, end of input or anything else declines.
    if (!isatty(fileno(stdin)) || !isatty(fileno(stderr))) return false;
    std::fprintf(stderr, "%s\nFlash it? [y/N] ", question.toLocal8Bit().constData());
    std::fflush(stderr);
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin)) return false;
    return line[0] == 'y' || line[0] == 'Y';
}

// With a message shown, the result is the fallback, ": " and the prompt's last line, e.g. "ESC#2
// could not be read: " followed by that line; with none, it is the fallback alone.
QString failure(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

// CRLF is replaced first so each pair becomes one space, not two; simplified() then collapses runs
// of whitespace and trims both ends.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

} // namespace

// Exit codes: 0 on success; kFlashedButLaterStepFailed (2) when the firmware was written and
// verified but a later step failed; 128 plus the signal number when a signal stopped a run that
// had not succeeded; otherwise the code CliFailCode returns.
int RunFlashCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional,
                    const TCliFlashOptions& options) {
    const bool restoreSettings = options.restoreSettings;
    // An esc of 0 means --esc was not given.
    if (esc == 0) return CliFailCode(QStringLiteral("usage"), QStringLiteral("flash needs --esc N"));
    QString error;
    const QString file = fileArgument(positional, "flash", error);
    if (!error.isEmpty()) return CliFailCode(QStringLiteral("bad-file"), error);

    TEscFlashHost host(driver, kind, esc);
    // The path is made absolute so the host gets the same file whatever the working directory is
    // during the flow.
    if (!options.restoreFrom.isEmpty()) host.SetRescueFile(QFileInfo(options.restoreFrom).absoluteFilePath());
    host.SetSeveralRescuesAdvice(
        QStringLiteral(
            "Name the one to write back: flash --esc %1 FILE.hex --restore-settings --restore-from KEPT.cfg")
            .arg(esc));
    TFlashController flows(host);
    // Declared after host and flows, so it is destroyed first and the previous prompt is back in
    // place before they go.
    TFlashCliPrompt prompt(file, restoreSettings);
    // Appended only to failures that happen before the flow writes anything.
    const QString unchanged = QStringLiteral("; nothing was written, the ESC is unchanged");
    // The whole flow sits in one lambda so the signal handling after it sees the code of every
    // return path.
    const auto run = [&]() -> int {
        TFlashResult result = TFlashResult::NotAttempted;
        try {
            // The ESC is read before anything is written, so a read failure leaves it unchanged.
            if (!host.DeviceReadSetup(true))
                return CliFailCode(QStringLiteral("read-failed"),
                                   failure(QStringLiteral("ESC#%1 could not be read").arg(esc)) + unchanged);
            const quint8 verdict = host.EvaluateReadVerdict();
            // With the settings block erased or corrupted, the file is loaded here and flashed
            // directly instead of going through the normal selection flow.
            if (verdict == rvErased || verdict == rvCorrupted) {
                // No settings block (a settings write cut on an older bootloader
                // erased it): the file's layout cannot be checked against the
                // ESC, so the user confirms it.
                const QByteArray image = LoadHexImage(file);
                TOndrel fileSettings;
                // The question is asked only when the file's own settings block reads as valid and
                // can name its layout; otherwise FlashImage runs without asking.
                if (fileSettings.LoadFromImage(image) == TReadStatus::Valid) {
                    const QString question =
                        QStringLiteral(
                            "ESC#%1 holds no readable settings block (%2), so its layout cannot be checked "
                            "against %3, which is for %4. Flash it only when that is the ESC's layout.")
                            .arg(esc)
                            .arg(host.CurrentEsc().StatusText().isEmpty()
                                     ? QStringLiteral("erased or damaged")
                                     : oneLine(host.CurrentEsc().StatusText()),
                                 QFileInfo(file).fileName(), fileSettings.LayoutName());
                    // --yes skips the question; without it the terminal must answer yes.
                    if (!options.yes && !confirmOnTerminal(question))
                        return CliFailCode(
                            QStringLiteral("layout-not-confirmed"),
                            question + QStringLiteral(" Nothing was written, the ESC is unchanged. To flash "
                                                      "it: flash --esc %1 %2 --restore-settings --yes")
                                           .arg(esc)
                                           .arg(positional.first()));
                }
                result = flows.FlashImage(image, file);
            } else {
                // The normal flow gets its file through the prompt's OpenFileDialog override.
                result = flows.FlashSelectedEsc(true);
            }
        } catch (const EFOpenError& e) {
            return CliFailCode(QStringLiteral("bad-file"), e.message() + unchanged);
        } catch (const EAbortSilent&) {
            result = TFlashResult::Failed;
        }
        using TOutcome = TFlashController::TFlashOutcome;
        // The controller's outcome, not result, decides the exit. For FlashedButLaterStepFailed
        // the error line is printed, but the code CliFailCode returns is replaced by 2.
        switch (flows.LastFlashOutcome()) {
        case TOutcome::None:
            return CliFailCode(QStringLiteral("flash-failed"),
                               failure(result == TFlashResult::Failed
                                           ? QStringLiteral("ESC#%1 was not flashed").arg(esc)
                                           : QStringLiteral("ESC#%1: flash not attempted").arg(esc)) +
                                   unchanged);
        case TOutcome::Unchanged:
            return CliFailCode(QStringLiteral("flash-failed"), flows.LastFlashReport());
        case TOutcome::Damaged:
            // Damaged means the write began and did not complete, so the state line tells the user
            // to flash again.
            TCliOutput::Instance().SetEscState(QStringLiteral("firmware incomplete: flash it again"));
            return CliFailCode(QStringLiteral("flash-failed"), flows.LastFlashReport());
        case TOutcome::FlashedButLaterStepFailed:
            TCliOutput::Instance().SetEscState(QStringLiteral("flashed, settings not as before"));
            CliFailCode(QStringLiteral("settings-not-restored"), flows.LastFlashReport());
            return kFlashedButLaterStepFailed;
        case TOutcome::Flashed:
            break;
        }
        // The report captured from the Information dialog, flattened to one line.
        CliOut(oneLine(prompt.FlashReport));
        TCliOutput::Instance().SetEscState(QStringLiteral("flashed and verified"));
        if (restoreSettings) {
            const TOndrel& before = flows.LastPreviousSettings();
            // Without valid previous settings nothing can be written back, so the ESC runs the
            // firmware defaults and the exit is 2.
            if (!before.IsValid()) {
                TCliOutput::Instance().SetEscState(QStringLiteral("flashed and verified, default settings"));
                CliFailCode(QStringLiteral("settings-not-restored"),
                    QStringLiteral("ESC#%1 is flashed and verified, but it had no readable settings to write "
                                   "back and none were kept for it; it runs the firmware's default settings. "
                                   "Write yours with settings load --esc %1 FILE.ini")
                        .arg(esc));
                return kFlashedButLaterStepFailed;
            }
            // The previous settings are valid but carry the failed-flash mark in place of the
            // name.
            if (before.IsFlashFailedMarked()) {
                // An earlier flash that failed replaced the name by its mark, and
                // no kept settings of this ESC were found to bring it back.
                TCliOutput::Instance().SetEscState(QStringLiteral("flashed and verified, name lost"));
                CliFailCode(QStringLiteral("settings-not-restored"),
                    QStringLiteral(
                        "ESC#%1 is flashed and verified, but an earlier flash that failed had replaced its "
                        "name by the mark \"**FLASH*FAILED**\" and no kept settings of this ESC were "
                        "found in %2: it runs the values it held with the firmware's default name. "
                        "Write your settings with settings load --esc %1 FILE.ini (the backups made "
                        "before each flash are in %3)")
                        .arg(esc)
                        .arg(TFlashRescueStore().Folder(), SetupBackupsFolder()));
                return kFlashedButLaterStepFailed;
            }
            // Judged by the values of both firmwares: an upgrade that adds
            // parameters keeps their defaults.
            bool arrived = false;
            try {
                // The ESC is read again and compared with the settings from before the flash; a
                // silent abort during this read counts as not arrived.
                arrived = host.DeviceReadSetup(false) &&
                          TFlashController::SettingsArrived(host.CurrentEsc(), before);
            } catch (const EAbortSilent&) {
            }
            if (!arrived) {
                TCliOutput::Instance().SetEscState(QStringLiteral("flashed, settings not as before"));
                CliFailCode(QStringLiteral("settings-not-restored"), QStringLiteral(
                            "ESC#%1 is flashed and verified, but its previous settings did not arrive; "
                            "read the ESC and write your settings, or flash it again with "
                            "--restore-settings")
                            .arg(esc));
                return kFlashedButLaterStepFailed;
            }
            // RestoreAsked tells a write-back the flow asked for apart from settings that were
            // kept without the question.
            CliOut(prompt.RestoreAsked ? QStringLiteral("Previous settings restored.")
                                       : QStringLiteral("Previous settings kept."));
            // RescueUsed is non-empty when settings kept after an earlier failed flash were
            // written back.
            if (!host.RescueUsed().isEmpty())
                CliOut(QStringLiteral("(the settings kept after a flash that failed: %1)").arg(host.RescueUsed()));
            TCliOutput::Instance().SetEscState(QStringLiteral("flashed and verified, settings kept"));
        }
        // A --restore-from file that was not used is only a warning on stderr; the exit is still
        // 0.
        if (!options.restoreFrom.isEmpty() && host.RescueUsed().isEmpty())
            std::fprintf(
                stderr,
                "ondrel-cli: %s was not used: ESC#%d held settings of its own (not left by a failed flash), "
                "which are the ones written back; the file is left as it is\n",
                options.restoreFrom.toLocal8Bit().constData(), esc);
        // Output is flushed so the success lines come out before the process exits.
        std::fflush(stdout);
        return 0;
    };
    const int code = run();
    const int stop = StopRequested();
    // A run that succeeded exits 0 even when a signal was requested; only unsuccessful runs take
    // the signal path.
    if (stop <= 0 || code == 0) return code;
    // Stopped by a signal: one line on what the ESC holds now and the
    // command that repairs it.
    using TOutcome = TFlashController::TFlashOutcome;
    const TOutcome outcome = flows.LastFlashOutcome();
    // None and Unchanged mean nothing was written; any other outcome is described by the flattened
    // flash report.
    const QString state = outcome == TOutcome::None || outcome == TOutcome::Unchanged
                              ? QStringLiteral("nothing was written, ESC#%1 is unchanged.").arg(esc)
                              : oneLine(flows.LastFlashReport());
    std::fprintf(stderr,
                 "ondrel-cli: stopped by %s: %s Repair or retry: flash --esc %d %s --restore-settings\n",
                 stop == SIGTERM  ? "SIGTERM"
                 : stop == SIGINT ? "SIGINT"
                                  : "a signal",
                 state.toUtf8().constData(), esc, positional.first().toLocal8Bit().constData());
    std::fflush(stderr);
    // 128 plus the signal number, e.g. SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    return 128 + stop;
}

// Verification writes nothing, so there is no restore flag, and errors go through CliFail without
// a code name.
int RunVerifyCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional) {
    if (esc == 0) return CliFail(QStringLiteral("verify needs --esc N"));
    QString error;
    const QString file = fileArgument(positional, "verify", error);
    if (!error.isEmpty()) return CliFail(error);

    TEscFlashHost host(driver, kind, esc);
    TFlashController flows(host);
    TFlashCliPrompt prompt(file, false);
    // A silent abort means the comparison never completed; the prompt's last message explains why.
    try {
        flows.VerifyFlashMemory();
    } catch (const EAbortSilent&) {
        return CliFail(failure(QStringLiteral("ESC#%1 was not verified").arg(esc)));
    }
    const TFlashController::TVerifyOutcome outcome = flows.LastVerifyOutcome();
    const QString text = TFlashController::VerifyOutcomeText(outcome);
    // Only voFailed fails the command; every other outcome prints its text and exits 0.
    if (outcome == TFlashController::voFailed) return CliFail(failure(text));
    CliOut(text);
    return 0;
}
