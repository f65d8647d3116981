/*
 * Runs one block transfer through a caller-supplied try function: one first try plus up to
 * kMaxRepeats repeats. A red log line is written for each repeat and for the final failure. Only
 * the try function decides Done, Failed or Repeatable.
 */
#include "core/protocol/BlockRepeat.h"

#include "core/base/StopRequest.h"
#include "core/log/MsgLog.h"

QString TBlockRepeat::RepeatText(const QString& what, quint32 address, int repeat, const QString& reason) {
    QString line = QStringLiteral("Repeat %1/%2 of %3 at $%4")
                       .arg(repeat)
                       .arg(kMaxRepeats)
                       .arg(what)
                       .arg(QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    if (!reason.isEmpty()) line += QStringLiteral(" (") + reason + QStringLiteral(")");
    return line;
}

bool TBlockRepeat::Run(const QString& what, quint32 address, const TAttempt& attempt) {
    // The stop request is checked only once, before the first try; a stop raised between repeats
    // does not shorten the loop.
    if (StopRequested() != 0) {
        // Asked to stop: the block before this one was the last.
        if (LogActive())
            LogWriteLnRed(
                QStringLiteral("%1 at $%2 not sent: stop requested")
                    .arg(what, QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        return false;
    }
    // With kMaxRepeats 3, number runs from 1 to 4. A Repeatable result on tries 1 to 3 logs Repeat
    // 1/3 to 3/3 before the next send; on try 4 it breaks without a repeat line.
    for (int number = 1; number <= 1 + kMaxRepeats; ++number) {
        QString reason;
        const TTry result = attempt(number, reason);
        if (result == TTry::Done) return true;
        if (result == TTry::Failed) return false;
        if (number > kMaxRepeats) break;
        if (LogActive()) LogWriteLnRed(RepeatText(what, address, number, reason));
    }
    if (LogActive()) LogWriteLnRed(QStringLiteral("%1 at $%2 failed after %3 repeats")
                                       .arg(what)
                                       .arg(QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                       .arg(kMaxRepeats));
    return false;
}
