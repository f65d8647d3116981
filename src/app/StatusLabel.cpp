/*
 * Shows a status text as one line: SetFullText keeps the raw text as the tooltip along with its
 * one-line form, and elide cuts that form to the contents width on every set and every resize.
 */
#include "app/StatusLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString TStatusLabel::OneLine(const QString& text) {
    // Line breaks and tabs become single blanks.
    return text.simplified();
}

void TStatusLabel::SetFullText(const QString& text) {
    m_full = text;
    m_oneLine = OneLine(text);
    setToolTip(text);
    elide();
}

void TStatusLabel::elide() {
    const int width = contentsRect().width();
    // Before the first layout the width can be zero, so the whole one-line text is shown until a
    // resize elides it.
    setText(width > 0 ? fontMetrics().elidedText(m_oneLine, Qt::ElideRight, width) : m_oneLine);
}

QSize TStatusLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_oneLine), fontMetrics().height()};
}

QSize TStatusLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void TStatusLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}
