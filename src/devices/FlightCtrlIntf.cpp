// The flight-controller driver: MSP transfers, identification, connecting
// with its recoveries, pass-through and the ESC operations of the owned
// 4-way driver. The motor operations and the motors-stopped check are in
// FlightCtrlMotors.cpp.
#include "devices/FlightCtrlIntf.h"

#include "core/base/WaitClock.h"
#include "core/protocol/BlockRepeat.h"

#include "core/base/HexText.h"
#include "core/base/PlatformInfo.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"
#include "core/protocol/MspReplyReader.h"
#include "devices/MyComPort.h"
#include "devices/SerialPorts.h"
#include "devices/UniSerialInterface.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// Caps what DrainInput throws away: at most 4096 bytes in 64-byte reads, so a port that keeps
// sending cannot hold the loop.
constexpr int kDrainLimitBytes = 4096;
// The read time-out of the command-line probe in CommandLineClear.
constexpr int kCliClearMs = 100;

// Sets the port's time-outs for its lifetime (also when a port error
// unwinds).
class TTimeoutScope {
public:
    // Only the read and write total constants are set; the rest of TComTimeouts keeps its
    // defaults. The destructor restores the saved time-outs, also when an EAbortSilent from the
    // port unwinds the scope.
    TTimeoutScope(ISerialTransport& port, int readMs, int writeMs) : m_port(port), m_saved(port.Timeouts()) {
        TComTimeouts t;
        t.ReadTotalConstant = readMs;
        t.WriteTotalConstant = writeMs;
        m_port.SetTimeouts(t);
    }
    ~TTimeoutScope() { m_port.SetTimeouts(m_saved); }
    TTimeoutScope(const TTimeoutScope&) = delete;
    TTimeoutScope& operator=(const TTimeoutScope&) = delete;

private:
    ISerialTransport& m_port;
    TComTimeouts m_saved;
};

// The device paths of the serial ports present now.
QStringList PresentPortPaths() {
    // Ports without a device path are left out. The list is a snapshot that WaitForReboot compares
    // with later ones.
    TPortList numbers;
    ReadSerialPortNumbers(numbers);
    QStringList paths;
    for (quint8 n : numbers) {
        const QString path = SerialPortDevicePath(SerialPortName(n));
        if (!path.isEmpty()) paths << path;
    }
    return paths;
}

} // namespace

TFlightCtrlIntf::TFlightCtrlIntf() {
    // The driver owns the port. The 4-way driver only borrows it, so both speak over the same
    // serial line: MSP first, then the 4-way protocol once the pass-through is on.
    auto port = std::make_unique<TMyComPort>(QStringLiteral("FlightCtrl"));
    port->SetPort(QStringLiteral("COM1"));
    port->SetCustomBaudRate(kDefaultBaud);
    m_port = std::move(port);
    RestoreTimeouts();
    m_fourWay = std::make_unique<TUniSerialInterface>();
    m_fourWay->UseBorrowedPort(m_port.get());
    // Block sizes of 256 and no one-wire check or bootloader wait: the 4-way side here is the
    // flight controller's, not a 4-way box.
    m_fourWay->SetBlockSizes(256, 256);
    m_fourWay->SetOneWireCheck(false);
    m_fourWay->SetWaitForBootloader(false);
    m_fourWay->SetOnActivity([this](bool isWrite, bool on) { NotifyActivity(isWrite, on); });
    RestoreTimeouts();
}

TFlightCtrlIntf::~TFlightCtrlIntf() {
    // Handlers are cleared first, so the disconnect below calls back into no owner. The try block
    // keeps any exception out of the destructor.
    ClearHandlers();
    m_fourWay->SetOnActivity(nullptr);
    try {
        DisconnectInterface(false);
    } catch (...) {
    }
    // Reset here, while the port it borrows still exists.
    m_fourWay.reset();
}

// --- port settings

void TFlightCtrlIntf::SetPortNumber(quint8 number) {
    // The same number is a no-op. Any other number disconnects first, because the port changes
    // under an open connection.
    if (number == m_portNumber) return;
    DisconnectInterface(true);
    m_portNumber = number;
    m_port->SetPort(SerialPortName(number));
}

QString TFlightCtrlIntf::PortName() const {
    return m_port->Port();
}

