#include "app/DropDownCombo.h"

void TDropDownCombo::showPopup() {
    m_dropped = true;
    emit DropDown();
    QComboBox::showPopup();
}

void TDropDownCombo::hidePopup() {
    QComboBox::hidePopup();
    if (!m_dropped) return;
    m_dropped = false;
    emit CloseUp();
}
