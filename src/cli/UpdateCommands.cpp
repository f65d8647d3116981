/*
 * Runs update-check: parses its options, lays them over the stored update settings, asks the
 * server for update information through TWebHandler and prints status, message, link and elapsed
 * time. Exit code 0 only when the request succeeded.
 */
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include "core/protocol/UpdateReply.h"
#include "core/state/AppPaths.h"
#include "core/state/UpdateSettings.h"
#include "update/WebHandler.h"

#include <QDir>

#include <cstdio>

namespace {
void printLine(const QString& text) {
    CliOut(text);
}
} // namespace

int RunUpdateCheckCommand(const QStringList& args) {
    QString url;
    QString caFile;
    QString subject;
    bool hasSubject = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Every option needs a following value; an option at the end of the list or any unknown
        // word gives the usage message.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--url") && hasValue) {
            url = args[++i];
        } else if (a == QLatin1String("--ca-file") && hasValue) {
            caFile = args[++i];
        } else if (a == QLatin1String("--subject") && hasValue) {
            subject = args[++i];
            hasSubject = true;
        } else {
            return CliFail(
                QStringLiteral("usage: update-check [--url BASE] [--ca-file PEM] [--subject TEXT]"));
        }
    }
    // Options override the stored settings only when given; hasSubject lets an empty --subject
    // still replace the subject.
    TUpdateSettings settings = TUpdateSettings::LoadEffective(MainSettingsFile());
    if (!url.isEmpty()) settings.Redirect(url);
    if (hasSubject) settings.CertificateSubject = subject;
    // A relative CA file is resolved against the current folder.
    if (!caFile.isEmpty()) settings.ExtraCaFile = QDir::current().absoluteFilePath(caFile);
    if (settings.BaseUrl.isEmpty())
        return CliFail(TUpdateSettings::NoServerText(MainSettingsFile()) +
                       QStringLiteral("\nOr give --url BASE."));

    TWebHandler web(settings);
    QString status;
    QString message;
    QString link;
    const bool ok = web.RequestUpdateInfo(status, message, link);
    // CRLF becomes LF so that multi-line messages print cleanly.
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    printLine(QStringLiteral("Status: ") + status);
    printLine(QStringLiteral("Message: ") + message);
    if (!link.isEmpty()) printLine(QStringLiteral("Url: ") + link);
    printLine(QStringLiteral("Time elapsed [ms]: %1").arg(web.Duration()));
    // The newer-release remark goes to stderr, so stdout keeps only the result lines.
    if (status == QLatin1String(kUpdateStatusUpdate))
        std::fprintf(stderr, "ondrel-cli: a newer release of %s is available\n",
                     ProgramProductName().toUtf8().constData());
    // In JSON mode a failed request also gets an error entry, with the message flattened to one
    // line.
    if (!ok && TCliOutput::Instance().Json())
        TCliOutput::Instance().Error(QStringLiteral("update-check-failed"),
                                     QStringLiteral("%1 %2").arg(status, message.simplified()));
    return ok ? 0 : 1;
}
