/*
 * Builds the motor test page and runs the test over an IFcMotorDriver. Attach and Detach bind the
 * driver, the safety box calls Activate or Deactivate, a 100 ms cycle timer polls status and
 * outputs, and slider moves, special tests and ESC calibration send new outputs. Each MSP exchange
 * runs inside a TBusy guard that counts nesting in m_busy, so a Deactivate asked for meanwhile is
 * only flagged and is then run by the last guard. Activate snapshots the outputs, and every send
 * passes through NoteSent, which tracks whether anything but the snapshot may be on the board.
 */
#include "motortest/MotorsPage.h"

#include "core/base/Progress.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "motortest/FormCalibrateESCStart.h"
#include "motortest/FrameFCMotorControl.h"
#include "motortest/MotorSafety.h"
#include "motortest/SpecialTestsDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kCalibrateCaption = QStringLiteral("Calibrate ESCs");
const QString kColorGrey = QStringLiteral("gray");

// A style is set only when bold or a color is asked for, so a plain label keeps the inherited
// look.
QLabel* NoticeLabel(const QString& text, QWidget* parent, bool bold = false,
                    const QString& color = QString()) {
    auto* label = new QLabel(text, parent);
    QString style;
    if (bold) style += QStringLiteral("font-weight: bold;");
    if (!color.isEmpty()) style += QStringLiteral("color: %1;").arg(color);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

} // namespace

