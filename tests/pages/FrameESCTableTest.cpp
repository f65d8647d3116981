/*
 * Checks the ESC overview page against a fixture of loaded ESC slots. Each test fills slots with
 * test images, binds them to TfraESCTable, calls RefreshTable with an ESC count and a master ESC,
 * and then reads back cell text, shading, boldness, header fonts, hints and sizes. Row 0 holds the
 * ESC headers, column 0 the row captions, and columns 1 to count hold one ESC each. The helpers
 * find rows by caption, so the tests don't depend on fixed row numbers.
 */
#include "pages/FrameESCTable.h"

#include "core/base/TextFormat.h"
#include "pages/PageFixtures.h"

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

// Background expected on cells that differ from the master; shaded() also requires a brush style
// other than NoBrush, so an unset background with a matching colour doesn't count.
const QColor Shade(166, 238, 255);

// Four ESCs as read by the multiple-ESC check; ESC 3 runs a different
// rampup power and ESC names differ everywhere.
class OverviewTableTest : public ::testing::Test {
protected:
    // Loads slots 1 to 4 with the standard image under four different names, then gives only the
    // third setup a rampup power of 25. BindTable must run before any RefreshTable.
    void SetUp() override {
        const char* names[] = {"Front Left", "Front Right", "Rear Left", "Rear Right"};
        for (int n = 1; n <= 4; ++n)
            ASSERT_EQ(escSlots.Load(n, TTestImage::Standard().Name(names[n - 1])), TReadStatus::Valid);
        escSlots.Setups[2].SetValue(Eep_Pgm_Rampup_Pwr, 25);
        table.BindTable(&escSlots);
        table.show();
    }

    QTableWidget* grid() { return table.grdMain; }
    // Starts at row 1 to skip the header; returns -1 when no caption matches, which is why callers
    // assert the row is positive before using it.
    int rowOf(const QString& caption) {
        for (int row = 1; row < grid()->rowCount(); ++row)
            if (grid()->item(row, 0) && grid()->item(row, 0)->text() == caption) return row;
        return -1;
    }
    // A missing item reads as an empty string, so an unfilled cell and empty text look the same.
    QString cell(int row, int column) {
        const QTableWidgetItem* item = grid()->item(row, column);
        return item ? item->text() : QString();
    }
    bool shaded(int row, int column) {
        const QTableWidgetItem* item = grid()->item(row, column);
        return item && item->background().color() == Shade && item->background().style() != Qt::NoBrush;
    }
    bool bold(int row, int column) {
        const QTableWidgetItem* item = grid()->item(row, column);
        return item && item->font().bold();
    }

    TTestSlots escSlots;
    TfraESCTable table;
};

TEST_F(OverviewTableTest, RowsInTheOrderOfTheFirstEsc) {
    table.RefreshTable(4, 1);
    // Four ESCs give the caption column plus four ESC columns.
    ASSERT_EQ(grid()->columnCount(), 5);
    QStringList captions;
    for (int row = 1; row < grid()->rowCount(); ++row) captions << cell(row, 0);
    // Expected order: the name, layout, revision and mode rows, then every id from direction to
    // auto telemetry mode that the first setup reports as available, then the music row last.
    QStringList expected{ParamCaption(Eep_Name), ParamCaption(Eep_ESC_Layout), "Ondrel Rev.", "Mode"};
    const TOndrel& first = escSlots.Setups[0];
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
        if (first.IsAvailable(id)) expected << ParamCaption(id);
    expected << "Startup Music Data";
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(cell(rowOf("Ondrel Rev."), 2), QStringLiteral("32.6"));
    EXPECT_EQ(cell(rowOf("Mode"), 4), first.ModeText());
    EXPECT_EQ(cell(rowOf(ParamCaption(Eep_Pgm_Demag_Comp)), 1), QStringLiteral("High"));
    EXPECT_EQ(table.RowParamId(rowOf(ParamCaption(Eep_Pgm_Demag_Comp))), Eep_Pgm_Demag_Comp);
    // Rows that aren't bound to a parameter report id 0.
    EXPECT_EQ(table.RowParamId(rowOf("Mode")), 0);
    EXPECT_EQ(cell(0, 2), QStringLiteral("ESC#2"));
}

