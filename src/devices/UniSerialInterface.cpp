// The 4-way driver: transport, transactions, connecting and keep-alive.
// Memory operations are in UniSerialMemory.cpp.
#include "devices/UniSerialInterface.h"

#include "core/base/HexText.h"
#include "core/base/PlatformInfo.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UpdateCheckOffer.h"
#include "core/base/UserPrompt.h"
#include "core/base/WaitClock.h"
#include "core/log/MsgLog.h"
#include "devices/EagleTreeVectorHID.h"
#include "devices/MyComPort.h"
#include "devices/TimeoutsGuard.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QTimer>

namespace {

// These are the four commands that change the ESC's memory. Transact passes the result to
// NotifyActivity to tell write traffic from read traffic.
bool IsWriteCommand(quint8 cmd) {
    return cmd == cmd_DeviceEraseAll || cmd == cmd_DevicePageErase || cmd == cmd_DeviceWrite ||
           cmd == cmd_DeviceWriteEEprom;
}

// Commands whose parameters read well as text in the log.
bool HasTextParams(quint8 cmd) {
    // The test is on the command's position in the command table, as given by FourWayCommandIndex,
    // not on the command byte itself.
    const int index = FourWayCommandIndex(cmd);
    return (index >= 3 && index <= 12) || index == 15 || index == 18;
}

QString PrintableText(const QByteArray& bytes) {
    // Gives one character per byte: bytes 0x20 to 0x7E are kept and every other byte becomes '.',
    // so the bytes 0x41 0x00 give "A.".
    QString text;
    for (char c : bytes)
        text += (quint8(c) >= 0x20 && quint8(c) < 0x7F) ? QLatin1Char(c) : QLatin1Char('.');
    return text;
}

} // namespace

TUniSerialInterface::TUniSerialInterface() {
    // The driver owns a serial port by default, held by m_ownPort. Every transfer goes through
    // m_port, which can later point at the HID transport or a borrowed port instead.
    auto port = std::make_unique<TMyComPort>(QStringLiteral("4-way Interface"));
    port->SetPort(QStringLiteral("COM1"));
    port->SetCustomBaudRate(38400);
    m_port = port.get();
    m_ownPort = std::move(port);
    // Reset puts every field to its idle value and loads the default time-outs into the port just
    // made.
    Reset();
}

TUniSerialInterface::~TUniSerialInterface() {
    // Handlers are cleared before the disconnect. The disconnect runs inside a catch-all so that
    // nothing thrown by the port leaves the destructor.
    ClearHandlers();
    try {
        DisconnectInterface();
    } catch (...) {
    }
    m_keepAliveTimer.reset();
}

// --- port settings

void TUniSerialInterface::SetPortNumber(quint8 number) {
    // Setting the same number does nothing. Otherwise the link is dropped before the change,
    // because the port name only takes effect at the next open; for example, 3 becomes "COM3". A
    // borrowed port's name is left to its owner.
    if (number == m_portNumber) return;
    DisconnectInterface();
    m_portNumber = number;
    if (!m_portBorrowed) SerialPort()->SetPort(QStringLiteral("COM%1").arg(number));
}

QString TUniSerialInterface::PortName() const {
    // Reads the name from whichever transport m_port points at: the serial port, HID or a borrowed
    // port.
    return m_port->Port();
}

void TUniSerialInterface::SetPortName(const QString& name) {
    // Compares against the active transport's name, but only the serial port is renamed.
    if (name == m_port->Port()) return;
    DisconnectInterface();
    if (!m_portBorrowed) SerialPort()->SetPort(name);
}

int TUniSerialInterface::BaudRate() const {
    return SerialPort()->CustomBaudRate();
}

void TUniSerialInterface::SetBaudRate(int baud) {
    // A 4-way interface always speaks 38400 baud; a borrowed port keeps the
    // speed its owner chose.
    SerialPort()->SetCustomBaudRate(m_portBorrowed ? baud : 38400);
}

void TUniSerialInterface::UseBorrowedPort(ISerialTransport* port) {
    // Disconnects while m_port still points at the old transport. After that, the HID transport
    // and the owned serial port are destroyed.
    DisconnectInterface();
    m_useHid = false;
    m_hidAllowed = false;
    m_hid.reset();
    m_ownPort.reset();
    // The borrowed port is not owned here. Because m_portBorrowed is set, EnableHid and SetUseHid
    // refuse HID, and OpenTransport and CloseTransport leave the port alone.
    m_port = port;
    m_portBorrowed = true;
    m_noKeepAlive = true;
    RestoreDefaultTimeouts();
}

void TUniSerialInterface::SetBlockSizes(int writeSize, int readSize) {
    // Both sizes are clamped to 1..256, so 0 becomes 1 and 1024 becomes 256.
    m_writeBlockSize = qBound(1, writeSize, 256);
    m_readBlockSize = qBound(1, readSize, 256);
}

// --- state

