/*
 * Draws a 14-pixel round lamp filled with its on or off colour, each given as 0x00BBGGRR.
 */
#include "app/LedIndicator.h"

#include <QColor>
#include <QPainter>

namespace {
// The low byte is red. For example, 0x000000FF gives pure red and 0x00FF0000 gives pure blue.
QColor fromBgr(quint32 bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
} // namespace

TLedIndicator::TLedIndicator(quint32 onColor, quint32 offColor, QWidget* parent)
    : QWidget(parent), m_onColor(onColor), m_offColor(offColor) {
    setFixedSize(14, 14);
}

void TLedIndicator::SetOn(bool on) {
    // Repaints only on an actual change.
    if (m_on == on) return;
    m_on = on;
    repaint();
}

void TLedIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(Qt::darkGray));
    p.setBrush(fromBgr(m_on ? m_onColor : m_offColor));
    p.drawEllipse(rect().adjusted(1, 1, -2, -2));
}
