/*
 * Drives the setup page of one ESC through its widgets and checks what lands in the edit copy. The
 * areas covered are the throttle limits kept apart, the active look of dependent parameters, the
 * grid placement of the group boxes, change marks on Undo and Default, the LEDs, the name and
 * description boxes, and the music box. A fixture binds the page to slot 1 of a test slot set and
 * to an edit copy, loads a standard image, and finds each control by an object name built from a
 * parameter's name. Each test moves a control as a user would, then compares the edit copy, the
 * control and the recorded prompts. Parameterised suites feed throttle, direction and placement
 * cases through fresh fixtures.
 */
#include "pages/FrameESCCombos.h"
#include "support/CaseName.h"
#include <ostream>

#include "core/base/TextFormat.h"
#include "pages/ColorLed.h"
#include "pages/PageFixtures.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QKeyEvent>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace {

// Background of a value label whose parameter takes effect under the current settings; looksActive
// compares against it.
const QColor ActiveOrange(255, 137, 79);

// The page bound to slot 1 and an edit copy, as the main window does it
// after a read: the slot holds the ESC's settings, the edit copy a copy.
class SetupPageTest : public ::testing::Test {
protected:
    // Loads image into slot 1, copies it into the edit copy and renumbers the page, as a read
    // does; tests call it again to switch to another image mid-test.
    void load(const QByteArray& image) {
        ASSERT_EQ(escSlots.Load(1, image), TReadStatus::Valid);
        escSlots.Setups[0].CopyTo(&edit, true);
        page.SetEscNumber(1);
    }
    // The music callback counts its calls and answers musicAnswer, so each test decides whether
    // the editor reports a change; the page is shown before loading so that visibility checks can
    // run.
    void SetUp() override {
        page.BindSettings(&edit, &escSlots, [this] {
            ++musicCalls;
            return musicAnswer;
        }, 1);
        page.show();
        load(TTestImage::Standard());
    }

    template <class T>
    T* child(const QString& name) {
        // A missing control records a failure but still returns null, so a caller that carries on
        // must check it.
        T* w = page.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Controls are found by a prefix plus the parameter's name: scb_ for the bar, lbl_ for the
    // value label, grb_ for the group box.
    QScrollBar* bar(quint8 id) { return child<QScrollBar>(QStringLiteral("scb_") + ParamName(id)); }
    QLabel* valueLabel(quint8 id) { return child<QLabel>(QStringLiteral("lbl_") + ParamName(id)); }
    QGroupBox* box(quint8 id) { return child<QGroupBox>(QStringLiteral("grb_") + ParamName(id)); }
    QToolButton* undo(const QString& suffix) { return child<QToolButton>(QStringLiteral("sbtnUNDO_") + suffix); }
    QToolButton* byDefault(const QString& suffix) {
        return child<QToolButton>(QStringLiteral("sbtnDEFAULT_") + suffix);
    }
    bool looksActive(quint8 id) { return shownBackground(valueLabel(id)) == ActiveOrange; }
    // Collects the names of all Undo buttons currently enabled, which are the parameters marked
    // changed.
    QStringList enabledUndoButtons() {
        QStringList names;
        for (QToolButton* b : page.findChildren<QToolButton*>())
            if (b->objectName().startsWith(QLatin1String("sbtnUNDO_")) && b->isEnabled()) names << b->objectName();
        return names;
    }

    TTestSlots escSlots;
    // The copy the page edits; escSlots.Setups[0] keeps what was loaded, which Undo goes back to.
    TOndrel edit;
    TfraESCCombos page;
    // Counts calls of the music callback; musicAnswer is what each call returns.
    int musicCalls = 0;
    bool musicAnswer = false;
};

// --- throttle rules

struct ThrottleCase {
    // Names the test instance through the lambda given to the suite.
    const char* name;
    quint16 min, centre, max; // stored before the move
    quint8 moved;
    int position;   // where the user moves the scroll bar
    quint16 stored; // what the edit copy then holds
};

// Each row gets its own fresh fixture, so every case starts from its own loaded image.
class ThrottleRuleTest : public SetupPageTest, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(ThrottleRuleTest, KeepsTheThrottlesApart) {
    const ThrottleCase& c = GetParam();
    // Image words at offsets 8, 10 and 12 hold the min, centre and max throttle.
    load(TTestImage::Standard().Word(8, c.min).Word(10, c.centre).Word(12, c.max));
    TScriptedPrompt prompt; // a warning here would fail the test
    // Setting the value as a user would runs the page's throttle rule, whose result must reach
    // both the edit copy and the bar without any warning.
    bar(c.moved)->setValue(c.position);
    EXPECT_EQ(edit.GetValue(c.moved), c.stored);
    EXPECT_EQ(bar(c.moved)->value(), c.stored);
    EXPECT_EQ(valueLabel(c.moved)->text(), QString::number(c.stored));
    EXPECT_TRUE(undo(ParamName(c.moved))->isEnabled());
    EXPECT_EQ(prompt.Records().size(), 0);
}

// The rows show the rules: max stays at least 140 above min (1140 becomes 1180; 1000 becomes 1340
// with min 1200). Min stays at least 140 below max (1950 or 2100 becomes 1860 with max 2000).
// Centre stays strictly between min and max (1040 becomes 1041, 950 becomes 1101, 1960 becomes
// 1959). Values outside these gaps are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThrottleRuleTest,
    ::testing::Values(ThrottleCase{"MaxToMinPlus100", 1040, 1500, 1960, Eep_Pgm_Ppm_Max_Throttle, 1140, 1180},
                      ThrottleCase{"MaxBelowMin", 1200, 1500, 1960, Eep_Pgm_Ppm_Max_Throttle, 1000, 1340},
                      ThrottleCase{"MaxFree", 1040, 1500, 1960, Eep_Pgm_Ppm_Max_Throttle, 1800, 1800},
                      ThrottleCase{"MinNearMax2000", 1040, 1500, 2000, Eep_Pgm_Ppm_Min_Throttle, 1950, 1860},
                      ThrottleCase{"MinToRangeEnd", 1040, 1500, 2000, Eep_Pgm_Ppm_Min_Throttle, 2100, 1860},
                      ThrottleCase{"MinFree", 1040, 1500, 1960, Eep_Pgm_Ppm_Min_Throttle, 1100, 1100},
                      ThrottleCase{"CentreOntoMin", 1040, 1500, 1960, Eep_Pgm_Ppm_Center_Throttle, 1040, 1041},
                      ThrottleCase{"CentreBelowMin", 1100, 1500, 1960, Eep_Pgm_Ppm_Center_Throttle, 950, 1101},
                      ThrottleCase{"CentreOntoMax", 1040, 1500, 1960, Eep_Pgm_Ppm_Center_Throttle, 1960, 1959}),
    [](const ::testing::TestParamInfo<ThrottleCase>& info) { return std::string(info.param.name); });