// Counts the page's MSP exchanges in progress; a deactivation asked for
// meanwhile (a window closed from a nested event loop) runs when the last
// one ends.
class TfraCFMotorTest::TBusy {
public:
    explicit TBusy(TfraCFMotorTest& page) : m_page(page) { ++m_page.m_busy; }
    ~TBusy() {
        // Only the outermost guard acts: nested guards just decrement, and nothing happens unless
        // a deactivation was flagged meanwhile. The flag is cleared before the call so that the
        // guard Deactivate opens itself does not run it a second time.
        if (--m_page.m_busy > 0 || !m_page.m_deactivatePending) return;
        m_page.m_deactivatePending = false;
        try {
            m_page.Deactivate();
        } catch (...) {
            // Deactivate reports its own failures; nothing may leave a destructor.
        }
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TfraCFMotorTest& m_page;
};

TfraCFMotorTest::TfraCFMotorTest(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("fraCFMotorTest"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    pnlTop = new QLabel(QStringLiteral("Test Motors"), this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setAlignment(Qt::AlignCenter);
    pnlTop->setMinimumHeight(26);
    pnlTop->setStyleSheet(QStringLiteral(
        "QLabel { font-weight: bold; font-size: 11pt; color: white; border: 1px solid #404040;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1c3c6c, stop:1 #6f95c8); }"));
    layout->addWidget(pnlTop);

    pnlMotors = new QWidget(this);
    pnlMotors->setObjectName(QStringLiteral("pnlMotors"));
    int left = 1;
    // Nine controls sit left to right with 1 pixel gaps. Starting at 1, each adds 65, so the panel
    // ends 1 + 9 × 65 = 586 pixels wide. Index 8 is the master.
    for (int i = 0; i < 9; ++i) {
        auto* control = new TfraMotorControl(pnlMotors);
        control->setObjectName(i < 8 ? QStringLiteral("MotorControl%1").arg(i + 1)
                                     : QStringLiteral("MasterControl"));
        control->move(left, 0);
        left += control->width() + 1;
        // Every control, the master included, reports into MotorChanged with its motor number.
        control->OnChange = [this](TfraMotorControl*, int motor, int value) { MotorChanged(motor, value); };
        Controls[size_t(i)] = control;
    }
    // The master has no motor of its own; marking it present gives it the bright look.
    Controls[8]->SetMotorPresent(true);
    pnlMotors->setFixedSize(left, TfraMotorControl::kHeight);
    pnlMotors->setStyleSheet(QStringLiteral("#pnlMotors { background: #f4f4f4; }"));
    layout->addWidget(pnlMotors, 0, Qt::AlignHCenter);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    bottom->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(bottom);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);

    cbxActivate = new QCheckBox(
        QStringLiteral("I understand the risks, propellors are removed - Enable motor control."), bottom);
    cbxActivate->setObjectName(QStringLiteral("cbxActivate"));
    grid->addWidget(cbxActivate, 0, 0, 1, 2);

    auto* notice = new QWidget(bottom);
    auto* noticeLayout = new QVBoxLayout(notice);
    noticeLayout->setContentsMargins(0, 4, 0, 0);
    noticeLayout->setSpacing(0);
    noticeLayout->addWidget(NoticeLabel(QStringLiteral("Motor Test Mode Notice:"), notice, true));
    noticeLayout->addWidget(
        NoticeLabel(QStringLiteral("Moving the sliders will cause the motors to"), notice));
    noticeLayout->addWidget(NoticeLabel(QStringLiteral("spin up."), notice, true));
    noticeLayout->addWidget(NoticeLabel(QStringLiteral("In order to prevent injury"), notice));
    noticeLayout->addWidget(
        NoticeLabel(QStringLiteral("remove ALL propellers"), notice, true, QStringLiteral("red")));
    noticeLayout->addWidget(NoticeLabel(QStringLiteral("before using this feature."), notice));
    grid->addWidget(notice, 1, 0, 3, 1, Qt::AlignTop);

    lblStatus = new QLabel(QStringLiteral("no status"), bottom);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumWidth(260);
    SetStatus(QStringLiteral("no status"), kColorGrey);
    grid->addWidget(lblStatus, 1, 1);

    auto* cycleRow = new QWidget(bottom);
    auto* cycleLayout = new QHBoxLayout(cycleRow);
    cycleLayout->setContentsMargins(0, 0, 0, 0);
    cycleLayout->addWidget(new QLabel(QStringLiteral("Cycle time:"), cycleRow));
    lblCycleTime = NoticeLabel(QStringLiteral("0"), cycleRow, false, QStringLiteral("blue"));
    lblCycleTime->setObjectName(QStringLiteral("lblCycleTime"));
    cycleLayout->addWidget(lblCycleTime);
    cycleLayout->addStretch(1);
    grid->addWidget(cycleRow, 2, 1);

    auto* buttons = new QWidget(bottom);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    btnCalibrateESC = new QPushButton(kCalibrateCaption, buttons);
    btnCalibrateESC->setObjectName(QStringLiteral("btnCalibrateESC"));
    btnSpecialTest = new QPushButton(QStringLiteral("Special Tests"), buttons);
    btnSpecialTest->setObjectName(QStringLiteral("btnSpecialTest"));
    buttonLayout->addWidget(btnCalibrateESC);
    buttonLayout->addWidget(btnSpecialTest);
    buttonLayout->addStretch(1);
    grid->addWidget(buttons, 3, 1, Qt::AlignBottom);
    grid->setColumnStretch(1, 1);
    layout->addWidget(bottom);
    layout->addStretch(1);

    ResetButtons();
    btnSpecialTest->setVisible(false);
    cbxActivate->setEnabled(false); // until a driver is attached

    tmrCycle = new QTimer(this);
    tmrCycle->setObjectName(QStringLiteral("tmrCycle"));
    // Both timers tick every 100 ms. The cycle timer is stopped and restarted around each
    // exchange, while the idle timer only refreshes the status line.
    tmrCycle->setInterval(100);
    connect(tmrCycle, &QTimer::timeout, this, [this] { Cycle(); });
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(100);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (!m_idleUpdatesOff) UpdateStatus();
    });

    connect(cbxActivate, &QCheckBox::clicked, this, [this] { activateClicked(); });
    connect(btnSpecialTest, &QPushButton::clicked, this, [this] { specialTestClicked(); });
    connect(btnCalibrateESC, &QPushButton::clicked, this, [this] { calibrateClicked(); });

    // With no driver yet, this shows all nine controls with a range of 0..2000, disabled at value
    // 0.
    UpdateControls();
}

TfraCFMotorTest::~TfraCFMotorTest() = default;

// ---------------------------------------------------------------- attach

void TfraCFMotorTest::Attach(IFcMotorDriver* driver) {
    m_driver = driver;
    cbxActivate->setEnabled(m_driver != nullptr);
    UpdateControls();
    SetIdleUpdates(true);
}

