/*
 * Decides how the manual, the user guide and web addresses are opened, and opens them. Web
 * addresses come from the main settings file, loaded again on each call through links().
 * OpenDocument chooses between the PDF viewer in the Manuals folder and the system handler, unless
 * a hook set by SetDocumentOpenerHook takes over. OpenManual and OpenUserGuide fall back from the
 * local file to the web address, then to a message saying what to install or set.
 */
#include "app/UrlHelper.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/state/AppPaths.h"
#include "core/state/DocumentLinks.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {
const QLatin1String kViewer("SumatraPDF.exe");

// A function-local static exists before its first use and lives until the program ends.
TDocumentOpenerHook& openerHook() {
    static TDocumentOpenerHook hook;
    return hook;
}

TDocumentLinks links() {
    return TDocumentLinks::Load(MainSettingsFile());
}
} // namespace

QString ManualWebAddress() {
    return links().ManualUrl;
}

QString ManualHostName() {
    return links().ManualHost();
}

QString ManualFileName() {
    return ManualsFolder() + QStringLiteral("Ondrel_32 manual ARM Rev32.x.pdf");
}

TDocumentOpener ChooseDocumentOpener(const QString& target) {
    // Case is ignored, so "guide.pdf" and "Guide.PDF" both count as PDF.
    const bool isPdf = QFileInfo(target).suffix().toUpper() == QLatin1String("PDF");
    const QString host = ManualHostName();
    // With an empty host every PDF can go to the viewer; otherwise a target that contains the host
    // followed by a slash goes to the default handler, and so does any PDF when the viewer file is
    // absent.
    if (isPdf && QFileInfo::exists(ManualsFolder() + kViewer) &&
        (host.isEmpty() || !target.contains(host + QLatin1Char('/'))))
        return TDocumentOpener::ManualsViewer;
    return TDocumentOpener::DefaultHandler;
}

TDocumentOpenerHook SetDocumentOpenerHook(TDocumentOpenerHook hook) {
    // The old hook is moved out before the new one is stored, so the caller gets it back and can
    // restore it later.
    TDocumentOpenerHook previous = std::move(openerHook());
    openerHook() = std::move(hook);
    return previous;
}

bool OpenDocument(const QString& target) {
    const TDocumentOpener opener = ChooseDocumentOpener(target);
    if (openerHook()) return openerHook()(target, opener);
    // The target goes to the viewer as one argument, never through a shell.
    if (opener == TDocumentOpener::ManualsViewer &&
        QProcess::startDetached(ManualsFolder() + kViewer, {target}))
        return true;
    // Text with a scheme separator is taken as a URL; anything else is taken as a local path.
    const QUrl url = target.contains(QLatin1String("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
    return QDesktopServices::openUrl(url);
}

namespace {
// The document is there, but nothing on this system shows it: say where it is.
bool openOrSay(const QString& target, const QString& what) {
    if (OpenDocument(target)) return true;
    ShowWarning(
        FormatText(QStringLiteral("The %s could not be opened: no program to show it is set up on this "
                                  "system.\n\nOpen it in a web browser or viewer:\n%s"),
                   {what, target}));
    return false;
}
} // namespace

void OpenManual() {
    const QString file = ManualFileName();
    if (QFileInfo::exists(file)) {
        openOrSay(file, QStringLiteral("manual"));
        return;
    }
    const QString address = ManualWebAddress();
    if (!address.isEmpty()) {
        openOrSay(address, QStringLiteral("manual"));
        return;
    }
    ShowInfo(FormatText(
        QStringLiteral("No manual is installed.\n\nPut \"%s\" into the folder\n%s\nor set its "
                       "web address as \"ManualUrl=\" in section [%s] of\n%s"),
        {QFileInfo(file).fileName(), ManualsFolder(), TDocumentLinks::Section(), MainSettingsFile()}));
}

QString UserGuideTarget(int context) {
    const QString file = InstalledUserGuide();
    QUrl url;
    if (!file.isEmpty()) {
        url = QUrl::fromLocalFile(file);
    } else {
        const QString address = links().UserGuideUrl;
        if (address.isEmpty()) return {};
        url = QUrl(address);
    }
    // A context of 0 or less opens the beginning; e.g. context 12 adds the anchor "#12".
    if (context >= 1) url.setFragment(QString::number(context));
    return url.toString();
}

bool OpenUserGuide(int context) {
    const QString target = UserGuideTarget(context);
    if (!target.isEmpty()) return openOrSay(target, QStringLiteral("user guide"));
    ShowInfo(FormatText(
        QStringLiteral("No user guide is installed.\n\n\"%s\" was looked for in\n%s\n\nA web address "
                       "of the guide can be set as \"UserGuideUrl=\" in section [%s] of\n%s"),
        {UserGuideFileName(), UserGuideCandidates().join(QStringLiteral("\n")), TDocumentLinks::Section(),
         MainSettingsFile()}));
    return false;
}
