#include "sim/FcDevice.h"

#include "core/protocol/MspCommands.h"
#include "sim/FourWayBox.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

// Names of the commands in the recording.
struct TCommandName {
    quint8 command;
    const char* name;
};

constexpr TCommandName CommandNames[] = {
    {MSP_API_VERSION, "MSP_API_VERSION"},
    {MSP_FC_VARIANT, "MSP_FC_VARIANT"},
    {MSP_FC_VERSION, "MSP_FC_VERSION"},
    {MSP_BOARD_INFO, "MSP_BOARD_INFO"},
    {MSP_BUILD_INFO, "MSP_BUILD_INFO"},
    {MSP_FEATURE, "MSP_FEATURE"},
    {MSP_REBOOT, "MSP_REBOOT"},
    {MSP_ADVANCED_CONFIG, "MSP_ADVANCED_CONFIG"},
    {MSP_STATUS, "MSP_STATUS"},
    {MSP_MOTOR, "MSP_MOTOR"},
    {MSP_MISC, "MSP_MISC"},
    {MSP_3D, "MSP_3D"},
    {MSP_MOTOR_CONFIG, "MSP_MOTOR_CONFIG"},
    {MSP_SET_MOTOR, "MSP_SET_MOTOR"},
    {MSP_SET_4WAY_PASSTHROUGH, "MSP_SET_4WAY_PASSTHROUGH"},
};

QString CommandName(quint8 command) {
    const auto* it = std::find_if(std::begin(CommandNames), std::end(CommandNames),
                                  [command](const TCommandName& n) { return n.command == command; });
    return it == std::end(CommandNames) ? QStringLiteral("MSP command %1").arg(command)
                                        : QLatin1String(it->name);
}

// Identification as the two firmware generations report it.
struct TSimFcIdentity {
    quint8 apiMajor, apiMinor;
    const char* variant;
    quint8 versionMajor, versionMinor, versionPatch;
    const char* boardId;
    quint16 hardwareRevision;
    const char* buildDate; // 11 characters
    const char* buildTime; // 8 characters
    const char* revision;
};

constexpr TSimFcIdentity OlderFirmware{1,      31, "BTFL",        3,          1,        7,
                                       "OMNB", 0,  "Mar 14 2017", "21:02:53", "a4c39e1"};
// As a board with firmware 26.6.1 (MSP API 1.48) answers: the revision field
// of BUILD_INFO runs into further binary fields without a 0 byte.
constexpr TSimFcIdentity RecentFirmware{1,      48, "BTFL",        26,         6,           1,
                                        "S411", 0,  "Jun 12 2026", "10:21:44", "norevision"};

// Text fields go out without terminator and padded or cut to their width.
QByteArray Field(const char* text, int width) {
    QByteArray field(text);
    field = field.left(width);
    while (field.size() < width)
        field.append(' ');
    return field;
}

QByteArray Counted(const char* text) {
    const QByteArray value(text);
    return QByteArray(1, static_cast<char>(value.size())) + value;
}

} // namespace

TFcDevice::TFcDevice(TFcConfig config) : m_config(config) {
    m_config.escCount = std::clamp(m_config.escCount, 0, MSP_MOTOR_COUNT);
    ResetMotors();
}

TFcDevice::~TFcDevice() = default;

void TFcDevice::SetPassThroughDevice(std::unique_ptr<TSimDevice> box) {
    m_box = std::move(box);
    if (!m_box) return;
    m_box->SetSender([this](const QByteArray& bytes) { Send(bytes); });
    if (auto* fourWay = dynamic_cast<TFourWayBox*>(m_box.get())) {
        fourWay->SetExitHandler([this] { LeavePassThrough(); });
        // A board's 4-way code answers an ESC that stays silent with four
        // zero bytes and the general error.
        fourWay->SetFailedInitParams(QByteArray(4, '\0'));
    }
}

QStringList TFcDevice::Mistakes() const {
    QStringList all = m_recorder.Mistakes();
    if (const auto* fourWay = dynamic_cast<const TFourWayBox*>(m_box.get())) all += fourWay->Mistakes();
    return all;
}

bool TFcDevice::AnyMotorRunning() const {
    for (quint16 value : m_motors) {
        if (value == 0) continue; // no motor on this output
        if (m_config.mode3D ? value != StoppedOutput() : value > StoppedOutput()) return true;
    }
    return false;
}