void TFlightCtrlIntf::SetPortName(const QString& name) {
    if (name == m_port->Port()) return;
    DisconnectInterface(true);
    m_port->SetPort(name);
    // Only names starting with "COM" update the number. The value is clamped to 0..255 to fit the
    // quint8.
    if (name.startsWith(QLatin1String("COM"))) m_portNumber = quint8(qBound(0, PortNumberOfName(name), 255));
}

void TFlightCtrlIntf::SetBaudRate(int baud) {
    // A zero or negative rate is ignored and keeps the last rate.
    if (baud <= 0) return;
    m_baud = baud;
    m_port->SetCustomBaudRate(baud);
}

void TFlightCtrlIntf::RestoreTimeouts() {
    TComTimeouts t;
    t.ReadTotalConstant = kReadTimeoutMs;
    t.WriteTotalConstant = kWriteTimeoutMs;
    m_port->SetTimeouts(t);
}

bool TFlightCtrlIntf::OpenPort(bool showErrors) {
    // An open port is returned as is. Baud rate and time-outs are applied only before a new open.
    if (m_port->Connected()) return true;
    m_port->SetCustomBaudRate(m_baud);
    RestoreTimeouts();
    try {
        return m_port->OpenPort(showErrors);
    } catch (const EAbortSilent&) {
        return false;
    }
}

void TFlightCtrlIntf::ClosePort() {
    try {
        m_port->ClosePort();
    } catch (const EAbortSilent&) {
    }
}

// --- MSP transfers

bool TFlightCtrlIntf::SendMsp(quint8 command, const QByteArray& payload) {
    // The frame is built and logged before the connected check, so a request on a closed port
    // still shows in the log.
    const QByteArray frame = TMspFrame::Request(command, payload);
    if (LogActive()) LogWriteLnNavy(QStringLiteral("send_msp: ") + HexBytesText(frame));
    if (!m_port->Connected()) return false;
    try {
        TTimeoutScope timeouts(*m_port, kReadTimeoutMs, kWriteTimeoutMs);
        return m_port->WriteBytes(frame);
    } catch (const EAbortSilent&) {
        return false; // the port closed itself
    }
}

void TFlightCtrlIntf::DrainInput() {
    if (!m_port->Connected()) return;
    QByteArray junk;
    try {
        TTimeoutScope timeouts(*m_port, kReadTimeoutMs, kWriteTimeoutMs);
        // Reads in 64-byte pieces until a read comes back empty or the 4096-byte cap is reached.
        // Only the first 64 bytes are logged.
        while (junk.size() < kDrainLimitBytes) {
            const QByteArray more = m_port->ReadBytes(64);
            if (more.isEmpty()) break;
            junk += more;
        }
    } catch (const EAbortSilent&) {
    }
    if (LogActive())
        LogWriteLnRed(
            QStringLiteral("Clear Buffer: %1 Bytes %2").arg(junk.size()).arg(HexBytesText(junk.left(64))));
}

bool TFlightCtrlIntf::ReceiveMsp(quint8 command, QByteArray* reply) {
    if (!m_port->Connected()) return false;
    QByteArray received;
    TMspReceiveOutcome outcome;
    bool portFailed = false;
    try {
        // Each byte gets its own time-out of kByteTimeoutMs. The reader returns -1 for a byte that
        // did not come, which ends the reply.
        TTimeoutScope timeouts(*m_port, kByteTimeoutMs, kWriteTimeoutMs);
        outcome = ReceiveMspReply(command, [&]() -> int {
            char c = 0;
            if (m_port->Read(&c, 1) != 1) return -1;
            received.append(c);
            return quint8(c);
        });
    } catch (const EAbortSilent&) {
        portFailed = true;
    }
    if (LogActive()) {
        for (const QString& line : outcome.Log)
            LogWriteLnRed(line);
        if (!received.isEmpty()) LogWriteLnBlack(QStringLiteral("recv_msp: ") + HexBytesText(received.left(96)));
    }
    // Damaged means bytes came but no valid frame. Identify repeats a request only in that case,
    // never when nothing arrived.
    m_replyDamaged = !outcome.Ok && !received.isEmpty();
    if (portFailed) return false;
    // An incomplete reply may leave the rest of it in the port. Draining it keeps those bytes out
    // of the next reply.
    if (outcome.Incomplete) DrainInput();
    if (outcome.Ok && reply) *reply = outcome.Frame.Payload();
    return outcome.Ok;
}