void TfraCFMotorTest::Detach() {
    // Both timers are stopped first so that a tick cannot start an exchange during the
    // deactivation.
    StopTimer();
    SetIdleUpdates(false);
    Deactivate();
    // A deactivation still to come needs the driver.
    if (!m_deactivatePending) m_driver = nullptr;
    cbxActivate->setEnabled(m_driver != nullptr);
}

void TfraCFMotorTest::SetExpertMode(bool on) {
    m_expertMode = on;
    btnSpecialTest->setVisible(on);
}

bool TfraCFMotorTest::CycleRunning() const {
    return tmrCycle->isActive();
}

void TfraCFMotorTest::StartTimer() {
    // A deactivation that is flagged or already done keeps the timer off, so an exchange that ends
    // after it cannot restart polling.
    if (m_controlsEnabled && !m_deactivatePending) tmrCycle->start();
}

void TfraCFMotorTest::StopTimer() {
    tmrCycle->stop();
}

void TfraCFMotorTest::SetIdleUpdates(bool on) {
    m_idleUpdatesOff = !on;
    if (on) {
        // Refreshes the status at once instead of waiting for the first tick.
        UpdateStatus();
        m_idleTimer->start();
    } else {
        m_idleTimer->stop();
    }
}

// ---------------------------------------------------------------- controls

void TfraCFMotorTest::UpdateControls() {
    const bool connected = m_driver && m_driver->FcConnected();
    for (int i = 0; i < 9; ++i) {
        TfraMotorControl* c = Controls[size_t(i)];
        // Every control starts disabled here; only EnableControls turns controls on.
        c->setEnabled(false);
        if (connected) {
            if (i < 8) {
                // Motor controls beyond the board's ESC count are hidden.
                c->setVisible(m_driver->MaxEscCount() >= i + 1);
                c->SetMotorPresent(m_driver->MotorExists(i + 1));
            }
            // Index 8 gets number 9, which AssignMotor treats as the master. The master starts at
            // 0, so SetMotorValue leaves its thumb at the bottom.
            c->AssignMotor(i + 1, m_driver->MinCommand(), m_driver->MaxThrottle());
            c->SetMotorValue(i < 8 ? m_driver->MotorOutput(i + 1) : 0);
        } else {
            c->setVisible(true);
            c->AssignMotor(i + 1, 0, 2000);
            // A value of -1 counts as no output: the value becomes 0 and the thumb goes to the
            // bottom.
            c->SetMotorValue(-1);
            if (i < 8) c->SetMotorPresent(false);
        }
    }
}

void TfraCFMotorTest::EnableControls() {
    // An armed board disables every control. Otherwise the master is enabled, and each motor
    // control is enabled only when its motor exists.
    const bool armed = m_driver && m_driver->Armed();
    Controls[8]->setEnabled(!armed);
    for (int i = 0; i < 8; ++i)
        Controls[size_t(i)]->setEnabled(m_driver && m_driver->MotorExists(i + 1) && !armed);
}

void TfraCFMotorTest::DisableControls() {
    for (TfraMotorControl* c : Controls)
        c->setEnabled(false);
}

void TfraCFMotorTest::LoadValues() {
    if (!m_driver) return;
    for (int i = 0; i < 8; ++i)
        Controls[size_t(i)]->SetMotorValue(m_driver->MotorOutput(i + 1));
}

void TfraCFMotorTest::ResetButtons() {
    btnCalibrateESC->setText(kCalibrateCaption);
    btnCalibrateESC->setEnabled(false);
    btnSpecialTest->setEnabled(false);
}

void TfraCFMotorTest::SetStatus(const QString& text, const QString& color, bool bold) {
    lblStatus->setText(text);
    lblStatus->setStyleSheet(
        QStringLiteral("color: %1;%2").arg(color, bold ? QStringLiteral(" font-weight: bold;") : QString()));
}

