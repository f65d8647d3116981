/*
 * TBootloader drives the serial bootloader of an ESC over either its own TMyComPort or a transport
 * handed in by UseTransport. Connect opens the transport and sends the boot init again and again
 * until ParseBootInfo yields a known ARM MCU, then switches on the keep-alive timer. Every later
 * exchange is a frame sent by SendFrame, which on a 1-wire link also reads back and checks its
 * echo, followed by Receive, which checks the answer. The flash and EEPROM operations cut data
 * into buffer-sized blocks and let TBlockRepeat repeat failed blocks according to RepeatVerdict.
 * TTransferPause keeps keep-alive ticks out of any transfer, and SetState keeps the timer running
 * only while the state is bsConnected.
 */
#include "devices/Bootloader.h"

#include "core/base/StopRequest.h"
#include "core/base/WaitClock.h"

#include "core/base/HexText.h"
#include "core/base/PlatformInfo.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "devices/MyComPort.h"
#include "devices/TimeoutsGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTimer>

#include <stdexcept>

namespace {

// Skips event processing when no QCoreApplication exists, so the connect loop can also run without
// one.
void ProcessEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Closes a progress window this step opened (also when an error unwinds).
class TProgressOwner {
public:
    // owner is what ShowProgress answered, i.e. whether this step opened the window; the
    // destructor hands it back to CloseProgress on a normal return and when an exception unwinds.
    explicit TProgressOwner(bool owner) : m_owner(owner) {}
    ~TProgressOwner() { CloseProgress(m_owner); }
    TProgressOwner(const TProgressOwner&) = delete;
    TProgressOwner& operator=(const TProgressOwner&) = delete;

private:
    bool m_owner;
};

} // namespace

// Keeps the keep-alive timer stopped while a transfer runs and starts it
// again afterwards when it ran before and the link is still connected.
// Nested pauses restart it only at the outermost end.
class TBootloader::TTransferPause {
public:
    // Only the outermost pause (depth going from 0 to 1) records whether the timer was running and
    // stops it; inner pauses just count. The recursive lock lets a pause be taken while the same
    // thread already holds it.
    explicit TTransferPause(TBootloader& owner) : m_owner(owner) {
        QMutexLocker lock(&m_owner.m_keepAliveLock);
        if (m_owner.m_pauseDepth++ == 0) {
            m_owner.m_keepAliveWasActive = m_owner.m_keepAliveTimer && m_owner.m_keepAliveTimer->isActive();
            if (m_owner.m_keepAliveTimer) m_owner.m_keepAliveTimer->stop();
        }
    }
    // At the outermost end the timer restarts only if it ran before (or StartKeepAlive asked for
    // it during the pause), nothing since called StopKeepAlive, and the state is still
    // bsConnected.
    ~TTransferPause() {
        QMutexLocker lock(&m_owner.m_keepAliveLock);
        if (--m_owner.m_pauseDepth == 0 && m_owner.m_keepAliveWasActive && m_owner.m_keepAliveTimer &&
            m_owner.m_state == bsConnected)
            m_owner.m_keepAliveTimer->start();
    }
    TTransferPause(const TTransferPause&) = delete;
    TTransferPause& operator=(const TTransferPause&) = delete;

private:
    TBootloader& m_owner;
};

// The own port is the default transport: COM1 at 115200 with constant default time-outs, and init
// type 0. m_port points at it until UseTransport hands in another one.
TBootloader::TBootloader(const QString& label) {
    auto port = std::make_unique<TMyComPort>(label);
    port->SetPort(QStringLiteral("COM1"));
    port->SetCustomBaudRate(115200);
    m_port = port.get();
    m_ownPort = std::move(port);
    RestoreDefaultTimeouts();
    SetInitType(0);
}

TBootloader::~TBootloader() {
    // Cleared first, so that no state notice reaches the owner while this object is being taken
    // apart.
    m_onStateChanged = nullptr;
    StopKeepAlive();
    // A destructor must not throw, so any failure while closing is swallowed here.
    try {
        CloseTransport();
    } catch (...) {
    }
    m_keepAliveTimer.reset();
}

// ---------------------------------------------------------------- the link

void TBootloader::UseTransport(ISerialTransport* transport, bool usbLink) {
    // The old link is disconnected before the switch. A null transport goes back to the own port,
    // and usbLink counts only together with a transport handed in.
    Disconnect();
    m_port = transport ? transport : m_ownPort.get();
    m_usbLink = transport && usbLink;
    RestoreDefaultTimeouts();
}

void TBootloader::LinkLost() {
    // Any state from bsConnecting on in the enum order counts as having had a link, which ends in
    // bsLost; an earlier state just becomes bsDisconnected.
    const bool wasConnected = m_state >= bsConnecting;
    CloseTransport();
    if (wasConnected)
        SetState(bsLost);
    else
        SetState(bsDisconnected);
}

void TBootloader::SetPortName(const QString& name) {
    // The same name again changes nothing; a new name first disconnects, so the device is never
    // left connected through a port of another name.
    if (name == m_port->Port()) return;
    Disconnect();
    m_port->SetPort(name);
}

void TBootloader::SetBaudRate(int baud) {
    // Only the port's speed changes here; the device is not told. SetLinkSpeed tells the device
    // first and then calls this.
    m_port->SetCustomBaudRate(baud);
    RestoreDefaultTimeouts();
}

bool TBootloader::SetConnectLinkSpeed(int baud) {
    // A speed for which BootBaudCode answers 0 has no code the device understands and is refused,
    // leaving the stored speed as it was.
    if (BootBaudCode(baud) == 0) return false;
    m_connectLinkSpeed = baud;
    return true;
}

void TBootloader::RestoreDefaultTimeouts() {
    m_port->SetTimeouts(TComTimeouts::Constant(kDefaultTimeoutMs));
}