void TUniSerialInterface::Reset() {
    // Reset can run inside the timer's own timeout handler, through KeepAliveTick, DropInterface
    // and then Reset. For that reason the timer is stopped and handed to deleteLater instead of
    // being deleted here.
    StopKeepAlive();
    {
        QMutexLocker lock(&m_keepAliveLock);
        if (m_keepAliveTimer) m_keepAliveTimer.release()->deleteLater();
    }
    // InitFlash lowers m_maxEscCount when the interface reports an invalid channel; it goes back
    // to 8 here.
    m_maxEscCount = 8;
    m_cancelRequested = false;
    m_escNumber = 1;
    m_escConnected = false;
    m_device = TAVRInfo();
    m_interfaceConnected = false;
    m_interfaceName.clear();
    m_interfaceVersion = 0;
    m_interfaceVersionText.clear();
    m_protocolVersion = 0;
    m_lastReplyCmd = 0;
    m_lastReplyAddress = 0;
    m_replyParams.clear();
    m_lastReplyParamLen = 0;
    m_oneWire = false;
    m_multiEscInterface = false;
    m_reportedMode = imARM_BLB;
    m_bootloaderRevision = '\0';
    m_deviceFamily = 0;
    // CloseTransport skips a borrowed port, so Reset never closes a port it does not own.
    CloseTransport();
    RestoreDefaultTimeouts();
}

void TUniSerialInterface::RestoreDefaultTimeouts() {
    if (!m_port) return;
    // Every exchange starts from kDefaultTimeoutMs for both reads and writes. WriteRaw and
    // ReceiveFrame change the time-outs only for their own span.
    m_port->SetTimeouts(TComTimeouts::Constant(kDefaultTimeoutMs));
}

void TUniSerialInterface::DropInterface() {
    // The read and write activity indicators are switched off before the state is cleared. After
    // that, listeners learn that the connection is lost.
    NotifyActivity(false, false);
    NotifyActivity(true, false);
    Reset();
    NotifyConnectionLost();
}

// --- transport

bool TUniSerialInterface::TransportOpen() const {
    return m_port && m_port->Connected();
}

bool TUniSerialInterface::OpenTransport(bool showErrors) {
    // A borrowed port is opened by its owner, so here success only means it is already connected.
    // The serial port is forced to 38400 baud before it opens; HID opens with its own settings.
    if (m_portBorrowed) return m_port->Connected();
    if (m_useHid) return m_port->OpenPort(showErrors);
    m_port->SetCustomBaudRate(38400);
    return m_port->OpenPort(showErrors);
}

void TUniSerialInterface::CloseTransport() {
    // Does nothing when there is no port, when the port is borrowed or when it is already closed.
    if (!m_port || m_portBorrowed || !m_port->Connected()) return;
    // A close we ask for is no lost connection.
    m_closingTransport = true;
    try {
        m_port->ClosePort();
    } catch (const EAbortSilent&) {
    }
    m_closingTransport = false;
}

void TUniSerialInterface::PurgePort() {
    if (TransportOpen()) m_port->Purge(true, true);
}

QByteArray TUniSerialInterface::ReadBytes(int count) {
    // A count of zero or less, or a closed port, gives an empty array without touching the port.
    if (count <= 0 || !TransportOpen()) return QByteArray();
    return m_port->ReadBytes(count);
}

bool TUniSerialInterface::WriteRaw(const QByteArray& bytes) {
    // m_lastAck is set to a write error first, so every early return reports a write error. It
    // becomes ACK_OK only when all steps have passed.
    m_lastAck = ACK_COM_WRITE_ERROR;
    if (bytes.isEmpty() || !TransportOpen()) return false;
    TTimeoutsGuard restore(*m_port);
    // The guard holds the time-outs from before the call. Only the copy t is changed and applied.
    TComTimeouts t = restore.Saved();
    // The write bound is 1 ms per byte plus 150 ms, so a 10-byte frame gets 160 ms.
    t.WriteTotalConstant = int(bytes.size()) + 150;
    m_port->SetTimeouts(t);
    if (!m_port->WriteBytes(bytes)) return false;
    // In 1-wire mode the echo is read with the same bound. A short or different echo is followed
    // by draining up to 512 bytes, so the leftovers are not taken as the start of the next reply.
    if (m_oneWire) {
        // A 1-wire line brings back every byte we send before the reply.
        t.ReadTotalConstant = int(bytes.size()) + 150;
        m_port->SetTimeouts(t);
        const QByteArray echo = ReadBytes(int(bytes.size()));
        if (echo != bytes) {
            ReadBytes(512);
            m_lastAck = ACK_COM_ECHO_ERROR;
            if (LogActive()) {
                LogWriteLnRed(QStringLiteral("->") + QString::fromLatin1(bytes.toHex(' ').toUpper()));
                LogWriteLnRed(QStringLiteral("<-") + QString::fromLatin1(echo.toHex(' ').toUpper()));
            }
            return false;
        }
    }
    m_lastAck = ACK_OK;
    return true;
}

