/*
 * Builds the modal choice of a 4-way interface option. The constructor adds one radio button per
 * set bit of the available mask and records its option in the "tag" property. SelectedOption reads
 * that property back from the checked button. accept refuses to close while nothing is checked,
 * and Execute wraps the whole round trip.
 */
#include "maker/FormSelectInterfaceOptions.h"

#include "avrdude/ArduinoBoards.h"
#include "core/base/UserPrompt.h"

#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmInterfaceOptions::TfrmInterfaceOptions(int available, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmInterfaceOptions"));
    setWindowTitle(QStringLiteral("Select Interface Options"));
    auto* layout = new QVBoxLayout(this);
    pnlRadioBtn = new QWidget(this);
    pnlRadioBtn->setObjectName(QStringLiteral("pnlRadioBtn"));
    auto* radios = new QVBoxLayout(pnlRadioBtn);
    // Buttons are added from the highest option down. A mask with bits 0, 2 and 8 set gives
    // buttons for 8, 2 and 0 in that order.
    for (int option = kInterfaceOptionCount - 1; option >= 0; --option) {
        if (!(available & (1 << option))) continue;
        auto* button = new QRadioButton(InterfaceOptionDescription(option), pnlRadioBtn);
        button->setProperty("tag", option);
        radios->addWidget(button);
    }
    radios->addStretch();
    layout->addWidget(pnlRadioBtn);
    btnBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(btnBox, &QDialogButtonBox::accepted, this, &TfrmInterfaceOptions::accept);
    connect(btnBox, &QDialogButtonBox::rejected, this, &TfrmInterfaceOptions::reject);
    layout->addWidget(btnBox);

    // The buttons share one parent, so Qt keeps them exclusive. A single button is preselected.
    // With several, only option 8 is preselected when present, and otherwise none is checked.
    const QList<QRadioButton*> buttons = Buttons();
    if (buttons.size() == 1) {
        buttons.first()->setChecked(true);
    } else {
        for (QRadioButton* b : buttons)
            if (b->property("tag").toInt() == 8) b->setChecked(true);
    }
}

QList<QRadioButton*> TfrmInterfaceOptions::Buttons() const {
    // Only direct children of the panel are searched, which are exactly the radio buttons made
    // above.
    return pnlRadioBtn->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

int TfrmInterfaceOptions::SelectedOption() const {
    for (QRadioButton* b : Buttons())
        if (b->isChecked()) return b->property("tag").toInt();
    return -1;
}

void TfrmInterfaceOptions::accept() {
    // OK with nothing checked shows a hint and does not call QDialog::accept.
    if (SelectedOption() < 0) {
        ShowInfo(QStringLiteral("Please select an option"));
        return; // the dialog stays open
    }
    QDialog::accept();
}

int TfrmInterfaceOptions::Execute(int available, QWidget* parent) {
    TfrmInterfaceOptions dialog(available, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.SelectedOption() : 0;
}
