#pragma once

#include <QComboBox>

// A combo box that tells when its list drops down and when it closes; its
// list is as wide as its longest entry, never cut.
class TDropDownCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    bool DroppedDown() const { return m_dropped; }
    void showPopup() override;
    void hidePopup() override;
    // The box shows a text the program sets (which need not be an item) and
    // only takes choices from its list: a click anywhere on it opens the
    // list, and Enter never turns the shown text into an item.
    void SetReadOnlyText();

signals:
    void DropDown();
    void CloseUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_dropped = false;
};
