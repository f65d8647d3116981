#pragma once

#include <QList>
#include <QtGlobal>

#include <array>

// Eight motor output values, motors 1..8 at indexes 0..7.
using TMotorValues = std::array<quint16, 8>;

// What the motor pages ask of the flight-controller driver: MSP status,
// motor outputs and the board's motor configuration. The main window hands
// the pages the flight-controller driver behind this seam.
//
// Motors are numbered 1..8. ReadMotors also makes the outputs to send equal
// to the values read, so that motors nobody sets keep their output.
class IFcMotorDriver {
public:
    virtual ~IFcMotorDriver() = default;

    // Connects over MSP (identification, configuration, features); shows its
    // own error message when asked to.
    virtual bool ConnectMsp(bool showErrors) = 0;
    // Closes everything (leaving pass-through first). The flag is accepted
    // for the callers' sake and changes nothing.
    virtual bool DisconnectInterface(bool leaveCommandLine) = 0;
    // Connected over MSP.
    virtual bool FcConnected() const = 0;
    // In 4-way pass-through (the port speaks the 4-way protocol).
    virtual bool PassThrough() const = 0;
    // Whether the check could be made; ok: all motors stopped and disarmed.
    // Shows its own refusal message when asked to.
    virtual bool CheckMotorsStopped(bool showErrors, bool& ok) = 0;

    // MSP_STATUS.
    virtual bool ReadStatus() = 0;
    virtual bool Armed() const = 0;
    virtual int CycleTime() const = 0;

    // MSP_MOTOR.
    virtual bool ReadMotors() = 0;
    // MSP_SET_MOTOR with the outputs to send.
    virtual bool SendMotors() = 0;
    // The value read last for a motor, and whether that motor exists (its
    // value is not 0).
    virtual quint16 MotorOutput(int motor) const = 0;
    virtual bool MotorExists(int motor) const = 0;
    // The eight values read last, and eight values as the outputs to send.
    virtual TMotorValues TakeMotorOutputs() const = 0;
    virtual void LoadMotorOutputs(const TMotorValues& values) = 0;
    // The number of motors: the ESC count of pass-through, else 4.
    virtual int MaxEscCount() const = 0;

    // Motor configuration of the board.
    virtual quint16 MaxThrottle() const = 0;
    virtual quint16 MinCommand() const = 0;
    virtual bool Is3D() const = 0;
    virtual bool DigitalProtocol() const = 0;

    // Port errors are logged but show no message box while set.
    virtual void SetQuietErrors(bool quiet) = 0;
};

// values with value set for the listed motors (1..8; 9 stands for every
// existing motor up to the driver's motor count). False when a number is
// out of range (values unchanged then).
inline bool SetListedMotors(const IFcMotorDriver& driver, TMotorValues& values, const QList<int>& motors,
                            quint16 value) {
    TMotorValues out = values;
    for (int n : motors) {
        if (n < 1 || n > 9) return false;
        if (n == 9) {
            for (int m = 1; m <= 8 && m <= driver.MaxEscCount(); ++m)
                if (driver.MotorExists(m)) out[size_t(m - 1)] = value;
        } else {
            out[size_t(n - 1)] = value;
        }
    }
    values = out;
    return true;
}
