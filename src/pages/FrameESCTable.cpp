/*
 * Shows every ESC slot's setup side by side in a read-only QTableWidget, with one column per ESC
 * and one row per parameter caption, and takes its values from the bound IEscSlotSource.
 * RefreshTable clears the grid and rebuilds the rows through putCell. Then decorateCells colours
 * the fixed row and column, bolds values that differ from their defaults and marks cells that
 * differ from the master column, and sizeColumns and neededWidth set the widths. Each caption item
 * in column 0 keeps its parameter id, which RowParamId reads back for fonts and hints. A viewport
 * event filter turns mouse moves into tool tips from HintAt; without BindTable every column counts
 * as empty.
 */
#include "pages/FrameESCTable.h"

#include "core/base/TextFormat.h"
#include "core/settings/MusicNotes.h"
#include "core/settings/Ondrel.h"
#include "pages/EscSlotSource.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QToolTip>

#include <algorithm>

namespace {

// Background for a cell whose text differs from the master column's cell in the same row.
const QColor DifferenceBackground(166, 238, 255);
// Pixels added to a measured text width, both for the caption column and for ESC columns.
constexpr int CaptionMargin = 8;
// Spare pixels that sizeColumns takes off the width it shares out and that neededWidth adds back.
constexpr int ColumnSpare = 4;
constexpr int ParamRowsFrom = 3; // rows above carry no parameter hint
// Caption items in column 0 keep the parameter id under this role; 0 marks a row with no id.
constexpr int ParamIdRole = Qt::UserRole;

} // namespace

// Sets the grid up for display only, with no headers, editing, selection or focus, and gives it
// the tool tip base colour as its background.
TfraESCTable::TfraESCTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fraESCTable"));
    grdMain = new QTableWidget(this);
    grdMain->setObjectName(QStringLiteral("grdMain"));
    grdMain->horizontalHeader()->hide();
    grdMain->verticalHeader()->hide();
    grdMain->horizontalHeader()->setMinimumSectionSize(10);
    grdMain->verticalHeader()->setMinimumSectionSize(10);
    grdMain->verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    grdMain->horizontalHeader()->setDefaultSectionSize(DefaultColumnWidth);
    grdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMain->setSelectionMode(QAbstractItemView::NoSelection);
    grdMain->setFocusPolicy(Qt::NoFocus);
    grdMain->setWordWrap(false);
    grdMain->setShowGrid(true);
    QPalette palette = grdMain->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    grdMain->setPalette(palette);
    // Mouse tracking makes the viewport send MouseMove without a pressed button, and the filter
    // routes those events to eventFilter for the hints.
    grdMain->viewport()->setMouseTracking(true);
    grdMain->viewport()->installEventFilter(this);
    // Size before the first refresh: the minimum table height plus ExtraHeight.
    resize(765, MinTableHeight + ExtraHeight);
    grdMain->setGeometry(0, 0, width(), MinTableHeight + ExtraHeight);
}

void TfraESCTable::BindTable(const IEscSlotSource* slotSource) {
    m_slots = slotSource;
}

// The single gate for "this column has data": it gives nullptr without a bound source, for column
// 0 or any column above m_escCount, and for a setup that is missing or fails IsValid.
TOndrel* TfraESCTable::validSetup(int column) const {
    if (!m_slots || column < 1 || column > m_escCount) return nullptr;
    TOndrel* o = m_slots->SlotSetup(column);
    return o && o->IsValid() ? o : nullptr;
}

// Row 0 and a row without a caption item give 0; the id goes back through an unsigned value into
// quint8.
quint8 TfraESCTable::RowParamId(int row) const {
    const QTableWidgetItem* caption = row > 0 ? grdMain->item(row, 0) : nullptr;
    return caption ? quint8(caption->data(ParamIdRole).toUInt()) : 0;
}

// A caption that is not there yet appends a row, so rows come in the order
// in which the first ESC brings them.
void TfraESCTable::putCell(const QString& caption, quint8 id, int column, const QString& text) {
    // The search starts at row 1 because row 0 is the ESC header. The caption text, not the id,
    // identifies a row, so the rows with id 0 (layout, revision, mode) still match by text.
    int row = 1;
    while (row < grdMain->rowCount() && !(grdMain->item(row, 0) && grdMain->item(row, 0)->text() == caption)) ++row;
    // The id is stored only when the row is created, so later ESCs that bring the same caption do
    // not change it.
    if (row == grdMain->rowCount()) {
        grdMain->setRowCount(row + 1);
        auto* captionItem = new QTableWidgetItem(caption);
        captionItem->setData(ParamIdRole, id);
        grdMain->setItem(row, 0, captionItem);
    }
    // Replaces any item already in that cell; the table takes ownership of the new item.
    grdMain->setItem(row, column, new QTableWidgetItem(text));
}

