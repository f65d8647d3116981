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
    if (!QFileInfo(file).isFile()) error = QStringLiteral("no such file: %1").arg(positional.first());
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
    int result = -1;
    try {
        if (!host.DeviceReadSetup(true))
            return CliFail(failure(QStringLiteral("ESC#%1 could not be read").arg(esc)));
        const TOndrel before = host.CurrentEsc();
        result = flows.FlashSelectedEsc(true);
        if (result <= 0)
            return CliFail(failure(result == 0 ? QStringLiteral("ESC#%1 was not flashed").arg(esc)
                                               : QStringLiteral("ESC#%1: flash not attempted").arg(esc)));
        std::fprintf(stdout, "%s\n", oneLine(prompt.FlashReport).toUtf8().constData());
        if (restoreSettings) {
            if (before.ReadStatus() != 0)
                return CliFail(
                    QStringLiteral("ESC#%1 is flashed, but it had no readable settings to restore").arg(esc));
            if (!host.DeviceReadSetup(false) ||
                !host.CurrentEsc().IsSameSetup(&before, !before.IsFlashFailedMarked(), true, true, true, true,
                                               true))
                return CliFail(
                    failure(QStringLiteral("ESC#%1 is flashed, but its previous settings were not restored")
                                .arg(esc)));
            std::fprintf(stdout, "%s\n",
                         prompt.RestoreAsked ? "Previous settings restored." : "Previous settings kept.");
        }
    } catch (const EAbortSilent&) {
        return CliFail(failure(QStringLiteral("ESC#%1 was not flashed").arg(esc)));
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
