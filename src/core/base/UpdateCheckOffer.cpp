/*
 * Holds one installed update-check callback. Without it the text shows as a plain error; with it
 * an error dialog asks Yes or No, and Yes runs the check.
 */
#include "core/base/UpdateCheckOffer.h"

#include "core/base/UserPrompt.h"

namespace {

std::function<void()>& Runner() {
    static std::function<void()> runner;
    return runner;
}

} // namespace

void SetUpdateCheckRunner(std::function<void()> runner) {
    Runner() = std::move(runner);
}

void ShowOfferingUpdateCheck(const QString& text) {
    const std::function<void()> runner = Runner();
    if (!runner) {
        ShowError(text);
        return;
    }
    if (ShowMessageDialog(text + QStringLiteral("\r\n\r\nCheck for an update now?"), TMsgKind::Error,
                          mbYes | mbNo) == mbYes)
        runner();
}
