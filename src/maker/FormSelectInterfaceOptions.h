#pragma once

#include <QDialog>

class QDialogButtonBox;
class QRadioButton;
class QVBoxLayout;

// "Select Interface Options": one radio button per 4-way firmware option
// found for a board (options from 9 down to 0), OK and Cancel.
class TfrmInterfaceOptions : public QDialog {
    Q_OBJECT
public:
    // available: bit n set for option n.
    explicit TfrmInterfaceOptions(int available, QWidget* parent = nullptr);

    // The checked button's option, -1 when none is checked.
    int SelectedOption() const;
    QList<QRadioButton*> Buttons() const;
    // Shows the dialog modally until OK with an option or Cancel; the
    // chosen option, 0 on Cancel.
    static int Execute(int available, QWidget* parent = nullptr);

    void accept() override;

    QWidget* pnlRadioBtn = nullptr;
    QDialogButtonBox* btnBox = nullptr;
};