void TUniSerialInterface::LogFrame(bool sent, const QByteArray& frame, qint64 elapsedMs) {
    // A frame of fewer than 5 bytes has no full header and is not logged. In the header, byte 1 is
    // the command, bytes 2 and 3 are the address with the high byte first, and byte 4 is the
    // parameter length.
    if (!LogActive() || frame.size() < 5) return;
    const quint8 cmd = quint8(frame[1]);
    const quint16 address = quint16((quint8(frame[2]) << 8) | quint8(frame[3]));
    const quint8 len = quint8(frame[4]);
    const int paramCount =
        sent ? int(m_requestParams.isEmpty() ? 1 : qMin<qsizetype>(256, m_requestParams.size()))
             : int(m_replyParams.size());
    const QByteArray params = frame.mid(5, paramCount);
    LogWriteLnBlack(QStringLiteral("%1 %2 Bytes")
                        .arg(sent ? QStringLiteral(">") : QStringLiteral("<"))
                        .arg(frame.size()));
    LogIndent(1);
    // Below log level 2 the dump is cut to 16 bytes; otherwise it goes up to 2048.
    LogHexDump(frame, true, LogLevel() < 2 ? 16 : 2048);
    LogWriteLnBlack(HasTextParams(cmd) ? QStringLiteral("\"%1\"").arg(PrintableText(params))
                                       : QStringLiteral("\"...\""));
    LogWriteLnBlack(QStringLiteral("ESC = %1").arg(m_escNumber));
    LogWriteLnBlack(QStringLiteral("CMD = ") + FourWayCommandName(cmd));
    LogWriteLnBlack(QStringLiteral("ADRESS = %1 [%2]").arg(address).arg(HexAddressText(address, 4)));
    LogWriteLnBlack(QStringLiteral("PARAM_LEN = %1 [%2%3")
                        .arg(len)
                        .arg(HexAddressText(len, 2))
                        .arg(len == 0 ? QStringLiteral("] (0 = 256)") : QStringLiteral("]")));
    LogWriteLnBlack(QStringLiteral("PARAM = ") + QString::fromLatin1(params.left(16).toHex(' ').toUpper()));
    // The CRC is the last two bytes, high byte first. It is only printed when there are at least 7
    // bytes: a 5-byte header plus 2 CRC bytes.
    if (frame.size() >= 7)
        LogWriteLnBlack(QStringLiteral("CRC = ") +
                        HexAddressText((quint8(frame[frame.size() - 2]) << 8) | quint8(frame[frame.size() - 1]), 4));
    if (!sent) LogWriteLnBlack(QStringLiteral("ACK = ") + FourWayAckText(m_lastAck, m_mode));
    LogWriteLnBlack(QStringLiteral("Time elapsed (ms): %1").arg(elapsedMs));
    LogOutdent(1);
}

bool TUniSerialInterface::SendFrame() {
    const QByteArray frame = BuildFourWayRequest(m_requestCmd, m_requestAddress, m_requestParams);
    // The clock starts before the write. The reply's log line, written by ReceiveFrame, therefore
    // shows the time since the request went out.
    m_frameClock.start();
    const bool ok = WriteRaw(frame);
    LogFrame(true, frame, m_frameClock.elapsed());
    return ok;
}

bool TUniSerialInterface::WaitForPoweredEsc(QByteArray& header) {
    // A single-ESC interface answers cmd_DeviceInitFlash only once the ESC is
    // powered; a 0xFF byte makes it give up.
    const bool created = ShowWait(
        FormatText(QStringLiteral("Please connect ESC in the next 15 seconds and power up (cycle power)")),
        true, [this] { m_cancelRequested = true; });
    // Closes the box on every way out, including exceptions. The call passes whether this call
    // created the box.
    struct TClose {
        bool owner;
        ~TClose() { CloseProgress(owner); }
    } close{created};
    QElapsedTimer clock;
    clock.start();
    // Polls one byte at a time; ReceiveFrame has set each read's bound to kReplyTimeoutMs. Events
    // are processed on each pass so the box stays live and cancel can be reached. The first byte
    // that arrives becomes the start of the header.
    while (clock.elapsed() < WaitClock::Ms(kPowerUpWaitMs)) {
        const QByteArray b = ReadBytes(1);
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        if (!b.isEmpty()) {
            header = b;
            return true;
        }
        if (m_cancelRequested) {
            m_cancelRequested = false;
            WriteRaw(QByteArray(1, char(0xFF)));
        }
    }
    return false;
}