void TFcDevice::SetMotorsRunning(bool running) {
    m_config.motorsRunning = running;
    ResetMotors();
}

quint16 TFcDevice::StoppedOutput() const {
    // In 3D mode a stopped motor sits at the neutral point: 1500 with a
    // digital protocol, else the neutral3d of MSP_3D.
    if (m_config.mode3D) return m_config.motorProtocol > 4 ? 1500 : 1460;
    return 1000;
}

quint16 TFcDevice::RunningOutput() const {
    return m_config.mode3D ? 1620 : 1250;
}

quint16 TFcDevice::MotorOutput(int index) const {
    return index >= 0 && index < MSP_MOTOR_COUNT ? m_motors[static_cast<size_t>(index)] : 0;
}

void TFcDevice::ResetMotors() {
    m_motors.fill(0);
    const quint16 value = m_config.motorsRunning ? RunningOutput() : StoppedOutput();
    for (int i = 0; i < m_config.escCount; ++i)
        m_motors[static_cast<size_t>(i)] = value;
}

qint64 FcMonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TFcDevice::RecordMotorCommand(const QByteArray& payload, bool applied) {
    TFcMotorCommand command;
    command.timeMs = FcMonotonicMs();
    command.applied = applied;
    for (int i = 0; i < MSP_MOTOR_COUNT && 2 * i + 1 < payload.size(); ++i)
        command.values[static_cast<size_t>(i)] = TMspFrame::U16(payload, 2 * i);
    if (m_motorCommands.size() >= kMaxMotorCommands)
        m_motorCommands.erase(m_motorCommands.begin(), m_motorCommands.begin() + kMaxMotorCommands / 10);
    m_motorCommands.push_back(command);
    if (m_motorHandler) m_motorHandler(command);
}

void TFcDevice::OnTick(qint64 nowMs) {
    if (m_box) m_box->OnTick(nowMs);
}

void TFcDevice::OnReceive(const QByteArray& bytes) {
    if (m_passThrough) {
        m_box->OnReceive(bytes);
        return;
    }
    // A request that switches to pass-through hands the rest of the chunk to
    // the box.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int badBefore = m_parser.ChecksumErrors();
        const QList<TMspFrame> frames = m_parser.Feed(bytes.mid(i, 1));
        if (m_parser.ChecksumErrors() != badBefore)
            m_recorder.Mistake(QStringLiteral("MSP request with a bad checksum"));
        for (const TMspFrame& frame : frames)
            HandleRequest(frame);
        if (m_passThrough) {
            if (i + 1 < bytes.size()) m_box->OnReceive(bytes.mid(i + 1));
            return;
        }
    }
}

void TFcDevice::Answer(const TMspFrame& reply) {
    QByteArray bytes = reply.Encode();
    if (m_faults.CorruptNext()) bytes[bytes.size() - 1] = char(quint8(bytes.back()) ^ 0x5A);
    const QString note =
        CommandName(reply.Command()) + (reply.IsError() ? QStringLiteral(" error") : QString());
    if (m_faults.LoseReply(m_recorder, note)) return;
    m_recorder.Sent(bytes, note);
    Send(bytes);
}

