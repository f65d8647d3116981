#pragma once

#include "core/protocol/MspParser.h"
#include "sim/SimDevice.h"
#include "sim/SimFaults.h"
#include "sim/SimRecorder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// How the simulated flight controller presents itself.
struct TFcConfig {
    int escCount = 4;           // motors / ESCs behind the board, 0..8
    bool armed = false;         // MSP_STATUS reports the armed flag
    bool mode3D = false;        // MSP_FEATURE reports 3D mode
    bool motorsRunning = false; // the motors start with a running output
    // Behave like recent firmware: MSP_MISC answered with an error frame,
    // FC_VERSION / BOARD_INFO / BUILD_INFO / MOTOR_CONFIG payloads longer
    // than the fields the host reads, minimum throttle 0, API above 1.32.
    bool recentFirmware = false;
    quint8 motorProtocol = 6; // MSP_ADVANCED_CONFIG motor PWM protocol (6 = DShot300)
    // How long the port stays away on MSP_REBOOT (the host's dropPort hook),
    // as a USB board re-enumerates.
    int rebootDownMs = 1500;
    // MSP_API_VERSION's minor version (-1: that of the firmware generation).
    int apiMinor = -1;
    // On leaving pass-through the board answers the pass-through command
    // (245) once more; recent firmware does not.
    bool answerOnLeave = true;
};

// One MSP_SET_MOTOR request as the board received it: when (milliseconds of
// the monotonic clock, FcMonotonicMs, so that a test in the same process
// can compare it with its own times), the eight values the
// host sent, and whether the board took them (an armed board keeps its own
// outputs; a request with a wrong payload size is not taken either).
struct TFcMotorCommand {
    qint64 timeMs = 0;
    std::array<quint16, 8> values{};
    bool applied = false;
};

// Milliseconds of the steady clock that stamps the motor commands.
qint64 FcMonotonicMs();

// A flight controller of the CleanFlight/Betaflight family on a USB port,
// speaking MSP version 1. Command 245 switches the same port to an embedded
// 4-way interface box until that box has answered cmd_InterfaceExit; the
// board then reports the ESC count once more in an MSP reply to 245 (the
// host reads it to finish leaving pass-through) and speaks MSP again.
//
// Host mistakes it records: requests with a bad checksum, MSP_SET_MOTOR with
// a wrong payload size, and pass-through asked for while the craft is armed
// or a motor runs (a host checks the motors first).
class TFcDevice : public TSimDevice {
public:
    explicit TFcDevice(TFcConfig config = {});
    ~TFcDevice() override;

    // The 4-way box (a TFourWayBox) that pass-through hands the port to. The
    // device takes its place as the box's sender and learns from the box's
    // exit handler when cmd_InterfaceExit was answered. Without a box,
    // command 245 is answered with an error frame.
    void SetPassThroughDevice(std::unique_ptr<TSimDevice> box);
    TSimDevice* PassThroughDevice() const { return m_box.get(); }

    void OnReceive(const QByteArray& bytes) override;
    void OnTick(qint64 nowMs) override;

    // Switches that tests and the bench may flip while running.
    void SetArmed(bool armed) { m_config.armed = armed; }
    void SetMotorsRunning(bool running);
    // A wedged board: it answers no request and leaves no pass-through, but
    // still reboots on MSP_REBOOT (and is well again after it).
    void SetDeafUntilReboot(bool deaf) { m_deaf = deaf; }
    bool DeafUntilReboot() const { return m_deaf; }
    // Bytes of the reply to command 245 (1: the ESC count; more: the count
    // followed by zero bytes, as some boards answer).
    void SetEscCountReplySize(int bytes) { m_countReplySize = qMax(1, bytes); }
    const TFcConfig& Config() const { return m_config; }

    bool InPassThrough() const { return m_passThrough; }
    int RebootCount() const { return m_reboots; }
    quint16 MotorOutput(int index) const; // 0-based, 0..7
    // Number of well-formed MSP requests answered (replies and error replies).
    int RequestsAnswered() const { return m_answered; }
    int ChecksumErrors() const { return m_parser.ChecksumErrors(); }

    // Every MSP_SET_MOTOR received since the start (or the last clear), in
    // order. The handler, when set, hears of each one as it comes (on the
    // thread that serves the device).
    const std::vector<TFcMotorCommand>& MotorCommands() const { return m_motorCommands; }
    void ClearMotorCommands() { m_motorCommands.clear(); }
    void SetMotorCommandHandler(std::function<void(const TFcMotorCommand&)> handler) {
        m_motorHandler = std::move(handler);
    }
    // Commands kept at most (the oldest go first).
    static constexpr size_t kMaxMotorCommands = 100000;

    TSimFaults& Faults() { return m_faults; }
    TSimRecorder& Recorder() { return m_recorder; }
    const TSimRecorder& Recorder() const { return m_recorder; }
    // Host mistakes seen by the board, its box and the ESCs behind it.
    QStringList Mistakes() const;
    // A motor output above the stopped output (3D: away from neutral).
    bool AnyMotorRunning() const;

    // Output of a stopped motor and of a running one in the current mode and
    // motor protocol.
    quint16 StoppedOutput() const;
    quint16 RunningOutput() const;

private:
    void HandleRequest(const TMspFrame& frame);
    QByteArray ReplyPayload(quint8 command, bool& known) const;
    void Answer(const TMspFrame& reply);
    void EnterPassThrough();
    void LeavePassThrough();
    void ResetMotors();
    void RecordMotorCommand(const QByteArray& payload, bool applied);

    TFcConfig m_config;
    TMspParser m_parser;
    std::unique_ptr<TSimDevice> m_box;
    bool m_passThrough = false;
    bool m_deaf = false;
    int m_countReplySize = 1;
    TSimFaults m_faults;
    TSimRecorder m_recorder;
    std::array<quint16, 8> m_motors{};
    int m_reboots = 0;
    int m_answered = 0;
    std::vector<TFcMotorCommand> m_motorCommands;
    std::function<void(const TFcMotorCommand&)> m_motorHandler;
};
