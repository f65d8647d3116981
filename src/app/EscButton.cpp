/*
 * A fixed 28x28 numbered button whose caption colour comes from a 0x00BBGGRR value; a left or
 * right release inside it is reported as EscClicked instead of a normal click.
 */
#include "app/EscButton.h"

#include <QFont>
#include <QMouseEvent>

TEscButton::TEscButton(int number, QWidget* parent) : QToolButton(parent), m_number(number) {
    setObjectName(QStringLiteral("sbtnESC_%1").arg(number));
    setText(QString::number(number));
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPointSize(13);
    setFont(f);
    setFixedSize(28, 28);
    setAutoRaise(false);
}

void TEscButton::SetCaptionColor(quint32 bgr) {
    m_color = bgr;
    // Example: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF, which is the style colour
    // #0080ff.
    const QColor c(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
    setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
}

void TEscButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        // The base handler is skipped on this path, so the pressed look is cleared here by hand.
        setDown(false);
        emit EscClicked(m_number, event->button() == Qt::RightButton, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}