void TFcDevice::HandleRequest(const TMspFrame& frame) {
    const quint8 command = frame.Command();
    m_recorder.Received(frame.Encode(),
                        CommandName(command) +
                            (frame.IsRequest() ? QString() : QStringLiteral(" in reply direction")));
    if (!frame.IsRequest()) return; // a board ignores frames in reply direction
    if (m_deaf && command != MSP_REBOOT) return;
    if (!m_faults.Answer()) return;
    ++m_answered;

    if (command == MSP_SET_MOTOR) {
        if (frame.Payload().size() != 2 * MSP_MOTOR_COUNT) {
            RecordMotorCommand(frame.Payload(), false);
            m_recorder.Mistake(
                QStringLiteral("MSP_SET_MOTOR with %1 payload bytes").arg(frame.Payload().size()));
            Answer(TMspFrame(TMspFrame::DirError, command));
            return;
        }
        // Outputs exist only for the motors the board drives; an armed board
        // flies on its own outputs and keeps the sent ones for later.
        if (!m_config.armed) {
            for (int i = 0; i < m_config.escCount; ++i)
                m_motors[static_cast<size_t>(i)] = TMspFrame::U16(frame.Payload(), 2 * i);
        }
        RecordMotorCommand(frame.Payload(), !m_config.armed);
        Answer(TMspFrame(TMspFrame::DirReply, command));
        return;
    }
    if (command == MSP_REBOOT) {
        if (!m_deaf) Answer(TMspFrame(TMspFrame::DirReply, command));
        m_deaf = false;
        ++m_reboots;
        m_parser.Reset();
        m_passThrough = false;
        if (auto* fourWay = dynamic_cast<TFourWayBox*>(m_box.get())) fourWay->ResetLink();
        ResetMotors();
        DropPort(m_config.rebootDownMs);
        return;
    }
    if (command == MSP_SET_4WAY_PASSTHROUGH) {
        if (!m_box) {
            Answer(TMspFrame(TMspFrame::DirError, command));
            return;
        }
        if (m_config.armed)
            m_recorder.Mistake(QStringLiteral("pass-through asked for while the craft is armed"));
        if (AnyMotorRunning()) m_recorder.Mistake(QStringLiteral("pass-through asked for while motors run"));
        QByteArray count(m_countReplySize, '\0');
        count[0] = static_cast<char>(m_config.escCount);
        Answer(TMspFrame(TMspFrame::DirReply, command, count));
        EnterPassThrough();
        return;
    }

    bool known = false;
    const QByteArray payload = ReplyPayload(command, known);
    Answer(known ? TMspFrame(TMspFrame::DirReply, command, payload)
                 : TMspFrame(TMspFrame::DirError, command));
}

