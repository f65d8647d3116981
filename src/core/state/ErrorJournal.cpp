/*
 * Keeps a newest-first journal of failures. Each new entry line and a blank separator line are put
 * on top, the oldest lines are cut past ErrorsFileMaxLines, and the whole file is written again
 * through WriteFileSafely.
 */
#include "core/base/SafeFileWrite.h"
#include "core/state/ErrorJournal.h"

#include "core/log/MsgLog.h"
#include "core/state/AppPaths.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

QString ErrorsFileName() {
    return UserDataFolder() + QStringLiteral("Errors.txt");
}

QString ErrorsFileEntry(const QDateTime& when, const QString& message, const QString& escTitle) {
    // The system locale sets the date and time format, so entries differ between machines.
    const QLocale locale = QLocale::system();
    const QString stamp = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          locale.toString(when.time(), QLocale::LongFormat);
    return QStringLiteral("%1: \"%2\" [Target ESC: %3]").arg(stamp, message, escTitle);
}

bool AppendErrorsFile(const QString& fileName, const QString& message, const QString& escTitle,
                      const QDateTime& when, QString* error) {
    QStringList lines;
    QFile in(fileName);
    if (in.exists()) {
        // An existing file that cannot be read stops the append, so the old journal is not
        // overwritten with only the new entry.
        if (!in.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("Cannot read %1: %2").arg(fileName, in.errorString());
            return false;
        }
        QString text = QString::fromUtf8(in.readAll());
        in.close();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Line ends become "\n" and one final "\n" is dropped, so split makes no trailing empty
        // line; an empty file gives no lines instead of one empty line.
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        if (!text.isEmpty()) lines = text.split(QLatin1Char('\n'));
    }
    // A multi-line message stays one entry line.
    QString flat = message;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The blank line goes in first and the entry goes above it: existing ["A", ""] becomes [entry,
    // "", "A", ""].
    lines.prepend(QString());
    lines.prepend(ErrorsFileEntry(when, flat, escTitle));
    // Lines are cut from the bottom, so the oldest text is lost first.
    while (lines.size() > ErrorsFileMaxLines)
        lines.removeLast();

    // The file always ends with exactly one line break.
    return WriteFileSafely(fileName, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

void JournalFailure(const QString& message, const QString& escTitle) {
    QString error;
    // A failed write is reported only when the log is active; otherwise it goes unseen.
    if (!AppendErrorsFile(ErrorsFileName(), message, escTitle, QDateTime::currentDateTime(), &error) &&
        LogActive())
        LogWriteLnRed(error);
}
