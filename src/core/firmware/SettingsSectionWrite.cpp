/*
 * Enciphers the settings image once and hands that block to the caller's write callback, asking
 * Abort or Retry after each failure; only when the user stops retrying does it journal the failure
 * and warn with the ESC's layout title.
 */
#include "core/firmware/SettingsSectionWrite.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "core/state/ErrorJournal.h"

#include <QString>

bool WriteSettingsSection(const QByteArray& image, const TOndrel& esc, quint32 setupAddress,
                          const std::function<bool(const QByteArray& block)>& write) {
    QByteArray block = image;
    // Enciphered once before the loop, so every retry sends the identical block.
    EncipherSetup(block, setupAddress);
    for (;;) {
        if (write(block)) return true;
        // Any answer but Retry ends the loop and takes the failure path.
        if (ShowMessageDialog(FormatText(QStringLiteral("Write Setup Section Failed!\\nRetry?")),
                              TMsgKind::Error, mbAbort | mbRetry) != mbRetry)
            break;
    }
    JournalFailure(QStringLiteral("Write Setup Section Failed"), esc.Title());
    ShowWarning(FormatText(
        QStringLiteral(
            "Write Setup section to ESC Failed!\\nThis means: the ESC layout will no longer be identified "
            "automatically until next power cycle.\\nThe layout information is:\\n\\n %s\\n\\n"
            "This information is also saved to %s\\n\\n"
            "Please analyze the reason of failure and try to reflash the ESC."),
        {esc.Title(), ErrorsFileName()}));
    return false;
}