bool TFlightCtrlIntf::MspTransact(quint8 command, const QByteArray& payload, QByteArray* reply) {
    if (m_passThrough) {
        // The board speaks the 4-way protocol now: an MSP request would only
        // confuse its 4-way side.
        if (LogActive())
            LogWriteLnRed(QStringLiteral("MSP request %1 refused in 4-way pass-through").arg(command));
        return false;
    }
    // The read indicator stays lit over both send and receive. The receive is skipped when the
    // send failed.
    NotifyActivity(false, true);
    const bool ok = SendMsp(command, payload) && ReceiveMsp(command, reply);
    NotifyActivity(false, false);
    return ok;
}

// --- identification and connecting over MSP

bool TFlightCtrlIntf::Identify() {
    TLogStep step(QStringLiteral("MSP Identification:"));
    QByteArray p;
    // A request whose reply arrived damaged goes again; one that got no
    // answer at all does not (nothing may be there).
    const auto ask = [&](quint8 command) {
        // Up to TBlockRepeat::kMaxRepeats + 1 attempts in all. The loop stops at once when a reply
        // was missing or the port closed.
        for (int repeat = 0; repeat <= TBlockRepeat::kMaxRepeats; ++repeat) {
            if (MspTransact(command, {}, &p)) return true;
            if (!m_replyDamaged || !m_port->Connected()) return false;
            // Recorded so that ConnectMsp can say the replies arrived damaged instead of giving
            // the general advice.
            m_identDamaged = true;
            if (LogActive())
                LogWriteLnRed(TBlockRepeat::RepeatText(QStringLiteral("MSP request %1").arg(command), 0,
                                                       repeat + 1, QStringLiteral("damaged reply")));
        }
        return false;
    };
    // The five requests run in this order. Each reply in p must decode before the next request is
    // sent, so the first failure stops the identification.
    const bool ok = ask(MSP_API_VERSION) && m_identity.DecodeApiVersion(p) && ask(MSP_FC_VARIANT) &&
                    m_identity.DecodeVariant(p) && ask(MSP_FC_VERSION) && m_identity.DecodeVersion(p) &&
                    ask(MSP_BOARD_INFO) && m_identity.DecodeBoardInfo(p) && ask(MSP_BUILD_INFO) &&
                    m_identity.DecodeBuildInfo(p);
    if (ok && LogActive()) {
        const TFcIdentity& id = m_identity;
        LogWriteLnBlack(
            QStringLiteral("MSP protocol: %1, API: %2").arg(int(id.MspProtocol)).arg(id.ApiText()));
        LogWriteLnBlack(QStringLiteral("Variant: %1 (%2), version %3")
                            .arg(id.VariantCode, id.VariantName(), id.VersionText()));
        LogWriteLnBlack(QStringLiteral("Board: %1 rev. %2 (%3)")
                            .arg(id.BoardId)
                            .arg(id.HardwareRevision)
                            .arg(id.BoardTypeText()));
        LogWriteLnBlack(QStringLiteral("Build: %1 %2 %3").arg(id.BuildDate, id.BuildTime, id.BuildRevision));
    }
    step.Succeeded(ok);
    return ok;
}

