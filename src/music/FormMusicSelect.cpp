/*
 * Builds a form with one combo box per shown slot. Each box lists an empty entry and then the
 * file's section names. A slot number is mapped to its box by its position in m_slots, which
 * matches the order of m_lists. The constructor preselects sections, Choice and SetChoice reach a
 * box through List, and Run either execs modally or calls a replaceable runner.
 */
#include "music/FormMusicSelect.h"

#include "widgets/Screenshot.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TfrmMusicSelect::TfrmMusicSelect(QWidget* parent, const QList<int>& slotNumbers, int current,
                                 const QStringList& sections)
    : QDialog(parent), m_slots(slotNumbers) {
    setObjectName(QStringLiteral("frmMusicSelect"));
    setWindowTitle(QStringLiteral("Select Music"));
    auto* form = new QFormLayout;
    for (int i = 0; i < slotNumbers.size(); ++i) {
        auto* list = new QComboBox(this);
        list->addItem(QString());
        list->addItems(sections);
        // One section goes to the current slot; several go in order.
        if (sections.size() == 1 && slotNumbers[i] == current) list->setCurrentIndex(1);
        // With several sections, the i-th shown slot gets the i-th section and later slots stay
        // empty. For example, slots [2,5] with three sections give slot 2 the first and slot 5 the
        // second. With no sections every box stays on the empty entry.
        if (sections.size() > 1 && i < sections.size()) list->setCurrentIndex(i + 1);
        form->addRow(QStringLiteral("ESC#%1").arg(slotNumbers[i]), list);
        m_lists.append(list);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    auto* shot = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(shot, &QShortcut::activated, this,
            [this] { SaveScreenshot(this, QStringLiteral("MusicSelect"), QString()); });
}

QComboBox* TfrmMusicSelect::List(int slot) const {
    // A slot that is not in the list gives -1 and so nullptr.
    const qsizetype i = m_slots.indexOf(slot);
    return i < 0 ? nullptr : m_lists[i];
}

QString TfrmMusicSelect::Choice(int slot) const {
    const QComboBox* list = List(slot);
    return list ? list->currentText() : QString();
}

void TfrmMusicSelect::SetChoice(int slot, const QString& section) {
    // An unknown section makes findText return -1, which qMax turns into 0, the empty entry.
    if (QComboBox* list = List(slot)) list->setCurrentIndex(qMax(0, list->findText(section)));
}

// Empty by default, so Run execs; assigning it replaces the dialog run for every instance.
std::function<bool(TfrmMusicSelect&)>& TfrmMusicSelect::Runner() {
    static std::function<bool(TfrmMusicSelect&)> runner;
    return runner;
}

bool TfrmMusicSelect::Run() {
    if (Runner()) return Runner()(*this);
    return exec() == QDialog::Accepted;
}
