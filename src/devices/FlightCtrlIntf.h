#pragma once

#include "core/protocol/FcIdentity.h"
#include "core/protocol/FcMspValues.h"
#include "devices/EscInterface.h"
#include "devices/Transport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TUniSerialInterface;

// The driver of the flight-controller kind (14): a CleanFlight/Betaflight
// family board on USB that speaks MSP version 1. The driver identifies the
// board, refuses to go on while the craft is armed or a motor runs, and then
// switches the board into 4-way pass-through (MSP command 245); from then on
// the board is a 4-way interface on the same port, and every ESC operation
// is done by a TUniSerialInterface that this driver owns and that borrows
// this driver's port. The motor pages use the MSP operations below
// (status, motors, configuration) on the same driver.
//
// There is no keep-alive: the board is only asked when an operation runs.
// OnConnectionLost is not offered.
class TFlightCtrlIntf : public IEscInterface {
public:
    static constexpr int kDefaultBaud = 115200;
    static constexpr int kMotorCount = TFcMspValues::kMotorCount;
    // Byte limit of the reply reading; read and write time-outs of the port
    // between transfers.
    static constexpr int kByteTimeoutMs = 500;
    static constexpr int kReadTimeoutMs = 50;
    static constexpr int kWriteTimeoutMs = 500;
    // Leaving a forgotten pass-through, the reboot and its recovery.
    static constexpr int kLeaveWaitMs = 2000;
    static constexpr int kRebootSettleMs = 3500;
    static constexpr int kRebootPollMs = 250;
    static constexpr int kRebootLimitMs = 10000;
    static constexpr int kPassThroughSettleMs = 260;
    // MSP requests after leaving pass-through that must get an answer.
    static constexpr int kLeaveProbes = 2;

    TFlightCtrlIntf();
    ~TFlightCtrlIntf() override;
    TFlightCtrlIntf(const TFlightCtrlIntf&) = delete;
    TFlightCtrlIntf& operator=(const TFlightCtrlIntf&) = delete;

    bool OffersConnectionLost() const override { return false; }

    // --- the driver contract
    quint8 PortNumber() const override { return m_portNumber; }
    void SetPortNumber(quint8 number) override;
    QString PortName() const override;
    void SetPortName(const QString& name) override;
    int BaudRate() const override { return m_baud; }
    void SetBaudRate(int baud) override;

    // Connects over MSP, checks that the motors are stopped and enters
    // pass-through.
    bool ConnectInterface(bool showErrors) override;
    // Connected over MSP and in pass-through.
    bool InterfaceConnected() const override;
    bool DisconnectInterface() override { return DisconnectInterface(false); }
    // Resets every ESC, leaves pass-through and closes the port.
    // leaveCommandLine is accepted for the callers and changes nothing: the
    // driver never leaves the board in its command line.
    bool DisconnectInterface(bool leaveCommandLine);

    // 1..8; another number shows "ESC number out of range ..." and keeps the
    // target.
    void SelectEsc(quint8 escNumber) override { SelectEscNumber(escNumber); }
    bool SelectEscNumber(int escNumber) override;
    bool ConnectEsc(bool showErrors) override;
    bool EscConnected() const override;
    // The owned driver's EscConnected; nothing is sent.
    bool EscAlive() override { return EscConnected(); }
    bool DisconnectEsc() override;
    quint8 EscNumber() const override { return m_escNumber; }
    // The ESC count the board reported in pass-through, else 4.
    int MaxEscCount() const override;
    bool MultiEscCapable() const override { return true; }
    bool InOdbMode() const override;
    char BootloaderRevision() const override;
    quint32 Signature() const override;
    int FlashSize() const override;
    int PageSize() const override;
    QString DeviceName() const override;

