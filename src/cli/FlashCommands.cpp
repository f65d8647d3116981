// ondrel-cli --interface 4way --port PATH flash --esc N FILE.hex [--restore-settings]
// ondrel-cli --interface 4way --port PATH verify --esc N FILE.hex
// (and the same with --interface bootloader, where --esc is 1 or left out)
//
// The flash and verify flows of the main window for one ESC, with the same
// checks and messages. Questions are answered by the flags, else with their
// safe default; the file named on the command line is the file the window's
// file dialog would have given.
#include "cli/CliCommands.h"
#include "cli/CliPrompt.h"

#include "core/firmware/FlashAssistantModel.h"
#include "core/firmware/FlashController.h"
#include "core/settings/Ondrel.h"
#include "devices/EscFlashHost.h"
#include "devices/EscInterface.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// The exit code of a flash that wrote and verified the firmware but failed
// in a later step (read-back, the previous settings).
constexpr int kFlashedButLaterStepFailed = 2;

// Answers the file dialog with the given file and the restore question with
// the flag; everything else as the tool's prompt answers it.
class TFlashCliPrompt : public IUserPrompt {
public:
    TFlashCliPrompt(QString file, bool restore) : m_file(std::move(file)), m_restore(restore) {
        m_previous = SetUserPrompt(this);
    }
    ~TFlashCliPrompt() override { SetUserPrompt(m_previous); }
    TFlashCliPrompt(const TFlashCliPrompt&) = delete;
    TFlashCliPrompt& operator=(const TFlashCliPrompt&) = delete;

    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        if (m_restore && kind == TMsgKind::Confirmation && (buttons & mbYes) &&
            text.startsWith(QStringLiteral("Do You want to write current setting to "))) {
            RestoreAsked = true;
            return mbYes;
        }
        // The report of the flash, without the caution that follows it.
        if (kind == TMsgKind::Information && text.contains(QStringLiteral(": Flashed File ")))
            FlashReport = text.section(QStringLiteral("\r\n\r\n"), 0, 0);
        return TCliPrompt::Instance().MessageDialog(text, kind, buttons);
    }
    bool OpenFileDialog(TFileDialogRequest& request) override {
        if (m_fileGiven) return false;
        m_fileGiven = true;
        request.FileName = m_file;
        return true;
    }
    // The list is left for the file named on the command line.
    int FlashAssistant(const TFlashAssistantRequest&) override { return FlashAssistantPickFile; }

    bool RestoreAsked = false;
    QString FlashReport;

private:
    QString m_file;
    bool m_restore;
    bool m_fileGiven = false;
    IUserPrompt* m_previous = nullptr;
};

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

QString failure(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

} // namespace

int RunFlashCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional,
                    bool restoreSettings) {
    if (esc == 0) return CliFail(QStringLiteral("flash needs --esc N"));
    QString error;
    const QString file = fileArgument(positional, "flash", error);
    if (!error.isEmpty()) return CliFail(error);

    TEscFlashHost host(driver, kind, esc);
    TFlashController flows(host);
    TFlashCliPrompt prompt(file, restoreSettings);
    const QString unchanged = QStringLiteral("; nothing was written, the ESC is unchanged");
    TFlashResult result = TFlashResult::NotAttempted;
    try {
        if (!host.DeviceReadSetup(true))
            return CliFail(failure(QStringLiteral("ESC#%1 could not be read").arg(esc)) + unchanged);
        result = flows.FlashSelectedEsc(true);
    } catch (const EAbortSilent&) {
        result = TFlashResult::Failed;
    }
    using TOutcome = TFlashController::TFlashOutcome;
    switch (flows.LastFlashOutcome()) {
    case TOutcome::None:
        return CliFail(failure(result == TFlashResult::Failed ? QStringLiteral("ESC#%1 was not flashed").arg(esc)
                                           : QStringLiteral("ESC#%1: flash not attempted").arg(esc)) +
                       unchanged);
    case TOutcome::Unchanged:
    case TOutcome::Damaged:
        return CliFail(flows.LastFlashReport());
    case TOutcome::FlashedButLaterStepFailed:
        CliFail(flows.LastFlashReport());
        return kFlashedButLaterStepFailed;
    case TOutcome::Flashed:
        break;
    }
    std::fprintf(stdout, "%s\n", oneLine(prompt.FlashReport).toUtf8().constData());
    std::fflush(stdout);
    if (restoreSettings) {
        const TOndrel& before = flows.LastPreviousSettings();
        if (before.ReadStatus() != TReadStatus::Valid) {
            CliFail(QStringLiteral("ESC#%1 is flashed and verified, but it had no readable settings to write "
                                   "back; it runs the firmware's default settings")
                        .arg(esc));
            return kFlashedButLaterStepFailed;
        }
        // Judged by the values of both firmwares: an upgrade that adds
        // parameters keeps their defaults.
        bool arrived = false;
        try {
            arrived = host.DeviceReadSetup(false) && TFlashController::SettingsArrived(host.CurrentEsc(), before);
        } catch (const EAbortSilent&) {
        }
        if (!arrived) {
            CliFail(QStringLiteral("ESC#%1 is flashed and verified, but its previous settings did not arrive; "
                                   "read the ESC and write your settings, or flash it again with "
                                   "--restore-settings")
                        .arg(esc));
            return kFlashedButLaterStepFailed;
        }
        std::fprintf(stdout, "%s\n", prompt.RestoreAsked ? "Previous settings restored." : "Previous settings kept.");
    }
    std::fflush(stdout);
    return 0;
}

int RunVerifyCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional) {
    if (esc == 0) return CliFail(QStringLiteral("verify needs --esc N"));
    QString error;
    const QString file = fileArgument(positional, "verify", error);
    if (!error.isEmpty()) return CliFail(error);

    TEscFlashHost host(driver, kind, esc);
    TFlashController flows(host);
    TFlashCliPrompt prompt(file, false);
    try {
        flows.VerifyFlashMemory();
    } catch (const EAbortSilent&) {
        return CliFail(failure(QStringLiteral("ESC#%1 was not verified").arg(esc)));
    }
    const TFlashController::TVerifyOutcome outcome = flows.LastVerifyOutcome();
    const QString text = TFlashController::VerifyOutcomeText(outcome);
    if (outcome == TFlashController::voFailed) return CliFail(failure(text));
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
