/*
 * Writes a backup of an ESC's valid settings into the backups folder, named by date and time, ESC
 * label and layout. It also keeps the folder from growing: WriteSetupBackup saves the file, then
 * calls PruneSetupBackups. PruneSetupBackups lists only names that match this program's pattern
 * and deletes the oldest beyond the count kept.
 */
#include "core/state/SetupBackups.h"

#include "core/base/IniFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupFile.h"
#include "core/state/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Backups this program wrote: the date and time lead the name.
const QRegularExpression& backupPattern() {
    // Date and time, an optional "-n" from a same-second clash, "_", anything, ".ini"; other .ini
    // files in the folder are neither listed nor pruned.
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?_.*\\.ini$"));
    return re;
}

QString fileNamePart(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || QStringLiteral("\"*/:<>?\\| ").contains(c)) continue;
        out += c;
    }
    return out;
}

} // namespace

QString SetupBackupFolder() {
    return SetupBackupsFolder();
}

namespace {
QString backupStamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}
QString backupTail(const QString& escLabel, const QString& layoutName) {
    return QLatin1Char('_') + fileNamePart(escLabel) + QLatin1Char('_') + fileNamePart(layoutName) +
           QStringLiteral(".ini");
}
} // namespace

QString SetupBackupFileName(const QString& escLabel, const QString& layoutName, const QDateTime& when) {
    return backupStamp(when) + backupTail(escLabel, layoutName);
}

QString WriteSetupBackup(const TOndrel& esc, const QString& escLabel, const QDateTime& when, QString* error) {
    // Only settings read as Valid are backed up; otherwise error gets the reason and the result is
    // empty.
    if (esc.ReadStatus() != TReadStatus::Valid) {
        if (error) *error = QStringLiteral("The ESC holds no valid settings to back up.");
        return QString();
    }
    const QString folder = SetupBackupFolder();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Cannot create the folder \"%1\".").arg(folder);
        return QString();
    }
    const QString stamp = backupStamp(when);
    const QString tail = backupTail(escLabel, esc.LayoutName());
    // If this name is taken, "-2", "-3" and so on are inserted after the stamp until a free name
    // turns up.
    QString path = folder + stamp + tail;
    // Two flashes within one second keep both backups.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + stamp + QStringLiteral("-%1").arg(n) + tail;
    TIniFile ini;
    ini.SetFileName(path);
    if (!SaveEscToIni(ini, esc, 0, error)) return QString();
    // Pruning runs only after a successful save, with its default keep count.
    PruneSetupBackups();
    return path;
}

QStringList SetupBackupFiles() {
    QDir dir(SetupBackupFolder());
    QStringList files;
    // Sorted by name; because the stamp leads each name, the order is oldest first.
    for (const QString& name : dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        if (backupPattern().match(name).hasMatch()) files << dir.filePath(name);
    return files;
}

void PruneSetupBackups(int keep) {
    const QStringList files = SetupBackupFiles();
    // Removes the first size minus keep files: 12 backups with keep 10 delete the two oldest, and
    // keep 0 deletes them all.
    for (qsizetype i = 0; i + keep < files.size(); ++i)
        QFile::remove(files[i]);
}