bool TUniSerialInterface::ReceiveFrame() {
    TTimeoutsGuard restore(*m_port);
    TComTimeouts t = restore.Saved();
    t.ReadTotalConstant = kReplyTimeoutMs;
    m_port->SetTimeouts(t);
    // The reply fields are cleared first, so a failed read leaves no stale parameters behind.
    m_replyParams.clear();
    m_lastReplyParamLen = 0;
    m_lastReplyAddress = 0;

    QByteArray header;
    // Only a cmd_DeviceInitFlash sent to a single-ESC interface waits for power-up. header then
    // holds 0 or 1 bytes, and the read below fetches the rest of the 5 header bytes.
    if (m_requestCmd == cmd_DeviceInitFlash && !m_multiEscInterface) WaitForPoweredEsc(header);
    header += ReadBytes(5 - int(header.size()));
    // A header shorter than 5 bytes, or a negative rest length from FourWayReplyRestLength, is
    // treated as a time-out.
    const int rest = header.size() == 5 ? FourWayReplyRestLength(header) : -1;
    if (rest < 0) {
        m_lastAck = ACK_COM_TIMEOUT_ERROR;
        if (LogActive() && !header.isEmpty())
            LogWriteLnRed(QStringLiteral("< ") + QString::fromLatin1(header.toHex(' ').toUpper()));
        return false;
    }
    m_lastReplyCmd = quint8(header[1]);
    m_lastReplyAddress = quint16((quint8(header[2]) << 8) | quint8(header[3]));
    m_lastReplyParamLen = quint8(header[4]);

    QByteArray body = ReadBytes(rest);
    // When the first read brings nothing, the code waits 100 ms once. It then keeps reading while
    // each read brings bytes and stops at the first empty one. An incomplete body is still passed
    // on for evaluation.
    if (body.isEmpty()) WaitMs(100);
    while (body.size() < rest) {
        const QByteArray more = ReadBytes(rest - int(body.size()));
        if (more.isEmpty()) break;
        if (LogActive()) LogWriteLnRed(QStringLiteral("Repeated Read: %1").arg(more.size()));
        body += more;
    }
    const TFourWayReply reply = EvaluateFourWayReply(header + body);
    m_lastAck = reply.ack;
    m_replyParams = reply.params;
    // Only a reply that is complete but has a bad CRC triggers draining: up to 256 bytes with the
    // default time-out.
    if (reply.complete && !reply.crcOk) {
        // Whatever follows a damaged reply belongs to no request.
        TComTimeouts drain = t;
        drain.ReadTotalConstant = kDefaultTimeoutMs;
        m_port->SetTimeouts(drain);
        const QByteArray junk = ReadBytes(256);
        if (!junk.isEmpty() && LogActive())
            LogWriteLnRed(QStringLiteral("Empty buffer: %1").arg(junk.size()));
    }
    LogFrame(false, header + body, m_frameClock.elapsed());
    // Good() is only part of success. Transact also requires the reply's command to match the
    // request's.
    return reply.Good();
}

bool TUniSerialInterface::Transact(quint8 cmd, const QByteArray& params, quint16 address) {
    m_errorText.clear();
    // The request is kept in members because SendFrame, ReceiveFrame and LogFrame all read it.
    m_requestCmd = cmd;
    m_requestParams = params;
    m_requestAddress = address;
    bool restartKeepAlive = false;
    // The keep-alive timer is paused during any other command, so a tick cannot start in the
    // middle of an exchange. cmd_InterfaceTestAlive is excluded because KeepAliveTick has already
    // stopped the timer before sending it.
    if (cmd != cmd_InterfaceTestAlive) {
        QMutexLocker lock(&m_keepAliveLock);
        if (m_keepAliveTimer && m_keepAliveTimer->isActive()) {
            m_keepAliveTimer->stop();
            restartKeepAlive = true;
        }
    }
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnNavy(FourWayCommandName(cmd));
        LogIndent(1);
    }
    const bool isWrite = IsWriteCommand(cmd);
    NotifyActivity(isWrite, true);
    bool good = false;
    try {
        // The request is only sent again when the interface reports that it received a bad CRC or
        // a bad packet. Any other result, good or bad, ends the loop after at most kSendTries
        // sends.
        for (int attempt = 1; attempt <= kSendTries; ++attempt) {
            if (attempt > 1 && LogActive()) LogWriteLnRed(QStringLiteral("Send again...#%1").arg(attempt));
            good = SendFrame() && ReceiveFrame();
            if (m_lastAck != ACK_I_INVALID_CRC && m_lastAck != ACK_I_INVALID_PACKAGE) break;
        }
    } catch (const EAbortSilent&) {
        // A port error closed the port: a failed transfer.
        good = false;
        // A port error can leave ACK_OK from the write step. It is turned into a read error so
        // that the log and the callers see a failure.
        if (m_lastAck == ACK_OK) m_lastAck = ACK_COM_READ_ERROR;
    }
    NotifyActivity(isWrite, false);
    // A good reply that answers a different command still fails the transaction.
    const bool sameCmd = m_lastReplyCmd == cmd;
    if (logged && LogActive()) {
        LogOutdent(1);
        if (good && !sameCmd) LogWriteLnRed(QStringLiteral("CMD_ID match failed"));
        LogAppend(LogIndentLevel(), FourWayAckText(m_lastAck, m_mode),
                  good && sameCmd ? LogColor::Green : LogColor::Red);
    }
    // The timer only restarts if it was running and the interface is still connected. If the
    // transfer failed and the interface was dropped, Reset has already given the timer away.
    if (restartKeepAlive) {
        QMutexLocker lock(&m_keepAliveLock);
        if (m_keepAliveTimer && m_interfaceConnected) m_keepAliveTimer->start();
    }
    return good && sameCmd;
}

// --- keep-alive

