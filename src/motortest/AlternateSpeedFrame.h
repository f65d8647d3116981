#pragma once

// module FrameAlternateSpeedTest

#include "core/settings/AltSpeedTestProgram.h"
#include "motortest/FcMotorDriver.h"

#include <QFrame>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

// The alternate speed test: the checked motors ramp to a speed, then step
// between two speeds for a number of loops. A test ends on the switch, on
// any key, when the craft arms, when a send fails or when the dialog closes;
// every end sends the motors their outputs from before the motor test.
class TfraAlternateSpeedTest : public QFrame {
    Q_OBJECT
public:
    // Told of every send: the eight values and whether the board took them.
    using TSentFn = std::function<void(const TMotorValues& values, bool ok)>;

    explicit TfraAlternateSpeedTest(QWidget* parent = nullptr);
    ~TfraAlternateSpeedTest() override;

    // The driver, the dialog holding the frame, the motor outputs from the
    // start of the motor test and the folder of the settings files.
    void Setup(IFcMotorDriver* driver, QDialog* holder, const TMotorValues& snapshot,
               const QString& settingsFolder, TSentFn sent = {});
    // After the warning was accepted: defaults, connection, motors check.
    void SetUpTest();
    // After the dialog closed.
    void Finish();
    // Stops a running test (it unwinds and sends the snapshot).
    void StopTest();

    bool Prepared() const { return m_prepared; }
    bool Running() const { return m_running; }
    int AverageStart() const { return m_average; }
    QString SettingsFileName() const { return m_settingsFile; }
    TAltSpeedTestProgram Program() const;
    void SetProgram(const TAltSpeedTestProgram& program);

    // Components.
    QGroupBox* grbStartPhase = nullptr;
    QGroupBox* grbLoopPhase = nullptr;
    QGroupBox* grbMotors = nullptr;
    QGroupBox* grbSettings = nullptr;
    QSpinBox* sedWaitStart = nullptr;
    QSpinBox* sedRampToPPM = nullptr;
    QSpinBox* sedWaitAtRamp = nullptr;
    QSpinBox* sedStep1ToPPM = nullptr;
    QSpinBox* sedStep1SettleTime = nullptr;
    QSpinBox* sedStep2ToPPM = nullptr;
    QSpinBox* sedStep2SettleTime = nullptr;
    QSpinBox* sedLoopCount = nullptr;
    std::array<QCheckBox*, 8> cbxMotor{};
    QComboBox* cbxSettings = nullptr;
    QPushButton* btnStore = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* swtTest = nullptr;
    QLabel* lblStartDelayLeft = nullptr;
    QToolButton* btnScreenshot = nullptr;
    QTimer* tmrStatus = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void switchToggled(bool on);
    void RunTest();
    bool SendChecked(int value);
    bool Wait(int ms);
    void StatusCycle();
    void StartStatusTimer();
    void StopStatusTimer();
    void LoadSettingNames();
    void UpdateSettingButtons();
    void storeClicked();
    void restoreClicked();
    void deleteClicked();
    void SetSwitch(bool on);

    IFcMotorDriver* m_driver = nullptr;
    QDialog* m_holder = nullptr;
    TMotorValues m_snapshot{};
    TMotorValues m_outputs{};
    std::array<bool, 8> m_runMotors{}; // the motors of the running test
    TSentFn m_sent;
    QString m_settingsFolder;
    QString m_settingsFile;
    int m_average = 0;
    bool m_running = false;
    bool m_prepared = false;
    bool m_inSwitch = false;
    QString m_switchHint;
};