// Min 1500 above max 1400 is already invalid when loaded, so the first move of min resets both to
// 1040 and 1960 with one warning instead of taking 1100.
TEST_F(SetupPageTest, InvalidMinMaxCombinationIsRepairedWithAWarning) {
    load(TTestImage::Standard().Word(8, 1500).Word(10, 1450).Word(12, 1400));
    TScriptedPrompt prompt;
    prompt.Answer("Invalid Min/Max Throttle parameter value combination was", mbOK);
    bar(Eep_Pgm_Ppm_Min_Throttle)->setValue(1100);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning);
    EXPECT_EQ(prompt.Records()[0].Text,
              FormatText("Invalid Min/Max Throttle parameter value combination was found\\nParameters will be set to "
                         "default."));
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Ppm_Min_Throttle), 1040);
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Ppm_Max_Throttle), 1960);
    EXPECT_EQ(bar(Eep_Pgm_Ppm_Min_Throttle)->value(), 1040);
    EXPECT_EQ(bar(Eep_Pgm_Ppm_Max_Throttle)->value(), 1960);
}

// Centre 1000 below min 1100 is invalid as loaded; moving centre, even to a valid 1300, resets it
// to 1500 with a warning.
TEST_F(SetupPageTest, InvalidCentreIsRepairedWithAWarning) {
    load(TTestImage::Standard().Word(8, 1100).Word(10, 1000).Word(12, 1960));
    TScriptedPrompt prompt;
    prompt.Answer("Invalid PPM Center Throttle parameter value was found", mbOK);
    bar(Eep_Pgm_Ppm_Center_Throttle)->setValue(1300);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text,
              FormatText("Invalid PPM Center Throttle parameter value was found\\nParameter will be set to default."));
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Ppm_Center_Throttle), 1500);
    EXPECT_EQ(bar(Eep_Pgm_Ppm_Center_Throttle)->value(), 1500);
}

// --- active look

struct DirectionCase {
    quint16 direction;
    bool centreActive;
    bool txEnabled;
};

// Names each case after its fields, such as direction_3_centre for direction 3 with centre active
// and TX off.
void PrintTo(const DirectionCase& c, std::ostream* os) {
    *os << "direction_" << c.direction << (c.centreActive ? "_centre" : "") << (c.txEnabled ? "_tx" : "");
}

