// The setup page inside the main window against a simulated ESC: values
// changed on the page reach the ESC with Write Setup and come back with the
// next read, unmarked.

#include "app/MainWindowTestSupport.h"

#include "app/EscButton.h"
#include "app/MainWindowUi.h"
#include "pages/FrameESCCombos.h"
#include "pages/FrameESCTable.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QToolButton>

namespace {

// Adds helpers for the setup page to the main-window bench: answering one information dialog,
// finding a value's scroll bar, and listing which undo buttons are enabled.
class SetupPageBench : public TMainWindowBench {
protected:
    // One action whose only prompt is the information dialog named by
    // question, answered with OK.
    void runAnsweringInfo(QAction* action, const QString& question) {
        // The scripted prompt answers by question text and records every prompt shown while it
        // exists.
        TScriptedPrompt prompt;
        prompt.Answer(question, mbOK);
        action->trigger();
        // Exactly one record means the action raised no other dialog; each record's text is
        // printed if its kind is wrong.
        ASSERT_EQ(prompt.Records().size(), 1);
        for (const auto& r : prompt.Records())
            EXPECT_EQ(r.Kind, TMsgKind::Information) << r.Text.toStdString();
    }
    TfraESCCombos* page() { return Ui().fraESCCombos1; }
    // Scroll bars are named "scb_" plus ParamName(id); the result is null when no such child
    // exists.
    QScrollBar* bar(quint8 id) { return page()->findChild<QScrollBar*>(QStringLiteral("scb_") + ParamName(id)); }
    QStringList enabledUndoButtons() {
        QStringList names;
        for (QToolButton* b : page()->findChildren<QToolButton*>())
            if (b->objectName().startsWith(QLatin1String("sbtnUNDO_")) && b->isEnabled()) names << b->objectName();
        // Sorting makes the comparison independent of the order of the page's children.
        names.sort();
        return names;
    }
};

TEST_F(SetupPageBench, ThreeValuesChangedOnThePageAreWrittenAndReadBackUnmarked) {
    Start({BenchSettings(1)});
    m_window->show(); // as the program does before its first idle moment
    QApplication::processEvents();
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    // Only after the multi-ESC check is Read Setup run; each step must raise exactly its one
    // information dialog.
    runAnsweringInfo(Ui().actCheckMultiESC, "Found Multiple ESC configuration");
    runAnsweringInfo(Ui().actReadSetup, "ESC#1 setup read successfully");
    ASSERT_EQ(Ctl().EditSetup.ReadStatus(), TReadStatus::Valid);
    // Right after a read the page holds what was read, so no undo button may be enabled.
    ASSERT_TRUE(enabledUndoButtons().isEmpty()) << enabledUndoButtons().join(' ').toStdString();

    // three user changes, one of them bent by the throttle rule
    const TOndrel& edit = Ctl().EditSetup;
    // Picks a value that surely differs: 31 if the ESC holds 30, otherwise 30.
    const quint16 rampup = edit.GetValue(Eep_Pgm_Rampup_Pwr) == 30 ? 31 : 30;
    const quint16 minThrottle = edit.GetValue(Eep_Pgm_Ppm_Min_Throttle);
    bar(Eep_Pgm_Rampup_Pwr)->setValue(rampup);
    // The maximum throttle is set 100 above the minimum, but both the stored value and the value
    // read back must be 140 above it. The page's throttle rule moves it by 40; with a minimum of
    // 1000, 1100 is set and 1140 is expected.
    bar(Eep_Pgm_Ppm_Max_Throttle)->setValue(minThrottle + 100);
    page()->findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"))->setText(QStringLiteral("Bench Name"));
    // Each of the three changes enables its own undo button, and no other undo button is enabled.
    EXPECT_EQ(enabledUndoButtons(), (QStringList{"sbtnUNDO_Eep_Name", "sbtnUNDO_Eep_Pgm_Ppm_Max_Throttle",
                                                 "sbtnUNDO_Eep_Pgm_Rampup_Pwr"}));

    ASSERT_TRUE(Ui().actWriteSetup->isEnabled());
    runAnsweringInfo(Ui().actWriteSetup, "ESC#1: Write OK.");
    // StoredSettings reads the simulated ESC's own block, so this checks what Write Setup sent
    // rather than what the page shows.
    const TOndrel stored = StoredSettings(*m_escs[0]);
    EXPECT_EQ(stored.GetValue(Eep_Pgm_Rampup_Pwr), rampup);
    EXPECT_EQ(stored.GetValue(Eep_Pgm_Ppm_Max_Throttle), minThrottle + 140);
    EXPECT_EQ(stored.NameText(), QStringLiteral("Bench Name"));

    runAnsweringInfo(Ui().actReadSetup, "ESC#1 setup read successfully");
    // After the second read the page matches the ESC again, so no value stays marked as changed.
    EXPECT_TRUE(enabledUndoButtons().isEmpty()) << enabledUndoButtons().join(' ').toStdString();
    EXPECT_EQ(bar(Eep_Pgm_Rampup_Pwr)->value(), rampup);
    EXPECT_EQ(bar(Eep_Pgm_Ppm_Max_Throttle)->value(), minThrottle + 140);
    EXPECT_EQ(page()->findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"))->text(), QStringLiteral("Bench Name"));

    // the window sized itself to show the whole page
    QApplication::processEvents();
    EXPECT_TRUE(page()->isVisible());
    // The page's rectangle, mapped to window coordinates, must lie wholly inside the window.
    EXPECT_TRUE(m_window->rect().contains(QRect(page()->mapTo(m_window.get(), QPoint(0, 0)), page()->size())));
    const QString folder = qEnvironmentVariable("ONDREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) m_window->grab().save(folder + QStringLiteral("/MainWindowSetupPage.png"));
}

TEST_F(SetupPageBench, OverviewTableAfterTheCheckShadesTheDifferingEsc) {
    StartFour();
    m_window->show();
    QApplication::processEvents();
    TOndrel third = StoredSettings(*m_escs[2]);
    // Picks 26 if the third ESC already holds 25, otherwise 25, so that ESC surely differs from
    // the other three.
    const quint16 rampup = third.GetValue(Eep_Pgm_Rampup_Pwr) == 25 ? 26 : 25;
    third.SetValue(Eep_Pgm_Rampup_Pwr, rampup);
    // The saved image is followed by SetupBlockSize - SetupImageSize bytes of 0xFF, so the third
    // ESC holds a full block carrying the changed rampup.
    m_escs[2]->SetSettingsBlock(third.SaveToImage() + QByteArray(SetupBlockSize - SetupImageSize, char(0xFF)));
    Ui().actConnect->trigger();
    // No setup is read; the overview table is filled from the multi-ESC check alone.
    runAnsweringInfo(Ui().actCheckMultiESC, "Found Multiple ESC configuration");

    Ui().pgcMain->setCurrentWidget(Ui().tbsESCTable);
    QApplication::processEvents();
    QTableWidget* grid = Ui().fraESCTable1->grdMain;
    int row = 1;
    while (row < grid->rowCount() && grid->item(row, 0)->text() != ParamCaption(Eep_Pgm_Rampup_Pwr)) ++row;
    ASSERT_LT(row, grid->rowCount());
    for (int column = 1; column <= 4; ++column) {
        ASSERT_NE(grid->item(row, column), nullptr) << column;
        // Only column 3, the third ESC, may carry the shading colour in the rampup row.
        EXPECT_EQ(grid->item(row, column)->background().color() == QColor(166, 238, 255), column == 3) << column;
        // The header is "ESC#" plus the button caption when that caption is a positive number,
        // otherwise the caption itself. A caption of "3" gives "ESC#3"; a caption of "F" gives 0
        // from toInt, so the header is "F".
        EXPECT_EQ(grid->item(0, column)->text(), Ui().sbtnESC[column - 1]->text().toInt() > 0
                                                     ? QStringLiteral("ESC#") + Ui().sbtnESC[column - 1]->text()
                                                     : Ui().sbtnESC[column - 1]->text());
    }
    // The cell shows the changed value in the same text form that ValueText gives.
    EXPECT_EQ(grid->item(row, 3)->text(), third.ValueText(Eep_Pgm_Rampup_Pwr, rampup));
    EXPECT_TRUE(m_window->rect().contains(
        QRect(Ui().fraESCTable1->mapTo(m_window.get(), QPoint(0, 0)), Ui().fraESCTable1->size())));
    const QString folder = qEnvironmentVariable("ONDREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) m_window->grab().save(folder + QStringLiteral("/MainWindowOverview.png"));
}

} // namespace
