#pragma once

#include <QString>

// The one-line progress bar of a terminal: title, bar, percent, amount done
// of the total (the gauge's units: bytes written and read, an erased page
// counting as its weight), rate and time left, e.g.
//   "Flashing ESC#2 [##########----------]  50%  11.5/23.0 kB  5.7 kB/s  0:02 left"
// elapsedMs is the time since the gauge opened. Rate and time left show
// once some of it is done and some time has passed.
QString ProgressLineText(const QString& title, qint64 position, qint64 total, qint64 elapsedMs, int barWidth = 20);

// The waiting form: title, text and the seconds waited so far.
QString WaitLineText(const QString& title, const QString& text, qint64 elapsedMs);
