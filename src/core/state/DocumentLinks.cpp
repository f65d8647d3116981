/*
 * Reads the two document addresses from the "[Links]" section and keeps only absolute http or
 * https addresses that have a host. It also lists the places where a local copy of the user guide
 * may be, and picks the first one that exists.
 */
#include "core/state/DocumentLinks.h"

#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {
const QLatin1String kManualUrl("ManualUrl");
const QLatin1String kUserGuideUrl("UserGuideUrl");
const QLatin1String kDocsFolder("ondrelsuite32/docs/");

QString webAddress(const TIniFile& ini, QLatin1String key) {
    // The trimmed text is what is returned, not a normalised form of the URL.
    const QString text = ini.ReadString(TDocumentLinks::Section(), key, QString()).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    return web ? text : QString();
}
} // namespace

QString TDocumentLinks::Section() {
    return QStringLiteral("Links");
}

TDocumentLinks TDocumentLinks::Load(const QString& fileName) {
    const TIniFile ini(fileName);
    TDocumentLinks links;
    links.ManualUrl = webAddress(ini, kManualUrl);
    links.UserGuideUrl = webAddress(ini, kUserGuideUrl);
    return links;
}

QString TDocumentLinks::ManualHost() const {
    return QUrl(ManualUrl).host();
}

QString UserGuideFileName() {
    return ProgramProductName() + QStringLiteral(".html");
}

QStringList UserGuideCandidates() {
    const QString name = UserGuideFileName();
    // The first candidate follows ProgramFolder(), so an override applies. The second uses the
    // real executable folder.
    QStringList list{ProgramFolder() + name};
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty())
        list << QDir::cleanPath(exeDir + QStringLiteral("/../share/") + kDocsFolder + name);
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        list << QDir::cleanPath(dir + QLatin1Char('/') + kDocsFolder + name);
    // removeDuplicates keeps the first occurrence, so the search order stays the same.
    list.removeDuplicates();
    return list;
}

QString InstalledUserGuide() {
    for (const QString& file : UserGuideCandidates())
        if (QFileInfo(file).isFile()) return file;
    return {};
}