class DirectionLookTest : public SetupPageTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(DirectionLookTest, CentreThrottleAndProgrammingByTx) {
    const DirectionCase& c = GetParam();
    bar(Eep_Pgm_Direction)->setValue(c.direction); // a user change runs the active look
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Direction), c.direction);
    // The centre throttle's look follows the direction just set.
    EXPECT_EQ(looksActive(Eep_Pgm_Ppm_Center_Throttle), c.centreActive);
    auto* tx = child<QCheckBox>(QStringLiteral("cbx_Eep_Pgm_Enable_Throttle_Cal"));
    EXPECT_EQ(tx->isEnabled(), c.txEnabled);
    // The Misc box carries the Bidirectional hint only while programming by TX is disabled.
    EXPECT_EQ(child<QGroupBox>(QStringLiteral("grb_Misc"))->toolTip(),
              c.txEnabled ? QString()
                          : QStringLiteral("Programming by TX is ignored when Motor Direction is set to Bidirectional."));
    // inactive parameters stay editable
    EXPECT_TRUE(bar(Eep_Pgm_Ppm_Center_Throttle)->isEnabled());
    // the same look after a fresh refresh
    page.RefreshPage();
    EXPECT_EQ(looksActive(Eep_Pgm_Ppm_Center_Throttle), c.centreActive);
    EXPECT_EQ(tx->isEnabled(), c.txEnabled);
}

// Directions 1 and 2 leave the centre throttle inactive and programming by TX on; 3 and 6 make
// centre active and turn programming by TX off.
INSTANTIATE_TEST_SUITE_P(Cases, DirectionLookTest,
                         ::testing::Values(DirectionCase{1, false, true}, DirectionCase{2, false, true},
                                           DirectionCase{3, true, false}, DirectionCase{6, true, false}),
                         CaseName());

// Strength 0 reads Off and shows the delay as inactive; any nonzero strength, here 40, makes it
// active again.
TEST_F(SetupPageTest, BeaconStrengthZeroShowsTheDelayInactive) {
    EXPECT_TRUE(looksActive(Eep_Pgm_Beacon_Delay));
    EXPECT_TRUE(looksActive(Eep_Pgm_Rampup_Pwr));
    bar(Eep_Pgm_Beacon_Strength)->setValue(0);
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Beacon_Strength), 0);
    EXPECT_EQ(valueLabel(Eep_Pgm_Beacon_Strength)->text(), QStringLiteral("Off"));
    EXPECT_FALSE(looksActive(Eep_Pgm_Beacon_Delay));
    bar(Eep_Pgm_Beacon_Strength)->setValue(40);
    EXPECT_TRUE(looksActive(Eep_Pgm_Beacon_Delay));
}

// --- grid

struct PlacementCase {
    // The voltage and current bytes go to image offsets 48 and 49.
    const char* name;
    quint8 voltage, current; // capability bytes, 255: none
    QPoint sine, telemetry;  // grid cells
    int height;              // of the frame
};