    bool ReadSetup(QByteArray& image) override;
    bool WriteSetup(const QByteArray& image, bool verify) override;
    bool ReadFlash(QByteArray& data, quint32 address, int length) override;
    bool WriteFlash(const QByteArray& data, quint32 address, bool verify) override;
    bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override;
    bool ErasePage(quint32 address) override;
    bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) override;

    // --- connection state
    // "4way"; in pass-through "4way-Interface"; with the pass-through
    // interface connected its name, plus " ARM-ODB" in mode 4.
    QString InterfaceTitle() const;
    // The name the board reported in pass-through.
    QString ControllerName() const override { return InterfaceConnected() ? InterfaceTitle() : QString(); }
    // Identified over MSP.
    bool FcConnected() const { return m_fcConnected; }
    // 4-way pass-through active.
    bool PassThrough() const { return m_passThrough; }
    // The ESC count of the reply to command 245 (0 unless it had one byte).
    int EscCount() const { return m_escCount; }
    const TFcIdentity& Identity() const { return m_identity; }
    const TFcMspValues& Values() const { return m_values; }
    // The owned 4-way driver of the pass-through.
    TUniSerialInterface& FourWay() { return *m_fourWay; }
    const TUniSerialInterface& FourWay() const { return *m_fourWay; }
    // The port as the drivers use it (its QuietErrors flag: port errors are
    // logged but raise no message box).
    ISerialTransport& Port() { return *m_port; }
    bool QuietErrors() const { return m_port->QuietErrors(); }
    void SetQuietErrors(bool quiet) { m_port->SetQuietErrors(quiet); }

    // --- MSP, for the motor pages
    // Opens the port and identifies the board (with the recoveries of a
    // board left in pass-through and of a board that answers nothing).
    // Shows "Connection to Flightcontroller failed! ..." with showErrors.
    bool ConnectMsp(bool showErrors);
    // Status, 3D, motor configuration and motors. ok: status and motors
    // read, the craft disarmed and no motor running. Result: the check could
    // be made. With showErrors a refusal shows its reason.
    bool CheckMotorsStopped(bool showErrors, bool& ok);
    bool ReadStatus();
    bool ReadFeature();
    bool ReadAdvancedConfig();
    bool Read3D();
    // MSP_MISC or MSP_MOTOR_CONFIG by the board's API version.
    bool ReadMotorConfig();
    // MSP_MOTOR; the outputs to send become the values read.
    bool ReadMotors();
    // MSP_SET_MOTOR with the eight outputs to send.
    bool SendMotors();
    // Motor 1..8 (others are ignored).
    void SetMotorOutput(int motor, quint16 value);
    // Every existing motor up to MaxEscCount.
    void SetAllMotorOutputs(quint16 value);
    // Last read value of motor 1..8 (0 for others).
    quint16 MotorOutput(int motor) const;
    bool MotorExists(int motor) const;
    bool MotorRunning(int motor) const;
    int ExistingMotorCount() const;
    int RunningMotorCount() const;
    // The value that SendMotors sends for motor 1..8.
    quint16 MotorOutputToSend(int motor) const;
    // The eight values read last; eight values as the outputs to send.
    TFcMspValues::TMotorOutputs TakeMotorOutputs() const { return m_values.Motors; }
    void LoadMotorOutputs(const TFcMspValues::TMotorOutputs& outputs) { m_outputs = outputs; }

    quint16 MaxThrottle() const { return m_values.MaxThrottle; }
    quint16 MinThrottle() const { return m_values.MinThrottle; }
    quint16 MinCommand() const { return m_values.MinCommand; }
    bool Is3D() const { return m_values.Is3D(); }
    bool DigitalProtocol() const { return m_values.DigitalProtocol(); }
    quint16 Neutral3D() const { return m_values.Neutral3D(); }
    quint16 IdleOutput() const { return m_values.IdleOutput(); }
    bool Armed() const { return m_values.Armed(); }
    quint16 CycleTime() const { return m_values.CycleTime; }

    // One MSP request and its reply (payload into reply when given); true
    // for an answer to the same command.
    bool MspTransact(quint8 command, const QByteArray& payload = QByteArray(), QByteArray* reply = nullptr);

    // Where a board that rebooted may come back: the same device path when
    // it is there again; else, when exactly one serial device is present now
    // that was not before the reboot, that one; else empty.
    static QString ReturnedPort(const QString& originalPath, const QStringList& before,
                                const QStringList& now);

private:
    bool SendMsp(quint8 command, const QByteArray& payload);
    bool ReceiveMsp(quint8 command, QByteArray* reply);
    void DrainInput();
    bool OpenPort(bool showErrors);
    void ClosePort();
    bool Identify();
    bool EnterPassThrough();
    bool LeavePassThrough(bool forced);
    bool RebootAndRecover();
    bool WaitForReboot(const QStringList& portsBefore);
    bool CommandLineClear();
    bool ResetEscChannel(int escNumber);
    void ResetData();
    void RestoreTimeouts();
    QString MotorsStoppedRefusal(bool armed, int running) const;

    std::unique_ptr<ISerialTransport> m_port;
    std::unique_ptr<TUniSerialInterface> m_fourWay;
    quint8 m_portNumber = 1;
    int m_baud = kDefaultBaud;
    bool m_fcConnected = false;
    // The last MSP reply came, but damaged (bytes arrived, no valid frame).
    bool m_replyDamaged = false;
    // An identification reply of the last connect arrived damaged.
    bool m_identDamaged = false;
    bool m_passThrough = false;
    int m_escCount = 0;
    quint8 m_escNumber = 1;
    TFcIdentity m_identity;
    TFcMspValues m_values;
    TFcMspValues::TMotorOutputs m_outputs{};
};
