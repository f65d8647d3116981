/*
 * Builds the terminal's one-line progress and wait texts from plain numbers, without state; the
 * caller supplies the elapsed time and redraws the line.
 */
#include "core/base/ProgressLine.h"

#include <QtGlobal>

namespace {

QString kiloBytes(double bytes) {
    return QString::number(bytes / 1000.0, 'f', 1);
}

QString minutesSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ProgressLineText(const QString& title, qint64 position, qint64 total, qint64 elapsedMs, int barWidth) {
    // Position is clamped to 0..total, and a negative total counts as 0, which keeps the percent
    // and the bar at 0.
    const qint64 done = qBound<qint64>(0, position, qMax<qint64>(total, 0));
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    // Example: done 11500 of 23000 with barWidth 20 gives filled 10 and percent 50.
    const int filled = total > 0 ? int(done * barWidth / total) : 0;
    QString line = title.isEmpty() ? QString() : title + QLatin1Char(' ');
    line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('-')) +
            QLatin1Char(']');
    line += QStringLiteral(" %1%").arg(percent, 3);
    line += QStringLiteral("  %1/%2 kB").arg(kiloBytes(double(done)), kiloBytes(double(total)));
    // Example: 11500 bytes in 2000 ms gives a rate of 5750 B/s ("5.8 kB/s"); the remaining 11500
    // bytes at that rate round to 2 s, shown as "0:02".
    if (done > 0 && elapsedMs >= 100) {
        const double rate = double(done) * 1000.0 / double(elapsedMs);
        line += QStringLiteral("  %1 kB/s").arg(kiloBytes(rate));
        const qint64 left = qint64(double(total - done) / rate + 0.5);
        line += QStringLiteral("  %1 left").arg(minutesSeconds(left));
    }
    return line;
}

QString WaitLineText(const QString& title, const QString& text, qint64 elapsedMs) {
    QString line = title.isEmpty() ? QString() : title + QStringLiteral(": ");
    line += text.simplified();
    // Elapsed seconds are truncated, so 1999 ms shows "(1 s)".
    line += QStringLiteral(" (%1 s)").arg(elapsedMs / 1000);
    return line;
}
