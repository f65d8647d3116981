/*
 * Checks a target path, then writes through QSaveFile, which fills a temporary file and renames it
 * over the target on commit. UnsafeWriteTargetReason runs first, so links, folders and special
 * files are refused before any temporary file exists.
 */
#include "core/base/SafeFileWrite.h"

#include <QFileInfo>
#include <QSaveFile>

QString UnsafeWriteTargetReason(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("no file name given");
    const QFileInfo info(path);
    // exists() follows links: a dangling link is caught by isSymLink().
    if (info.isSymLink())
        return QStringLiteral("%1 is a symbolic link; refusing to replace it (give the target's own path)")
            .arg(path);
    // A missing path is accepted, because the commit creates it.
    if (!info.exists()) return {};
    if (info.isDir()) return QStringLiteral("%1 is a folder, not a file").arg(path);
    if (!info.isFile())
        return QStringLiteral("%1 exists and is not a regular file (a device or a FIFO); refusing to replace it")
            .arg(path);
    return {};
}

bool WriteFileSafely(const QString& path, const QByteArray& data, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString reason = UnsafeWriteTargetReason(path);
    if (!reason.isEmpty()) return fail(reason);
    QSaveFile file(path);
    // Never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // On a short write the message is taken first, then cancelWriting discards the temporary file
    // so the target stays as it was.
    if (file.write(data) != data.size()) {
        const QString why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return fail(why);
    }
    // commit performs the rename; when it fails, the target keeps its old content.
    if (!file.commit()) return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}