bool TUniSerialInterface::KeepAliveRunning() const {
    // The const_cast is needed because the lock is taken inside a const method.
    QMutexLocker lock(const_cast<QRecursiveMutex*>(&m_keepAliveLock));
    return m_keepAliveTimer && m_keepAliveTimer->isActive();
}

void TUniSerialInterface::StartKeepAlive() {
    // HID and borrowed ports get no keep-alive. An existing timer is restarted only when it is
    // stopped. A new timer uses itself as the connection context, so the connection ends when the
    // timer is deleted.
    if (m_noKeepAlive) return;
    QMutexLocker lock(&m_keepAliveLock);
    if (m_keepAliveTimer) {
        if (!m_keepAliveTimer->isActive()) m_keepAliveTimer->start();
        return;
    }
    m_keepAliveTimer = std::make_unique<QTimer>();
    m_keepAliveTimer->setInterval(WaitClock::Ms(kKeepAliveMs));
    QObject::connect(m_keepAliveTimer.get(), &QTimer::timeout, m_keepAliveTimer.get(),
                     [this] { KeepAliveTick(); });
    m_keepAliveTimer->start();
}

void TUniSerialInterface::StopKeepAlive() {
    QMutexLocker lock(&m_keepAliveLock);
    if (m_keepAliveTimer) m_keepAliveTimer->stop();
}

void TUniSerialInterface::KeepAliveTick() {
    bool wasEnabled = false;
    {
        QMutexLocker lock(&m_keepAliveLock);
        // The timer stops while the probe runs, so the probe's own duration cannot queue another
        // tick. A tick from a timer that was already stopped, or arriving while disconnected, does
        // nothing.
        wasEnabled = m_keepAliveTimer && m_keepAliveTimer->isActive();
        if (m_keepAliveTimer) m_keepAliveTimer->stop();
    }
    if (!wasEnabled || !m_interfaceConnected) return;
    // Keep-alive traffic is logged only at the most detailed level.
    const bool suspend = LogActive() && LogLevel() < 4;
    if (suspend) LogSuspend();
    bool ok = false;
    try {
        // Quiet errors mean a port failure during this background probe shows no box. The
        // catch-all turns any exception into a failed probe.
        TQuietErrorsGuard quiet(*m_port);
        ok = Transact(cmd_InterfaceTestAlive);
    } catch (...) {
        ok = false;
    }
    if (suspend) LogResume();
    if (ok) {
        QMutexLocker lock(&m_keepAliveLock);
        if (m_keepAliveTimer) m_keepAliveTimer->start();
        return;
    }
    // The interface answered but the ESC did not: only the ESC is marked lost, and the timer stays
    // stopped. Any other failure drops the whole interface.
    if (m_lastAck == ACK_D_GENERAL_ERROR) {
        m_escConnected = false; // the ESC is gone, the interface answers
        return;
    }
    DropInterface();
}

// --- the interface

bool TUniSerialInterface::CheckOneWire() {
    // With a closed port, the line counts as 2-wire.
    if (!TransportOpen()) {
        m_oneWire = false;
        return false;
    }
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("Check 1-Wire Connection:"));
        LogIndent(1);
    }
    PurgePort();
    // m_oneWire is set before the write so that WriteRaw reads back the echo of the four 0xFF
    // bytes. Only a matching echo keeps the 1-wire setting; no echo means 2-wire. The purges
    // before and after discard stale input and anything that follows the echo.
    m_oneWire = true;
    if (LogActive()) LogWriteLnNavy(QStringLiteral("send_InterfaceListen"));
    const QByteArray listen(4, char(0xFF));
    NotifyActivity(false, true);
    bool ok = false;
    try {
        ok = WriteRaw(listen);
    } catch (const EAbortSilent&) {
        ok = false;
    }
    NotifyActivity(false, false);
    if (LogActive()) {
        LogResult(ok);
        LogAppend(LogIndentLevel(), QString::fromLatin1(listen.toHex(' ').toUpper()), LogColor::Black);
    }
    PurgePort();
    if (!ok) m_oneWire = false;
    if (logged && LogActive()) {
        LogOutdent(1);
        LogAppend(LogIndentLevel(), m_oneWire ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"),
                  LogColor::Green);
    }
    return m_oneWire;
}