void TfraCFMotorTest::UpdateStatus() {
    const bool connected = m_driver && m_driver->FcConnected();
    if (!connected) {
        if (!m_lostWarning.isEmpty())
            SetStatus(m_lostWarning, QStringLiteral("red"), true);
        else
            SetStatus(QStringLiteral("FC disconnected"), kColorGrey);
        return;
    }
    const QString prefix = m_driver->Is3D() ? QStringLiteral("3D mode - ") : QString();
    if (m_driver->Armed())
        SetStatus(prefix + QStringLiteral("ARMED - Controls disabled"), QStringLiteral("red"));
    else if (m_controlsEnabled)
        SetStatus(prefix + QStringLiteral("Controls enabled"), QStringLiteral("#FF8040"));
    else
        SetStatus(prefix + QStringLiteral("Controls disabled"), QStringLiteral("black"));
    // The shown cycle time halves the distance to each new reading, using integer division. A
    // shown value of 1000 and a reading of 2000 give 1500, then 1750.
    m_shownCycleTime = (m_shownCycleTime + m_driver->CycleTime()) / 2;
    lblCycleTime->setText(QString::number(m_shownCycleTime));
}

// ---------------------------------------------------------------- activation

void TfraCFMotorTest::activateClicked() {
    // Guards against re-entry while an exchange runs a nested event loop; the box stays disabled
    // for the same span.
    if (m_inCheckBox) return;
    m_inCheckBox = true;
    cbxActivate->setEnabled(false);
    const bool wanted = cbxActivate->isChecked();
    try {
        if (wanted)
            Activate();
        else
            Deactivate();
    } catch (...) {
        // On an exception the box is brought back in step with the state and re-enabled, and the
        // exception goes on to the caller.
        m_inCheckBox = false;
        cbxActivate->setChecked(m_controlsEnabled);
        cbxActivate->setEnabled(true);
        throw;
    }
    // The tick follows the outcome, so a failed Activate leaves the box unticked.
    cbxActivate->setChecked(m_controlsEnabled);
    cbxActivate->setEnabled(m_driver != nullptr);
    m_inCheckBox = false;
}

bool TfraCFMotorTest::Activate() {
    // Cleared first so that MotorChanged ignores slider changes made during setup.
    m_controlsEnabled = false;
    StopTimer();
    bool success = false;
    if (m_driver) {
        TBusy busy(*this);
        m_snapshotValid = false;
        // A pass-through link is dropped before MSP is connected.
        if (m_driver->PassThrough()) m_driver->DisconnectInterface(true);
        if (m_driver->ConnectMsp(true)) {
            bool ok = false;
            // Goes on only when the check succeeded and reported the motors as stopped.
            if (m_driver->CheckMotorsStopped(true, ok) && ok) {
                m_snapshot = m_driver->TakeMotorOutputs();
                m_snapshotValid = true;
                // Averages the snapshot over existing motors only, with integer division. Outputs
                // of 1000, 1000 and 1001 give 3001 / 3 = 1000, which becomes the master's starting
                // value.
                int sum = 0;
                int count = 0;
                for (int m = 1; m <= 8; ++m)
                    if (m_driver->MotorExists(m)) {
                        sum += m_snapshot[size_t(m - 1)];
                        ++count;
                    }
                m_average = count > 0 ? sum / count : 0;
                m_outputsAway = false;
                m_lostWarning.clear();
                UpdateControls();
                LoadValues();
                Controls[8]->SetMotorValue(m_average);
                EnableControls();
                success = true;
            }
        }
    }
    // Set on both paths; on failure, the Deactivate below clears it again.
    m_controlsEnabled = true;
    if (success) {
        StartTimer();
        btnSpecialTest->setEnabled(true);
        // Calibration is offered only for setups that are neither 3D nor digital protocol;
        // otherwise the caption reads (DSHOT/3D).
        const bool canCalibrate = !m_driver->Is3D() && !m_driver->DigitalProtocol();
        btnCalibrateESC->setEnabled(canCalibrate);
        btnCalibrateESC->setText(canCalibrate ? kCalibrateCaption : QStringLiteral("(DSHOT/3D)"));
    } else {
        ResetButtons();
        // The guard opened above has ended by now, so this deactivation runs at once unless an
        // outer exchange is still counted.
        Deactivate();
    }
    return success;
}

