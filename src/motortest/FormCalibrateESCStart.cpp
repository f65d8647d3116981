/*
 * Builds the calibration dialog and runs the ESC throttle-range calibration as a chain of modal
 * prompts, sends and timed waits. Calibrate reads the motors and limits from the dialog, asks for
 * ESC power off, sends the maximum, asks for power on, then holds the maximum for 15 progress
 * steps and the minimum for 20. A scope guard runs on every return: it sends mincommand to every
 * present motor, closes the progress it opened and ends the log indent. A stop callback and the
 * progress cancel button feed the checks between steps.
 */
#include "motortest/FormCalibrateESCStart.h"

#include "core/base/Progress.h"
#include "core/base/ScopeExit.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "motortest/MotorSafety.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPointer>
#include <QSpinBox>
#include <QStringList>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Waits ms processing window messages; false when stop became true.
bool WaitUnlessStopped(int ms, const std::function<bool()>& stop) {
    // The stop check comes before each event pass; events are processed for at most 5 ms and the
    // loop sleeps 1 ms, so a 500 ms wait makes many short passes instead of spinning.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (stop()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // A stop that arrives during the last event pass still reports false.
    return !stop();
}

} // namespace

TfrmFormCalibrateESCStart::TfrmFormCalibrateESCStart(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFormCalibrateESCStart"));
    setWindowTitle(QStringLiteral("Calibrate ESC"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    sedCalToMinPPM = new QSpinBox(this);
    sedCalToMinPPM->setObjectName(QStringLiteral("sedCalToMinPPM"));
    sedCalToMinPPM->setSingleStep(10);
    sedCalToMaxPPM = new QSpinBox(this);
    sedCalToMaxPPM->setObjectName(QStringLiteral("sedCalToMaxPPM"));
    sedCalToMaxPPM->setSingleStep(10);
    form->addRow(QStringLiteral("Calibrate To Minimum:"), sedCalToMinPPM);
    form->addRow(QStringLiteral("Calibrate To Maximum:"), sedCalToMaxPPM);
    layout->addLayout(form);
    auto* motors = new QGroupBox(QStringLiteral("Apply to Motors"), this);
    auto* grid = new QGridLayout(motors);
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(QString::number(i + 1), motors);
        box->setObjectName(QStringLiteral("cbxMotor%1").arg(i + 1));
        // Motors 1 to 4 fill row 0 and motors 5 to 8 fill row 1; motor 6 (i = 5) lands at row 1,
        // column 1.
        grid->addWidget(box, i / 4, i % 4);
        cbxMotor[size_t(i)] = box;
    }
    layout->addWidget(motors);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TfrmFormCalibrateESCStart::Setup(const TRequest& request) {
    for (int i = 0; i < 8; ++i) {
        // Missing motors are disabled and unchecked, and present motors start checked.
        cbxMotor[size_t(i)]->setEnabled(request.MotorExists[size_t(i)]);
        cbxMotor[size_t(i)]->setChecked(request.MotorExists[size_t(i)]);
    }
    // The minimum may rise to 1520 unless mincommand is higher: 1000 gives 1000..1520, while 1600
    // gives 1600..1600.
    sedCalToMinPPM->setRange(request.MinCommand, std::max(request.MinCommand, 1520));
    sedCalToMinPPM->setValue(request.MinCommand);
    sedCalToMaxPPM->setRange(1480, 2050);
    // QSpinBox clamps into 1480..2050, so a max throttle of 2100 shows as 2050.
    sedCalToMaxPPM->setValue(request.MaxThrottle);
}

TEnabledMotors TfrmFormCalibrateESCStart::EnabledMotors() const {
    TEnabledMotors motors;
    for (int i = 0; i < 8; ++i)
        if (cbxMotor[size_t(i)]->isEnabled() && cbxMotor[size_t(i)]->isChecked()) motors.append(i + 1);
    return motors;
}

void TfrmFormCalibrateESCStart::Calibrate(QWidget* parent, const TRequest& request, const TSendFn& send) {
    bool stopped = false;
    // The registered callback only sets the local flag, and each prompt and wait reads that flag
    // afterwards.
    TMotorStopRegistration registration(&stopped, [&stopped] { stopped = true; });
    bool progressOwner = false;
    LogWriteLnBlack(QStringLiteral("ESC calibration:"));
    LogIndent();
    // Every end leaves the motors at mincommand.
    const TScopeExit end([&] {
        bool back = false;
        try {
            back = send({9}, request.MinCommand);
        } catch (...) {
            // the page has noted the failed send; nothing may leave here
        }
        LogWriteLn(QStringLiteral("All motors to %1: %2").arg(request.MinCommand).arg(back ? "OK" : "FAILED"),
                   back ? 0x008000 : 0x0000FF);
        CloseProgress(progressOwner);
        LogOutdent();
    });

    TEnabledMotors motors;
    int minValue = request.MinCommand;
    int maxValue = request.MaxThrottle;
    {
        // QPointer catches a dialog deleted during exec's nested event loop; in that case the
        // function returns at once and the guard still resets the motors.
        QPointer<TfrmFormCalibrateESCStart> dialog = new TfrmFormCalibrateESCStart(parent);
        dialog->Setup(request);
        const int result = dialog->exec();
        if (!dialog) return;
        // The choices are read before the delete, and only then are Cancel and the stop flag
        // checked.
        motors = dialog->EnabledMotors();
        minValue = dialog->sedCalToMinPPM->value();
        maxValue = dialog->sedCalToMaxPPM->value();
        delete dialog;
        if (result != QDialog::Accepted || stopped) return;
    }
    if (ShowMessageDialog(QStringLiteral("Power OFF ESCs, Click OK to continue..."), TMsgKind::Warning,
                          mbOK | mbCancel) != mbOK ||
        stopped)
        return;
    QStringList numbers;
    for (int m : motors)
        numbers.append(QString::number(m));
    LogWriteLnBlack(
        QStringLiteral("Maximum %1 to motors %2").arg(maxValue).arg(numbers.join(QLatin1Char(','))));
    // After a failed send the function returns, and the guard sends mincommand.
    if (!send(motors, maxValue)) return;
    if (ShowMessageDialog(QStringLiteral("Power ON ESCs, Click OK to continue..."), TMsgKind::Warning,
                          mbOK | mbCancel) != mbOK ||
        stopped)
        return;

    // The 35 units match the 15 maximum steps plus the 20 minimum steps.
    progressOwner = ShowProgress(35, true, true);
    const auto cancelled = [&stopped] { return stopped || ProgressCancelled(); };
    // Each call waits count × StepMs; at 500 ms, that is 7.5 s at the maximum and 10 s at the
    // minimum.
    const auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (!WaitUnlessStopped(StepMs, cancelled)) return false;
            ProgressAdd(1);
        }
        // This also catches a cancel made during the last step.
        return !cancelled();
    };
    ProgressText(QStringLiteral("Calibrating Max Trottle..."));
    if (!steps(15)) return;
    LogWriteLnBlack(QStringLiteral("Minimum %1").arg(minValue));
    if (!send(motors, minValue)) return;
    ProgressText(QStringLiteral("Calibrating Min Trottle..."));
    if (!steps(20)) return;
    ProgressText(QStringLiteral("Calibration done."));
    // The last pause adds no progress, and its result is ignored because the guard runs either
    // way.
    WaitUnlessStopped(StepMs, cancelled);
}
