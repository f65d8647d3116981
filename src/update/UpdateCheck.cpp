/*
 * Asks the update server through a TWebHandler and turns its answer into at most one dialog.
 * Settings without a base URL end the check at once with a notice about the settings file. A good
 * status returns true and shows the beta notice or the current version only when showResult is
 * set. An "update" status shows a warning, and any other outcome shows the server's message with
 * the elapsed milliseconds; both return false.
 */
#include "update/UpdateCheck.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/protocol/UpdateReply.h"
#include "core/state/AppPaths.h"
#include "core/state/UpdateSettings.h"
#include "update/WebHandler.h"

bool CheckForUpdate(bool showResult) {
    QString status;
    QString message;
    QString url;
    bool ok = false;
    qint64 duration = 0;
    {
        const TUpdateSettings settings = TUpdateSettings::LoadEffective(MainSettingsFile());
        if (settings.BaseUrl.isEmpty()) {
            ShowInfo(TUpdateSettings::NoServerText(MainSettingsFile()));
            return false;
        }
        // The handler lives only inside this block, so it is gone before any dialog below opens;
        // status, message, url and duration are copied out first.
        TWebHandler web(settings);
        ok = web.RequestUpdateInfo(status, message, url);
        duration = web.Duration();
    }
    if (ok) {
        if (!showResult) return true;
        if (status == QLatin1String(kUpdateStatusBeta))
            ShowInfo(FormatText(QStringLiteral("A new BETA version of %s is available!\\nPlease contact the "
                                               "Ondrel Team..."),
                                {ProgramProductName()}));
        else
            ShowInfo(FormatText(QStringLiteral("You are using the latest available version %s"),
                                {ProgramFileVersion()}));
        return true;
    }
    if (status == QLatin1String(kUpdateStatusUpdate))
        ShowWarning(FormatText(QStringLiteral("A new version of %s is available!\\nPlease contact the Ondrel "
                                              "Team..."),
                               {ProgramProductName()}));
    else
        ShowError(FormatText(QStringLiteral("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)"),
                             {message, duration}));
    return false;
}