bool TFlightCtrlIntf::ConnectMsp(bool showErrors) {
    if (m_fcConnected) return true;
    TLogStep step(QStringLiteral("Connect FlightCtrl MSP @") + PortName() + QStringLiteral(":"));
    // Cleared so the damaged-reply message reflects this attempt only.
    m_identDamaged = false;
    if (!OpenPort(showErrors)) return false;
    if (Identify()) {
        m_fcConnected = true;
    } else {
        // A board that an earlier run left in pass-through answers in the
        // 4-way protocol only.
        LeavePassThrough(true);
        // After the pass-through exit the board gets kLeaveWaitMs before the port is opened and
        // identified again. If that fails too, a reboot is tried.
        WaitMs(kLeaveWaitMs);
        if (OpenPort(false) && Identify())
            m_fcConnected = true;
        else if (RebootAndRecover())
            m_fcConnected = true;
    }
    // The advanced config result does not decide success; the feature read does.
    if (m_fcConnected) ReadAdvancedConfig();
    const bool ok = m_fcConnected && ReadFeature();
    step.Succeeded(ok);
    if (ok && LogActive())
        LogAppend(LogIndentLevel(),
                  QStringLiteral(": ") + m_identity.VariantCode + QStringLiteral(" Rev. ") +
                      m_identity.VersionText(),
                  LogColor::Black);
    // On failure the port is closed and the flag cleared, so the next call starts again from
    // opening the port.
    if (!ok) {
        if (showErrors && m_identDamaged)
            ShowError(FormatText(QStringLiteral(
                "Connection to Flightcontroller failed!\\nThe board answered, but its replies arrived "
                "damaged "
                "(wrong checksum or incomplete).\\nThe line is noisy or too long, or the baud rate is wrong: "
                "check the USB cable and the baud rate, then try again.")));
        else if (showErrors)
            ShowError(FormatText(QStringLiteral("Connection to Flightcontroller failed!\\nPlease check "
                                                "usb/serial Port- und power-connections to the Interface!")));
        m_fcConnected = false;
        ClosePort();
    }
    return ok;
}

QString TFlightCtrlIntf::ReturnedPort(const QString& originalPath, const QStringList& before,
                                      const QStringList& now) {
    // The original path wins as long as it exists. Otherwise only a single new path counts. With
    // before {ttyACM0} and now {ttyACM1}, ttyACM1 is returned; with now {ttyACM1, ttyACM2} the
    // result is empty.
    if (!originalPath.isEmpty() && QFileInfo::exists(originalPath)) return originalPath;
    QStringList appeared;
    for (const QString& path : now)
        if (!before.contains(path) && path != originalPath) appeared << path;
    return appeared.size() == 1 ? appeared.first() : QString();
}

bool TFlightCtrlIntf::WaitForReboot(const QStringList& portsBefore) {
    TLogStep step(QStringLiteral("MSP_WaitForReboot"));
    const QString original = SerialPortDevicePath(m_port->Port());
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (!answered) {
        const QString path = ReturnedPort(original, portsBefore, PresentPortPaths());
        if (!path.isEmpty() && path != original) {
            // The board came back under another name; only a name of the port
            // list is taken, never one from the outside.
            const int number = SerialPortNumber(path);
            if (LogActive())
                LogWriteLnPurple(
                    QStringLiteral("Flight controller came back as %1 (COM%2)").arg(path).arg(number));
            // A "COM" port keeps the port-list mapping and takes the new number. Any other port is
            // set to the device path directly.
            if (number > 0 && m_port->Port().startsWith(QLatin1String("COM"))) {
                m_portNumber = quint8(number);
                m_port->SetPort(SerialPortName(number));
            } else {
                m_port->SetPort(path);
            }
        }
        if (!path.isEmpty() && OpenPort(false)) {
            answered = MspTransact(MSP_API_VERSION);
            // The port is closed after an unanswered probe, so the next pass opens it afresh.
            if (!answered) ClosePort();
        }
        // The settle time the caller waited before this loop is counted in, so settle and polling
        // together stay within kRebootLimitMs.
        if (answered || clock.elapsed() + WaitClock::Ms(kRebootSettleMs) >= WaitClock::Ms(kRebootLimitMs))
            break;
        WaitMs(kRebootPollMs);
    }
    step.Succeeded(answered);
    return answered;
}

bool TFlightCtrlIntf::CommandLineClear() {
    TLogStep step(QStringLiteral("CLI Clear"));
    if (!OpenPort(false)) return false;
    QByteArray text;
    try {
        TTimeoutScope timeouts(*m_port, kCliClearMs, kWriteTimeoutMs);
        if (m_port->WriteBytes(QByteArray("\r"))) text = m_port->ReadBytes(256);
    } catch (const EAbortSilent&) {
    }
    if (LogActive() && !text.isEmpty()) LogWriteLnBlack(QString::fromLatin1(text).simplified());
    // A '#' in the answer to a carriage return is taken as the command-line prompt, i.e. the board
    // answered.
    const bool prompt = text.contains('#');
    step.Succeeded(prompt);
    return prompt;
}