bool TUniSerialInterface::ConnectInterface(bool showErrors) {
    // When already connected, the call only resumes the keep-alive.
    if (m_interfaceConnected) {
        StartKeepAlive();
        return true;
    }
    if (!OpenTransport(showErrors)) return false;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(m_logPrefix + QStringLiteral("Serial Connect To Interface:"));
        LogIndent(1);
    }
    // Over HID there is no 1-wire line. On serial the check runs only when m_oneWireCheck is set;
    // otherwise m_oneWire is left as it is.
    if (m_useHid)
        m_oneWire = false; // no 1-wire line behind a HID device
    else if (m_oneWireCheck)
        CheckOneWire();

    auto takeName = [this](bool ok) {
        if (!ok) return false;
        m_interfaceName = QString::fromLatin1(m_replyParams).trimmed();
        const QString n = m_interfaceName;
        // An interface counts as multi-ESC when 'm' is the first or second character of its name.
        // So "am1" counts, and "abm" does not.
        m_multiEscInterface =
            (n.size() > 0 && n[0] == QLatin1Char('m')) || (n.size() > 1 && n[1] == QLatin1Char('m'));
        return true;
    };
    auto takeVersion = [this](bool ok) {
        if (!ok) return false;
        const int high = m_replyParams.size() > 0 ? quint8(m_replyParams[0]) : 0;
        const int low = m_replyParams.size() > 1 ? quint8(m_replyParams[1]) : 0;
        m_interfaceVersion = high * 100 + low;
        m_interfaceVersionText =
            QStringLiteral("%1.%2.%3.%4").arg(high / 10).arg(high % 10).arg(low / 10).arg(low % 10);
        return true;
    };
    auto takeProtocol = [this](bool ok) {
        if (ok) m_protocolVersion = m_replyParams.isEmpty() ? 0 : quint8(m_replyParams[0]);
        return ok;
    };

    // An identification request whose reply came back damaged (line noise)
    // is sent again; one that got no answer at all is not.
    bool damaged = false;
    bool answered = false;
    // A failed request is sent again, up to kMaxRepeats more times, but only on a local CRC error
    // or a read error while the port is still open. answered records that some request succeeded;
    // damaged records that a resend happened.
    auto identify = [&](quint8 cmd) {
        for (int repeat = 0; repeat <= TBlockRepeat::kMaxRepeats; ++repeat) {
            if (Transact(cmd)) {
                answered = true;
                return true;
            }
            if (!TransportOpen() || (m_lastAck != ACK_LOCAL_CRC_ERROR && m_lastAck != ACK_COM_READ_ERROR))
                return false;
            damaged = true;
            if (LogActive())
                LogWriteLnRed(TBlockRepeat::RepeatText(FourWayCommandName(cmd), 0, repeat + 1,
                                                       FourWayAckText(m_lastAck, m_mode)));
        }
        return false;
    };
    bool connected = false;
    // The protocol version comes first, then the name, then the interface version. In this branch
    // only the version decides the outcome, and the name gets up to 11 extra tries over HID. In
    // the bootloader branch below, the name is required.
    if (takeProtocol(identify(cmd_ProtocolGetVersion))) {
        // Over HID the name may take a few tries.
        bool named = takeName(identify(cmd_InterfaceGetName));
        for (int retry = 0; m_useHid && !named && retry < 11 && TransportOpen(); ++retry)
            named = takeName(identify(cmd_InterfaceGetName));
        connected = takeVersion(identify(cmd_InterfaceGetVersion));
    } else if (m_waitForBootloader && !m_portBorrowed && !m_useHid && TransportOpen()) {
        // A board that resets when the port opens runs its own bootloader
        // first.
        if (LogActive()) LogWriteLnBlack(QStringLiteral("Wait for Bootloader: %1 ms").arg(kBootloaderWaitMs));
        // Only the driver's own serial port waits here, and then the sequence is repeated once.
        WaitMs(kBootloaderWaitMs);
        if (takeProtocol(identify(cmd_ProtocolGetVersion))) {
            const bool named = takeName(identify(cmd_InterfaceGetName));
            connected = named && takeVersion(identify(cmd_InterfaceGetVersion));
        }
    }

    bool refused = false;
    // A protocol that is too old is always refused. refused then suppresses the generic failure
    // message below.
    if (connected && m_protocolVersion < kMinProtocolVersion) {
        if (LogActive()) LogWriteLnRed(QStringLiteral("Found outdated protocol v%1").arg(m_protocolVersion));
        ShowError(FormatText(
            QStringLiteral("Connection to 4-way Interface \"%s\" succeeded.\\n\\nFound outdated protocol "
                           "revision %d!\\n\\nPlease update the Interface to a supported revision!\\n"
                           "(Protocol %d or higher)"),
            {m_interfaceName, int(m_protocolVersion), int(kMinProtocolVersion)}));
        Transact(cmd_InterfaceExit);
        connected = false;
        refused = true;
    } else if (connected && m_interfaceVersion < kMinInterfaceVersion) {
        if (LogActive())
            LogWriteLnRed(QStringLiteral("Found outdated interface v%1").arg(m_interfaceVersion));
        const TMsgButton answer = ShowMessageDialog(
            FormatText(QStringLiteral(
                           "Connection to 4-way Interface \"%s\" succeeded.\\n\\nFound outdated interface "
                           "revision %d!\\n\\nPlease update the Interface to a supported revision!\\n"
                           "(Protocol %d or higher)"),
                       {m_interfaceName, m_interfaceVersion, kMinInterfaceVersion}),
            TMsgKind::Warning, mbAbort | mbIgnore);
        // Only Ignore keeps an outdated interface. Any other answer sends cmd_InterfaceExit and
        // refuses the connection.
        if (answer != mbIgnore) {
            Transact(cmd_InterfaceExit);
            connected = false;
            refused = true;
        }
    }
    if (!connected && showErrors && !refused) {
        // If resends happened and the port is still open, the noise message is shown; " too often"
        // is added when some request did get through. Otherwise the message asks for a check of
        // the wiring.
        if (damaged && TransportOpen())
            // Something answers: the wiring is there, the line spoils the replies.
            ShowError(FormatText(
                QStringLiteral(
                    "Connection to 4-way Interface failed!\\n\\nThe interface answered, but its replies "
                    "arrived "
                    "damaged%s (wrong checksum or incomplete).\\nThe line is noisy or too long, or the baud "
                    "rate "
                    "is wrong: check the USB cable and the interface's baud rate, then try again."),
                {answered ? QStringLiteral(" too often") : QString()}));
        else
            ShowError(FormatText(
                QStringLiteral("Connection to 4-way Interface failed!\\n\\nPlease check usb/serial Port- und "
                               "power-connections to the Interface!")));
    }
    // m_modeSent means a mode was sent in an earlier session. m_interfaceConnected must be set
    // first because SetInterfaceMode requires it. On failure, Reset below clears the flag again.
    if (connected && m_modeSent) {
        // A reconnect: the box is put back into the mode it had.
        m_interfaceConnected = true;
        if (!SetInterfaceMode(m_mode, false, showErrors)) {
            Transact(cmd_InterfaceExit);
            connected = false;
        }
    }
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(connected);
        if (connected)
            LogAppend(LogIndentLevel(),
                      QStringLiteral(": ") + m_interfaceName + QStringLiteral(" v") + m_interfaceVersionText,
                      LogColor::Black);
    }
    if (!connected) {
        // On failure, Reset closes the owned transport and clears all state.
        Reset();
        return false;
    }
    m_interfaceConnected = true;
    StartKeepAlive();
    return true;
}