class PlacementTest : public SetupPageTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, SineModeAndAutoTelemetryMoveUp) {
    const PlacementCase& c = GetParam();
    // Capabilities are read on load, so the boxes are placed anew for each case.
    load(TTestImage::Standard().Byte(48, c.voltage).Byte(49, c.current));
    EXPECT_EQ(box(Eep_Pgm_Sine_Mode)->pos(), TfraESCCombos::GridPosition(c.sine.x(), c.sine.y()));
    EXPECT_EQ(box(Eep_Pgm_Auto_Tlm_Mode)->pos(), TfraESCCombos::GridPosition(c.telemetry.x(), c.telemetry.y()));
    EXPECT_EQ(box(Eep_Pgm_Volt_Prot)->isHidden(), c.voltage == 255);
    EXPECT_EQ(box(Eep_Pgm_Curr_Prot)->isHidden(), c.current == 255);
    EXPECT_EQ(box(Eep_Pgm_Curr_Sense_Cal)->isHidden(), c.current == 255);
    // Height is the lowest used row's bottom plus 5: row 6 ends at 5 + 6 × 59 + 56 = 415, giving
    // 420; row 5 ends at 356, giving 361.
    EXPECT_EQ(page.size(), QSize(765, c.height));
    // Every visible top-level box must be 185 × 56, lie inside the page and overlap no other
    // visible box; hidden boxes are left out.
    for (QGroupBox* b : page.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (b->isHidden()) continue;
        EXPECT_EQ(b->size(), QSize(185, 56)) << b->objectName().toStdString();
        EXPECT_TRUE(page.rect().contains(b->geometry())) << b->objectName().toStdString();
        for (QGroupBox* other : page.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            if (other != b && !other->isHidden()) {
                EXPECT_FALSE(b->geometry().intersects(other->geometry()))
                    << b->objectName().toStdString() << " / " << other->objectName().toStdString();
            }
    }
}

// Without sensors the protection boxes hide and Sine Mode and Auto Telemetry move up into the
// freed cells; with only the voltage sensor, one row less is needed than with both.
INSTANTIATE_TEST_SUITE_P(Cases, PlacementTest,
                         ::testing::Values(PlacementCase{"BothSensors", 34, 90, {0, 6}, {1, 6}, 420},
                                           PlacementCase{"NoSensors", 255, 255, {0, 4}, {0, 5}, 361},
                                           PlacementCase{"NoCurrentSensor", 34, 255, {0, 5}, {1, 5}, 361}),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Cells step 190 across and 59 down from a margin of 5, that is a 185 × 56 box plus gaps of 5 and
// 3.
TEST_F(SetupPageTest, GridColumnsAndRows) {
    EXPECT_EQ(TfraESCCombos::GridPosition(0, 0), QPoint(5, 5));
    EXPECT_EQ(TfraESCCombos::GridPosition(3, 6), QPoint(5 + 3 * 190, 5 + 6 * 59));
    const struct {
        const char* box;
        int column, row;
    } cells[] = {{"grb_Eep_Name", 0, 0},          {"grb_ESC_Description", 1, 0},
                 {"grb_Misc", 2, 0},              {"grb_Eep_Pgm_LED_Control", 3, 0},
                 {"grb_Eep_Pgm_Direction", 1, 1}, {"grb_Eep_Pgm_Ppm_Center_Throttle", 2, 3},
                 {"grb_Eep_Pgm_Pwm_Freq", 3, 4},  {"grb_Eep_Note_Config", 3, 5}};
    for (const auto& c : cells)
        EXPECT_EQ(child<QGroupBox>(QString::fromLatin1(c.box))->pos(), TfraESCCombos::GridPosition(c.column, c.row))
            << c.box;
}

TEST_F(SetupPageTest, TabOrderRunsColumnByColumnOverVisibleBoxes) {
    load(TTestImage::Standard().Byte(48, 255).Byte(49, 255)); // Sine Mode and Auto Telemetry move up
    QStringList order;
    QWidget* w = child<QWidget>(QStringLiteral("edt_Eep_Name"));
    // Only widgets that accept Tab focus are counted, others along the focus chain being skipped;
    // the walk stops after twelve or when the chain ends.
    for (int i = 0; i < 12 && w; ++i, w = w->nextInFocusChain()) {
        while (w && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        if (w) order << w->objectName();
    }
    const QStringList expected{"edt_Eep_Name",
                               "scb_Eep_Pgm_Rampup_Pwr",
                               "scb_Eep_Pgm_Temp_Prot_Enable",
                               "scb_Eep_Pgm_Enable_Power_Prot",
                               "scb_Eep_Pgm_Sine_Mode",
                               "scb_Eep_Pgm_Auto_Tlm_Mode",
                               "scb_Eep_Pgm_Direction",
                               "scb_Eep_Pgm_Demag_Comp",
                               "scb_Eep_Pgm_Comm_Timing",
                               "scb_Eep_Pgm_Max_Acceleration",
                               "cbx_Eep_Pgm_Enable_Throttle_Cal",
                               "scb_Eep_Pgm_Ppm_Min_Throttle"};
    // Sine Mode and Auto Telemetry, moved up, follow right after the protections, and hidden boxes
    // contribute nothing.
    EXPECT_EQ(order, expected);
}

// --- change marking

TEST_F(SetupPageTest, RefreshAfterReadMarksNothingChangedUntilTheUserChangesAValue) {
    // A freshly loaded page equals its slot, so no Undo button is enabled.
    EXPECT_TRUE(enabledUndoButtons().isEmpty()) << enabledUndoButtons().join(' ').toStdString();
    const QByteArray before = edit.SaveToImage();
    // A refresh sets controls from code; it must neither write into the edit copy nor mark
    // anything changed.
    page.RefreshPage();
    EXPECT_EQ(edit.SaveToImage(), before); // programmatic updates are no user edits
    EXPECT_TRUE(enabledUndoButtons().isEmpty());

    // A user move changes only that parameter and enables only its Undo button, with the hint
    // shown.
    bar(Eep_Pgm_Rampup_Pwr)->setValue(30);
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Rampup_Pwr), 30);
    EXPECT_EQ(enabledUndoButtons(), QStringList{"sbtnUNDO_Eep_Pgm_Rampup_Pwr"});
    EXPECT_EQ(undo("Eep_Pgm_Rampup_Pwr")->toolTip(), QStringLiteral("Undo changes"));

    // Undo copies the slot's value back, then disables itself and clears its hint.
    undo("Eep_Pgm_Rampup_Pwr")->click();
    EXPECT_EQ(edit.GetValue(Eep_Pgm_Rampup_Pwr), escSlots.Setups[0].GetValue(Eep_Pgm_Rampup_Pwr));
    EXPECT_FALSE(undo("Eep_Pgm_Rampup_Pwr")->isEnabled());
    EXPECT_TRUE(undo("Eep_Pgm_Rampup_Pwr")->toolTip().isEmpty()); // hints only while enabled
}

TEST_F(SetupPageTest, DefaultRestoresTheFactoryValue) {
    // Comm timing in the standard image differs from its default, so Default starts enabled.
    const quint8 id = Eep_Pgm_Comm_Timing;
    ASSERT_FALSE(edit.IsDefault(id));
    QToolButton* button = byDefault(ParamName(id));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral(" Restore factory default value"));
    // Default writes the default value and shows its text; Default disables itself, and Undo
    // enables because the edit copy now differs from the slot.
    button->click();
    EXPECT_EQ(edit.GetValue(id), edit.DefaultValue(id));
    EXPECT_EQ(valueLabel(id)->text(), edit.ValueText(id, edit.DefaultValue(id)));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(undo(ParamName(id))->isEnabled());
}

