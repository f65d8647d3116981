#pragma once

#include <QDialog>
#include <QList>

#include <array>
#include <functional>

class QCheckBox;
class QSpinBox;

// The motors chosen for a calibration, as motor numbers 1..8.
using TEnabledMotors = QList<int>;

// "Calibrate ESC": the throttle range calibration of analogue ESCs. The
// dialog asks for the minimum and maximum output and the motors; Calibrate
// runs the whole calibration with it.
class TfrmFormCalibrateESCStart : public QDialog {
    Q_OBJECT
public:
    struct TRequest {
        std::array<bool, 8> MotorExists{};
        int MinCommand = 1000;
        int MaxThrottle = 2000;
    };
    // Sends value to the listed motors (9: every present motor) and reads
    // them back; false when that failed.
    using TSendFn = std::function<bool(const TEnabledMotors& motors, int value)>;

    explicit TfrmFormCalibrateESCStart(QWidget* parent = nullptr);

    void Setup(const TRequest& request);
    TEnabledMotors EnabledMotors() const;

    // The dialog, then: outputs at maximum while the ESCs are powered on,
    // then at minimum; every end (done, Cancel anywhere, a failed send, the
    // program asked to quit) sets all present motors to mincommand.
    static void Calibrate(QWidget* parent, const TRequest& request, const TSendFn& send);
    // Length of one of the 35 progress steps (tests shorten it).
    inline static int StepMs = 500;

    QSpinBox* sedCalToMinPPM = nullptr;
    QSpinBox* sedCalToMaxPPM = nullptr;
    std::array<QCheckBox*, 8> cbxMotor{};
};