bool TUniSerialInterface::DisconnectInterface() {
    // cmd_InterfaceExit is only sent while connected and open. Over HID, a reset goes first to
    // channels 0..7, with m_escNumber set to channel+1 for each. Reset always runs afterwards, and
    // the result is always true.
    if (m_interfaceConnected && TransportOpen()) {
        try {
            // The ESC lines of a flight controller stay in their bootloader
            // until they are reset.
            if (m_useHid)
                for (int channel = 0; channel < 8 && TransportOpen(); ++channel) {
                    m_escNumber = quint8(channel + 1);
                    Transact(cmd_DeviceReset, QByteArray(1, char(channel)));
                }
            Transact(cmd_InterfaceExit);
        } catch (const EAbortSilent&) {
        }
    }
    Reset();
    return true;
}

bool TUniSerialInterface::SetInterfaceMode(quint8 mode, bool recordOnly, bool showError) {
    bool ok = true;
    // With recordOnly, the mode is stored but nothing is sent. Sending requires a connected
    // interface. m_modeSent lets ConnectInterface send the mode again after a reconnect.
    if (!recordOnly) {
        ok = m_interfaceConnected && Transact(cmd_InterfaceSetMode, QByteArray(1, char(mode)));
        if (!ok && showError)
            ShowError(FormatText(QStringLiteral("Failed to set interface to appropriate mode!")));
    }
    if (ok) {
        m_mode = mode;
        if (!recordOnly) m_modeSent = true;
        m_logPrefix = InterfaceModeLogPrefix(mode);
        if (mode == imARM_BLB && LogActive())
            LogWriteLnBlack(recordOnly ? QStringLiteral("ArmODB") : QStringLiteral("Ondrel32"));
    }
    return ok;
}

// --- the ESC

void TUniSerialInterface::SelectEsc(quint8 escNumber) {
    const QString line = m_logPrefix + QStringLiteral("New target ESC#%1:").arg(escNumber);
    // Valid numbers are 1..m_maxEscCount. Out-of-range numbers are logged in red and ignored, and
    // the same number does nothing. A change drops the ESC, so the next ConnectEsc runs InitFlash
    // for the new target.
    if (escNumber == 0 || escNumber > m_maxEscCount) {
        if (LogActive()) LogWriteLnRed(line);
        return;
    }
    if (escNumber == m_escNumber) return;
    if (LogActive()) LogWriteLnBlue(line);
    DisconnectEsc();
    m_escNumber = escNumber;
}

bool TUniSerialInterface::DisconnectEsc() {
    m_escConnected = false;
    return true;
}

