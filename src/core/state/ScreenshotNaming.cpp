/*
 * Chooses screenshot folders and file names and builds the text a message dialog copies. The
 * folder lives only in memory: it is decided on first use, then replaced by each call to
 * SetScreenshotFolder.
 */
#include "core/state/ScreenshotNaming.h"

#include "core/state/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Empty until ScreenshotFolder first runs or SetScreenshotFolder sets it; an empty value makes the
// next ScreenshotFolder call choose again.
QString g_folder;

QString withSlash(QString path) {
    // An empty path stays empty instead of becoming "/".
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

const QString kDivider = QString(27, QLatin1Char('-')) + QLatin1String("\r\n");
const QLatin1String kRemovedChars("\n\r\"()*+,/:;<=>?[\\]^|. -");

} // namespace

QString ScreenshotFolder() {
    if (g_folder.isEmpty()) {
        const QString sub = ScreenshotsFolder();
        g_folder = QDir(sub).exists() ? sub : UserDataFolder();
    }
    return g_folder;
}

void SetScreenshotFolder(const QString& folder) { g_folder = withSlash(folder); }

QString MessageDialogCopyText(const QString& title, const QString& message, const QStringList& captions) {
    QString buttons;
    // Each caption is a copy, so removing "&" leaves the caller's list unchanged: {"&Yes", "&No"}
    // gives "Yes   No   ".
    for (QString caption : captions) buttons += caption.remove(QLatin1Char('&')) + QLatin1String("   ");
    return kDivider + title + QLatin1String("\r\n") + kDivider + message + QLatin1String("\r\n") + kDivider +
           buttons + QLatin1String("\r\n") + kDivider;
}

QString ScreenshotNameFromText(const QString& text) {
    QString name;
    for (const QChar c : text)
        if (!QString(kRemovedChars).contains(c)) name += c;
    return name.left(30);
}

TScreenshotProposal ProposeScreenshotName(const QString& suggestedName, const QDate& today) {
    TScreenshotProposal p;
    const qsizetype slash = suggestedName.lastIndexOf(QLatin1Char('/'));
    // The extension is searched only after the last "/", so a dot in a folder name is never taken
    // for one.
    const QString file = slash >= 0 ? suggestedName.mid(slash + 1) : suggestedName;
    p.Folder = slash >= 0 ? withSlash(suggestedName.left(slash + 1)) : ScreenshotFolder();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? file.left(dot) : file;
    p.Extension = dot >= 0 ? file.mid(dot) : QStringLiteral(".png");
    // Two digits each for year minus 2000, month and day, zero-padded, between underscores.
    const QString stem = base + QString::asprintf("_%.2d%.2d%.2d_", today.year() - 2000, today.month(), today.day());
    int n = 1;
    while (n < 9 && QFileInfo::exists(p.Folder + stem + QString::number(n) + p.Extension)) ++n;
    p.Name = stem + QString::number(n);
    return p;
}
