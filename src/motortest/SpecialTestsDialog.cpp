/*
 * Shows a severe warning and, only if the user answers OK, runs a modal tool dialog holding one
 * alternate speed test frame. Run sets the frame up with the driver, snapshot, settings folder and
 * sent callback. It registers a quit hook that stops the test and rejects the dialog. closeEvent
 * and reject both call StopTest before the base handling, so the title-bar close button, Escape
 * and the quit hook all stop the test. After the modal loop, Finish runs and the dialog is
 * deleted, unless it is already gone.
 */
#include "motortest/SpecialTestsDialog.h"

#include "core/base/UserPrompt.h"
#include "core/state/AppPaths.h"
#include "motortest/MotorSafety.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

TfrmFCEnhTests::TfrmFCEnhTests(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFCEnhTests"));
    setWindowTitle(QStringLiteral("Special Tests"));
    // A tool window that stays on top, with a title bar and a close button only.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    fraAlternateSpeedTest = new TfraAlternateSpeedTest(this);
    layout->addWidget(fraAlternateSpeedTest);
}

QString TfrmFCEnhTests::WarningText() {
    return QStringLiteral("                         Serious warning!\n"
                          "The following test, will cause the motors to spin up fast\n"
                          "      and may lead to severe damage and/or injury!!!\n"
                          "\n"
                          "It is also still beta state and may contain bugs.\n"
                          "                    Use it on your own risk.\n"
                          "\n"
                          "Only click \"Yes\", if removed all propellers and agree to\n"
                          "\n"
                          "                 \"UASGE ON YOUR OWN RISK!\".\n");
}

void TfrmFCEnhTests::closeEvent(QCloseEvent* event) {
    fraAlternateSpeedTest->StopTest();
    QDialog::closeEvent(event);
}

void TfrmFCEnhTests::reject() {
    fraAlternateSpeedTest->StopTest();
    QDialog::reject();
}

void TfrmFCEnhTests::Run(QWidget* parent, IFcMotorDriver& driver, const TMotorValues& snapshot,
                         TfraAlternateSpeedTest::TSentFn sent) {
    if (ShowMessageDialog(WarningText(), TMsgKind::Warning, mbOK | mbCancel) != mbOK) return;
    // A QPointer turns null if the dialog is destroyed while exec runs, so the quit hook and the
    // code after exec can tell it is gone instead of using a dangling pointer.
    QPointer<TfrmFCEnhTests> dialog = new TfrmFCEnhTests(parent);
    TfraAlternateSpeedTest* frame = dialog->fraAlternateSpeedTest;
    frame->Setup(&driver, dialog, snapshot, SettingsFolder(), std::move(sent));
    // Quitting the program stops a running test and closes the dialog.
    TMotorStopRegistration registration(dialog.data(), [dialog] {
        // The hook may fire after the dialog has already been deleted; then there is nothing left
        // to stop.
        if (!dialog) return;
        dialog->fraAlternateSpeedTest->StopTest();
        dialog->reject();
    });
    // The test is set up only after the quit hook is registered and before the modal loop starts.
    frame->SetUpTest();
    dialog->exec();
    // Finish and delete only run if the dialog still exists once exec has returned.
    if (dialog) {
        dialog->fraAlternateSpeedTest->Finish();
        delete dialog;
    }
}
