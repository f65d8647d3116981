/*
 * Drives the Motors page against a simulated flight controller through MotorBench, as a user
 * would: tick the activation box, move track bars, then read the motor commands the board
 * received. The tests check that unsafe board states refuse activation, that each motor protocol
 * gives its own idle snapshot, that the cycle keeps polling the board, and that every way out of
 * the test (unticking, leaving, deactivating, silence, a vanished port, an exception) ends with
 * the snapshot sent or a warning to power off. TScriptedPrompt answers message boxes by their
 * text.
 */
#include "MotorBench.h"
#include "support/ScriptedPrompt.h"

#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace {

// Every refusal message starts with this line, and the reason follows it.
const QString kDenied = QStringLiteral("Initialization of flight controller denied!\n");

struct RefusalCase {
    const char* name;
    bool armed;
    bool running;
    bool mode3D;
    int apiMinor;
    // Matched with startsWith, so only the beginning of the message has to agree.
    QString expected; // the start of the refusal message
};

class MotorPageRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MotorPageRefusal, ActivationIsRefusedAndNothingIsSent) {
    const RefusalCase& c = GetParam();
    TFcConfig config;
    config.armed = c.armed;
    config.motorsRunning = c.running;
    config.mode3D = c.mode3D;
    config.apiMinor = c.apiMinor;
    MotorBench bench(config);
    TScriptedPrompt prompt;
    // Only the error box is scripted, and the size check below makes sure that no other box came
    // up.
    prompt.Answer("Initialization of flight controller denied!", mbOK); // the error box
    bench.Tick();
    ASSERT_EQ(prompt.Records().size(), 1);
    QString text = prompt.Records()[0].Text;
    // Line endings are normalised so that the expected text, written with \n, also matches \r\n.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(text.startsWith(c.expected)) << text.toStdString();
    EXPECT_FALSE(bench.page.ControlsEnabled());
    EXPECT_FALSE(bench.page.cbxActivate->isChecked());
    EXPECT_FALSE(bench.page.CycleRunning());
    EXPECT_FALSE(bench.driver.FcConnected());
    EXPECT_TRUE(bench.Commands().empty());
    for (TfraMotorControl* control : bench.page.Controls)
        EXPECT_FALSE(control->isEnabled());
    EXPECT_EQ(bench.page.lblStatus->text(), "FC disconnected");
}

