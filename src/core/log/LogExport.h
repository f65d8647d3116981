#pragma once

#include "core/log/LogModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Export of the log for saving as text or rich text and for printing. Each
// line in tree order: one TAB per depth level (a top-level line is preceded by
// an empty line instead), its segments, CR LF. A line without segments shows
// its plain text.
class TLogExport {
public:
    // Tab stops of the export in points: 20, then 15, 30, ... 135.
    static QList<int> TabStopsPt();
    static QString PlainText(const TLogModel& model);
    // A rich-text document with a colour table, the tab stops and the same
    // layout, coloured by segment.
    static QByteArray Rtf(const TLogModel& model);
};
