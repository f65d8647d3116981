#pragma once

#include <QStyledItemDelegate>

// Draws a log line as its coloured segments side by side, on the tree's
// background. Items carry their TLogNode pointer in Qt::UserRole.
class TLogSegmentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // 0x00BBGGRR as a colour.
    static QColor ToQColor(quint32 color);
};
