#pragma once

#include <QDateTime>
#include <QString>

// The failure journal "Errors.txt" in the program folder (installed: the
// user's data folder): failures of
// writing settings and of flashing, newest first, at most 1000 lines.
QString ErrorsFileName();
constexpr int ErrorsFileMaxLines = 1000;

// The entry line: "<date> <time>: \"<message>\" [Target ESC: <title>]" with
// the system's short date and long time.
QString ErrorsFileEntry(const QDateTime& when, const QString& message, const QString& escTitle);

// Inserts the entry and an empty line at the top of the file, cuts the file
// to ErrorsFileMaxLines lines and saves it. False with a message when the
// file cannot be written.
bool AppendErrorsFile(const QString& fileName, const QString& message, const QString& escTitle,
                      const QDateTime& when = QDateTime::currentDateTime(), QString* error = nullptr);

// Appends the entry to ErrorsFileName(); when the file cannot be written,
// that goes to the log (if it is open).
void JournalFailure(const QString& message, const QString& escTitle);
