/*
 * Paints log tree items whose node carries coloured segments, and converts the log's packed colour
 * values to QColor. Items without a node pointer or segments fall back to the standard delegate
 * painting.
 */
#include "log/LogSegmentDelegate.h"

#include "core/log/LogModel.h"

#include <QPainter>

QColor TLogSegmentDelegate::ToQColor(quint32 color) {
    // The low byte is red, so 0x000080FF gives red 255, green 128 and blue 0.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void TLogSegmentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The item stores the node address as a quintptr in Qt::UserRole. A missing value reads as 0
    // and takes the default path below.
    const auto* node = reinterpret_cast<const TLogNode*>(index.data(Qt::UserRole).value<quintptr>());
    if (!node || !node->HasSegments) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The save/restore pair keeps the pen and font changes made here from leaking into the
    // painter's later use.
    painter->save();
    const QColor background = option.palette.color(QPalette::Base);
    painter->fillRect(option.rect, background);
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    // Segments start 2 pixels in from the cell's left and top. Each one is measured and then
    // placed right after the previous one.
    int x = option.rect.left() + 2;
    const int top = option.rect.top() + 2;
    for (qsizetype i = 0; i < node->Segments.size(); ++i) {
        QString text = node->Segments[i].Text;
        // The last segment gets four trailing spaces, so its measured rect runs past its text.
        if (i == node->Segments.size() - 1) text += QLatin1String("    ");
        const int width = metrics.horizontalAdvance(text);
        painter->setPen(ToQColor(node->Segments[i].Color));
        painter->drawText(QRect(x, top, width, option.rect.height() - 2), Qt::AlignLeft | Qt::AlignTop, text);
        x += width;
    }
    painter->restore();
}