void TfraCFMotorTest::Deactivate() {
    StopTimer();
    if (m_busy > 0) {
        // An exchange of the page is under way further down the stack: stop
        // what runs and finish when it has unwound.
        m_deactivatePending = true;
        TMotorSafety::StopAll();
        return;
    }
    // The snapshot is sent back only for a test that took one. The quiet read-back that follows
    // refreshes the driver's status and outputs.
    if (m_driver && m_driver->FcConnected()) {
        TBusy busy(*this);
        try {
            if (m_controlsEnabled && m_snapshotValid) {
                RestoreSnapshot();
                TLogQuiet quiet;
                m_driver->SetQuietErrors(true);
                if (m_driver->ReadStatus()) m_driver->ReadMotors();
                m_driver->SetQuietErrors(false);
            }
        } catch (const std::exception& e) {
            // A failure is logged, and the board is still disconnected below.
            LogWriteLnRed(QStringLiteral("Motor test: %1").arg(QString::fromUtf8(e.what())));
        }
        StopTimer();
        m_driver->DisconnectInterface(true);
    } else if (m_outputsAway) {
        WarnPowerOff();
    }
    m_snapshotValid = false;
    DisableControls();
    m_controlsEnabled = false;
    UpdateControls();
    cbxActivate->setChecked(false);
    // A power-off warning, once raised, stays on the status line.
    if (!m_lostWarning.isEmpty())
        SetStatus(m_lostWarning, QStringLiteral("red"), true);
    else
        SetStatus(QStringLiteral("FC disconnected"), kColorGrey);
    ResetButtons();
}

bool TfraCFMotorTest::RestoreSnapshot() {
    // The snapshot is loaded into the driver before the send.
    m_driver->LoadMotorOutputs(m_snapshot);
    bool ok = false;
    try {
        ok = m_driver->SendMotors();
    } catch (...) {
        // NoteSent runs before rethrowing, so a send that throws still updates m_outputsAway and
        // can raise the warning.
        NoteSent(m_snapshot, false);
        throw;
    }
    NoteSent(m_snapshot, ok);
    return ok;
}

void TfraCFMotorTest::NoteSent(const TMotorValues& values, bool ok) {
    // Only a successful send of the snapshot clears m_outputsAway, and a failed one leaves it as
    // it was. Any other values set it even when the send fails, since part of them may have
    // reached the board. For example, a failed slider send of 1200 sets the flag and warns.
    if (values == m_snapshot) {
        if (ok) m_outputsAway = false;
    } else {
        m_outputsAway = true;
    }
    if (!ok && m_outputsAway) WarnPowerOff();
}

void TfraCFMotorTest::WarnPowerOff() {
    // The warning is raised once per test: Activate clears m_lostWarning, and until then later
    // calls return here.
    if (!m_lostWarning.isEmpty()) return;
    m_lostWarning =
        QStringLiteral("No stop command reaches the flight controller: the motors may still be running!\n"
                       "Power the flight controller off now.");
    LogWriteLnRed(m_lostWarning);
    qWarning("%s", qPrintable(m_lostWarning));
    SetStatus(m_lostWarning, QStringLiteral("red"), true);
}

// ---------------------------------------------------------------- cycle

void TfraCFMotorTest::Cycle() {
    // Stopped first so that no tick fires during the exchange; the success path restarts it.
    StopTimer();
    if (m_busy > 0) return; // the exchange under way restarts the timer
    bool failed = false;
    {
        TBusy busy(*this);
        try {
            CycleBody();
            // Returning inside the scope lets the guard's destructor run a deactivation that
            // CycleBody flagged.
            return;
        } catch (const std::exception& e) {
            LogWriteLnRed(QStringLiteral("Motor test cycle: %1").arg(QString::fromUtf8(e.what())));
            failed = true;
        } catch (...) {
            failed = true;
        }
        // A cycle that raised: the motors go back to their outputs from the
        // start when the board still answers.
        if (failed && m_driver && m_driver->FcConnected() && m_snapshotValid) {
            try {
                RestoreSnapshot();
            } catch (...) {
            }
        }
        // The board is disconnected here. The page is deactivated after the guard ends, so
        // Deactivate runs directly unless an outer exchange is still counted.
        if (m_driver) m_driver->DisconnectInterface(false);
    }
    Deactivate();
}