bool TBootloader::TransportOpen() const {
    return m_port && m_port->Connected();
}

// A closed transport, or an answer in which the device itself reports an error, ends the block at
// once. Everything else is worth another try, and only then is reason filled in.
TBlockRepeat::TTry TBootloader::RepeatVerdict(QString& reason) const {
    if (!TransportOpen()) return TBlockRepeat::TTry::Failed;
    switch (m_lastAck) {
    case ACK_ERROR_VERIFY:
    case ACK_ERROR_COMMAND:
    case ACK_ERROR_BOUNDS:
    case ACK_ERROR_CRYPT:
    case ACK_ERROR_PROG:
    case ACK_ERROR_VERSION:
    case ACK_ERROR_COM_WRITE:
        return TBlockRepeat::TTry::Failed;
    default:
        // No answer, a reply of the wrong size or checksum, a broken echo,
        // the device's "bad CRC" for a request spoilt on the way, or an
        // answer byte that is none of the device's.
        reason = LastAckText();
        return TBlockRepeat::TTry::Repeatable;
    }
}

bool TBootloader::OpenTransport() {
    if (TransportOpen()) return true;
    // Only the own port is reset to the boot speed before opening; a transport handed in keeps
    // whatever speed its owner gave it.
    if (m_port == m_ownPort.get()) {
        // The bootloader listens at its boot speed after every power-up.
        m_port->SetCustomBaudRate(kBootBaud);
        RestoreDefaultTimeouts();
    }
    return m_port->OpenPort(false);
}

void TBootloader::CloseTransport() {
    // The timer is stopped even when the transport is already closed, so a lost link never leaves
    // ticks running.
    StopKeepAlive();
    if (!TransportOpen()) return;
    try {
        // The own port is set back to kBootBaud before closing, the speed the device listens at
        // after its next power-up.
        if (m_port == m_ownPort.get()) {
            m_port->SetCustomBaudRate(kBootBaud);
            RestoreDefaultTimeouts();
        }
        m_port->ClosePort();
    } catch (const EAbortSilent&) {
    }
}

// ---------------------------------------------------------------- settings

void TBootloader::SetInitType(int type) {
    // Out-of-range types are clamped: -3 gives 0, and kBootInitTypeCount or more gives the last
    // type. The init text and reply length are cached for SendBootInit.
    m_initType = qBound(0, type, kBootInitTypeCount - 1);
    m_initText = BootInitText(m_initType);
    m_initReplyLength = BootInitReplyLength(m_initType);
}

void TBootloader::SetKeepAliveInterval(int ms) {
    // The interval never drops below 50 ms (10 becomes 50) and applies at once to a timer that
    // already exists.
    m_keepAliveInterval = qMax(50, ms);
    QMutexLocker lock(&m_keepAliveLock);
    if (m_keepAliveTimer) m_keepAliveTimer->setInterval(WaitClock::Ms(m_keepAliveInterval));
}

// ---------------------------------------------------------------- state

void TBootloader::SetState(TState state) {
    // Every call starts or stops the timer, even when the state stays the same, so the keep-alive
    // runs exactly while the state is bsConnected. The owner hears only real changes.
    const bool changed = state != m_state;
    m_state = state;
    if (state == bsConnected)
        StartKeepAlive();
    else
        StopKeepAlive();
    if (changed && m_onStateChanged) m_onStateChanged(state);
}

void TBootloader::ResetDeviceInfo() {
    // Clears what the last boot info set, so a failed or new connect shows no data of an earlier
    // device.
    m_mode = bmAuto;
    m_status = 0;
    m_info = TBootInfo();
    m_device = TAVRInfo();
    m_bufferSize = 0;
    m_firmwareSpace = 0;
    m_revision = '\0';
}

bool TBootloader::KeepAliveRunning() const {
    // const_cast so the lock can be taken in a const method.
    QMutexLocker lock(const_cast<QRecursiveMutex*>(&m_keepAliveLock));
    return m_keepAliveTimer && m_keepAliveTimer->isActive();
}

// The miss count starts over with each start. The timer is created on first use and is also the
// context of its connection, so the lambda goes away with the timer.
void TBootloader::StartKeepAlive() {
    QMutexLocker lock(&m_keepAliveLock);
    m_keepAliveMisses = 0;
    if (!m_keepAliveTimer) {
        m_keepAliveTimer = std::make_unique<QTimer>();
        QObject::connect(m_keepAliveTimer.get(), &QTimer::timeout, m_keepAliveTimer.get(),
                         [this] { KeepAliveTick(); });
    }
    m_keepAliveTimer->setInterval(WaitClock::Ms(m_keepAliveInterval));
    // Inside a transfer the timer is not started; TTransferPause starts it at the outermost end
    // because m_keepAliveWasActive is now set.
    if (m_pauseDepth > 0)
        m_keepAliveWasActive = true; // starts when the running transfer ends
    else
        m_keepAliveTimer->start();
}

void TBootloader::StopKeepAlive() {
    QMutexLocker lock(&m_keepAliveLock);
    // Clearing the flag also keeps an enclosing TTransferPause from restarting the timer when it
    // ends.
    m_keepAliveWasActive = false;
    if (m_keepAliveTimer) m_keepAliveTimer->stop();
}

