#pragma once

// module FormFCEnhTests

#include "motortest/AlternateSpeedFrame.h"
#include "motortest/FcMotorDriver.h"

#include <QDialog>

class TfraAlternateSpeedTest;

// "Special Tests": the dialog that holds the alternate speed test.
class TfrmFCEnhTests : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFCEnhTests(QWidget* parent = nullptr);

    // The whole use from the motor test page: the severe warning, then the
    // dialog with the test set up; every end sends the snapshot.
    static void Run(QWidget* parent, IFcMotorDriver& driver, const TMotorValues& snapshot,
                    TfraAlternateSpeedTest::TSentFn sent);
    // The warning shown before the dialog.
    static QString WarningText();

    TfraAlternateSpeedTest* fraAlternateSpeedTest = nullptr;

    // Closing stops a running test.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};
