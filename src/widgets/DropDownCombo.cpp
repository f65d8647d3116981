#include "widgets/DropDownCombo.h"

#include "widgets/WindowPlacement.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

void TDropDownCombo::showPopup() {
    m_dropped = true;
    emit DropDown(); // the list may be filled anew here
    // The list is as wide as its longest entry: a port's path or name cut in
    // the middle could be taken for another one.
    QAbstractItemView* list = view();
    list->setTextElideMode(Qt::ElideNone);
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(itemText(i)));
    const int spare = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() + 24;
    list->setMinimumWidth(widest + spare);
    QComboBox::showPopup();
    // Qt places the list at the box, also where the box lies off the screen
    // (a window partly moved off it): the list is moved fully onto it.
    KeepOnScreen(list->window(), this);
}

void TDropDownCombo::hidePopup() {
    QComboBox::hidePopup();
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
    // A click on the text opens the list once the button is up again: opened
    // on the press, the list would take the release as a choice outside it
    // and close at once.
    if (watched == lineEdit() && lineEdit()->isReadOnly()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            if (!m_dropped && lineEdit()->rect().contains(mouse->position().toPoint())) showPopup();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