bool TUniSerialInterface::InitFlash() {
    m_unknownSignature = 0;
    // The channel parameter is zero-based, so ESC#1 sends 0. If ESC#5 is refused as an invalid
    // channel, m_maxEscCount becomes 4, and SelectEsc then rejects 5 and above.
    const bool ok = Transact(cmd_DeviceInitFlash, QByteArray(1, char(m_escNumber - 1)));
    if (!ok) {
        if (m_lastAck == ACK_I_INVALID_CHANNEL) m_maxEscCount = m_escNumber - 1;
        return false;
    }
    if (m_replyParams.size() != 4 && LogActive())
        LogWriteLnRed(QStringLiteral("unexpected parameter length"));
    m_reportedMode = m_mode;
    // Only the imARM_BLB mode decodes the reply. In other modes, success means the reported mode
    // is simply the current one.
    if (m_mode != imARM_BLB) return true;
    m_deviceFamily = 0;
    m_device = TAVRInfo();
    // The reply is padded with zeros to 4 bytes so that short replies index safely. The id is low
    // byte first, so 0x34 0x12 gives 0x1234. Byte 2 is the bootloader revision and byte 3 the
    // reported mode.
    const QByteArray p = m_replyParams.leftJustified(4, '\0');
    const quint16 id = quint16(quint8(p[0]) | (quint8(p[1]) << 8));
    m_bootloaderRevision = p[2];
    // A revision character below '2' is refused and the revision is cleared.
    if (quint8(m_bootloaderRevision) < quint8('2')) {
        if (LogActive())
            LogWriteLnRed(
                QStringLiteral("Bootloader revision refused: %1").arg(QLatin1Char(m_bootloaderRevision)));
        m_bootloaderRevision = '\0';
        return false;
    }
    m_reportedMode = quint8(p[3]);
    const TAVRInfo& row = AVRInfoById(id);
    // An id with no flash size in the table is remembered, so that ConnectEsc can offer an update
    // check.
    if (row.FlashSize <= 0) m_unknownSignature = id;
    m_deviceFamily = DeviceFamilyOf(row);
    const bool arm = m_deviceFamily == dfArm;
    if (LogActive()) {
        LogAppend(LogIndentLevel() - 1, QStringLiteral(":") + row.NameText(),
                  arm ? LogColor::Black : LogColor::Red);
        if (arm) {
            LogWriteLnBlack(QStringLiteral("FOUND: ") + row.NameText());
            LogWriteLnBlack(QStringLiteral("Device family:    ARM 32 Bit"));
            LogWriteLnBlack(QStringLiteral("Device signature: ") + HexAddressText(row.Signature, 6));
            LogWriteLnBlack(QStringLiteral("FlashSize:        ") + HexAddressText(quint32(row.FlashSize), 4));
            LogWriteLnBlack(QStringLiteral("EEPromSize:       ") + HexAddressText(quint32(row.EEpromSize), 4));
        } else {
            LogWriteLnRed(row.NameText());
            LogWriteLnRed(QStringLiteral("Device signature: ") + HexAddressText(row.Signature, 6));
        }
    }
    // Only the ARM family is accepted; otherwise m_device stays empty.
    if (!arm) return false;
    m_device = row;
    return true;
}

bool TUniSerialInterface::ConnectEsc(bool showErrors) {
    if (!m_interfaceConnected) m_escConnected = false;
    if (m_interfaceConnected) {
        // The link first: an ESC that went away only loses the ESC, an
        // interface that does not answer is dropped.
        const bool hadEsc = m_escConnected;
        bool linkOk = false;
        try {
            linkOk = Transact(hadEsc ? cmd_InterfaceTestAlive : cmd_ProtocolGetVersion);
        } catch (...) {
            linkOk = false;
        }
        if (!linkOk && hadEsc && LogActive())
            LogWriteLnRed(m_lastAck == ACK_D_GENERAL_ERROR
                              ? QStringLiteral("Device disconnected or connection lost...")
                              : QStringLiteral("Interface hangs Disconnecting..."));
        if (!linkOk) {
            if (hadEsc && m_lastAck == ACK_D_GENERAL_ERROR)
                m_escConnected = false;
            else
                DropInterface();
        }
    }
    // Without an interface, or with an ESC already connected, the current state is returned and
    // InitFlash is not run.
    if (!m_interfaceConnected || m_escConnected) {
        m_eraseWeight = PageSize() / 10;
        return m_escConnected;
    }
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(m_logPrefix + QStringLiteral("Connect to ESC#%1:").arg(m_escNumber));
        LogIndent(1);
    }
    m_escConnected = InitFlash();
    if (!m_escConnected) {
        m_device = TAVRInfo();
        if (showErrors) {
            // The error message depends on the cause: a warning for a channel beyond the
            // interface, an update-check offer for an unknown signature, or otherwise a request to
            // check the ESC's wiring.
            if (m_lastAck == ACK_I_INVALID_CHANNEL)
                ShowWarning(FormatText(
                    QStringLiteral("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to "
                                   "ESC#%d failed!\\nChannel number %d exceeds the capabilities of the "
                                   "current interface!"),
                    {m_interfaceName, int(m_escNumber), int(m_escNumber)}));
            else if (m_unknownSignature != 0)
                ShowOfferingUpdateCheck(
                    UnknownMcuText(QStringLiteral("ESC#%1").arg(m_escNumber), m_unknownSignature));
            else
                ShowError(FormatText(
                    QStringLiteral("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to "
                                   "ESC#%d failed!\\nPlease check data- und power-connections to the ESC!"),
                    {m_interfaceName, int(m_escNumber)}));
        }
    }
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(m_escConnected);
        if (m_escConnected) LogAppend(LogIndentLevel(), QStringLiteral(": ") + DeviceName(), LogColor::Black);
    }
    m_eraseWeight = PageSize() / 10;
    return m_escConnected;
}