void TBootloader::KeepAliveTick() {
    {
        QMutexLocker lock(&m_keepAliveLock);
        // A transfer runs (the tick came from its event processing): it
        // restarts the timer when it ends.
        if (m_pauseDepth > 0) return;
        // The timer stays stopped for the length of this exchange and is started again below only
        // after a success or a tolerated miss.
        if (m_keepAliveTimer) m_keepAliveTimer->stop();
    }
    if (m_state != bsConnected) return;
    // Below log level 4 the logging of each keep-alive is suspended, so periodic ticks do not fill
    // the log.
    const bool suspend = LogActive() && LogLevel() < 4;
    if (suspend) LogSuspend();
    bool ok = false;
    try {
        TQuietErrorsGuard quiet(*m_port);
        // An exception from the exchange counts as one failed answer instead of escaping the timer
        // slot.
        ok = KeepAlive();
    } catch (...) {
        ok = false;
    }
    if (suspend) LogResume();
    // A late or spoiled answer now and then (a busy machine, a glitch on
    // the wire) does not end the connection; kKeepAliveMisses in a row do,
    // and so does a port that failed.
    if (ok || (TransportOpen() && ++m_keepAliveMisses < kKeepAliveMisses)) {
        if (ok) m_keepAliveMisses = 0;
        QMutexLocker lock(&m_keepAliveLock);
        if (m_keepAliveTimer && m_state == bsConnected) m_keepAliveTimer->start();
        return;
    }
    // The state may have changed while the exchange processed events; the link is then no longer
    // this tick's to close.
    if (m_state != bsConnected) return;
    if (LogActive()) LogWriteLnRed(QStringLiteral("Bootloader connection lost: ") + LastAckText());
    CloseTransport();
    SetState(bsLost);
}

// ---------------------------------------------------------------- frames

bool TBootloader::SendFrame(const QByteArray& frame, quint8 command) {
    // Reset for each frame; only an echo check below sets it, and CheckOneWire and Connect read it
    // afterwards.
    m_echoMissing = false;
    if (!TransportOpen()) {
        m_lastAck = ACK_ERROR_COM_WRITE;
        return false;
    }
    std::unique_ptr<TTransferPause> pause;
    // A keep-alive frame takes no pause of its own: KeepAliveTick has already stopped the timer
    // and starts it again itself.
    if (command != CMD_KEEP_ALIVE) pause = std::make_unique<TTransferPause>(*this);
    // The guard's saved time-outs are the base for the changed ones below.
    TTimeoutsGuard restore(*m_port);
    TComTimeouts t = restore.Saved();
    // On a serial line, bytes still waiting in either direction are purged, so that a stale byte
    // cannot be taken for the echo or for the answer.
    if (!m_usbLink) m_port->Purge(true, true);
    // The write gets one ms per frame byte on top of kDefaultTimeoutMs.
    t.WriteTotalConstant = int(frame.size()) + kDefaultTimeoutMs;
    m_port->SetTimeouts(t);
    if (!m_port->WriteBytes(frame)) {
        m_lastAck = ACK_ERROR_COM_WRITE;
        return false;
    }
    // Over USB, or on a two-wire serial link, nothing comes back as an echo, so a completed write
    // is already a success.
    if (m_usbLink || !m_oneWireEcho) {
        m_lastAck = ACK_SUCCESS;
        return true;
    }
    // The echo of a short frame gets at least kEchoMinMs: a busy machine may
    // hold it back for a moment.
    t.ReadTotalConstant = qMax(int(frame.size()) + kEchoExtraMs, kEchoMinMs);
    m_port->SetTimeouts(t);
    QByteArray echo = m_port->ReadBytes(int(frame.size()));
    // A slow line or a busy machine may bring the echo late: go on while it
    // keeps coming and what came is the start of the frame.
    for (int more = 0; more < 10 && !echo.isEmpty() && echo.size() < frame.size() && frame.startsWith(echo);
         ++more) {
        const QByteArray rest = m_port->ReadBytes(int(frame.size() - echo.size()));
        if (rest.isEmpty()) break;
        echo += rest;
    }
    if (echo != frame) {
        // Nothing, or bytes that do not even begin like the frame (a reply
        // on a two-wire link): no echo at all.
        m_echoMissing = echo.isEmpty() || echo[0] != frame[0];
        m_lastAck = ACK_ERROR_COM_ECHO;
        if (LogActive() && LogLevel() > 1) {
            LogWriteLnRed(QStringLiteral("->") + HexBytesText(frame.left(32)));
            LogWriteLnRed(QStringLiteral("<-") + HexBytesText(echo.left(32)));
        }
        return false;
    }
    m_lastAck = ACK_SUCCESS;
    return true;
}

bool TBootloader::Receive(int count, quint8 command, QByteArray* data) {
    // Preset so that a read that brings nothing leaves "no answer" as the outcome, and data is
    // empty whatever happens.
    m_lastAck = ACK_NO_ANSWER;
    if (data) data->clear();
    if (!TransportOpen()) return false;
    std::unique_ptr<TTransferPause> pause;
    if (command != CMD_KEEP_ALIVE) pause = std::make_unique<TTransferPause>(*this);
    TTimeoutsGuard restore(*m_port);
    TComTimeouts t = restore.Saved();
    // The wait grows with the answer size and never drops below kReplyTimeoutMs. A serial answer
    // of 259 bytes gets 309 ms; over USB the same answer gets 568 ms.
    int timeout = qMax(m_usbLink ? 2 * count + 50 : count + 50, kReplyTimeoutMs);
    // While SetBuffer checks that its header stays unanswered, the shorter default time-out
    // applies instead.
    if (m_awaitingBufferHeader) timeout = kDefaultTimeoutMs;
    t.ReadTotalConstant = timeout;
    m_port->SetTimeouts(t);
    QByteArray bytes = m_port->ReadBytes(count);
    int repeats = 0;
    int lastGot = int(bytes.size());
    // Further reads go on only while each one brings something, at most ten times; the first empty
    // read ends the wait.
    while (bytes.size() < count && lastGot > 0 && repeats < 10) {
        const QByteArray more = m_port->ReadBytes(count - int(bytes.size()));
        lastGot = int(more.size());
        ++repeats;
        if (lastGot > 0) {
            if (LogActive()) LogWriteLnRed(QStringLiteral("Repeated Read: %1").arg(lastGot));
            bytes += more;
        }
    }
    const TBootReply reply = EvaluateBootReply(bytes, count, m_status, command == CMD_KEEP_ALIVE);
    m_lastAck = reply.ack;
    // A reply without a status keeps the last known status.
    if (reply.status) m_status = reply.status;
    if (reply.error == TBootReply::erWrongCrc && LogActive())
        LogWriteLnRed(QStringLiteral("Wrong CRC of received String"));
    if (reply.error == TBootReply::erWrongSize && LogActive())
        LogWriteLnRed(QStringLiteral("Wrong Size of received String"));
    // data also gets whatever EvaluateBootReply left in a failed reply; callers check the result
    // before using it.
    if (data) *data = reply.data;
    return reply.Ok();
}

