/*
 * Turns the log tree into plain text or into an RTF document. Both walk the nodes parent-first
 * through NodesInOrder, and both use pieces() so that a line with no segments counts as one black
 * piece. Depth is written as tabs, and a top-level line gets an empty paragraph before it. Rtf
 * makes two passes: first it collects the distinct colours into a colour table, then it writes
 * each piece as an index into that table followed by its escaped text.
 */
#include "core/log/LogExport.h"

#include <QMap>

namespace {

const QLatin1String kCrLf("\r\n");

// The pieces of one line: (colour, text).
QList<TColStrRec> pieces(const TLogNode* node) {
    if (node->HasSegments) return node->Segments;
    return {TColStrRec{LogColor::Black, node->Text}};
}

QByteArray rtfEscape(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

} // namespace

QList<int> TLogExport::TabStopsPt() {
    // The first stop (20) is wider than the even 15-point steps that follow, so the list is not
    // ascending.
    QList<int> stops{20};
    for (int i = 1; i <= 9; ++i) stops.append(i * 15);
    return stops;
}

QString TLogExport::PlainText(const TLogModel& model) {
    QString out;
    for (const TLogNode* node : model.NodesInOrder()) {
        const int depth = node->Level();
        if (depth == 0)
            out += kCrLf;
        else
            out += QString(depth, QLatin1Char('\t'));
        for (const TColStrRec& piece : pieces(node)) out += piece.Text;
        out += kCrLf;
    }
    return out;
}

QByteArray TLogExport::Rtf(const TLogModel& model) {
    const std::vector<const TLogNode*> nodes = model.NodesInOrder();
    // Indices start at 1 because the table opens with ";", an empty default entry. The first
    // colour met becomes \cf1.
    QMap<quint32, int> colorIndex; // colour -> index in the table (1-based)
    QList<quint32> colors;
    for (const TLogNode* node : nodes)
        for (const TColStrRec& piece : pieces(node))
            if (!colorIndex.contains(piece.Color)) {
                colors.append(piece.Color);
                colorIndex.insert(piece.Color, int(colors.size()));
            }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}\r\n";
    out += "{\\colortbl ;";
    for (quint32 c : colors)
        out += "\\red" + QByteArray::number(c & 0xFF) + "\\green" + QByteArray::number((c >> 8) & 0xFF) + "\\blue" +
               QByteArray::number((c >> 16) & 0xFF) + ';';
    out += "}\r\n\\pard";
    if (!nodes.empty())
        for (int pt : TabStopsPt()) out += "\\tx" + QByteArray::number(pt * 20); // twips
    out += "\\f0\\fs20\r\n";
    for (const TLogNode* node : nodes) {
        const int depth = node->Level();
        // A top-level line starts a new paragraph first, which leaves an empty line before it, as
        // in PlainText.
        if (depth == 0)
            out += "\\par\r\n";
        else
            for (int i = 0; i < depth; ++i) out += "\\tab ";
        for (const TColStrRec& piece : pieces(node))
            out += "\\cf" + QByteArray::number(colorIndex.value(piece.Color)) + ' ' + rtfEscape(piece.Text);
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}