TEST_F(SetupPageTest, ProgrammingByTxCheckBox) {
    // The check box in the Misc box edits Eep_Enable_TX_Setup, and that box's Undo and Default
    // buttons carry the Misc suffix.
    auto* tx = child<QCheckBox>(QStringLiteral("cbx_Eep_Pgm_Enable_Throttle_Cal"));
    EXPECT_EQ(tx->text(), ParamCaption(Eep_Enable_TX_Setup));
    EXPECT_FALSE(tx->isChecked());
    tx->click();
    EXPECT_EQ(edit.GetValue(Eep_Enable_TX_Setup), 1);
    EXPECT_TRUE(undo("Misc")->isEnabled());
    // Default's state follows whether the value 1 is the parameter's default.
    EXPECT_EQ(byDefault("Misc")->isEnabled(), !edit.IsDefault(Eep_Enable_TX_Setup));
    undo("Misc")->click();
    EXPECT_EQ(edit.GetValue(Eep_Enable_TX_Setup), 0);
    EXPECT_FALSE(tx->isChecked());
    EXPECT_FALSE(undo("Misc")->isEnabled());
}

// --- LEDs

TEST_F(SetupPageTest, ClickingLed2SetsBits2And3) {
    // Worked bits: 0x05 has bit 2 set and bit 3 clear; clicking LED 2 sets bit 3, giving 0x0D, and
    // the label's click clears bits 2 and 3 together, 0x0D & ~0x0C = 0x01.
    ASSERT_EQ(edit.GetValue(Eep_Pgm_LED_Control), 0x05);
    auto* led2 = child<TColorLed>(QStringLiteral("lee_Eep_Pgm_LED_Control_2"));
    auto* label2 = child<QLabel>(QStringLiteral("lbe_Eep_Pgm_LED_Control_2"));
    EXPECT_FALSE(led2->IsLit());
    EXPECT_EQ(label2->text(), QStringLiteral("Off"));
    clickWidget(led2);
    EXPECT_EQ(edit.GetValue(Eep_Pgm_LED_Control), 0x0D);
    EXPECT_TRUE(led2->IsLit());
    EXPECT_EQ(led2->ShownColor(), QColor(0, 255, 0)); // colour code 2
    EXPECT_EQ(label2->text(), QStringLiteral("On"));
    EXPECT_TRUE(undo("Eep_Pgm_LED_Control")->isEnabled());
    clickWidget(label2); // the label toggles too
    EXPECT_EQ(edit.GetValue(Eep_Pgm_LED_Control), 0x01);
    EXPECT_FALSE(led2->IsLit());
    EXPECT_EQ(led2->ShownColor(), QColor(128, 128, 128));
}

