/*
 * Paints a round LED as a radially shaded circle in its on or off colour, and emits clicked on a
 * left-button release inside it. Setters repaint only when the value actually changes, and a click
 * never changes the lit state by itself.
 */
#include "pages/ColorLed.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

TColorLed::TColorLed(QWidget* parent) : QWidget(parent) {
    resize(sizeHint());
}

void TColorLed::SetOnColor(const QColor& color) {
    if (m_onColor == color) return;
    m_onColor = color;
    update();
}

void TColorLed::SetOffColor(const QColor& color) {
    if (m_offColor == color) return;
    m_offColor = color;
    update();
}

void TColorLed::SetLit(bool lit) {
    if (m_lit == lit) return;
    m_lit = lit;
    update();
}

void TColorLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 pixels keep the 1-pixel outline inside the widget. A 14×14 widget gives side 12 and
    // the rectangle (1,1,12,12).
    const int side = qMin(width(), height()) - 2;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor base = ShownColor();
    // The highlight sits up and to the left by a fifth of the side. For side 12, the centre (7,7)
    // moves to (4.6,4.6), with a radius of 8.
    QRadialGradient glow(r.center() - QPointF(side / 5.0, side / 5.0), side / 1.5);
    glow.setColorAt(0, base.lighter(160));
    glow.setColorAt(1, base);
    painter.setPen(QPen(base.darker(170), 1));
    painter.setBrush(glow);
    painter.drawEllipse(r);
}

void TColorLed::mouseReleaseEvent(QMouseEvent* event) {
    // The click counts only if the release is still inside the widget, so dragging off before
    // letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QWidget::mouseReleaseEvent(event);
}