// The lambda turns each case's name field into the test name, such as
// Boards/MotorPageRefusal.armed/.
INSTANTIATE_TEST_SUITE_P(
    Boards, MotorPageRefusal,
    ::testing::Values(RefusalCase{"armed", true, false, false, -1,
                                  kDenied + QStringLiteral("Please check all motors are disarmed!")},
                      RefusalCase{"running", false, true, false, -1,
                                  kDenied + QStringLiteral("Please check all motors are stopped!")},
                      RefusalCase{"old3D", false, true, true, 13,
                                  kDenied + QStringLiteral("\nFound Betaflight")}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

struct ProtocolCase {
    const char* name;
    quint8 protocol;
    bool mode3D;
    // For example, the analogue 3D board idles at 1460 and the DSHOT 3D board at 1500.
    quint16 idle; // the stopped output of the board
    bool canCalibrate;
};

class MotorPageSliders : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(MotorPageSliders, SlidersSendTheirValuesAndUntickingSendsTheSnapshot) {
    const ProtocolCase& c = GetParam();
    TFcConfig config;
    config.motorProtocol = c.protocol;
    config.mode3D = c.mode3D;
    config.escCount = 4;
    MotorBench bench(config);
    TScriptedPrompt prompt;
    bench.Tick();
    ASSERT_TRUE(bench.page.ControlsEnabled());
    EXPECT_TRUE(bench.page.cbxActivate->isChecked());
    EXPECT_TRUE(bench.page.CycleRunning());
    const quint16 i = c.idle;
    // The snapshot taken at activation holds the idle output for each of the four counted motors
    // and 0 for motors 5 to 8.
    EXPECT_EQ(bench.page.Snapshot(), Values({i, i, i, i, 0, 0, 0, 0}));
    EXPECT_EQ(bench.page.SnapshotAverage(), i);
    // Only the plain analogue case may calibrate; the other cases show "(DSHOT/3D)" on a disabled
    // button.
    EXPECT_EQ(bench.page.btnCalibrateESC->isEnabled(), c.canCalibrate);
    EXPECT_EQ(bench.page.btnCalibrateESC->text(), c.canCalibrate ? "Calibrate ESCs" : "(DSHOT/3D)");
    // Outside pass-through the board counts four motors.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(bench.page.Controls[size_t(n - 1)]->isHidden(), n > 4) << n;
    // Activation on its own sends no motor command.
    EXPECT_TRUE(bench.Commands().empty());

    // Only motor 2 moves; the others are sent at their idle value.
    bench.Slide(2, 1300);
    EXPECT_EQ(bench.LastCommand(), Values({i, 1300, i, i, 0, 0, 0, 0}));
    EXPECT_EQ(bench.page.Controls[1]->Value(), 1300);
    // Motors 5 to 8 stay at 0 because the board counts only four.
    bench.Slide(9, 1200); // the master moves every existing motor
    EXPECT_EQ(bench.LastCommand(), Values({1200, 1200, 1200, 1200, 0, 0, 0, 0}));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(bench.page.Controls[size_t(n - 1)]->Value(), 1200);
    // The status label changes later in the cycle, so the test waits for it instead of reading it
    // at once.
    ASSERT_TRUE(WaitFor([&] { return bench.page.lblStatus->text().endsWith("Controls enabled"); }, 2000));
    EXPECT_EQ(bench.page.lblStatus->text().startsWith("3D mode - "), c.mode3D);

    bench.page.cbxActivate->click();
    EXPECT_FALSE(bench.page.cbxActivate->isChecked());
    EXPECT_FALSE(bench.page.ControlsEnabled());
    EXPECT_FALSE(bench.page.CycleRunning());
    EXPECT_FALSE(bench.driver.FcConnected());
    EXPECT_EQ(bench.LastCommand(), bench.page.Snapshot());
    // The board's own output for motor 1 is back at idle, as well as the last command.
    EXPECT_EQ(bench.Fc([](TFcDevice& fc) { return fc.MotorOutput(1); }), i);
    EXPECT_EQ(bench.page.lblStatus->text(), "FC disconnected");
    EXPECT_TRUE(prompt.Records().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Protocols, MotorPageSliders,
                         ::testing::Values(ProtocolCase{"analogue", 0, false, 1000, true},
                                           ProtocolCase{"dshot", 6, false, 1000, false},
                                           ProtocolCase{"analogue3D", 0, true, 1460, false},
                                           ProtocolCase{"dshot3D", 7, true, 1500, false}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) {
                             return std::string(info.param.name);
                         });

// More than six answered requests after activation shows that the cycle really polls the board.
// Arming the board then has to disable every control while the test itself stays on.
TEST(MotorPage, CycleReadsTheBoardAndDisablesTheControlsWhenItArms) {
    MotorBench bench;
    TScriptedPrompt prompt;
    bench.Tick();
    ASSERT_TRUE(bench.page.ControlsEnabled());
    const int before = bench.Fc([](TFcDevice& fc) { return fc.RequestsAnswered(); });
    ASSERT_TRUE(WaitFor(
        [&] { return bench.Fc([](TFcDevice& fc) { return fc.RequestsAnswered(); }) > before + 6; }, 3000));
    bench.Fc([](TFcDevice& fc) {
        fc.SetArmed(true);
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return bench.page.lblStatus->text() == "ARMED - Controls disabled"; }, 3000));
    for (TfraMotorControl* control : bench.page.Controls)
        EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(bench.page.ControlsEnabled()); // the test stays active
    EXPECT_TRUE(bench.page.CycleRunning());
}

// Every way out of the test leaves the motors with the outputs they had
// when it started.
struct StopPath {
    const char* name;
    std::function<void(MotorBench&)> stop;
};

class MotorPageStop : public ::testing::TestWithParam<StopPath> {};

TEST_P(MotorPageStop, TheLastValuesTheBoardGotAreTheSnapshot) {
    TFcConfig config;
    config.motorProtocol = 0;
    MotorBench bench(config);
    TScriptedPrompt prompt;
    // The message boxes that come up on some stop paths need no script of their own.
    prompt.AllowLeftovers();
    bench.Tick();
    ASSERT_TRUE(bench.page.ControlsEnabled());
    bench.Slide(1, 1400);
    bench.Slide(3, 1250);
    // Motors 1 and 3 are moved away from the 1000 idle, so a correct stop has to change them back.
    ASSERT_EQ(bench.LastCommand(), Values({1400, 1000, 1250, 1000, 0, 0, 0, 0}));
    GetParam().stop(bench);
    EXPECT_EQ(bench.LastCommand(), Values({1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    EXPECT_FALSE(bench.page.ControlsEnabled());
    EXPECT_FALSE(bench.page.CycleRunning());
    // The snapshot reached the board, so there is no lost-motors warning.
    EXPECT_TRUE(bench.page.LostWarning().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MotorPageStop,
    ::testing::Values(StopPath{"Untick", [](MotorBench& b) { b.page.cbxActivate->click(); }},
                      StopPath{"LeavePage", [](MotorBench& b) { b.page.Detach(); }},
                      StopPath{"Deactivate", [](MotorBench& b) { b.page.Deactivate(); }}),
    [](const ::testing::TestParamInfo<StopPath>& info) { return std::string(info.param.name); });

TEST(MotorPage, CycleStopsWhenTheBoardStopsAnswering) {
    MotorBench bench;
    TScriptedPrompt prompt;
    bench.Tick();
    ASSERT_TRUE(bench.page.ControlsEnabled());
    // The board keeps running but answers nothing, so the page has to give up on its own within
    // the 5 s wait.
    bench.Deafen();
    ASSERT_TRUE(WaitFor([&] { return !bench.page.ControlsEnabled(); }, 5000));
    EXPECT_FALSE(bench.page.CycleRunning());
    EXPECT_FALSE(bench.driver.FcConnected());
    EXPECT_FALSE(bench.page.cbxActivate->isChecked());
    // The motors never left their outputs: nothing to warn about.
    EXPECT_TRUE(bench.page.LostWarning().isEmpty());
    EXPECT_EQ(bench.page.lblStatus->text(), "FC disconnected");
    EXPECT_TRUE(prompt.Records().isEmpty()); // quietly, without message boxes
}

TEST(MotorPage, PortGoneWhileMotorsRunSaysToPowerTheBoardOff) {
    MotorBench bench;
    TScriptedPrompt prompt;
    prompt.AllowLeftovers(); // the port error box may come or not, by timing
    for (int i = 0; i < 4; ++i)
        prompt.Answer("closing Port now", mbOK);
    bench.Tick();
    ASSERT_TRUE(bench.page.ControlsEnabled());
    bench.Slide(2, 1500);
    ASSERT_EQ(bench.LastCommand()[1], 1500);
    // The port disappears while motor 2 runs at 1500, so the snapshot cannot reach the board and
    // the page must warn the user to power it off.
    ASSERT_TRUE(bench.Server().VanishPort());
    ASSERT_TRUE(WaitFor([&] { return !bench.page.ControlsEnabled(); }, 8000));
    EXPECT_FALSE(bench.page.CycleRunning());
    EXPECT_TRUE(bench.page.LostWarning().contains("Power the flight controller off"));
    EXPECT_TRUE(bench.page.lblStatus->text().contains("Power the flight controller off"));
    // It stays until a new test starts.
    QApplication::processEvents();
    // A fresh status update must not wipe the warning.
    bench.page.UpdateStatus();
    EXPECT_TRUE(bench.page.lblStatus->text().contains("Power the flight controller off"));
}

// The real driver, except that the status read raises once told to.
class RaisingDriver : public TFlightCtrlMotorDriver {
public:
    using TFlightCtrlMotorDriver::TFlightCtrlMotorDriver;
    bool ReadStatus() override {
        // Once raise is set, every later status read throws, not just the first.
        if (raise) throw std::runtime_error("broken cycle");
        return TFlightCtrlMotorDriver::ReadStatus();
    }
    bool raise = false;
};

TEST(MotorPage, AnErrorInsideACycleSendsTheSnapshotAndEndsTheTest) {
    TFcConfig config;
    config.motorProtocol = 0;
    MotorBench bench(config);
    TScriptedPrompt prompt;
    // The page is attached to this wrapper instead of the bench's own driver, which is why Tick is
    // not used.
    RaisingDriver raising(bench.driver);
    bench.page.Attach(&raising);
    bench.page.cbxActivate->click();
    ASSERT_TRUE(bench.page.ControlsEnabled());
    bench.Slide(4, 1600);
    ASSERT_EQ(bench.LastCommand()[3], 1600);
    // The next cycle's status read throws; the page must catch it, send the snapshot and end the
    // test.
    raising.raise = true;
    ASSERT_TRUE(WaitFor([&] { return !bench.page.ControlsEnabled(); }, 3000));
    EXPECT_EQ(bench.LastCommand(), Values({1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    EXPECT_FALSE(bench.page.CycleRunning());
    EXPECT_FALSE(bench.driver.FcConnected());
    EXPECT_TRUE(bench.page.LostWarning().isEmpty());
    // raising is declared after bench, so it is destroyed first, while bench's destructor detaches
    // the page only later. Detaching here keeps the page from holding a driver that is already
    // gone.
    bench.page.Detach();
}

} // namespace