void TfraESCTable::RefreshTable(int escCount, int masterColumn) {
    // A call while the flag is set leaves the table and the stored count and master column as they
    // were.
    if (m_updating) return;
    // Limits the count to 0..8: for example 10 gives 8 ESC columns plus the caption column, and a
    // negative count gives none.
    m_escCount = std::clamp(escCount, 0, 8);
    m_masterColumn = masterColumn;
    // clear() deletes every item, so the rows start over and their order follows the first valid
    // ESC that brings each caption.
    grdMain->clear();
    grdMain->setColumnCount(m_escCount + 1);
    grdMain->setRowCount(1);

    for (int i = 1; i <= m_escCount; ++i) {
        const TOndrel* o = validSetup(i);
        // An invalid column keeps an empty header and empty cells; decorateCells later gives its
        // header a placeholder item.
        if (!o) continue;
        grdMain->setItem(0, i, new QTableWidgetItem(QStringLiteral("ESC#%1").arg(i)));
        // The name row appears only where the name is available. Layout, revision and mode go in
        // with id 0, so they get no hint and no bold font, and neededWidth makes them fit in full.
        if (o->IsAvailable(Eep_Name)) putCell(ParamCaption(Eep_Name), Eep_Name, i, o->NameText());
        putCell(ParamCaption(Eep_ESC_Layout), 0, i, o->LayoutName());
        putCell(QStringLiteral("Ondrel Rev."), 0, i, o->RevisionText());
        putCell(QStringLiteral("Mode"), 0, i, o->ModeText());
        // Each available id in the range Eep_Pgm_Direction..Eep_Pgm_Auto_Tlm_Mode gets a row with
        // its value as text.
        for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
            if (o->IsAvailable(id)) putCell(ParamCaption(id), id, i, o->ValueText(id, o->GetValue(id)));
        if (o->IsAvailable(Eep_Note_Array)) {
            QString script;
            // Turns the note array into script text, with both flags false, for display in one
            // cell.
            MusicToScript(o->NoteArray(), false, false, script);
            putCell(QStringLiteral("Startup Music Data"), Eep_Note_Array, i, script);
        }
    }

    // Keeps at least the caption column plus one column, and the header plus one row, even when no
    // ESC is valid.
    grdMain->setColumnCount(std::max(grdMain->columnCount(), 2));
    grdMain->setRowCount(std::max(grdMain->rowCount(), 2));
    decorateCells();
    sizeColumns();

    for (int row = 0; row < grdMain->rowCount(); ++row)
        grdMain->setRowHeight(row, row == 0 ? HeaderRowHeight : DefaultRowHeight);
    // With 10 rows this gives 24 + 9 * 19 = 195, which is below MinTableHeight, so the height
    // becomes 385 + 56 = 441.
    const int contentHeight = HeaderRowHeight + (grdMain->rowCount() - 1) * DefaultRowHeight;
    const int height = std::max(contentHeight, MinTableHeight) + ExtraHeight;
    grdMain->setGeometry(0, 0, width(), height);
    setMinimumHeight(height);
    // The widget never gets narrower than neededWidth, and it keeps its current width when that is
    // already wider.
    setMinimumWidth(neededWidth());
    resize(std::max(width(), minimumWidth()), height);
}

int TfraESCTable::neededWidth() const {
    // Every ESC column as wide as its widest name, layout, revision or mode
    // (bold, as a value that differs from its default shows), so that these
    // show in full; the values below fit their columns or show in the hint.
    QFont bold = grdMain->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int caption = DefaultColumnWidth;
    // A floor of 20 pixels per ESC column, the same as the minimum share in sizeColumns.
    int widest = 20;
    for (int row = 1; row < grdMain->rowCount(); ++row) {
        if (const QTableWidgetItem* item = grdMain->item(row, 0))
            caption = std::max(caption, metrics.horizontalAdvance(item->text()) + CaptionMargin);
        const quint8 id = RowParamId(row);
        // Only the name row and the rows with id 0 (layout, revision, mode) are measured;
        // parameter rows may be cut short and show in full in the hint.
        if (id != 0 && id != Eep_Name) continue;
        for (int column = 1; column <= m_escCount; ++column)
            if (const QTableWidgetItem* item = grdMain->item(row, column))
                widest = std::max(widest, metrics.horizontalAdvance(item->text()) + CaptionMargin);
    }
    // For example, a caption of 120, 4 ESCs and a widest value of 90 give 120 + 360 + 4 plus both
    // frame edges.
    return caption + m_escCount * widest + ColumnSpare + 2 * grdMain->frameWidth();
}