bool TBootloader::ReceiveBootInfo(int count) {
    m_lastAck = ACK_NO_ANSWER;
    if (!TransportOpen()) return false;
    TTimeoutsGuard restore(*m_port);
    TComTimeouts t = restore.Saved();
    QByteArray bytes;
    // Over USB the whole reply is awaited in one read. On a serial line the first byte must come
    // within kDefaultTimeoutMs, and only then is the rest awaited, with one more ms per byte.
    if (m_usbLink) {
        t.ReadTotalConstant = qMax(2 * count + 50, kReplyTimeoutMs);
        m_port->SetTimeouts(t);
        bytes = m_port->ReadBytes(count);
    } else {
        t.ReadTotalConstant = kDefaultTimeoutMs;
        m_port->SetTimeouts(t);
        bytes = m_port->ReadBytes(1);
        // Silence returns with ACK_NO_ANSWER still set and is not counted as a damaged answer.
        if (bytes.isEmpty()) return false;
        t.ReadTotalConstant = count + kDefaultTimeoutMs;
        m_port->SetTimeouts(t);
        bytes += m_port->ReadBytes(count - 1);
    }
    const TBootReply reply = EvaluateBootInfoReply(bytes, m_status);
    m_lastAck = reply.ack;
    if (!reply.Ok()) {
        // Only bytes that arrived but did not make a valid boot info count as damaged; Connect
        // gives up once there are too many.
        if (!bytes.isEmpty()) {
            ++m_damagedAnswers;
            if (LogActive()) LogWriteLnRed(QStringLiteral("<-") + HexBytesText(bytes.left(32)));
        }
        return false;
    }
    return TakeBootInfo(bytes);
}

bool TBootloader::ExpectsAck(quint8 command) const {
    // In the SiLabs and Atmel modes only the listed commands get a one-byte answer; every other
    // mode defers to the ARM rules.
    switch (m_mode) {
    case bmSilabs:
        return command == CMD_PROG_FLASH || command == CMD_ERASE_FLASH || command == CMD_KEEP_ALIVE ||
               command == CMD_SET_ADDRESS;
    case bmAtmel:
        return command == CMD_PROG_FLASH || command == CMD_ERASE_FLASH || command == CMD_READ_FLASH_ARM ||
               command == CMD_PROG_EEPROM || command == CMD_KEEP_ALIVE || command == CMD_SET_ADDRESS;
    default:
        return BootCommandAcknowledgedInArmMode(command);
    }
}

bool TBootloader::Command(quint8 command, quint8 param) {
    // The last command and parameter are kept for the text that describes the outcome.
    m_lastCommand = command;
    m_lastParam = param;
    if (LogActive())
        LogWriteLnNavy(BootCommandName(command, m_mode) + QStringLiteral("[") + HexAddressText(param, 2) +
                       QStringLiteral("]"));
    // The pause also covers the answer, so no tick can come between the frame and its reply.
    TTransferPause pause(*this);
    if (!SendFrame(BuildBootCommand(command, param), command)) return false;
    // CMD_RUN and CMD_BOOTINIT never get an answer: a frame that went out (with its echo on
    // 1-wire) is the success.
    if (command == CMD_RUN || command == CMD_BOOTINIT) return true;
    if (!ExpectsAck(command)) return true;
    return Receive(1, command);
}

bool TBootloader::SetBuffer(const QByteArray& data) {
    // An empty buffer size, as before any connect, makes every non-empty buffer too long.
    if (data.size() > m_bufferSize)
        throw std::length_error(FormatText(QStringLiteral("Length of data exeeds buffer size: %d > %d"),
                                           {int(data.size()), m_bufferSize})
                                    .toStdString());
    m_lastCommand = CMD_SET_BUFFER;
    m_lastBufferLength = int(data.size());
    TTransferPause pause(*this);
    if (m_mode == bmArm) {
        // The header stays unanswered in ARM mode: header and data go out
        // as one write, and their echo is checked as one.
        if (!SendFrame(BuildBootSetBufferHeader(int(data.size())) + BuildBootBufferData(data),
                       CMD_SET_BUFFER))
            return false;
        return Receive(1, CMD_SET_BUFFER);
    }
    if (!SendFrame(BuildBootSetBufferHeader(int(data.size())), CMD_SET_BUFFER)) return false;
    {
        // The header must stay unanswered.
        m_awaitingBufferHeader = true;
        // Any byte at all, even an unreadable one, means the device answered the header, and the
        // whole set-buffer fails.
        const bool answered = Receive(1, CMD_SET_BUFFER) || m_lastAck != ACK_NO_ANSWER;
        // Reset before the data part, whose answer gets the normal time-out.
        m_awaitingBufferHeader = false;
        if (answered) return false;
    }
    if (!SendFrame(BuildBootBufferData(data), CMD_SET_BUFFER)) return false;
    return Receive(1, CMD_SET_BUFFER);
}

