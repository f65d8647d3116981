#pragma once

#include <QByteArray>
#include <QString>

// Every file the program writes (converted images, settings blocks, log
// exports, screenshots, setup and settings files) goes through here, so that
// a target path that names a device, a FIFO, a folder or a symbolic link is
// never replaced by a regular file (as root, "-o /dev/null" would otherwise
// destroy /dev/null), and a failed write never leaves a half-written file.

// Empty when path can take a written file: it does not exist, or it is an
// existing regular file. Otherwise the message that refuses it.
QString UnsafeWriteTargetReason(const QString& path);

// Writes data to path through a temporary file in the same folder that then
// replaces the target by a rename. Refuses an existing target that is not a
// regular file. A new file gets the usual permissions (subject to the
// umask); an existing one keeps its own. On failure
// nothing at path has changed and *error (when given) says why.
bool WriteFileSafely(const QString& path, const QByteArray& data, QString* error = nullptr);
