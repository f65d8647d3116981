#include "app/UrlHelper.h"

#include "core/state/AppPaths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {
const QLatin1String kViewer("SumatraPDF.exe");
}

QString ManualHostName() { return QStringLiteral("github.com"); }

QString ManualWebAddress() {
    return QStringLiteral("https://") + ManualHostName() +
           QStringLiteral("/ondrel32/ondrel-manuals/raw/main/Ondrel_32%20manual%20ARM%20Rev32.x.pdf");
}

QString ManualFileName() { return ManualsFolder() + QStringLiteral("Ondrel_32 manual ARM Rev32.x.pdf"); }

TDocumentOpener ChooseDocumentOpener(const QString& target) {
    const bool isPdf = QFileInfo(target).suffix().toUpper() == QLatin1String("PDF");
    if (isPdf && QFileInfo::exists(ManualsFolder() + kViewer) &&
        !target.contains(ManualHostName() + QLatin1Char('/')))
        return TDocumentOpener::ManualsViewer;
    return TDocumentOpener::DefaultHandler;
}

void OpenDocument(const QString& target) {
    // The target goes to the viewer as one argument, never through a shell.
    if (ChooseDocumentOpener(target) == TDocumentOpener::ManualsViewer &&
        QProcess::startDetached(ManualsFolder() + kViewer, {target}))
        return;
    const QUrl url = target.contains(QLatin1String("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
    QDesktopServices::openUrl(url);
}

void OpenManual() {
    const QString file = ManualFileName();
    OpenDocument(QFileInfo::exists(file) ? file : ManualWebAddress());
}