bool TBootloader::SetAddress(quint32 address) {
    m_lastCommand = CMD_SET_ADDRESS;
    // Kept even when the command then fails; WriteFlash with kKeepAddress starts from it.
    m_lastAddress = address;
    if (LogActive())
        LogWriteLnNavy(QStringLiteral("CMD_SET_ADDRESS[") + HexAddressText(address, 4) + QStringLiteral("]"));
    TTransferPause pause(*this);
    if (!SendFrame(BuildBootSetAddress(address), CMD_SET_ADDRESS)) return false;
    return Receive(1, CMD_SET_ADDRESS);
}

bool TBootloader::EraseFlash(int pages) {
    if (pages > 1 && m_mode == bmArm)
        throw std::invalid_argument("SendCMDEraseFlash: for ARM pageCount is ignored and set to 1");
    if (pages > 1 && m_mode == bmSilabs)
        throw std::invalid_argument("SendCMDEraseFlash: for SiLabs pageCount is ignored and set to 1");
    // Outside ARM and SiLabs the page count is clamped into 1..255: 0 gives 1, 300 gives 255.
    return Command(CMD_ERASE_FLASH, quint8(qBound(1, pages, 255)));
}

bool TBootloader::Run(bool stayInBootloader) {
    // Sends 0 to stay in the bootloader and 1 otherwise; CMD_RUN gets no answer, so success only
    // means the frame went out.
    return Command(CMD_RUN, stayInBootloader ? 0 : 1);
}

bool TBootloader::KeepAlive() {
    return Command(CMD_KEEP_ALIVE, 0);
}

bool TBootloader::SetLinkSpeed(int baud) {
    const int code = BootBaudCode(baud);
    // A speed without a device code is refused before anything is sent.
    if (code == 0) return false;
    if (!Command(CMD_SET_BAUD_RATE, quint8(code))) return false;
    // The ACK came at the old speed; the device listens at the new one now.
    SetBaudRate(baud);
    return true;
}

// ---------------------------------------------------------------- connecting

bool TBootloader::SendBootInit() {
    m_lastCommand = CMD_BOOTSIGN;
    // Below log level 3 the log is suspended for the init, because Connect repeats it many times
    // while it waits.
    const bool suspend = LogActive() && LogLevel() < 3;
    if (LogActive()) LogWriteLnNavy(QStringLiteral("BOOTSTART"));
    if (suspend) LogSuspend();
    bool ok = false;
    try {
        ok = SendFrame(BuildBootInit(m_initText), CMD_BOOTSIGN) && ReceiveBootInfo(m_initReplyLength);
    } catch (...) {
        // The log is resumed before the exception goes on, so a failed init never leaves logging
        // suspended.
        if (suspend) LogResume();
        throw;
    }
    if (suspend) LogResume();
    return ok;
}

bool TBootloader::TakeBootInfo(const QByteArray& reply) {
    const TBootInfo info = ParseBootInfo(reply);
    // A reply that parses as valid, has an info text of more than three characters beginning with
    // the checked prefix, and a signature within the checked range is refused without counting as
    // damaged. Every other non-ARM reply counts as damaged.
    if (!info.IsArm()) {
        // An old bootloader revision is refused; anything that is no boot
        // info of this bootloader at all arrived damaged.
        const bool oldRevision = info.valid && info.infoText.size() > 3 && info.infoText.startsWith("Q7K") &&
                                 info.signature >= 0x1F01 && info.signature <= 0x1DFFFF;
        if (!oldRevision) ++m_damagedAnswers;
        if (LogActive()) LogWriteLnRed(QStringLiteral("BOOTINFO WRONG"));
        return false;
    }
    const TAVRInfo& row = AVRInfoBySignature(info.signature);
    // A signature with no known flash or page size counts as an unknown MCU. It is remembered so
    // that Connect can report it once enough of these answers arrived.
    if (row.FlashSize <= 0 || row.PageSize <= 0) {
        // An Ondrel bootloader answered, on an MCU this build does not know.
        ++m_unknownAnswers;
        m_unknownSignature = info.signature;
        if (LogActive())
            LogWriteLnRed(QStringLiteral("BOOTINFO WRONG: unknown MCU signature ") +
                          HexAddressText(info.signature, 4));
        return false;
    }
    m_info = info;
    m_status = info.status;
    // A boot info that passes always sets the ARM mode and the fixed ARM buffer size.
    m_mode = bmArm;
    m_device = row;
    m_bufferSize = kArmBufferSize;
    // The space left for firmware is the flash size less 8192 bytes: 65536 bytes of flash leave
    // 57344.
    m_firmwareSpace = row.FlashSize - 8192;
    if (LogActive()) LogWriteLnGreen(QStringLiteral("OK: ") + row.NameText());
    return true;
}

void TBootloader::LogDeviceDetails() {
    if (!LogActive()) return;
    LogWriteLnBlack(
        QStringLiteral("Connection: ") + ModeName() +
        (m_usbLink ? QStringLiteral(" (USB)") : QStringLiteral(" (") + PortName() + QStringLiteral(")")));
    LogWriteLnBlack(QStringLiteral("Device name: ") + m_device.NameText());
    LogWriteLnBlack(QStringLiteral("Device signature: ") + HexAddressText(m_info.signature, 4));
    LogWriteLnBlack(QStringLiteral("Flash size: %1 Bytes, Page size: %2 Bytes, Boot size: %3 Bytes")
                        .arg(m_device.FlashSize)
                        .arg(m_device.PageSize)
                        .arg(BootSize()));
    LogWriteLnBlack(QStringLiteral("RAM size: %1 Bytes, EEPROM size: %2 Bytes")
                        .arg(m_device.RamSize)
                        .arg(m_device.EEpromSize));
    LogWriteLnBlack(QStringLiteral("Bootloader version: %1").arg(m_info.bootVersion));
    LogWriteLnBlack(QStringLiteral("Flags: ") + BootAckText(m_info.status));
    LogWriteLnBlack(QStringLiteral("Bootloader info: ") + QString::fromLatin1(m_info.infoText));
    // The firmware version is logged only when the boot info status carries the versioning flag.
    if (m_info.status & BOOT_FLAG_VERSIONING)
        LogWriteLnBlack(QStringLiteral("App software version : ") + m_info.firmwareVersionText);
}

