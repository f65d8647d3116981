/*
 * Covers the expert special test, ESC calibration, quit signals and closing the main window, each
 * on a page with the test already active. Each dialog is modal: OnNextModal polls for it and runs
 * the test's action inside the dialog's own event loop, so the button click returns only after
 * that action has closed it. Message boxes are answered by TScriptedPrompt, and afterwards the
 * motor commands the simulated board received, with their times, are compared with what each path
 * should send. Every path ends with the 1000 idle snapshot on all four motors.
 */
#include "MotorBench.h"
#include "support/ScriptedPrompt.h"

#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/state/MainSettings.h"
#include "motortest/AlternateSpeedFrame.h"
#include "motortest/FormCalibrateESCStart.h"
#include "motortest/SpecialTestsDialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <csignal>

namespace {

// Activates the test on an analogue board with four motors at 1000.
struct ActiveBench {
    // prompt is declared before bench, so it is built first and destroyed last; any box that comes
    // up while the bench tears down is still answered.
    ActiveBench() : bench(Config()) {
        bench.page.SetExpertMode(true);
        bench.Tick();
        EXPECT_TRUE(bench.page.ControlsEnabled());
    }
    // Static because it has to run in the member initialiser, before the object exists.
    static TFcConfig Config() {
        TFcConfig config;
        config.motorProtocol = 0;
        return config;
    }
    TScriptedPrompt prompt;
    MotorBench bench;
};

const TMotorValues kIdle = Values({1000, 1000, 1000, 1000, 0, 0, 0, 0});

// Only motors 1 and 3 take part: a ramp to 1200 held 60 ms, then two loops of 1300 and 1100 each
// held 40 ms.
TAltSpeedTestProgram ShortProgram(int waitBeforeStart) {
    TAltSpeedTestProgram p =
        TAltSpeedTestProgram::Defaults(1000, {true, false, true, false, false, false, false, false});
    p.WaitBeforeStart = waitBeforeStart;
    p.RampToPPM = 1200;
    p.WaitAtRamp = 60;
    p.Step1ToPPM = 1300;
    p.Step1SettleTime = 40;
    p.Step2ToPPM = 1100;
    p.Step2SettleTime = 40;
    p.LoopCount = 2;
    return p;
}

TEST(SpecialTests, RunsRampThenLoopsAndEndsWithTheSnapshot) {
    ActiveBench a;
    a.prompt.Answer("Serious warning!", mbOK); // the severe warning
    bool ran = false;
    // The action runs while btnSpecialTest->click() is still inside the dialog's modal loop, so
    // ran is set before that click returns.
    OnNextModal<TfrmFCEnhTests>([&](TfrmFCEnhTests* dialog) {
        TfraAlternateSpeedTest* frame = dialog->fraAlternateSpeedTest;
        EXPECT_TRUE(frame->Prepared());
        EXPECT_EQ(frame->AverageStart(), 1000);
        EXPECT_TRUE(frame->SettingsFileName().endsWith("AltSpeedTest.cfg"));
        for (int m = 1; m <= 8; ++m)
            EXPECT_EQ(frame->cbxMotor[size_t(m - 1)]->isEnabled(), m <= 4);
        frame->SetProgram(ShortProgram(0));
        // The click returns only when the whole program has run.
        frame->swtTest->click(); // runs to its end
        ran = true;
        EXPECT_FALSE(frame->Running());
        EXPECT_FALSE(frame->swtTest->isChecked());
        EXPECT_EQ(frame->lblStartDelayLeft->text(), "0");
        dialog->reject();
    });
    a.bench.page.btnSpecialTest->click();
    ASSERT_TRUE(ran);
    ASSERT_EQ(a.prompt.Records().size(), 1);
    EXPECT_EQ(a.prompt.Records()[0].Text, TfrmFCEnhTests::WarningText());

    const auto commands = a.bench.Commands();
    // Motors 2 and 4 are not selected and stay at 1000; the idle snapshot goes out once when the
    // program ends and once when the dialog closes.
    const std::vector<TMotorValues> expected = {Values({1200, 1000, 1200, 1000, 0, 0, 0, 0}),
                                                Values({1300, 1000, 1300, 1000, 0, 0, 0, 0}),
                                                Values({1100, 1000, 1100, 1000, 0, 0, 0, 0}),
                                                Values({1300, 1000, 1300, 1000, 0, 0, 0, 0}),
                                                Values({1100, 1000, 1100, 1000, 0, 0, 0, 0}),
                                                kIdle /* end of the test */,
                                                kIdle /* dialog closed */};
    ASSERT_EQ(commands.size(), expected.size());
    const int waits[] = {60, 40, 40, 40, 40}; // what each step holds before the next
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(commands[i].values, expected[i]) << i;
        if (i < 5) {
            // Each hold is checked with a 2 ms tolerance, for example the first 1300 must come at
            // least 58 ms after the ramp. The last two commands are not timed because nothing
            // holds between them.
            EXPECT_GE(commands[i + 1].timeMs - commands[i].timeMs, waits[i] - 2) << i;
        }
    }
    EXPECT_TRUE(a.bench.page.CycleRunning()); // back on the page, the test goes on
    EXPECT_TRUE(a.bench.page.ControlsEnabled());
}

