#pragma once

#include <QString>
#include <QWidget>

class IEscSlotSource;
class QTableWidget;
class TOndrel;

// The ESC overview: one column per ESC slot, one row per parameter, so that
// differences to the master ESC stand out. Display only; editing happens on
// the setup page.
class TfraESCTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultRowHeight = 19;
    static constexpr int HeaderRowHeight = 24;
    static constexpr int DefaultColumnWidth = 80;
    static constexpr int MinTableHeight = 385;
    static constexpr int ExtraHeight = 56;

    explicit TfraESCTable(QWidget* parent = nullptr);

    // Called once by the main window.
    void BindTable(const IEscSlotSource* slotSource);
    // Rebuilds the table for ESC columns 1..escCount with masterColumn as the
    // master; nothing happens while the update flag is set.
    void RefreshTable(int escCount, int masterColumn);
    // The main window sets the flag while it checks several ESCs in a row.
    void SetTableUpdating(bool updating) { m_updating = updating; }
    bool TableUpdating() const { return m_updating; }

    // The parameter id a row shows; 0 for the header and the rows Layout,
    // Revision and Mode.
    quint8 RowParamId(int row) const;
    // The hint the mouse shows over a cell; empty when there is none.
    QString HintAt(int row, int column) const;

    QTableWidget* grdMain = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The slot object of an ESC column when its setup read well, else nullptr.
    TOndrel* validSetup(int column) const;
    void putCell(const QString& caption, quint8 id, int column, const QString& text);
    void decorateCells();
    void sizeColumns();
    // The width at which every ESC column shows its values in full.
    int neededWidth() const;

    const IEscSlotSource* m_slots = nullptr;
    int m_escCount = 0;
    int m_masterColumn = 0;
    bool m_updating = false;
    QString m_shownHint;
};
