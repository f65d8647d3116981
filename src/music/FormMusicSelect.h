#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;

// "Select Music": which section of a music script file each shown ESC slot
// takes. One line per slot, "ESC#n" with a list of an empty entry and the
// file's sections.
class TfrmMusicSelect : public QDialog {
public:
    // slotNumbers: the shown slots in order; current: the editor's current slot.
    TfrmMusicSelect(QWidget* parent, const QList<int>& slotNumbers, int current, const QStringList& sections);

    // The chosen section of a slot; empty for none.
    QString Choice(int slot) const;
    void SetChoice(int slot, const QString& section);
    QComboBox* List(int slot) const;

    // Runs the dialog; true on OK. Tests replace the run.
    bool Run();
    static std::function<bool(TfrmMusicSelect&)>& Runner();

private:
    QList<int> m_slots;
    QList<QComboBox*> m_lists;
};