bool TFlightCtrlIntf::RebootAndRecover() {
    TLogStep step(QStringLiteral("MSP_REBOOT"));
    if (!OpenPort(false)) return false;
    const bool owner = ShowWait(QStringLiteral("Rebooting Flight Controller ..."));
    struct TClose {
        bool owner;
        // The wait dialog is closed on every return path by this guard's destructor.
        ~TClose() { CloseProgress(owner); }
    } close{owner};
    TQuietErrorsGuard quiet(*m_port);
    // The port list before the reboot lets WaitForReboot tell a port that appears afterwards from
    // those already there.
    const QStringList before = PresentPortPaths();
    // The reply to the reboot request is read but does not decide anything.
    if (SendMsp(MSP_REBOOT, {})) ReceiveMsp(MSP_REBOOT, nullptr);
    ClosePort();
    WaitMs(kRebootSettleMs);
    bool answered = WaitForReboot(before);
    if (!answered) answered = CommandLineClear();
    const bool ok = answered && OpenPort(false) && Identify();
    step.Succeeded(ok);
    return ok;
}

// --- pass-through

bool TFlightCtrlIntf::EnterPassThrough() {
    TLogStep step(QStringLiteral("MSP 4wayInit"));
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    const bool entered = MspTransact(MSP_SET_4WAY_PASSTHROUGH, {}, &reply);
    bool ok = false;
    if (entered) {
        // The reply is expected to be one byte, the ESC count. Any other size gives 0.
        m_escCount = reply.size() == 1 ? quint8(reply[0]) : 0;
        if (LogActive()) LogWriteLnBlack(QStringLiteral("ESC count: %1").arg(m_escCount));
        // The ARM bootloader mode is first only recorded, so the connect uses it, and then sent to
        // the connected interface.
        m_fourWay->SetInterfaceMode(imARM_BLB, true, false);
        ok = m_fourWay->ConnectInterface(true) && m_fourWay->SetInterfaceMode(imARM_BLB, false, true);
        if (!ok) {
            m_fourWay->DisconnectInterface();
            // The board took command 245: bring it back to MSP.
            LeavePassThrough(true);
        }
    }
    // A board whose 4-way side answered is settled; one that did not gets
    // the time to fall back to MSP.
    if (!ok) WaitMs(kPassThroughSettleMs);
    // Pass-through is on only when the MSP command, the 4-way connect and the mode all succeeded.
    m_passThrough = ok;
    if (LogActive()) LogWriteLnBlack(QStringLiteral("elapsed time ms: %1").arg(clock.elapsed()));
    step.Succeeded(ok);
    return ok;
}

bool TFlightCtrlIntf::LeavePassThrough(bool forced) {
    TLogStep step(QStringLiteral("MSP 4Way deactivate"));
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    // A forced leave goes on even when the 4-way driver holds no connection.
    if (forced || m_fourWay->InterfaceConnected()) {
        DisconnectEsc();
        bool exited = false;
        try {
            // Without a 4-way connection a forced leave sends cmd_InterfaceExit over the port
            // itself.
            if (m_fourWay->InterfaceConnected())
                exited = m_fourWay->DisconnectInterface();
            else if (forced && m_port->Connected())
                exited = m_fourWay->Transact(cmd_InterfaceExit);
        } catch (const EAbortSilent&) {
            exited = false;
        }
        if (exited) {
            // Back in MSP the board answers a request within milliseconds;
            // a reply to the pass-through command, which some boards send
            // on leaving and others never, is passed over on the way.
            m_passThrough = false;
            for (int attempt = 0; attempt < kLeaveProbes && !ok; ++attempt)
                ok = MspTransact(MSP_API_VERSION, {}, nullptr);
        }
    }
    // Also cleared when the exit failed, so the driver never stays in pass-through after a leave.
    m_passThrough = false;
    if (LogActive()) LogWriteLnBlack(QStringLiteral("elapsed time ms: %1").arg(clock.elapsed()));
    step.Succeeded(ok);
    return ok;
}

