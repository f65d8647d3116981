#pragma once

// module FrameFCMotorTest

#include "motortest/FcMotorDriver.h"

#include <QFrame>
#include <QList>

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TfraMotorControl;
class TfrmFormCalibrateESCStart;

// The "Motors" page: spins the motors of a multicopter through its flight
// controller, one motor or all together, with eight motor controls and a
// master control. The test runs only while the safety box is ticked; a 100
// ms cycle reads the board's status and motor outputs, and a moved slider
// sends new outputs. Every end of the test sends the outputs the motors had
// when it started.
class TfraCFMotorTest : public QFrame {
    Q_OBJECT
public:
    explicit TfraCFMotorTest(QWidget* parent = nullptr);
    ~TfraCFMotorTest() override;

    // The Motors page became the active page / was left.
    void Attach(IFcMotorDriver* driver);
    void Detach();
    // Ends the test: the motors get their outputs from the start back, the
    // board is disconnected. Safe to call at any time, also while an MSP
    // exchange of the page runs (it then happens when that exchange ends).
    void Deactivate();
    // "Special Tests" shows only in expert mode.
    void SetExpertMode(bool on);

    bool ControlsEnabled() const { return m_controlsEnabled; }
    bool Attached() const { return m_driver != nullptr; }
    bool CycleRunning() const;
    const TMotorValues& Snapshot() const { return m_snapshot; }
    int SnapshotAverage() const { return m_average; }
    // The warning that motors may still run while the board cannot be
    // reached (empty when none).
    QString LostWarning() const { return m_lostWarning; }
    // Sends value to the listed motors (9: all present motors) as a moved
    // slider does: read, set, send, read back. False when it failed.
    bool SetMotorValues(const QList<int>& motors, int value);
    // Refreshes the status line (normally on the idle timer).
    void UpdateStatus();

    // Components.
    QLabel* pnlTop = nullptr;
    QWidget* pnlMotors = nullptr;
    std::array<TfraMotorControl*, 9> Controls{}; // 1..8 and the master
    QCheckBox* cbxActivate = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblCycleTime = nullptr;
    QPushButton* btnCalibrateESC = nullptr;
    QPushButton* btnSpecialTest = nullptr;
    QTimer* tmrCycle = nullptr;

private:
    class TBusy;

    void UpdateControls();
    void EnableControls();
    void DisableControls();
    void LoadValues();
    bool Activate();
    void activateClicked();
    void Cycle();
    void CycleBody();
    void MotorChanged(int motor, int value);
    void specialTestClicked();
    void calibrateClicked();
    void StartTimer();
    void StopTimer();
    void SetIdleUpdates(bool on);
    // Sends the outputs from the start of the test; notes when that fails
    // while the motors may run.
    bool RestoreSnapshot();
    void NoteSent(const TMotorValues& values, bool ok);
    // Says on the page (and in the log) that the board must be powered off.
    void WarnPowerOff();
    void ResetButtons();
    void SetStatus(const QString& text, const QString& color, bool bold = false);

    IFcMotorDriver* m_driver = nullptr;
    bool m_controlsEnabled = false;
    bool m_idleUpdatesOff = true;
    bool m_expertMode = false;
    TMotorValues m_snapshot{};
    bool m_snapshotValid = false; // taken by the running test
    int m_average = 0;
    int m_shownCycleTime = 0;
    // Outputs other than the snapshot may have gone out since the last
    // successful send of the snapshot.
    bool m_outputsAway = false;
    QString m_lostWarning;
    int m_busy = 0;
    bool m_deactivatePending = false;
    bool m_inCheckBox = false;
    QTimer* m_idleTimer = nullptr;
};
