#pragma once

#include <QComboBox>

// A combo box that tells when its list drops down and when it closes.
class TDropDownCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    bool DroppedDown() const { return m_dropped; }
    void showPopup() override;
    void hidePopup() override;

signals:
    void DropDown();
    void CloseUp();

private:
    bool m_dropped = false;
};
