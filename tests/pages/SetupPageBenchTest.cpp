// The setup page inside the main window against a simulated ESC: values
// changed on the page reach the ESC with Write Setup and come back with the
// next read, unmarked.

#include "app/MainWindowTestSupport.h"

#include "app/MainWindowUi.h"
#include "pages/FrameESCCombos.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>

namespace {

class SetupPageBench : public TMainWindowBench {
protected:
    // Every prompt of one action: information dialogs answered with OK.
    void runAnsweringInfos(QAction* action, int expectedPrompts) {
        TScriptedPrompt prompt;
        for (int i = 0; i < expectedPrompts; ++i) prompt.Answer(mbOK);
        action->trigger();
        ASSERT_EQ(prompt.Records().size(), expectedPrompts);
        for (const auto& r : prompt.Records())
            EXPECT_EQ(r.Kind, TMsgKind::Information) << r.Text.toStdString();
    }
    TfraESCCombos* page() { return Ui().fraESCCombos1; }
    QScrollBar* bar(quint8 id) { return page()->findChild<QScrollBar*>(QStringLiteral("scb_") + ParamName(id)); }
    QStringList enabledUndoButtons() {
        QStringList names;
        for (QToolButton* b : page()->findChildren<QToolButton*>())
            if (b->objectName().startsWith(QLatin1String("sbtnUNDO_")) && b->isEnabled()) names << b->objectName();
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
    runAnsweringInfos(Ui().actCheckMultiESC, 1);
    runAnsweringInfos(Ui().actReadSetup, 1);
    ASSERT_EQ(Ctl().EditSetup.ReadStatus(), 0);
    ASSERT_TRUE(enabledUndoButtons().isEmpty()) << enabledUndoButtons().join(' ').toStdString();

    // three user changes, one of them bent by the throttle rule
    const TOndrel& edit = Ctl().EditSetup;
    const quint16 rampup = edit.GetValue(Eep_Pgm_Rampup_Pwr) == 30 ? 31 : 30;
    const quint16 minThrottle = edit.GetValue(Eep_Pgm_Ppm_Min_Throttle);
    bar(Eep_Pgm_Rampup_Pwr)->setValue(rampup);
    bar(Eep_Pgm_Ppm_Max_Throttle)->setValue(minThrottle + 100);
    page()->findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"))->setText(QStringLiteral("Bench Name"));
    EXPECT_EQ(enabledUndoButtons(), (QStringList{"sbtnUNDO_Eep_Name", "sbtnUNDO_Eep_Pgm_Ppm_Max_Throttle",
                                                 "sbtnUNDO_Eep_Pgm_Rampup_Pwr"}));

    ASSERT_TRUE(Ui().actWriteSetup->isEnabled());
    runAnsweringInfos(Ui().actWriteSetup, 1);
    const TOndrel stored = StoredSettings(*m_escs[0]);
    EXPECT_EQ(stored.GetValue(Eep_Pgm_Rampup_Pwr), rampup);
    EXPECT_EQ(stored.GetValue(Eep_Pgm_Ppm_Max_Throttle), minThrottle + 140);
    EXPECT_EQ(stored.NameText(), QStringLiteral("Bench Name"));

    runAnsweringInfos(Ui().actReadSetup, 1);
    EXPECT_TRUE(enabledUndoButtons().isEmpty()) << enabledUndoButtons().join(' ').toStdString();
    EXPECT_EQ(bar(Eep_Pgm_Rampup_Pwr)->value(), rampup);
    EXPECT_EQ(bar(Eep_Pgm_Ppm_Max_Throttle)->value(), minThrottle + 140);
    EXPECT_EQ(page()->findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"))->text(), QStringLiteral("Bench Name"));

    // the window sized itself to show the whole page
    QApplication::processEvents();
    EXPECT_TRUE(page()->isVisible());
    EXPECT_TRUE(m_window->rect().contains(QRect(page()->mapTo(m_window.get(), QPoint(0, 0)), page()->size())));
    const QString folder = qEnvironmentVariable("ONDREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) m_window->grab().save(folder + QStringLiteral("/MainWindowSetupPage.png"));
}

} // namespace