TEST_F(SetupPageTest, LedBoxShowsOneLedPerCapability) {
    // LEDs are found as lee_Eep_Pgm_LED_Control_n, numbered from 1.
    const auto led = [this](int n) {
        return child<TColorLed>(QStringLiteral("lee_Eep_Pgm_LED_Control_%1").arg(n));
    };
    EXPECT_FALSE(led(1)->isHidden());
    EXPECT_FALSE(led(2)->isHidden());
    EXPECT_TRUE(led(3)->isHidden());
    EXPECT_TRUE(led(4)->isHidden());
    EXPECT_EQ(led(1)->OnColor(), QColor(255, 0, 0));
    // The value label widens with the shown LEDs, 34 per LED plus 3: 71 for two, 139 for four.
    EXPECT_EQ(valueLabel(Eep_Pgm_LED_Control)->width(), 2 * (30 + 4) + 3);

    // Bytes 50 to 53 carry the codes of LEDs 1 to 4; changing them changes which LEDs show and
    // their on colours.
    load(TTestImage::Standard().Byte(50, 3).Byte(51, 4).Byte(52, 1).Byte(53, 2));
    EXPECT_FALSE(led(4)->isHidden());
    EXPECT_EQ(led(1)->OnColor(), QColor(81, 151, 255));
    EXPECT_EQ(led(2)->OnColor(), QColor(255, 255, 0));
    EXPECT_EQ(valueLabel(Eep_Pgm_LED_Control)->width(), 4 * (30 + 4) + 3);

    // With all four codes 0 no LED remains, and the whole box hides.
    load(TTestImage::Standard().Byte(50, 0).Byte(51, 0).Byte(52, 0).Byte(53, 0));
    EXPECT_TRUE(box(Eep_Pgm_LED_Control)->isHidden());
}

// --- name and description

// The name field takes only what the ESC can store, shows its limit before
// anything is typed, and says so when it refuses a character.
TEST_F(SetupPageTest, NameFieldRefusesWhatTheEscCannotStoreAndSaysSo) {
    auto* name = child<QLineEdit>(QStringLiteral("edt_Eep_Name"));
    // Sends a key press carrying only text, so the page's filter on typed characters is exercised
    // rather than setText.
    const auto type = [name](const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(name, &press);
    };
    EXPECT_EQ(name->maxLength(), 16);
    EXPECT_EQ(name->placeholderText(), QStringLiteral("up to 16 characters"));
    EXPECT_TRUE(name->toolTip().contains(QStringLiteral("up to 16 characters of the Latin-1 set")));
    // Text, focus and a cursor at the end make the next keys append to "Rear"; no refusal is
    // recorded yet.
    name->setText(QStringLiteral("Rear"));
    name->setFocus();
    name->end(false);
    EXPECT_TRUE(page.LastNameRefusal().isEmpty());
    // The euro sign is outside Latin-1 and is refused: field and edit copy stay "Rear", and a
    // refusal message is kept.
    type(QString(QChar(0x20AC)));
    EXPECT_EQ(name->text(), QStringLiteral("Rear"));
    EXPECT_EQ(edit.NameText(), QStringLiteral("Rear"));
    EXPECT_TRUE(page.LastNameRefusal().startsWith(QStringLiteral("Not taken. The ESC stores up to 16")));
    // A Latin-1 letter is taken and stored as itself, not as "?".
    type(QString(QChar(0xE4)));
    EXPECT_EQ(name->text(), QStringLiteral("Rear") + QChar(0xE4));
    EXPECT_EQ(edit.NameText(), QStringLiteral("Rear") + QChar(0xE4));
    // Pasted text with one character the ESC cannot store is refused whole.
    name->selectAll();
    // Replacing the selection with this pasted text leaves the field as it was, since one
    // character cannot be stored.
    name->insert(QStringLiteral("Motor ") + QChar(0x20AC) + QStringLiteral("5"));
    EXPECT_EQ(name->text(), QStringLiteral("Rear") + QChar(0xE4));
}

