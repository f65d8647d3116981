/*
 * Builds a printable text copy of the log model and prints it. BuildLogDocument walks the nodes in
 * order and writes one block per node in a fixed-pitch font, with TAB indentation and coloured
 * segments. PrintLog builds a fresh document that way, titles it and sends it to the printer.
 */
#include "log/LogPrint.h"

#include "core/log/LogExport.h"
#include "log/LogSegmentDelegate.h"

#include <QFont>
#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

void BuildLogDocument(const TLogModel& model, QTextDocument& document) {
    document.clear();
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(9);
    document.setDefaultFont(font);
    const std::vector<const TLogNode*> nodes = model.NodesInOrder();
    if (nodes.empty()) return;

    QTextBlockFormat block;
    QList<QTextOption::Tab> tabs;
    // Scales each stop from points by 96/72, so a stop at 36 pt lands at 48 document units.
    for (int pt : TLogExport::TabStopsPt()) tabs.append(QTextOption::Tab(pt * 96.0 / 72.0, QTextOption::LeftTab));
    block.setTabPositions(tabs);

    QTextCursor cursor(&document);
    cursor.setBlockFormat(block);
    bool first = true;
    // The cursor already sits in the document's initial empty block, so the first call only clears
    // the flag and later calls open new blocks. A top-level first node therefore leaves the
    // initial block empty and writes its text in the second one, while a first node of depth 2
    // writes into the initial block after two TABs.
    auto newLine = [&] {
        if (!first) cursor.insertBlock(block);
        first = false;
    };
    for (const TLogNode* node : nodes) {
        const int depth = node->Level();
        if (depth == 0) newLine(); // the empty line before a top-level entry
        newLine();
        QTextCharFormat format;
        format.setForeground(Qt::black);
        // The TABs are written in black before any segment colour is set. Depth 0 writes none.
        if (depth > 0) cursor.insertText(QString(depth, QLatin1Char('\t')), format);
        // A node without segments is written in black as one piece.
        if (!node->HasSegments) {
            cursor.insertText(node->Text, format);
            continue;
        }
        for (const TColStrRec& segment : node->Segments) {
            // Each segment's 0x00BBGGRR value is turned into its own foreground, so colours change
            // mid-line.
            format.setForeground(TLogSegmentDelegate::ToQColor(segment.Color));
            cursor.insertText(segment.Text, format);
        }
    }
}

void PrintLog(const TLogModel& model, QPrinter& printer) {
    QTextDocument document;
    BuildLogDocument(model, document);
    document.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Log"));
    printer.setDocName(QStringLiteral("Log"));
    document.print(&printer);
}
