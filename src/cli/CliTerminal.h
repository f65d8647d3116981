#pragma once

#include <QString>

// What ondrel-cli shows on a terminal beside its results: the progress line
// of long operations (redrawn in place on standard error) and, with
// --verbose, the lines of the log the window would show.

// Installs the progress line when progress is true (the caller decides:
// standard output is a terminal and neither --quiet nor --json is given),
// and the log echo when verbose is true.
void InstallTerminalFeedback(bool progress, bool verbose);
// Named before the operation's own title ("ESC 2 of 4"); empty: none.
void SetProgressContext(const QString& context);
// Writes the last log line (verbose) and ends a progress line left open.
void FinishTerminalFeedback();