QString TBootloader::PortMessage() const {
    // The own port's last message is preferred when it has one; otherwise the current transport's
    // last error text.
    if (m_port == m_ownPort.get()) {
        const QString message = m_ownPort->LastPortMessage();
        if (!message.isEmpty()) return message;
    }
    return m_port->LastErrorText();
}

bool TBootloader::CheckOneWire() {
    // A USB link has no echo to test and always passes.
    if (m_usbLink) return true;
    // While connecting or connected, the test does not run; the echo setting found earlier is the
    // answer.
    if (m_state >= bsConnecting) {
        if (LogActive()) LogWriteLnBlack(QStringLiteral("Detect 1-Wire Connection: Port in use"));
        return m_oneWireEcho;
    }
    if (!TransportOpen()) {
        ShowError(
            FormatText(QStringLiteral("Test of the 1-Wire connection failed.\\n\\nThe port is not open.%s"),
                       {QString()}));
        return false;
    }
    TLogStep step(QStringLiteral("Check 1-Wire Connection:"));
    const bool previous = m_oneWireEcho;
    m_port->Purge(true, true);
    // Echo checking is turned on for the test, so that SendFrame reads back what it sent.
    m_oneWireEcho = true;
    bool ok = false;
    bool portError = false;
    try {
        // CMD_RUN with 0 is Run(true), which keeps the device in the bootloader and gets no
        // answer, so only the echo decides the outcome.
        ok = Command(CMD_RUN, 0);
    } catch (const EAbortSilent&) {
        portError = true;
    }
    if (ok) {
        if (LogActive()) LogWriteLnBlack(QStringLiteral("1-wire"));
    } else if (!portError && m_lastAck == ACK_ERROR_COM_ECHO && m_echoMissing) {
        m_oneWireEcho = false;
        ok = true;
        if (LogActive()) LogWriteLnBlack(QStringLiteral("2-wire"));
    } else {
        // A broken echo or a port error keeps the earlier setting and shows the cause.
        m_oneWireEcho = previous;
        const QString portMessage = portError ? QStringLiteral("\r\n") + PortMessage() : QString();
        ShowError(FormatText(QStringLiteral("Test of the 1-Wire connection failed.\\n%s"),
                             {BootAckText(m_lastAck) + portMessage}));
    }
    step.Succeeded(ok);
    return ok;
}

bool TBootloader::Connect(bool reconnect, bool waitForPowerUp, bool checkOneWire, const QString& prompt) {
    // A plain connect while connected has nothing to do; a connect while one is already running
    // (entered again from event processing) is refused.
    if (!reconnect && m_state == bsConnected) return true;
    if (m_state == bsConnecting) return false;
    const bool wait = waitForPowerUp && !m_usbLink;
    // Waiting for power-up means no limit (0): only a cancel or a failure ends the loop. USB or
    // single-try mode makes one attempt, otherwise kAttempts.
    const int attempts = wait ? 0 : ((m_usbLink || m_singleTry) ? 1 : kAttempts);
    if (m_state == bsConnected) {
        StopKeepAlive();
        // Set directly instead of through SetState, so the owner hears no disconnect during a
        // reconnect, only the final outcome.
        m_state = bsDisconnected; // a reconnect: quietly, the owner hears the outcome
    }
    ResetDeviceInfo();
    m_cancel = false;
    m_noEcho = false;
    m_unknownSignature = 0;
    m_unknownAnswers = 0;
    m_damagedAnswers = 0;
    m_portFailure.clear();
    m_silentEchoes = 0;

    if (!OpenTransport()) {
        m_portFailure = PortMessage();
        if (m_portFailure.isEmpty()) m_portFailure = QStringLiteral("The port cannot be opened.");
        CloseTransport();
        SetState(bsDisconnected);
        return false;
    }
    // Runs before the state becomes bsConnecting, since CheckOneWire does not test once a connect
    // is under way.
    if (checkOneWire) CheckOneWire();
    SetState(bsConnecting);
    if (LogActive())
        LogWriteLnBlack(reconnect ? QStringLiteral("Reconnect Device:")
                                  : QStringLiteral("Waiting for Device:"));
    LogIndent(1);

    QElapsedTimer silentSince;
    bool connected = false;
    bool waitShown = false;
    bool waitOwner = false;
    int tried = 0;
    bool failed = false;
    try {
        // A port error ends the connect with its message (shown once, by
        // the caller).
        TQuietErrorsGuard quiet(*m_port);
        while (!connected && !m_cancel) {
            ProcessEvents();
            if (StopRequested() != 0) m_cancel = true;
            if (m_cancel) break;
            // Each pass sends the init and waits for boot info; the checks below decide whether
            // another pass follows.
            connected = SendBootInit();
            if (connected) break;
            // The ESC is there and powered: waiting longer does not teach
            // this build its MCU.
            if (m_unknownAnswers >= kUnknownSignatureAnswers) {
                failed = true;
                break;
            }
            // Something answers, but the line spoils it: asked again a few
            // times, then given up with that cause.
            if (m_damagedAnswers > TBlockRepeat::kMaxRepeats) {
                failed = true;
                break;
            }
            if (!TransportOpen()) {
                m_portFailure = PortMessage();
                if (m_portFailure.isEmpty()) m_portFailure = QStringLiteral("The port was closed.");
                failed = true;
                break;
            }
            // A 1-wire adapter brings back every byte, with the ESC powered
            // or not; no echo means that its lines are not joined.
            if (m_oneWireEcho && m_lastAck == ACK_ERROR_COM_ECHO && m_echoMissing) {
                // Silent echoes are counted only in a row: the link is given up when at least
                // kSilentEchoLimit of them have come and kSilentEchoMs have passed since the
                // first.
                if (++m_silentEchoes == 1) silentSince.start();
                if (m_silentEchoes >= kSilentEchoLimit &&
                    silentSince.elapsed() >= WaitClock::Ms(kSilentEchoMs)) {
                    m_noEcho = true;
                    failed = true;
                    if (LogActive()) LogWriteLnRed(QStringLiteral("No echo on the 1-wire link"));
                    break;
                }
            } else {
                m_silentEchoes = 0;
            }
            ++tried;
            if (!wait) {
                if (tried >= attempts) {
                    failed = true;
                    break;
                }
            } else if (!waitShown) {
                waitShown = true;
                waitOwner = ShowWait(prompt, true, [this] { m_cancel = true; });
            }
            WaitMs(kAttemptPauseMs);
            // A cancelled progress window ends the wait only when this call opened it.
            if (ProgressCancelled() && waitOwner) m_cancel = true;
        }
    } catch (const EAbortSilent&) {
        // A port error ends the connect with the port's message as its cause.
        m_portFailure = PortMessage();
        if (m_portFailure.isEmpty()) m_portFailure = QStringLiteral("Port error.");
        failed = true;
    } catch (...) {
        // Any other exception still closes the prompt, the log indent and the link before it goes
        // on.
        CloseProgress(waitOwner);
        LogOutdent(1);
        CloseTransport();
        SetState(bsDisconnected);
        throw;
    }
    CloseProgress(waitOwner);
    LogOutdent(1);
    if (!connected) {
        if (m_cancel && !failed) {
            if (LogActive()) LogWriteLnRed(QStringLiteral("ABORTED"));
        } else if (LogActive()) {
            LogWriteLnRed(QStringLiteral("FAILED"));
        }
        // The unknown signature is kept only when enough answers reported it; otherwise it is no
        // reliable cause.
        if (m_unknownAnswers < kUnknownSignatureAnswers) m_unknownSignature = 0;
        ResetDeviceInfo();
        CloseTransport();
        SetState(bsDisconnected);
        return false;
    }
    m_unknownSignature = 0;
    m_damagedAnswers = 0;
    LogDeviceDetails();
    // The revision is taken before SetState, which starts the keep-alive.
    m_revision = m_info.Revision().toLatin1();
    SetState(bsConnected);
    // Only the own serial port moves to m_connectLinkSpeed after connecting. A failed change is
    // logged, and the result then comes from Connected().
    if (!m_usbLink && m_port == m_ownPort.get() && m_mode == bmArm) {
        if (!SetLinkSpeed(m_connectLinkSpeed) && LogActive())
            LogWriteLnRed(QStringLiteral("Link speed unchanged: ") + LastAckText());
    }
    return Connected();
}