TEST(SpecialTests, AKeyDuringTheCountdownStopsTheTest) {
    ActiveBench a;
    a.prompt.Answer("Serious warning!", mbOK);
    QString shownDuringCountdown;
    OnNextModal<TfrmFCEnhTests>([&](TfrmFCEnhTests* dialog) {
        TfraAlternateSpeedTest* frame = dialog->fraAlternateSpeedTest;
        frame->SetProgram(ShortProgram(3));
        // 400 ms into the three-step countdown the label should still read "3", and the key press
        // then has to stop the test.
        QTimer::singleShot(400, dialog, [&shownDuringCountdown, frame] {
            shownDuringCountdown = frame->lblStartDelayLeft->text();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
            QApplication::sendEvent(frame->sedLoopCount, &press);
        });
        QElapsedTimer clock;
        clock.start();
        frame->swtTest->click();
        // The click returns well before the countdown would have ended.
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(frame->sedLoopCount->value(), 2); // the key was swallowed
        dialog->reject();
    });
    a.bench.page.btnSpecialTest->click();
    EXPECT_EQ(shownDuringCountdown, "3");
    const auto commands = a.bench.Commands();
    ASSERT_FALSE(commands.empty());
    for (const TFcMotorCommand& c : commands)
        EXPECT_EQ(c.values, kIdle); // no ramp went out
}

TEST(SpecialTests, CancelAtTheWarningOpensNothing) {
    ActiveBench a;
    // Cancelling the warning opens no dialog and sends nothing, and the page's cycle keeps
    // running.
    a.prompt.Answer("Serious warning!", mbCancel);
    a.bench.page.btnSpecialTest->click();
    EXPECT_TRUE(a.bench.Commands().empty());
    EXPECT_TRUE(a.bench.page.CycleRunning());
}

// The program asked to quit by a signal while a test runs: the test stops,
// the motors get the snapshot, the event loop ends with 128 + the signal.
TEST(SpecialTests, SignalDuringATestStopsItAndQuits) {
    // Each signal runs on a fresh bench; SIGINT, which is 2 on Linux, has to end the loop with
    // 130.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ActiveBench a;
        TQuitSignals quitSignals;
        a.prompt.Answer("Serious warning!", mbOK);
        bool stopped = false;
        OnNextModal<TfrmFCEnhTests>([&](TfrmFCEnhTests* dialog) {
            TfraAlternateSpeedTest* frame = dialog->fraAlternateSpeedTest;
            TAltSpeedTestProgram p = ShortProgram(0);
            // The large loop count keeps the program running when the signal comes 300 ms in.
            p.LoopCount = 100000;
            frame->SetProgram(p);
            QTimer::singleShot(300, [sig] { ::raise(sig); });
            frame->swtTest->click();
            stopped = !frame->Running();
        });
        int exitCode = -1;
        // The click is posted so that it runs inside the exec loop, which the signal handler then
        // ends.
        QTimer::singleShot(0, [&] { a.bench.page.btnSpecialTest->click(); });
        exitCode = QApplication::exec();
        EXPECT_EQ(exitCode, 128 + sig);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(quitSignals.ReceivedSignal(), sig);
        EXPECT_EQ(a.bench.LastCommand(), kIdle) << sig;
        // More than three commands shows the program was sending values before the signal stopped
        // it.
        EXPECT_GT(a.bench.Commands().size(), 3u);
    }
}