void TfraESCTable::decorateCells() {
    // The fixed row and column take the widget palette's Button colour.
    const QColor fixedColor = palette().color(QPalette::Button);
    const QFont baseFont = grdMain->font();
    QFont boldFont = baseFont;
    boldFont.setBold(true);

    // The fixed row and column.
    for (int row = 0; row < grdMain->rowCount(); ++row) {
        QTableWidgetItem* item = grdMain->item(row, 0);
        // Creates empty items where none exist, such as in the padding rows added by RefreshTable,
        // so the whole fixed column gets the colour.
        if (!item) grdMain->setItem(row, 0, item = new QTableWidgetItem());
        item->setBackground(fixedColor);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    for (int column = 1; column < grdMain->columnCount(); ++column) {
        QTableWidgetItem* item = grdMain->item(0, column);
        if (!item) grdMain->setItem(0, column, item = new QTableWidgetItem());
        item->setBackground(fixedColor);
        // Only valid columns get the button caption, font and colour; the header cells of other
        // columns stay blank with the fixed colour.
        if (!validSetup(column) || !m_slots) continue;
        // A numeric button caption is the ESC number; else it is a status letter.
        const QString caption = m_slots->SlotButtonCaption(column);
        bool numeric = false;
        // The result of the conversion picks the style: "3" becomes "ESC#3" at 10 points, while a
        // non-numeric caption shows alone at 12 points.
        caption.toInt(&numeric);
        QFont font = boldFont;
        font.setPointSize(numeric ? 10 : 12);
        item->setFont(font);
        item->setText(numeric ? QStringLiteral("ESC#") + caption : caption);
        item->setForeground(m_slots->SlotButtonColor(column));
        item->setTextAlignment(Qt::AlignCenter);
    }

    // master is null when m_masterColumn is not a valid column, and then no cell is marked as
    // different.
    const TOndrel* master = validSetup(m_masterColumn);
    for (int column = 1; column < grdMain->columnCount(); ++column) {
        const TOndrel* o = validSetup(column);
        if (!o) continue;
        for (int row = 1; row < grdMain->rowCount(); ++row) {
            QTableWidgetItem* item = grdMain->item(row, column);
            if (!item) continue;
            const quint8 id = RowParamId(row);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Bold only when the row id is above 3 and the value differs from its default; rows
            // with id 0 are never bold.
            item->setFont(id > 3 && !o->IsDefault(id) ? boldFont : baseFont);
            // Skips the master column itself, the name row and empty cells, and skips every cell
            // when there is no master.
            if (column == m_masterColumn || id == Eep_Name || !master || item->text().isEmpty()) continue;
            const QTableWidgetItem* masterItem = grdMain->item(row, m_masterColumn);
            // A missing master cell compares as empty text, so any non-empty cell beside it is
            // marked.
            const QString masterText = masterItem ? masterItem->text() : QString();
            if (item->text() != masterText) item->setBackground(DifferenceBackground);
        }
    }
}

void TfraESCTable::sizeColumns() {
    // Measures captions in the normal font, while neededWidth measures in bold.
    const QFontMetrics metrics(grdMain->font());
    int captionWidth = DefaultColumnWidth;
    for (int row = 1; row < grdMain->rowCount(); ++row)
        if (const QTableWidgetItem* item = grdMain->item(row, 0))
            captionWidth = std::max(captionWidth, metrics.horizontalAdvance(item->text()) + CaptionMargin);
    grdMain->setColumnWidth(0, captionWidth);
    // With no ESC columns only the caption column is sized, and the division below is never
    // reached.
    if (m_escCount < 1) return;
    // For example, a width of 765, captions of 120 and 4 ESCs give (765 - 120 - 4) / 4 = 160 per
    // column, and never less than 20.
    const int share = std::max(20, (grdMain->width() - captionWidth - ColumnSpare) / m_escCount);
    for (int column = 1; column <= m_escCount; ++column) grdMain->setColumnWidth(column, share);
}

void TfraESCTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid follows the widget's width but keeps its own height, and the ESC columns are shared
    // out again.
    grdMain->resize(width(), grdMain->height());
    sizeColumns();
}

QString TfraESCTable::HintAt(int row, int column) const {
    // rowAt and columnAt give -1 outside the cells, so a negative row or column, or column 0,
    // gives no hint.
    if (!m_slots || column < 1 || row < 0 || row >= grdMain->rowCount() || column >= grdMain->columnCount())
        return QString();
    if (row == 0) return column <= m_escCount ? m_slots->SlotHint(column) : QString();
    // Rows 1 and 2 never get a parameter hint.
    if (row < ParamRowsFrom) return QString();
    const quint8 id = RowParamId(row);
    const TOndrel* o = validSetup(column);
    // Rows with id 0, invalid columns and parameters the ESC lacks get no hint.
    if (id == 0 || !o || !o->IsAvailable(id)) return QString();
    const QTableWidgetItem* item = grdMain->item(row, column);
    return FormatText(QStringLiteral("%s\\n______________________________\\n\\nCurrent value: %s"),
                      {o->HintText(id), item ? item->text() : QString()});
}

bool TfraESCTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grdMain->viewport() && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        const QPoint pos = move->position().toPoint();
        const QString hint = HintAt(grdMain->rowAt(pos.y()), grdMain->columnAt(pos.x()));
        // The tool tip changes only when the hint text changes, so moving within one cell does not
        // show it again.
        if (hint != m_shownHint) {
            m_shownHint = hint;
            grdMain->viewport()->setToolTip(hint);
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(move->globalPosition().toPoint(), hint, grdMain->viewport());
        }
    }
    // Never consumes the event; it always goes on to the base handler.
    return QWidget::eventFilter(watched, event);
}