bool TFlightCtrlIntf::ConnectInterface(bool showErrors) {
    if (InterfaceConnected()) return true;
    TLogStep step(QStringLiteral("Connect FlightCtrl 1Wire or 4Way @") + PortName() + QStringLiteral(":"));
    bool connected = false;
    if (ConnectMsp(showErrors)) {
        QElapsedTimer clock;
        clock.start();
        bool stopped = false;
        // The pass-through is entered only when the motors are reported stopped.
        CheckMotorsStopped(true, stopped);
        if (LogActive()) LogWriteLnBlack(QStringLiteral("Motor check time ms: %1").arg(clock.elapsed()));
        if (stopped) {
            connected = EnterPassThrough();
            if (!connected && showErrors)
                ShowError(
                    FormatText(QStringLiteral("Initialization of serial 4way interface failed!\\n\\nPlease "
                                              "check %s revision for support of %s serial 4way interface!"),
                               {m_identity.VariantName(), QStringLiteral("Ondrel32")}));
        }
    }
    // Any failure tears the whole connection down, so a half-open MSP link is not kept.
    if (!connected) DisconnectInterface(true);
    step.Succeeded(connected);
    return connected;
}

bool TFlightCtrlIntf::InterfaceConnected() const {
    // Both flags must be set: an MSP link without the pass-through is not a connected interface.
    return m_fcConnected && m_passThrough;
}

bool TFlightCtrlIntf::ResetEscChannel(int escNumber) {
    if (LogActive()) LogWriteLnNavy(QStringLiteral("DeviceReset:"));
    try {
        // 4-way channels count from zero: ESC 1 is sent as byte 0.
        return m_fourWay->Transact(cmd_DeviceReset, QByteArray(1, char(escNumber - 1)));
    } catch (const EAbortSilent&) {
        return false;
    }
}

bool TFlightCtrlIntf::DisconnectInterface(bool leaveCommandLine) {
    (void)leaveCommandLine; // the board is never left in its command line
    // With nothing open only the 4-way driver and the data are reset; no log step is written.
    if (!m_fcConnected && !m_port->Connected()) {
        m_fourWay->DisconnectInterface();
        ResetData();
        return true;
    }
    TLogStep step(QStringLiteral("Disconnect FlightCtrl:"));
    // Every motor channel is reset through the pass-through before leaving it.
    if (m_fcConnected && m_passThrough && m_port->Connected()) {
        for (int n = 1; n <= kMotorCount && m_port->Connected(); ++n) {
            SelectEscNumber(n);
            const bool reset = ResetEscChannel(n);
            DisconnectEsc();
            // A box that gave no answer at all (its link dropped) answers
            // no other channel either: one wait, not one per channel.
            if (!reset && m_fourWay->LastAck() == ACK_COM_TIMEOUT_ERROR) break;
        }
        // Forced: a pass-through whose 4-way link dropped is left as well.
        LeavePassThrough(true);
    }
    m_fourWay->DisconnectInterface();
    ClosePort();
    ResetData();
    step.Succeeded(true);
    // Always reports success, since everything is closed and reset by now.
    return true;
}

void TFlightCtrlIntf::ResetData() {
    m_fcConnected = false;
    m_passThrough = false;
    m_escCount = 0;
    m_identity = TFcIdentity();
    // Identity, MSP values and motor outputs are cleared, so a later connect reads them afresh.
    m_values = TFcMspValues();
    m_outputs.fill(0);
}

// --- the ESC through the pass-through

bool TFlightCtrlIntf::SelectEscNumber(int escNumber) {
    // The limit is kMotorCount, not the 8 of the base check. An out-of-range number shows an error
    // and keeps the current target.
    if (escNumber < 1 || escNumber > kMotorCount) {
        if (LogActive()) LogWriteLnRed(QStringLiteral("New target ESC#%1:").arg(escNumber));
        ShowError(QStringLiteral("ESC number out of range for current board: %1 (max %2)")
                      .arg(escNumber)
                      .arg(kMotorCount));
        return false;
    }
    if (escNumber != m_escNumber) {
        if (LogActive()) LogWriteLnBlue(QStringLiteral("New target ESC#%1:").arg(escNumber));
        // A change of number first disconnects the ESC of the old number.
        DisconnectEsc();
        m_escNumber = quint8(escNumber);
    }
    // The 4-way driver is told the target even when the number is unchanged.
    m_fourWay->SelectEsc(m_escNumber);
    return true;
}