struct CalibrationCase {
    const char* name;
    QList<TMsgButton> answers; // Power OFF, Power ON
    bool cancelProgress;
    // For example, CancelAtPowerOff sends nothing but the idle snapshot.
    std::vector<TMotorValues> expected;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, SendsMaxThenMinAndAlwaysEndsAtMincommand) {
    const CalibrationCase& c = GetParam();
    ActiveBench a;
    // StepMs is static and shared with later tests, so it is shortened here and set back to 500 at
    // the end.
    TfrmFormCalibrateESCStart::StepMs = 10;
    // The first question asks to power the ESCs off, the second to power them on.
    for (qsizetype i = 0; i < c.answers.size(); ++i)
        a.prompt.Answer(i == 0 ? "Power OFF ESCs" : "Power ON ESCs", c.answers[i]);
    OnNextModal<TfrmFormCalibrateESCStart>([](TfrmFormCalibrateESCStart* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Calibrate ESC");
        EXPECT_EQ(dialog->sedCalToMinPPM->value(), 1000);
        EXPECT_EQ(dialog->sedCalToMaxPPM->value(), 2000);
        for (int m = 1; m <= 8; ++m)
            EXPECT_EQ(dialog->cbxMotor[size_t(m - 1)]->isChecked(), m <= 4);
        // Motors 2 and 4 are unchecked and the minimum is raised to 1010, so only motors 1 and 3
        // go to 2000 and then to 1010, while the others stay at 1000.
        dialog->cbxMotor[1]->setChecked(false);
        dialog->cbxMotor[3]->setChecked(false);
        dialog->sedCalToMinPPM->setValue(1010);
        dialog->accept();
    });
    QTimer cancel;
    cancel.setInterval(5);
    QObject::connect(&cancel, &QTimer::timeout, [&cancel] {
        // Cancels the progress once it has reached step 2, after the 2000 step went out, so the
        // 1010 step is never sent.
        if (ProgressOpen() && ProgressPosition() >= 2) {
            ProgressCancel();
            cancel.stop();
        }
    });
    if (c.cancelProgress) cancel.start();
    a.bench.page.btnCalibrateESC->click();
    const auto commands = a.bench.Commands();
    ASSERT_EQ(commands.size(), c.expected.size());
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].values, c.expected[i]) << i;
    // Whichever answer ended calibration, the progress window is closed.
    EXPECT_FALSE(ProgressOpen());
    EXPECT_TRUE(a.bench.page.CycleRunning());
    TfrmFormCalibrateESCStart::StepMs = 500;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Calibration,
    ::testing::Values(CalibrationCase{"Done",
                                      {mbOK, mbOK},
                                      false,
                                      {Values({2000, 1000, 2000, 1000, 0, 0, 0, 0}),
                                       Values({1010, 1000, 1010, 1000, 0, 0, 0, 0}), kIdle}},
                      CalibrationCase{"CancelAtPowerOff", {mbCancel}, false, {kIdle}},
                      CalibrationCase{"CancelAtPowerOn",
                                      {mbOK, mbCancel},
                                      false,
                                      {Values({2000, 1000, 2000, 1000, 0, 0, 0, 0}), kIdle}},
                      CalibrationCase{"CancelInProgress",
                                      {mbOK, mbOK},
                                      true,
                                      {Values({2000, 1000, 2000, 1000, 0, 0, 0, 0}), kIdle}}),
    [](const ::testing::TestParamInfo<CalibrationCase>& info) { return std::string(info.param.name); });

// Closing the main window and the program quitting both end the test.
TEST(MotorPageWindow, ClosingTheWindowAndQuittingSendTheSnapshot) {
    // The first run closes the window, and the second quits the application.
    for (bool quit : {false, true}) {
        TFcConfig config;
        config.motorProtocol = 0;
        MotorBench bench(config);
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        {
            // The window comes up with the flight-controller kind, whose page Motors is.
            TIniFile ini(MainSettingsFile());
            ini.WriteInteger(TMainSettings::Section(), QStringLiteral("Interface"), 14);
            ASSERT_TRUE(ini.UpdateFile());
        }
        TfrmOndrelSuiteMain window;
        // Lets the window finish its first idle work before the driver and tab are set.
        QApplication::processEvents(); // the first idle moment has passed
        window.SetMotorDriver(std::make_unique<TFlightCtrlMotorDriver>(bench.driver));
        TfraCFMotorTest& page = *window.Ui().fraCFMotorTest1;
        // The Motors tab is made visible and current so that the page attaches to the window's
        // driver.
        window.Ui().pgcMain->setTabVisible(window.Ui().pgcMain->indexOf(window.Ui().tbsCFMotors), true);
        window.Ui().pgcMain->setCurrentWidget(window.Ui().tbsCFMotors);
        ASSERT_TRUE(page.Attached());
        page.cbxActivate->click();
        ASSERT_TRUE(page.ControlsEnabled());
        TfraMotorControl* first = page.Controls[0];
        first->trkMotor->setValue(first->Max() - 1350);
        ASSERT_EQ(bench.LastCommand()[0], 1350);
        QApplication::processEvents();
        ASSERT_TRUE(page.ControlsEnabled());
        ASSERT_EQ(window.Ui().pgcMain->currentWidget(), window.Ui().tbsCFMotors);
        if (quit) {
            // The exit is posted before exec starts, so exec returns at once and emits
            // aboutToQuit, which has to end the test.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QApplication::exec(); // aboutToQuit
        } else {
            window.close();
        }
        EXPECT_EQ(bench.LastCommand(), kIdle) << quit;
        EXPECT_FALSE(page.ControlsEnabled());
        EXPECT_FALSE(bench.driver.FcConnected());
        // Releases the window's driver before the window and the bench are destroyed at the end of
        // the loop body.
        window.SetMotorDriver(nullptr);
    }
}

} // namespace