TEST_F(OverviewTableTest, DifferencesToTheMasterAreShadedExceptInTheMasterColumnAndTheNameRow) {
    // With ESC 1 as master, only ESC 3 has a different rampup power, so only column 3 of that row
    // is shaded.
    table.RefreshTable(4, 1);
    const int rampup = rowOf(ParamCaption(Eep_Pgm_Rampup_Pwr));
    const int name = rowOf(ParamCaption(Eep_Name));
    const int demag = rowOf(ParamCaption(Eep_Pgm_Demag_Comp));
    ASSERT_GT(rampup, 0);
    EXPECT_TRUE(shaded(rampup, 3));
    for (int column : {1, 2, 4}) EXPECT_FALSE(shaded(rampup, column)) << column;
    for (int column = 1; column <= 4; ++column) {
        // The names differ on every ESC, yet the name row is never shaded.
        EXPECT_FALSE(shaded(name, column)) << column;
        EXPECT_FALSE(shaded(demag, column)) << column;
    }

    // with the differing ESC as master, the others stand out
    table.RefreshTable(4, 3);
    EXPECT_FALSE(shaded(rampup, 3));
    for (int column : {1, 2, 4}) EXPECT_TRUE(shaded(rampup, column)) << column;

    // a master without a valid setup compares nothing
    escSlots.Setups[0].Reset();
    // Setup 0 is reset, so the master has nothing to compare against and no cell is shaded.
    table.RefreshTable(4, 1);
    for (int column : {2, 3, 4}) EXPECT_FALSE(shaded(rampup, column)) << column;
}

TEST_F(OverviewTableTest, UnreadEscLeavesItsColumnEmptyHeaderIncluded) {
    escSlots.Setups[1].Reset();
    // Setup 1 is reset, so column 2 stays blank, header included, and has no hint. ESC 3's header
    // is still numbered by its position.
    table.RefreshTable(4, 1);
    ASSERT_EQ(grid()->columnCount(), 5);
    for (int row = 0; row < grid()->rowCount(); ++row) EXPECT_TRUE(cell(row, 2).isEmpty()) << row;
    EXPECT_EQ(cell(0, 3), QStringLiteral("ESC#3"));
    EXPECT_TRUE(table.HintAt(rowOf(ParamCaption(Eep_Pgm_Demag_Comp)), 2).isEmpty());
}

TEST_F(OverviewTableTest, LowerLayoutRevisionLeavesNewerRowsEmpty) {
    // Reloads slot 2 with a lower revision. Sine mode exists for ESC 1 but is empty and unshaded
    // in column 2.
    ASSERT_EQ(escSlots.Load(2, TTestImage::Standard().Rev(32, 60, 41)), TReadStatus::Valid);
    table.RefreshTable(4, 1);
    const int sine = rowOf(ParamCaption(Eep_Pgm_Sine_Mode));
    ASSERT_GT(sine, 0);
    EXPECT_FALSE(cell(sine, 1).isEmpty());
    EXPECT_TRUE(cell(sine, 2).isEmpty());
    EXPECT_FALSE(shaded(sine, 2));

    // with the older ESC first, its rows come first and the newer ones follow
    table.RefreshTable(4, 1);
    // Moves the original first setup to slot 8 and the older setup to the front. Rows then follow
    // the older ESC, and sine mode lands after the music row.
    escSlots.Setups[0].CopyTo(&escSlots.Setups[7], true);
    escSlots.Setups[1].CopyTo(&escSlots.Setups[0], true);
    table.RefreshTable(4, 1);
    EXPECT_GT(rowOf(ParamCaption(Eep_Pgm_Sine_Mode)), rowOf("Startup Music Data"));
}

TEST_F(OverviewTableTest, NonDefaultValuesAreBold) {
    table.RefreshTable(4, 1);
    const TOndrel& o = escSlots.Setups[0];
    // Boldness in column 1 follows IsDefault for each parameter checked.
    for (quint8 id : {Eep_Pgm_Comm_Timing, Eep_Pgm_Demag_Comp, Eep_Pgm_Ppm_Min_Throttle, Eep_Pgm_Pwm_Freq}) {
        const int row = rowOf(ParamCaption(id));
        ASSERT_GT(row, 0);
        EXPECT_EQ(bold(row, 1), !o.IsDefault(id)) << ParamName(id).toStdString();
    }
    EXPECT_TRUE(bold(rowOf(ParamCaption(Eep_Pgm_Comm_Timing)), 1)); // 20 deg, default 16
    EXPECT_FALSE(bold(rowOf(ParamCaption(Eep_Pgm_Ppm_Min_Throttle)), 1)); // 1040 is the default
    EXPECT_FALSE(bold(rowOf("Ondrel Rev."), 1));
}