void TfraCFMotorTest::CycleBody() {
    TLogQuiet quiet;
    // Port errors of the cycle are logged, not shown.
    struct TQuietPort {
        IFcMotorDriver* d;
        ~TQuietPort() {
            if (d) d->SetQuietErrors(false);
        }
    } quietPort{m_driver};
    if (m_driver) m_driver->SetQuietErrors(true);
    // All four steps must succeed, and status is read before the motors.
    if (m_driver && m_driver->FcConnected() && m_driver->ReadStatus() && m_driver->ReadMotors()) {
        // An armed board disables the controls, but polling goes on.
        if (m_driver->Armed()) DisableControls();
        LoadValues();
        StartTimer();
        return;
    }
    // The board stopped answering or is gone.
    if (m_outputsAway) {
        if (m_driver && m_driver->FcConnected() && m_snapshotValid)
            RestoreSnapshot(); // warns when the board does not take it
        else
            WarnPowerOff();
    }
    // There is no StartTimer on this path, so polling ends, and the flag set below keeps
    // StartTimer off.
    if (m_driver) m_driver->DisconnectInterface(false);
    m_deactivatePending = true; // runs when this cycle's exchange count ends
}

// ---------------------------------------------------------------- sliders

bool TfraCFMotorTest::SetMotorValues(const QList<int>& motors, int value) {
    // Reads first so that the outputs of unlisted motors are sent unchanged.
    if (!m_driver || !m_driver->ReadMotors()) return false;
    TMotorValues out = m_driver->TakeMotorOutputs();
    // The value is clamped to 0..65535 before narrowing: 70000 becomes 65535 and -5 becomes 0.
    if (!SetListedMotors(*m_driver, out, motors, quint16(qBound(0, value, 0xFFFF)))) return false;
    m_driver->LoadMotorOutputs(out);
    bool sent = false;
    try {
        sent = m_driver->SendMotors();
    } catch (...) {
        // As in RestoreSnapshot, the attempt is noted before rethrowing.
        NoteSent(out, false);
        throw;
    }
    NoteSent(out, sent);
    // The read-back refreshes the sliders from what the board reports.
    if (!sent || !m_driver->ReadMotors()) return false;
    LoadValues();
    return true;
}

void TfraCFMotorTest::MotorChanged(int motor, int value) {
    // Ignored while the test is off or another exchange of the page is running.
    if (!m_controlsEnabled || !m_driver || m_busy > 0) return;
    StopTimer();
    {
        TBusy busy(*this);
        TLogQuiet quiet;
        SetMotorValues({motor}, value);
    }
    // By now the guard has ended and may have run a flagged Deactivate; in that case StartTimer
    // leaves the timer off.
    StartTimer();
}

// ---------------------------------------------------------------- special tests and calibration

void TfraCFMotorTest::specialTestClicked() {
    if (!m_controlsEnabled || !m_driver || m_busy > 0) return;
    StopTimer();
    // The idle status refresh pauses while the dialog runs.
    SetIdleUpdates(false);
    {
        TBusy busy(*this);
        TLogQuiet quiet;
        // Outputs sent by the dialog are passed to NoteSent, so its sends also count toward
        // m_outputsAway.
        TfrmFCEnhTests::Run(window(), *m_driver, m_snapshot,
                            [this](const TMotorValues& values, bool ok) { NoteSent(values, ok); });
    }
    SetIdleUpdates(true);
    StartTimer();
}

void TfraCFMotorTest::calibrateClicked() {
    // Refused in 3D mode even when the button is enabled.
    if (!m_controlsEnabled || !m_driver || m_busy > 0 || m_driver->Is3D()) return;
    StopTimer();
    {
        TBusy busy(*this);
        TfrmFormCalibrateESCStart::TRequest request;
        for (int m = 1; m <= 8; ++m)
            request.MotorExists[size_t(m - 1)] = m_driver->MotorExists(m);
        request.MinCommand = m_driver->MinCommand();
        request.MaxThrottle = m_driver->MaxThrottle();
        // Each calibration step sends through SetMotorValues, so its sends also go through
        // NoteSent.
        TfrmFormCalibrateESCStart::Calibrate(window(), request, [this](const QList<int>& motors, int value) {
            return SetMotorValues(motors, value);
        });
    }
    StartTimer();
}