TEST_F(SetupPageTest, NameBox) {
    auto* name = child<QLineEdit>(QStringLiteral("edt_Eep_Name"));
    auto* nameBox = child<QGroupBox>(QStringLiteral("grb_Eep_Name"));
    EXPECT_EQ(name->text(), QStringLiteral("Front Left"));
    EXPECT_EQ(nameBox->title(), QStringLiteral("ESC# 1 - Name"));
    EXPECT_TRUE(nameBox->isEnabled());
    // The stored name is trimmed of its surrounding spaces.
    name->setText(QStringLiteral("  Rear  "));
    EXPECT_EQ(edit.NameText(), QStringLiteral("Rear"));
    EXPECT_TRUE(undo("Eep_Name")->isEnabled());
    undo("Eep_Name")->click();
    EXPECT_EQ(edit.NameText(), QStringLiteral("Front Left"));
    EXPECT_FALSE(undo("Eep_Name")->isEnabled());
    byDefault("Eep_Name")->click();
    EXPECT_TRUE(edit.NameText().isEmpty());
    EXPECT_FALSE(byDefault("Eep_Name")->isEnabled());

    // A slot whose name reads **FLASH*FAILED** counts as an invalid setup: ESC 3's name box is
    // disabled and the description hint reports it invalid.
    escSlots.Load(3, TTestImage::Standard().Name("**FLASH*FAILED**"));
    escSlots.Setups[2].CopyTo(&edit, true);
    page.SetEscNumber(3);
    EXPECT_EQ(nameBox->title(), QStringLiteral("ESC# 3 - Name"));
    EXPECT_FALSE(nameBox->isEnabled());
    EXPECT_TRUE(child<QGroupBox>(QStringLiteral("grb_ESC_Description"))
                    ->toolTip()
                    .startsWith(QStringLiteral("Invalid ESC Setup loaded for ESC:")));
}

