/*
 * Runs a motor test that alternates the checked motors between two throttle values, and manages
 * named sets of its parameters. Setup supplies the driver, the holding dialog, the motor outputs
 * from before the test, the settings folder and a callback told of every send. SetUpTest then
 * connects and enables the existing motors. While prepared and idle, a 100 ms timer polls the
 * flight controller's status and closes the holder if the link fails. RunTest performs the delay,
 * the ramp and the loop inside event-processing loops until the switch, any key or a failed send
 * stops it, and then sends the snapshot back. Finish does the same restore when leaving.
 */
#include "motortest/AlternateSpeedFrame.h"

#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "widgets/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Range and step come from the program's limits, so a spin box never holds a value outside them.
QSpinBox* SpinEdit(QWidget* parent, const char* name, const TAltSpeedTestProgram::TLimits& limits) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(limits.Min, limits.Max);
    spin->setSingleStep(limits.Step);
    spin->setMinimumWidth(90);
    return spin;
}

} // namespace

TfraAlternateSpeedTest::TfraAlternateSpeedTest(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("fraAlternateSpeedTest"));
    auto* layout = new QGridLayout(this);

    grbStartPhase = new QGroupBox(QStringLiteral("Start phase"), this);
    auto* start = new QFormLayout(grbStartPhase);
    sedWaitStart = SpinEdit(grbStartPhase, "sedWaitStart", TAltSpeedTestProgram::WaitBeforeStartLimits);
    sedRampToPPM = SpinEdit(grbStartPhase, "sedRampToPPM", TAltSpeedTestProgram::PpmLimits);
    sedWaitAtRamp = SpinEdit(grbStartPhase, "sedWaitAtRamp", TAltSpeedTestProgram::SettleLimits);
    start->addRow(QStringLiteral("Wait before Start sec:"), sedWaitStart);
    start->addRow(QStringLiteral("Ramp to PPM:"), sedRampToPPM);
    start->addRow(QStringLiteral("Settle time ms:"), sedWaitAtRamp);
    layout->addWidget(grbStartPhase, 0, 0);

    grbLoopPhase = new QGroupBox(QStringLiteral("Loop phase"), this);
    auto* loop = new QFormLayout(grbLoopPhase);
    sedStep1ToPPM = SpinEdit(grbLoopPhase, "sedStep1ToPPM", TAltSpeedTestProgram::PpmLimits);
    sedStep1SettleTime = SpinEdit(grbLoopPhase, "sedStep1SettleTime", TAltSpeedTestProgram::SettleLimits);
    sedStep2ToPPM = SpinEdit(grbLoopPhase, "sedStep2ToPPM", TAltSpeedTestProgram::PpmLimits);
    sedStep2SettleTime = SpinEdit(grbLoopPhase, "sedStep2SettleTime", TAltSpeedTestProgram::SettleLimits);
    sedLoopCount = SpinEdit(grbLoopPhase, "sedLoopCount", TAltSpeedTestProgram::LoopCountLimits);
    loop->addRow(QStringLiteral("Step1 to PPM:"), sedStep1ToPPM);
    loop->addRow(QStringLiteral("Step1 Settle time ms:"), sedStep1SettleTime);
    loop->addRow(QStringLiteral("Step2 to PPM:"), sedStep2ToPPM);
    loop->addRow(QStringLiteral("Step2 Settle time ms:"), sedStep2SettleTime);
    loop->addRow(QStringLiteral("Loop count:"), sedLoopCount);
    layout->addWidget(grbLoopPhase, 1, 0);

    grbMotors = new QGroupBox(QStringLiteral("Apply to Motors"), this);
    auto* motors = new QGridLayout(grbMotors);
    // Eight boxes in two rows of four: motor 6 (i = 5) lands in row 1, column 1.
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(QString::number(i + 1), grbMotors);
        box->setObjectName(QStringLiteral("cbxMotor%1").arg(i + 1));
        box->setToolTip(
            QStringLiteral("Click here to activate or deactivate Motor #%1 for testing.").arg(i + 1));
        motors->addWidget(box, i / 4, i % 4);
        cbxMotor[size_t(i)] = box;
    }
    layout->addWidget(grbMotors, 0, 1);

    auto* control = new QWidget(this);
    auto* controlLayout = new QVBoxLayout(control);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    swtTest = new QPushButton(QStringLiteral("Test on/off"), control);
    swtTest->setObjectName(QStringLiteral("swtTest"));
    swtTest->setCheckable(true);
    swtTest->setMinimumHeight(44);
    m_switchHint = QStringLiteral(
        "Use this switch to start and stop a test\n\nAlso any key press will abort a runnig test");
    swtTest->setToolTip(m_switchHint);
    // On: red, so that a running test shows from across the bench.
    swtTest->setStyleSheet(
        QStringLiteral("QPushButton { font-weight: bold; }"
                       "QPushButton:checked { background: #d02020; color: white; border: 1px solid #801010;"
                       " border-radius: 3px; }"));
    lblStartDelayLeft = new QLabel(control);
    lblStartDelayLeft->setObjectName(QStringLiteral("lblStartDelayLeft"));
    lblStartDelayLeft->setAlignment(Qt::AlignCenter);
    lblStartDelayLeft->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold; color: maroon;"));
    controlLayout->addWidget(swtTest);
    controlLayout->addWidget(lblStartDelayLeft);
    layout->addWidget(control, 1, 1, Qt::AlignTop);

    grbSettings = new QGroupBox(QStringLiteral("Settings"), this);
    auto* settings = new QHBoxLayout(grbSettings);
    cbxSettings = new QComboBox(grbSettings);
    cbxSettings->setObjectName(QStringLiteral("cbxSettings"));
    cbxSettings->setEditable(true);
    cbxSettings->setInsertPolicy(QComboBox::NoInsert);
    cbxSettings->setMinimumWidth(160);
    btnStore = new QPushButton(QStringLiteral("Store"), grbSettings);
    btnStore->setObjectName(QStringLiteral("btnStore"));
    btnRestore = new QPushButton(QStringLiteral("Restore"), grbSettings);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnDelete = new QPushButton(QStringLiteral("Delete"), grbSettings);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnScreenshot = new QToolButton(grbSettings);
    btnScreenshot->setObjectName(QStringLiteral("btnScreenshot"));
    btnScreenshot->setText(QStringLiteral("..."));
    btnScreenshot->setToolTip(QStringLiteral("Save screenshot to file..."));
    settings->addWidget(cbxSettings, 1);
    settings->addWidget(btnStore);
    settings->addWidget(btnRestore);
    settings->addWidget(btnDelete);
    settings->addWidget(btnScreenshot);
    layout->addWidget(grbSettings, 2, 0, 1, 2);

    // StatusCycle stops this timer on entry and restarts it only after a good read, so a failed
    // poll ends polling.
    tmrStatus = new QTimer(this);
    tmrStatus->setInterval(100);
    connect(tmrStatus, &QTimer::timeout, this, [this] { StatusCycle(); });
    connect(swtTest, &QPushButton::toggled, this, [this](bool on) { switchToggled(on); });
    connect(cbxSettings, &QComboBox::editTextChanged, this, [this] { UpdateSettingButtons(); });
    connect(btnStore, &QPushButton::clicked, this, [this] { storeClicked(); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { restoreClicked(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { deleteClicked(); });
    connect(btnScreenshot, &QToolButton::clicked, this,
            [this] { SaveScreenshot(window(), QStringLiteral("AlternateSpeedTest"), QString()); });

    SetProgram(TAltSpeedTestProgram::Defaults(1000, {}));
    // The switch stays off until SetUpTest has prepared a connection.
    swtTest->setEnabled(false);
    UpdateSettingButtons();
}

TfraAlternateSpeedTest::~TfraAlternateSpeedTest() {
    // Removes the application-wide key filter if the frame is destroyed during a run.
    if (m_running) qApp->removeEventFilter(this);
}

void TfraAlternateSpeedTest::Setup(IFcMotorDriver* driver, QDialog* holder, const TMotorValues& snapshot,
                                   const QString& settingsFolder, TSentFn sent) {
    // Must precede SetUpTest. The driver may be null, and every use below checks it.
    m_driver = driver;
    m_holder = holder;
    m_snapshot = snapshot;
    m_settingsFolder = settingsFolder;
    m_sent = std::move(sent);
}

TAltSpeedTestProgram TfraAlternateSpeedTest::Program() const {
    TAltSpeedTestProgram p;
    p.WaitBeforeStart = sedWaitStart->value();
    p.RampToPPM = sedRampToPPM->value();
    p.WaitAtRamp = sedWaitAtRamp->value();
    p.Step1ToPPM = sedStep1ToPPM->value();
    p.Step1SettleTime = sedStep1SettleTime->value();
    p.Step2ToPPM = sedStep2ToPPM->value();
    p.Step2SettleTime = sedStep2SettleTime->value();
    p.LoopCount = sedLoopCount->value();
    for (int i = 0; i < 8; ++i)
        p.Motor[size_t(i)] = cbxMotor[size_t(i)]->isChecked();
    return p;
}

void TfraAlternateSpeedTest::SetProgram(const TAltSpeedTestProgram& p) {
    sedWaitStart->setValue(p.WaitBeforeStart);
    sedRampToPPM->setValue(p.RampToPPM);
    sedWaitAtRamp->setValue(p.WaitAtRamp);
    sedStep1ToPPM->setValue(p.Step1ToPPM);
    sedStep1SettleTime->setValue(p.Step1SettleTime);
    sedStep2ToPPM->setValue(p.Step2ToPPM);
    sedStep2SettleTime->setValue(p.Step2SettleTime);
    sedLoopCount->setValue(p.LoopCount);
    // A motor the board does not have stays unchecked.
    for (int i = 0; i < 8; ++i)
        cbxMotor[size_t(i)]->setChecked(p.Motor[size_t(i)] && cbxMotor[size_t(i)]->isEnabled());
}

// ---------------------------------------------------------------- set-up

void TfraAlternateSpeedTest::SetUpTest() {
    // The label shows the start delay in seconds until a run counts it down.
    lblStartDelayLeft->setText(QString::number(sedWaitStart->value()));
    int sum = 0;
    int count = 0;
    // Averages the driver's current outputs over the motors that were non-zero in the snapshot,
    // using integer division: 1100 and 1105 give 1102. All three PPM targets then start there.
    if (m_driver)
        for (int m = 1; m <= 8; ++m)
            if (m_snapshot[size_t(m - 1)] != 0) {
                sum += m_driver->MotorOutput(m);
                ++count;
            }
    // With no running motor the average is 0, and the spin boxes clamp it to their minimum.
    m_average = count > 0 ? sum / count : 0;
    sedRampToPPM->setValue(m_average);
    sedStep1ToPPM->setValue(m_average);
    sedStep2ToPPM->setValue(m_average);

    // Polling stops and the frame counts as unprepared until the connection below succeeds.
    StopStatusTimer();
    m_prepared = false;
    if (m_driver) {
        // A pass-through link is dropped first, since the checks below use MSP.
        if (m_driver->PassThrough()) m_driver->DisconnectInterface(true);
        bool ok = false;
        // Preparation needs an MSP connection, a successful check and motors reported stopped
        // through ok.
        if (m_driver->ConnectMsp(true) && m_driver->CheckMotorsStopped(true, ok) && ok) {
            for (int m = 1; m <= 8; ++m) {
                QCheckBox* box = cbxMotor[size_t(m - 1)];
                // Only motors the board has are enabled and checked. SetProgram later relies on
                // isEnabled to keep the others unchecked.
                const bool exists = m_driver->MotorExists(m);
                box->setEnabled(exists);
                box->setChecked(exists);
            }
            // The sets file depends on whether the board runs in 3D mode.
            m_settingsFile = TAltSpeedTestSets::FileName(m_settingsFolder, m_driver->Is3D());
            m_prepared = true;
            StartStatusTimer();
        }
    }
    swtTest->setEnabled(m_prepared);
    // The names are reloaded even when preparation failed. An empty file name gives an empty list.
    LoadSettingNames();
    UpdateSettingButtons();
}

void TfraAlternateSpeedTest::Finish() {
    // StopTest only clears the flag. A run in progress unwinds and restores by itself, and the
    // snapshot is then sent again here while connected.
    StopTest();
    StopStatusTimer();
    if (m_driver && m_driver->FcConnected()) {
        m_driver->LoadMotorOutputs(m_snapshot);
        const bool ok = m_driver->SendMotors();
        if (m_sent) m_sent(m_snapshot, ok);
    }
    m_prepared = false;
    swtTest->setEnabled(false);
}

// ---------------------------------------------------------------- status

void TfraAlternateSpeedTest::StartStatusTimer() {
    // The timer only runs while the frame is prepared and no test is running.
    if (m_prepared && !m_running) tmrStatus->start();
}

void TfraAlternateSpeedTest::StopStatusTimer() {
    tmrStatus->stop();
}

void TfraAlternateSpeedTest::StatusCycle() {
    StopStatusTimer();
    if (!m_prepared || m_running) return;
    bool ok = false;
    {
        // The poll runs inside a TLogQuiet scope, with quiet errors switched on around ReadStatus
        // and off again afterwards.
        TLogQuiet quiet;
        if (m_driver && m_driver->FcConnected()) {
            m_driver->SetQuietErrors(true);
            ok = m_driver->ReadStatus();
            m_driver->SetQuietErrors(false);
        }
    }
    if (ok) {
        // An armed board disables the switch and stops any test. Polling then continues.
        const bool armed = m_driver->Armed();
        swtTest->setEnabled(!armed);
        if (armed) StopTest();
        StartStatusTimer();
        return;
    }
    // A failed poll drops the interface, disables the switch and rejects the holding dialog.
    if (m_driver) m_driver->DisconnectInterface(false);
    m_prepared = false;
    swtTest->setEnabled(false);
    if (m_holder) m_holder->reject();
}

// ---------------------------------------------------------------- the test

void TfraAlternateSpeedTest::SetSwitch(bool on) {
    // The flag makes switchToggled ignore the toggled signal caused by setChecked here.
    m_inSwitch = true;
    swtTest->setChecked(on);
    m_inSwitch = false;
}

void TfraAlternateSpeedTest::switchToggled(bool on) {
    if (m_inSwitch) return;
    // Off stops a run. On during a run is ignored. Otherwise RunTest runs inside this slot and
    // returns only when the test ends.
    if (!on) {
        StopTest();
        return;
    }
    if (m_running) return;
    RunTest();
}

void TfraAlternateSpeedTest::StopTest() {
    // Only the flag changes. Wait, the countdown loop and SendChecked all poll it.
    m_running = false;
}

bool TfraAlternateSpeedTest::eventFilter(QObject* watched, QEvent* event) {
    // Installed on qApp during a run, so a key press or shortcut override anywhere in the
    // application stops the test. Returning true keeps the key from reaching any widget or
    // shortcut.
    if (m_running && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        StopTest();
        return true; // swallowed
    }
    return QFrame::eventFilter(watched, event);
}

bool TfraAlternateSpeedTest::Wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Events are processed in 5 ms slices with a 1 ms sleep between them. Wait(500) returns true
    // after about 500 ms, or false as soon as the test stops.
    while (m_running && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return m_running;
}

bool TfraAlternateSpeedTest::SendChecked(int value) {
    if (!m_running) return false;
    // Only motors checked when the run started get the value. The others keep the outputs read at
    // the start.
    for (int i = 0; i < 8; ++i)
        if (m_runMotors[size_t(i)]) m_outputs[size_t(i)] = quint16(value);
    bool ok = false;
    if (m_driver && m_driver->FcConnected()) {
        m_driver->LoadMotorOutputs(m_outputs);
        ok = m_driver->SendMotors();
    }
    // The callback sees every send, including a failed one.
    if (m_sent) m_sent(m_outputs, ok);
    // A failed send stops the run and drops the interface. The restore in RunTest still runs
    // afterwards.
    if (!ok) {
        LogWriteLnRed(QStringLiteral("Speed test: MSP_SET_MOTOR failed, test stopped"));
        m_running = false;
        if (m_driver) m_driver->DisconnectInterface(false);
    }
    return ok;
}

void TfraAlternateSpeedTest::RunTest() {
    // Without a prepared link, or with an armed board, the switch is reset and nothing runs.
    if (!m_prepared || !m_driver || m_driver->Armed()) {
        SetSwitch(false);
        return;
    }
    const TAltSpeedTestProgram program = Program();
    // The motor choice is copied at the start, so ticking boxes during a run has no effect. The
    // motors group is not disabled.
    m_runMotors = program.Motor;
    grbSettings->setEnabled(false);
    StopStatusTimer();
    swtTest->setToolTip(QString());
    m_running = true;
    // The filter is installed only after m_running is set, so a key press stops this run.
    qApp->installEventFilter(this);
    {
        TLogQuiet quiet;
        SetSwitch(true);
        grbStartPhase->setEnabled(false);
        grbLoopPhase->setEnabled(false);
        try {
            // If the motors cannot be read, the run goes straight to the restore below.
            if (m_driver->ReadMotors()) {
                m_outputs = m_driver->TakeMotorOutputs();
                QElapsedTimer clock;
                clock.start();
                // The delay is in seconds. With a total of 3000 ms and 1200 ms elapsed, the label
                // shows 1800 / 1000 + 1 = 2, counting 3, 2, 1.
                const qint64 total = qint64(program.WaitBeforeStart) * 1000;
                while (m_running && clock.elapsed() < total) {
                    lblStartDelayLeft->setText(QString::number((total - clock.elapsed()) / 1000 + 1));
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    QThread::msleep(1);
                }
                if (m_running) lblStartDelayLeft->setText(QStringLiteral("RUN"));
                // A send that fails or finds the test stopped skips its wait. The loop also checks
                // m_running before each round.
                if (SendChecked(program.RampToPPM)) Wait(program.WaitAtRamp);
                // Each round sends step 1 and waits, then sends step 2 and waits. A LoopCount of 0
                // leaves only the ramp.
                for (int loop = 0; loop < program.LoopCount && m_running; ++loop) {
                    if (SendChecked(program.Step1ToPPM)) Wait(program.Step1SettleTime);
                    if (SendChecked(program.Step2ToPPM)) Wait(program.Step2SettleTime);
                }
            }
        } catch (const std::exception& e) {
            LogWriteLnRed(QStringLiteral("Speed test: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            LogWriteLnRed(QStringLiteral("Speed test failed"));
        }
        // Every end sends the outputs from before the motor test.
        bool back = false;
        // The restore is attempted only while connected. Its errors are swallowed, and the
        // callback gets the result.
        try {
            if (m_driver->FcConnected()) {
                m_driver->LoadMotorOutputs(m_snapshot);
                back = m_driver->SendMotors();
            }
        } catch (...) {
        }
        if (m_sent) m_sent(m_snapshot, back);
        // The flag is cleared before the filter is removed and the switch reset. The label then
        // shows the configured delay again.
        m_running = false;
        qApp->removeEventFilter(this);
        SetSwitch(false);
        lblStartDelayLeft->setText(QString::number(program.WaitBeforeStart));
        grbStartPhase->setEnabled(true);
        grbLoopPhase->setEnabled(true);
    }
    // Polling resumes only after the outputs are restored.
    StartStatusTimer();
    swtTest->setToolTip(m_switchHint);
    grbSettings->setEnabled(true);
}

// ---------------------------------------------------------------- settings sets

void TfraAlternateSpeedTest::LoadSettingNames() {
    const QString typed = cbxSettings->currentText();
    // Signals are blocked so that clearing and refilling do not run editTextChanged each time. The
    // typed text survives the reload.
    cbxSettings->blockSignals(true);
    cbxSettings->clear();
    if (!m_settingsFile.isEmpty()) cbxSettings->addItems(TAltSpeedTestSets(m_settingsFile).Names());
    cbxSettings->setEditText(typed);
    cbxSettings->blockSignals(false);
    UpdateSettingButtons();
}

void TfraAlternateSpeedTest::UpdateSettingButtons() {
    const QString name = cbxSettings->currentText().trimmed();
    bool listed = false;
    // The match is on the trimmed text and ignores case, so "fast " matches the entry "Fast".
    // Restore and Delete need a match, while Store only needs a non-empty name.
    for (int i = 0; i < cbxSettings->count(); ++i)
        if (cbxSettings->itemText(i).compare(name, Qt::CaseInsensitive) == 0) listed = true;
    const bool haveFile = !m_settingsFile.isEmpty();
    btnRestore->setEnabled(haveFile && listed);
    btnDelete->setEnabled(haveFile && listed);
    btnStore->setEnabled(haveFile && !name.isEmpty());
}

void TfraAlternateSpeedTest::storeClicked() {
    const QString name = cbxSettings->currentText().trimmed();
    if (name.isEmpty() || m_settingsFile.isEmpty()) return;
    TAltSpeedTestSets sets(m_settingsFile);
    // Asks before overwriting an existing set. The list is reloaded whether or not the store
    // succeeded.
    if (sets.Exists(name) && ShowMessageDialog(QStringLiteral("\"%1\" already exists. Overwrite?").arg(name),
                                               TMsgKind::Confirmation, mbOK | mbCancel) != mbOK)
        return;
    QString error;
    if (!sets.Store(name, Program(), &error)) ShowError(error);
    LoadSettingNames();
}

void TfraAlternateSpeedTest::restoreClicked() {
    const QString name = cbxSettings->currentText().trimmed();
    // Restore starts from the current program.
    TAltSpeedTestProgram program = Program();
    if (m_settingsFile.isEmpty() || !TAltSpeedTestSets(m_settingsFile).Restore(name, program)) {
        ShowError(QStringLiteral("Section: \"%1\" not found.").arg(name));
        return;
    }
    SetProgram(program);
    // The label is updated because SetProgram does not set it.
    lblStartDelayLeft->setText(QString::number(program.WaitBeforeStart));
}

void TfraAlternateSpeedTest::deleteClicked() {
    const QString name = cbxSettings->currentText().trimmed();
    if (m_settingsFile.isEmpty()) return;
    TAltSpeedTestSets sets(m_settingsFile);
    // A name that is not in the file ends without a message.
    if (!sets.Exists(name)) return;
    if (ShowMessageDialog(QStringLiteral("Delete \"%1\"?").arg(name), TMsgKind::Confirmation,
                          mbOK | mbCancel) != mbOK)
        return;
    QString error;
    if (!sets.Erase(name, &error)) ShowError(error);
    LoadSettingNames();
}