QByteArray TFcDevice::ReplyPayload(quint8 command, bool& known) const {
    const bool recent = m_config.recentFirmware;
    const TSimFcIdentity& id = recent ? RecentFirmware : OlderFirmware;
    QByteArray p;
    known = true;
    switch (command) {
    case MSP_API_VERSION:
        TMspFrame::AppendU8(p, 0);
        TMspFrame::AppendU8(p, id.apiMajor);
        TMspFrame::AppendU8(p, m_config.apiMinor >= 0 ? quint8(m_config.apiMinor) : id.apiMinor);
        break;
    case MSP_FC_VARIANT:
        p = Field(id.variant, 4);
        break;
    case MSP_FC_VERSION:
        TMspFrame::AppendU8(p, id.versionMajor);
        TMspFrame::AppendU8(p, id.versionMinor);
        TMspFrame::AppendU8(p, id.versionPatch);
        if (recent) p += Counted("2026.6.1"); // 12 bytes in all
        break;
    case MSP_BOARD_INFO:
        p = Field(id.boardId, 4);
        TMspFrame::AppendU16(p, id.hardwareRevision);
        TMspFrame::AppendU8(p, 0); // board type: FC
        if (recent) {
            TMspFrame::AppendU8(p, 0x03); // target capabilities
            p += Counted("STM32F411");
            p += Counted("MATEKF411");
            p += Counted("MTKS");
            p += QByteArray(20, '\0');     // signature
            TMspFrame::AppendU8(p, 2);     // MCU type
            TMspFrame::AppendU8(p, 1);     // configuration state
            TMspFrame::AppendU16(p, 8000); // gyro rate
            // 57 bytes in all
        }
        break;
    case MSP_BUILD_INFO:
        p = Field(id.buildDate, 11) + Field(id.buildTime, 8) + QByteArray(id.revision);
        if (recent) {
            // Build options and more binary fields follow the revision at
            // once: 40 bytes in all.
            const char options[] = {0x03, 0x00, 0x2A, 0x01, 0x10, 0x27, 0x00, 0x00, 0x05, 0x00, 0x00};
            p += QByteArray(options, sizeof options);
        }
        break;
    case MSP_FEATURE: {
        quint32 mask = (1u << 1) | (1u << 3) | (1u << 10); // VBAT, RX_SERIAL, TELEMETRY
        if (m_config.mode3D) mask |= 1u << MSP_FEATURE_3D_BIT;
        TMspFrame::AppendU32(p, mask);
        break;
    }
    case MSP_ADVANCED_CONFIG:
        TMspFrame::AppendU8(p, 1); // gyro sync denominator
        TMspFrame::AppendU8(p, 2); // PID process denominator
        TMspFrame::AppendU8(p, 0); // use unsynced PWM
        TMspFrame::AppendU8(p, m_config.motorProtocol);
        TMspFrame::AppendU16(p, 480); // motor PWM rate
        TMspFrame::AppendU16(p, 550); // digital idle offset percent (x100)
        TMspFrame::AppendU8(p, 0);    // gyro uses 32 kHz
        break;
    case MSP_STATUS: {
        TMspFrame::AppendU16(p, 125);    // cycle time
        TMspFrame::AppendU16(p, 0);      // I2C errors
        TMspFrame::AppendU16(p, 0x0023); // sensors
        quint32 flags = 0;
        if (m_config.armed) flags |= 1u << MSP_STATUS_ARMED_BIT;
        TMspFrame::AppendU32(p, flags);
        TMspFrame::AppendU16(p, 12); // system load
        TMspFrame::AppendU8(p, 0);   // current profile index
        if (recent) {
            TMspFrame::AppendU8(p, 4);   // PID profile count
            TMspFrame::AppendU8(p, 0);   // rate profile
            TMspFrame::AppendU8(p, 0);   // more flight mode flag bytes
            TMspFrame::AppendU8(p, 29);  // arming disable flag count
            TMspFrame::AppendU32(p, 0);  // arming disable flags
            TMspFrame::AppendU8(p, 0);   // configuration state
            TMspFrame::AppendU16(p, 38); // core temperature
            TMspFrame::AppendU16(p, 0);  // more
            TMspFrame::AppendU8(p, 0);
            // 27 bytes in all
        }
        break;
    }
    case MSP_MOTOR:
        for (quint16 value : m_motors)
            TMspFrame::AppendU16(p, value);
        break;
    case MSP_MISC:
        if (recent) {
            known = false;
            break;
        }
        TMspFrame::AppendU16(p, 1500); // midrc
        TMspFrame::AppendU16(p, 1070); // minthrottle
        TMspFrame::AppendU16(p, 2000); // maxthrottle
        TMspFrame::AppendU16(p, 1000); // mincommand
        TMspFrame::AppendU16(p, 1000); // failsafe throttle
        TMspFrame::AppendU8(p, 0);     // GPS provider
        TMspFrame::AppendU8(p, 0);     // GPS baud rate
        TMspFrame::AppendU8(p, 0);     // SBAS mode
        TMspFrame::AppendU8(p, 0);     // current meter output
        TMspFrame::AppendU8(p, 0);     // RSSI channel
        TMspFrame::AppendU8(p, 0);     // not used
        TMspFrame::AppendU16(p, 0);    // magnetic declination
        TMspFrame::AppendU8(p, 110);   // vbat scale
        TMspFrame::AppendU8(p, 33);    // min cell
        TMspFrame::AppendU8(p, 43);    // max cell
        TMspFrame::AppendU8(p, 35);    // warning cell
        break;
    case MSP_3D:
        TMspFrame::AppendU16(p, 1406); // deadband low
        TMspFrame::AppendU16(p, 1514); // deadband high
        TMspFrame::AppendU16(p, 1460); // neutral
        TMspFrame::AppendU16(p, 50);   // deadband throttle
        break;
    case MSP_MOTOR_CONFIG:
        TMspFrame::AppendU16(p, recent ? 0 : 1070); // minthrottle
        TMspFrame::AppendU16(p, 2000);              // maxthrottle
        TMspFrame::AppendU16(p, 1000);              // mincommand
        if (recent) {
            TMspFrame::AppendU8(p, static_cast<quint8>(m_config.escCount));
            TMspFrame::AppendU8(p, 14); // motor poles
            TMspFrame::AppendU8(p, 0);  // DShot telemetry
            TMspFrame::AppendU8(p, 0);  // ESC sensor
        }
        break;
    default:
        known = false;
        break;
    }
    return p;
}

void TFcDevice::EnterPassThrough() {
    m_passThrough = true;
    m_parser.Reset();
    if (auto* fourWay = dynamic_cast<TFourWayBox*>(m_box.get())) fourWay->ResetLink();
}

void TFcDevice::LeavePassThrough() {
    if (!m_passThrough) return;
    m_passThrough = false;
    m_parser.Reset();
    if (!m_config.answerOnLeave) return;
    Answer(TMspFrame(TMspFrame::DirReply, MSP_SET_4WAY_PASSTHROUGH,
                     QByteArray(1, static_cast<char>(m_config.escCount))));
}