TEST_F(SetupPageTest, DescriptionOfAValidSetup) {
    // Sets the input protocol and the good and bad frame counts that the description hint lists.
    edit.SetInputStatus(5, 1234, 7);
    page.RefreshPage();
    auto* description = child<QGroupBox>(QStringLiteral("grb_ESC_Description"));
    EXPECT_EQ(description->title(), QStringLiteral("Test_Board"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblESCMode"))->text(), QStringLiteral("Multicopter"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblFirmwareRevision"))->text(), QStringLiteral("32.6"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblOndrel_Revsion"))->text(), QStringLiteral("Revision:"));
    const QString expected = FormatText(
        "Valid ESC Setup loaded for ESC:\\n\\n       Test_Board\\n\\n       with Ondrel_32 rev: 32.6\\n       "
        "(Eep_Layout_Rev 42)\\n       Ondrel32 Bootloader B\\n       Input Protocol: DShot\\n       Input Frames Good: "
        "1234 / Bad: 7\\n\\nto be used for Multicopter motors\\n\\nSpecial ESC hardware info:\\n- supports \"Damped\" "
        "mode (switchable to \"Non Damped Mode\")\\n- supports \"Programmable brake force\"\\n- supports \"LED "
        "Control\"\\n- supports \"Low Voltage Protection\"\\n- supports \"Current Protection\"");
    EXPECT_EQ(description->toolTip(), expected);
    const auto* motors = child<QLabel>(QStringLiteral("lblMotors"));
    const auto* mode = child<QLabel>(QStringLiteral("lblESCMode"));
    // The motors label sits 5 pixels to the right of the mode label.
    EXPECT_EQ(motors->x(), mode->geometry().right() + 1 + 5);
}

TEST_F(SetupPageTest, DescriptionBeforeAValidRead) {
    // A reset edit copy is not a valid read, so placeholder texts are shown.
    edit.Reset();
    page.RefreshPage();
    auto* description = child<QGroupBox>(QStringLiteral("grb_ESC_Description"));
    EXPECT_EQ(description->title(), QStringLiteral("Unknown ESC"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblESCMode"))->text(), QStringLiteral("???"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("lblFirmwareRevision"))->text(), QStringLiteral("xx.x"));
    EXPECT_EQ(description->toolTip(), FormatText("Setup data still invalid.\\nPlease Read a valid ESC Setup"));
}

// --- wiring, help, music

TEST_F(SetupPageTest, ControlsCarryTheirParameterTagAndHelpContext) {
    // Each control carries its parameter in the Tag property; TfraESCCombos::HelpContext maps a
    // control to its help number.
    const struct {
        const char* control;
        int tag;
        int help;
    } cases[] = {
        {"grb_Eep_Pgm_Rampup_Pwr", Eep_Pgm_Rampup_Pwr, 1120},
        {"scb_Eep_Pgm_Rampup_Pwr", Eep_Pgm_Rampup_Pwr, 1120},
        {"sbtnUNDO_Eep_Pgm_Ppm_Max_Throttle", Eep_Pgm_Ppm_Max_Throttle, 1250},
        {"lbl_Eep_Pgm_Curr_Sense_Cal", Eep_Pgm_Curr_Sense_Cal, 1420},
        {"lee_Eep_Pgm_LED_Control_3", Eep_Pgm_LED_Control, 1370},
        {"btnShowMusicEditor", Eep_Note_Config, 1430},
        {"grb_Eep_Pgm_Sine_Mode", Eep_Pgm_Sine_Mode, 1430},
        {"edt_Eep_Name", Eep_Name, 1010},
        {"cbx_Eep_Pgm_Enable_Throttle_Cal", Eep_Enable_TX_Setup, 1024},
        {"sbtnDEFAULT_Misc", Eep_Enable_TX_Setup, 1020},
        {"lblESCMode", 0, 1040},
    };
    for (const auto& c : cases) {
        QWidget* w = child<QWidget>(QString::fromLatin1(c.control));
        // A missing control was already reported by child, so the loop moves on.
        if (!w) continue;
        EXPECT_EQ(w->property("Tag").toInt(), c.tag) << c.control;
        EXPECT_EQ(TfraESCCombos::HelpContext(w), c.help) << c.control;
    }
    // Hint, range and caption of a box come from the edit copy's parameter tables.
    EXPECT_EQ(box(Eep_Pgm_Demag_Comp)->toolTip(), edit.HintText(Eep_Pgm_Demag_Comp));
    EXPECT_EQ(bar(Eep_Pgm_Demag_Comp)->minimum(), edit.MinValue(Eep_Pgm_Demag_Comp));
    EXPECT_EQ(bar(Eep_Pgm_Demag_Comp)->maximum(), edit.MaxValue(Eep_Pgm_Demag_Comp));
    EXPECT_EQ(box(Eep_Pgm_Demag_Comp)->title(), ParamCaption(Eep_Pgm_Demag_Comp));
}

// A button whose Tag is 0 names no parameter: both handlers show an internal error and change
// nothing in the edit copy.
TEST_F(SetupPageTest, ButtonWithoutParameterTagIsAnInternalError) {
    QToolButton* button = undo("Eep_Pgm_Rampup_Pwr");
    button->setProperty("Tag", 0);
    TScriptedPrompt prompt;
    prompt.Answer("Internal Error: sbtnUNDO_Click", mbOK).Answer("Internal Error: sbtnDEFAULT_Click", mbOK);
    page.sbtnUNDO_Click(button);
    page.sbtnDEFAULT_Click(button);
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Internal Error: sbtnUNDO_Click"));
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("Internal Error: sbtnDEFAULT_Click"));
    EXPECT_EQ(edit.SaveToImage(), escSlots.Setups[0].SaveToImage());
}

// Music editing is handed to the callback bound in SetUp; the page marks a change only when that
// callback returns true.
TEST_F(SetupPageTest, MusicBoxOpensTheEditorAndShowsItsChange) {
    auto* editor = child<QPushButton>(QStringLiteral("btnShowMusicEditor"));
    EXPECT_EQ(editor->toolTip(), QStringLiteral("Click to enter the Music Editor"));
    // Config 0x35 shows as length 03 and interval 05, high nibble first.
    EXPECT_EQ(valueLabel(Eep_Note_Config)->text(), QStringLiteral("Length 03 Interval 05"));
    editor->click(); // the editor answers "no change"
    EXPECT_EQ(musicCalls, 1);
    EXPECT_FALSE(undo("Eep_Note_Config")->isEnabled());

    musicAnswer = true;
    edit.SetValue(Eep_Note_Config, 0x42); // what the editor would store
    // Clicking the value label opens the editor too; with a yes, 0x42 shows as length 04 and
    // interval 02, and Undo enables.
    clickWidget(valueLabel(Eep_Note_Config));
    EXPECT_EQ(musicCalls, 2);
    EXPECT_EQ(valueLabel(Eep_Note_Config)->text(), QStringLiteral("Length 04 Interval 02"));
    EXPECT_TRUE(undo("Eep_Note_Config")->isEnabled());
    EXPECT_FALSE(undo("Eep_Note_Config")->isHidden());
    undo("Eep_Note_Config")->click(); // Undo and Default open the editor as well
    byDefault("Eep_Note_Config")->click();
    // Undo and Default each add one call, giving four in all.
    EXPECT_EQ(musicCalls, 4);
}

// The older layout loaded here hides the boxes of parameters it lacks, keeps current protection,
// and marks nothing changed.
TEST_F(SetupPageTest, OlderLayoutHidesNewerParameters) {
    load(TTestImage::Standard().Rev(32, 60, 40));
    for (quint8 id : {Eep_Pgm_Nondamped_Mode, Eep_Pgm_Curr_Sense_Cal, Eep_Note_Config, Eep_Pgm_Sine_Mode,
                      Eep_Pgm_Auto_Tlm_Mode})
        EXPECT_TRUE(box(id)->isHidden()) << ParamName(id).toStdString();
    EXPECT_FALSE(box(Eep_Pgm_Curr_Prot)->isHidden());
    EXPECT_TRUE(enabledUndoButtons().isEmpty());
}

} // namespace