bool TBootloader::Disconnect() {
    CloseTransport();
    ResetDeviceInfo();
    // The state becomes bsDisconnected only when the transport really closed, which is also what
    // the result tells.
    if (!TransportOpen()) SetState(bsDisconnected);
    return !TransportOpen();
}

// ---------------------------------------------------------------- memory

bool TBootloader::ReadFlash(quint32 address, int count, QByteArray& data) {
    data.clear();
    // A count of 0 or less reads the whole flash; without a known flash size nothing is read.
    if (count <= 0) count = FlashSize();
    if (count <= 0 || !Connected()) return false;
    TTransferPause pause(*this);
    TProgressOwner progress(ShowProgress(count, count > 256));
    ProgressText(QStringLiteral("Reading Flash..."));
    const quint8 readCommand = m_mode == bmAtmel ? CMD_READ_FLASH_ATM : CMD_READ_FLASH_ARM;
    // The device reads on from where the last block ended; after a failed
    // try its address is set again.
    bool addressSet = false;
    bool ok = true;
    while (ok && data.size() < count) {
        const int block = qMin(256, count - int(data.size()));
        const quint32 at = address + quint32(data.size());
        QByteArray part;
        ok = TBlockRepeat::Run(QStringLiteral("Flash read"), at, [&](int, QString& reason) {
            if (!addressSet && !SetAddress(at)) return RepeatVerdict(reason);
            addressSet = true;
            // A block of 256 is sent as count 0. The answer is asked for with 3 bytes beyond the
            // data, and only a part of exactly the block size counts.
            if (Command(readCommand, quint8(block == 256 ? 0 : block)) &&
                Receive(block + 3, readCommand, &part) && part.size() == block)
                return TBlockRepeat::TTry::Done;
            addressSet = false;
            return RepeatVerdict(reason);
        });
        if (!ok) {
            // A failed block throws away everything read so far, so the caller never gets partial
            // data.
            data.clear();
            break;
        }
        data += part;
        ProgressAdd(block);
    }
    if (data.isEmpty())
        ShowError(FormatText(QStringLiteral("Error reading from Flash!\\n(%s)"), {LastAckText()}));
    return ok && data.size() == count;
}