TEST_F(OverviewTableTest, HeaderCellsFollowTheEscButtons) {
    // Index 1 belongs to ESC 2. A caption replaces the ESC# text and is drawn at 12 points.
    // Without a caption the number is bold at 10 points. Both use the slot colour for their text.
    escSlots.Captions[1] = QStringLiteral("F");
    escSlots.Colors[1] = QColor(255, 0, 0);
    escSlots.Colors[2] = QColor(0, 128, 0);
    table.RefreshTable(4, 1);
    const QTableWidgetItem* letter = grid()->item(0, 2);
    const QTableWidgetItem* number = grid()->item(0, 3);
    ASSERT_TRUE(letter && number);
    EXPECT_EQ(letter->text(), QStringLiteral("F"));
    EXPECT_EQ(letter->font().pointSize(), 12);
    EXPECT_EQ(letter->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(number->text(), QStringLiteral("ESC#3"));
    EXPECT_EQ(number->font().pointSize(), 10);
    EXPECT_TRUE(number->font().bold());
    EXPECT_EQ(number->foreground().color(), QColor(0, 128, 0));
}

TEST_F(OverviewTableTest, Hints) {
    table.RefreshTable(4, 1);
    EXPECT_EQ(table.HintAt(0, 3), QStringLiteral("Hint of ESC 3"));
    const int timing = rowOf(ParamCaption(Eep_Pgm_Comm_Timing));
    // A parameter hint is that setup's hint text, a separator line, then the value as displayed.
    EXPECT_EQ(table.HintAt(timing, 2),
              FormatText("%s\\n______________________________\\n\\nCurrent value: %s",
                         {escSlots.Setups[1].HintText(Eep_Pgm_Comm_Timing), QStringLiteral("20 deg")}));
    EXPECT_TRUE(table.HintAt(rowOf(ParamCaption(Eep_Name)), 1).isEmpty());
    EXPECT_TRUE(table.HintAt(rowOf("Mode"), 1).isEmpty());
    EXPECT_TRUE(table.HintAt(timing, 0).isEmpty());
}

TEST_F(OverviewTableTest, HeightAndColumnWidths) {
    // The width is set before the refresh so the ESC columns divide 765.
    table.resize(765, table.height());
    table.RefreshTable(4, 1);
    const int rows = grid()->rowCount();
    // Height is 24 for the header, plus 19 per data row, plus 56. At exactly 385 pixels of rows
    // the result would be 441, the fallback height checked below, so this assert keeps the formula
    // case above it.
    ASSERT_GT(24 + (rows - 1) * 19, 385);
    EXPECT_EQ(table.height(), 24 + (rows - 1) * 19 + 56);
    EXPECT_EQ(grid()->height(), table.height());
    EXPECT_EQ(grid()->rowHeight(0), 24);
    EXPECT_EQ(grid()->rowHeight(1), 19);
    const int first = grid()->columnWidth(0);
    EXPECT_GE(first, 80);
    // ESC columns share what remains after the caption column and 4 pixels. For example, a first
    // column of 100 gives (765 - 100 - 4) / 4 = 165 after integer division.
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(grid()->columnWidth(column), (765 - first - 4) / 4);

    for (TOndrel& o : escSlots.Setups) o.Reset();
    table.RefreshTable(4, 1);
    EXPECT_EQ(grid()->rowCount(), 2);
    // With every setup reset, only the header and one row remain. 24 + 19 + 56 = 99, yet the
    // height stays at 441.
    EXPECT_EQ(table.height(), 441);
}

// Layout names and ESC names show in full, on four and on eight ESCs: the
// page asks for the width they need instead of cutting them.
TEST_F(OverviewTableTest, FullLayoutAndNamesShow) {
    // Runs once with 4 ESCs and once with 8, using a long layout and name. The 300 width is
    // deliberately too narrow, and the page must not end up narrower than its minimum width.
    for (int count : {4, 8}) {
        for (int n = 1; n <= count; ++n)
            ASSERT_EQ(escSlots.Load(n, TTestImage::Standard().Layout("DemoCopter_35A_XL").Name("Rear Right Long")), TReadStatus::Valid);
        table.resize(300, table.height());
        table.RefreshTable(count, 1);
        EXPECT_GE(table.width(), table.minimumWidth());
        const int layoutRow = rowOf(ParamCaption(Eep_ESC_Layout));
        const int nameRow = rowOf(ParamCaption(Eep_Name));
        ASSERT_GT(layoutRow, 0);
        ASSERT_GT(nameRow, 0);
        // Text is measured in bold, the widest those cells can be drawn.
        QFont bold = grid()->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        for (int column = 1; column <= count; ++column)
            for (int row : {layoutRow, nameRow})
                EXPECT_GE(grid()->columnWidth(column), metrics.horizontalAdvance(cell(row, column)))
                    << count << " ESCs, column " << column << ": " << cell(row, column).toStdString();
    }
}

TEST_F(OverviewTableTest, UpdateFlagHoldsTheTable) {
    table.RefreshTable(2, 1);
    ASSERT_EQ(grid()->columnCount(), 3);
    // While the updating flag is set, RefreshTable leaves the grid untouched. Clearing the flag
    // and refreshing applies the new count.
    table.SetTableUpdating(true);
    table.RefreshTable(4, 1);
    EXPECT_EQ(grid()->columnCount(), 3);
    table.SetTableUpdating(false);
    table.RefreshTable(4, 1);
    EXPECT_EQ(grid()->columnCount(), 5);
}

} // namespace
