/*
 * Keeps m_dropped in step with the popup, emitting DropDown before the list opens and CloseUp
 * after it closes. SetReadOnlyText turns the edit field into a read-only face whose left click
 * opens the list.
 */
#include "app/DropDownCombo.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>

void TDropDownCombo::showPopup() {
    m_dropped = true;
    emit DropDown();
    QComboBox::showPopup();
}

void TDropDownCombo::hidePopup() {
    QComboBox::hidePopup();
    // A hide with no open list emits nothing.
    if (!m_dropped) return;
    m_dropped = false;
    emit CloseUp();
}

void TDropDownCombo::SetReadOnlyText() {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(this);
}

bool TDropDownCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && lineEdit()->isReadOnly()) {
        if (!m_dropped) showPopup();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