bool TBootloader::WriteFlash(quint32 address, const QByteArray& data, int skip) {
    // skip leaves the first bytes of data out; the device address of data[skip] is address + skip.
    const int length = int(data.size()) - skip;
    if (length <= 0) return true;
    if (!Connected() || m_bufferSize <= 0) return false;
    TTransferPause pause(*this);
    TProgressOwner progress(ShowProgress(length, length > 256));
    ProgressText(QStringLiteral("Writing Flash ..."));
    // kKeepAddress: the write goes on where the device's address stands
    // (the last one set); a repeated block sets it again.
    const bool keep = address == kKeepAddress;
    // With kKeepAddress the first block goes where the last SetAddress pointed, without setting it
    // again.
    const quint32 start = keep ? m_lastAddress : address + quint32(skip);
    bool addressSet = keep;
    bool ok = true;
    // Blocks are m_bufferSize long. With 256, 1000 bytes of data and skip 100, the blocks start at
    // offsets 100, 356, 612 and 868 (the last 132 bytes) and at start + 0, 256, 512 and 768.
    for (int offset = skip; ok && offset < data.size(); offset += m_bufferSize) {
        const QByteArray part = data.mid(offset, m_bufferSize);
        const quint32 at = start + quint32(offset - skip);
        ok = TBlockRepeat::Run(QStringLiteral("Flash write"), at, [&](int number, QString& reason) {
            if (number > 1) {
                // The last send may have been programmed before its answer
                // was lost, and flash does not take the same bytes twice:
                // look first.
                addressSet = false;
                // A verify that matches ends the try without programming. Only a verify mismatch
                // goes on to program the block; any other failure repeats the try.
                if (SetAddress(at) && SetBuffer(part) && Command(CMD_VERIFY_FLASH_ARM, 1))
                    return TBlockRepeat::TTry::Done;
                if (m_lastAck != ACK_ERROR_VERIFY) return RepeatVerdict(reason);
            }
            if (!addressSet && !SetAddress(at)) return RepeatVerdict(reason);
            addressSet = true;
            // After a successful program the device's address has moved on, so the next block sets
            // none.
            if (SetBuffer(part) && Command(CMD_PROG_FLASH, 1)) return TBlockRepeat::TTry::Done;
            addressSet = false;
            return RepeatVerdict(reason);
        });
        if (ok) ProgressAdd(int(part.size()));
    }
    if (!ok) ShowError(QStringLiteral("Error writing to the Flash!"));
    return ok;
}

bool TBootloader::WriteFlashPages(quint32 address, const QByteArray& data, int skip) {
    const int page = PageSize();
    const int length = int(data.size()) - skip;
    if (length <= 0) return true;
    if (page <= 0 || !Connected() || m_bufferSize <= 0) return false;
    // A chunk is as many whole pages as fit the buffer, at least one: 64-byte pages and a 256-byte
    // buffer give chunks of 256. A last part of 100 bytes is padded with 0xFF to 128.
    const int pagesPerBuffer = qMax(1, m_bufferSize / page);
    const int chunk = pagesPerBuffer * page;
    TTransferPause pause(*this);
    TProgressOwner progress(ShowProgress(length, length > 256));
    ProgressText(QStringLiteral("Writing Flash ..."));
    // The address is set once for the whole run; the device goes on by itself. There are no
    // repeats here, and the first failure ends the write.
    bool ok = SetAddress(address + quint32(skip));
    for (int offset = skip; ok && offset < data.size(); offset += chunk) {
        QByteArray part = data.mid(offset, chunk);
        const int padded = (int(part.size()) + page - 1) / page * page;
        part.append(QByteArray(padded - int(part.size()), char(0xFF)));
        ok = SetBuffer(part) && Command(CMD_PROG_FLASH, 1);
        // Progress counts data bytes, not the 0xFF padding.
        if (ok) ProgressAdd(qMin(chunk, int(data.size()) - offset));
    }
    if (!ok) ShowError(QStringLiteral("Error writing to the Flash!"));
    return ok;
}

bool TBootloader::VerifyFlash(quint32 address, const QByteArray& data, int skip) {
    const int length = int(data.size()) - skip;
    if (length <= 0) return true;
    if (!Connected() || m_bufferSize <= 0) return false;
    TTransferPause pause(*this);
    TProgressOwner progress(ShowProgress(length, length > 256));
    ProgressText(QStringLiteral("Verifying Flash ..."));
    bool ok = true;
    for (int offset = skip; ok && offset < data.size(); offset += m_bufferSize) {
        const QByteArray part = data.mid(offset, m_bufferSize);
        // address + offset equals WriteFlash's start + (offset - skip) for the same arguments, so
        // each block is compared where it was written.
        const quint32 at = address + quint32(offset);
        ok = TBlockRepeat::Run(QStringLiteral("Flash verify"), at, [&](int, QString& reason) {
            // Each try sets the address anew, so a repeated verify never depends on where the last
            // try left the device.
            if (SetAddress(at) && SetBuffer(part) && Command(CMD_VERIFY_FLASH_ARM, 1))
                return TBlockRepeat::TTry::Done;
            return RepeatVerdict(reason);
        });
        if (ok) ProgressAdd(int(part.size()));
    }
    if (!ok) ShowError(QStringLiteral("Error verifying flash!"));
    return ok;
}

bool TBootloader::ErasePageAt(quint32 address) {
    if (!Connected()) return false;
    TTransferPause pause(*this);
    // Erasing a page again does no harm.
    return TBlockRepeat::Run(QStringLiteral("Flash page erase"), address, [&](int, QString& reason) {
        // EraseFlash(1) passes the page-count checks in every mode.
        if (SetAddress(address) && EraseFlash(1)) return TBlockRepeat::TTry::Done;
        return RepeatVerdict(reason);
    });
}

bool TBootloader::WriteEeprom(quint32 address, const QByteArray& data) {
    if (data.isEmpty()) return true;
    if (!Connected() || m_bufferSize <= 0) return false;
    TTransferPause pause(*this);
    TProgressOwner progress(ShowProgress(int(data.size()), data.size() > 256));
    ProgressText(QStringLiteral("Writing EEProm ..."));
    bool ok = true;
    for (int offset = 0; ok && offset < data.size(); offset += m_bufferSize) {
        const QByteArray part = data.mid(offset, m_bufferSize);
        // No repeats: the address is set for each block, and the first failure ends the write.
        ok = SetAddress(address + quint32(offset)) && SetBuffer(part) && Command(CMD_PROG_EEPROM, 1);
        if (ok) ProgressAdd(int(part.size()));
    }
    if (!ok) ShowError(QStringLiteral("Error writing to the EEPROM!"));
    return ok;
}