bool TFlightCtrlIntf::ConnectEsc(bool showErrors) {
    // Without pass-through, or with an ESC already connected, this only reports the 4-way driver's
    // state.
    if (EscConnected() || !m_passThrough) return m_fourWay->EscConnected();
    if (!m_fourWay->InterfaceConnected()) return false;
    m_fourWay->SelectEsc(m_escNumber);
    // If the 4-way driver did not take the number, the channel is beyond what the board offers.
    if (m_fourWay->EscNumber() != m_escNumber) {
        // The board refused a lower channel already.
        if (LogActive()) LogWriteLnRed(QStringLiteral("ESC#%1 not on this board").arg(m_escNumber));
        if (showErrors)
            ShowWarning(FormatText(
                QStringLiteral(
                    "Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d failed!\\n"
                    "Channel number %d exceeds the capabilities of the current interface!"),
                {m_fourWay->InterfaceName(), int(m_escNumber), int(m_escNumber)}));
        return false;
    }
    m_fourWay->ConnectEsc(showErrors);
    // When the 4-way link dropped during the ESC connect, the whole flight-controller connection
    // is taken down.
    if (!m_fourWay->InterfaceConnected()) {
        DisconnectInterface(false);
        return false;
    }
    if (!m_fourWay->EscConnected()) return false;
    // The mode the ESC reported is recorded, without being sent, so InOdbMode and the title follow
    // it.
    m_fourWay->SetInterfaceMode(m_fourWay->ReportedMode(), true, false);
    return true;
}

bool TFlightCtrlIntf::EscConnected() const {
    return m_fourWay->EscConnected();
}

bool TFlightCtrlIntf::DisconnectEsc() {
    // SiLabs ESCs get a channel reset before they are disconnected.
    if (m_passThrough && m_fourWay->EscConnected() && m_fourWay->DeviceFamily() == dfSiLabs)
        ResetEscChannel(m_escNumber);
    return m_fourWay->DisconnectEsc();
}

int TFlightCtrlIntf::MaxEscCount() const {
    // Before the pass-through has reported its ESC count, 4 is assumed.
    return m_passThrough ? m_escCount : 4;
}

bool TFlightCtrlIntf::InOdbMode() const {
    return m_passThrough && m_fourWay->ReportedMode() == imARM_BLB;
}

char TFlightCtrlIntf::BootloaderRevision() const {
    return m_fourWay->BootloaderRevision();
}

quint32 TFlightCtrlIntf::Signature() const {
    return m_fourWay->Signature();
}

int TFlightCtrlIntf::FlashSize() const {
    return m_fourWay->FlashSize();
}

int TFlightCtrlIntf::PageSize() const {
    return m_fourWay->PageSize();
}

QString TFlightCtrlIntf::DeviceName() const {
    return m_fourWay->DeviceName();
}

QString TFlightCtrlIntf::InterfaceTitle() const {
    if (m_fourWay->InterfaceConnected()) {
        QString title = m_fourWay->InterfaceName();
        if (m_fourWay->Mode() == imARM_BLB) title += QStringLiteral(" ARM-ODB");
        return title;
    }
    // Without a 4-way connection the title only tells whether the pass-through is on.
    return m_passThrough ? QStringLiteral("4way-Interface") : QStringLiteral("4way");
}

bool TFlightCtrlIntf::ReadSetup(QByteArray& image) {
    return m_fourWay->ReadSetup(image);
}

bool TFlightCtrlIntf::WriteSetup(const QByteArray& image, bool verify) {
    return m_fourWay->WriteSetup(image, verify);
}

bool TFlightCtrlIntf::ReadFlash(QByteArray& data, quint32 address, int length) {
    return m_fourWay->ReadFlash(data, address, length);
}

bool TFlightCtrlIntf::WriteFlash(const QByteArray& data, quint32 address, bool verify) {
    return m_fourWay->WriteFlash(data, address, verify);
}

bool TFlightCtrlIntf::VerifyFlash(const QByteArray& data, quint32 address, int skip) {
    return m_fourWay->VerifyFlash(data, address, skip);
}

bool TFlightCtrlIntf::ErasePage(quint32 address) {
    return m_fourWay->ErasePage(address);
}

bool TFlightCtrlIntf::FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) {
    // The pass-through driver runs the flash; its stage is this driver's.
    const bool ok = m_fourWay->FlashFirmware(image, settings, verify);
    // The stage is copied after the flash, so callers read it from this driver as from the others.
    m_flashStage = m_fourWay->LastFlashStage();
    return ok;
}
