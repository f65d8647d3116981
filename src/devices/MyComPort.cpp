#include "devices/MyComPort.h"

#include "core/base/PlatformInfo.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/base/WaitClock.h"
#include "core/log/MsgLog.h"
#include "devices/SerialPortErrors.h"
#include "devices/SerialPorts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace {

// Longest single wait on the port; waits without a bound are made of these.
constexpr int kWaitSliceMs = 100;
// The same with wait events: the longest the events stand still.
constexpr int kEventSliceMs = 10;

std::function<void()>& waitEvents() {
    static std::function<void()> events;
    return events;
}
bool g_inWaitEvents = false;

// Runs the wait events when they are set, on the application's thread, and
// not from inside themselves (a timer that talks to a device while another
// transfer waits).
void runWaitEvents() {
    const std::function<void()>& events = waitEvents();
    if (!events || g_inWaitEvents) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    struct TNested {
        TNested() { g_inWaitEvents = true; }
        ~TNested() { g_inWaitEvents = false; }
    } nested;
    events();
}

int sliceMs() {
    return waitEvents() && !g_inWaitEvents ? kEventSliceMs : kWaitSliceMs;
}

struct TErrorKindText {
    QSerialPort::SerialPortError Kind;
    const char* Text;
};

// The port's own message per error kind.
constexpr TErrorKindText kErrorKindTexts[] = {
    {QSerialPort::DeviceNotFoundError, "Unable to open com port: device not found"},
    {QSerialPort::PermissionError, "Unable to open com port: access denied"},
    {QSerialPort::OpenError, "Unable to open com port"},
    {QSerialPort::WriteError, "Error writing to com port"},
    {QSerialPort::ReadError, "Error reading from com port"},
    {QSerialPort::ResourceError, "Com port not available any more"},
    {QSerialPort::UnsupportedOperationError, "Operation not supported by com port"},
    {QSerialPort::UnknownError, "Com port error"},
    {QSerialPort::NotOpenError, "Com port not open"},
};

QString errorKindText(QSerialPort::SerialPortError kind) {
    for (const auto& entry : kErrorKindTexts)
        if (entry.Kind == kind) return QString::fromLatin1(entry.Text);
    return QStringLiteral("Com port error");
}

// Errors that end a transfer. Time-outs are the normal end of a polled read;
// modem-line requests a device cannot serve are not failures of the line.
bool isPortFailure(QSerialPort::SerialPortError kind) {
    return kind != QSerialPort::NoError && kind != QSerialPort::TimeoutError &&
           kind != QSerialPort::UnsupportedOperationError && kind != QSerialPort::NotOpenError;
}

// Total bound of a transfer of count bytes, -1 for none.
qint64 totalBoundMs(int multiplier, int constant, int count) {
    if (multiplier == 0 && constant == 0) return -1;
    const qint64 mul = multiplier == kComTimeoutMax ? 0 : multiplier;
    const qint64 con = constant == kComTimeoutMax ? 0 : constant;
    return WaitClock::Ms(mul * count + con);
}

} // namespace

struct TMyComPort::TPendingError {
    QSerialPort::SerialPortError Kind = QSerialPort::NoError;
    int Errno = 0;
    QString Text;
};

void TMyComPort::SetWaitEvents(std::function<void()> events) {
    waitEvents() = std::move(events);
}

TMyComPort::TMyComPort(const QString& label)
    : m_port(std::make_unique<QSerialPort>()), m_pending(std::make_unique<TPendingError>()),
      m_runningOnWine(IsRunningOnWine()), m_portLabel(label) {
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                     [this](QSerialPort::SerialPortError kind) {
                         const int err = errno;
                         if (!isPortFailure(kind) || m_pending->Kind != QSerialPort::NoError) return;
                         m_pending->Kind = kind;
                         m_pending->Errno = err;
                         m_pending->Text = m_port->errorString();
                     });
}

TMyComPort::~TMyComPort() {
    if (m_port->isOpen()) {
        m_closing = true;
        m_port->close();
    }
}

bool TMyComPort::Connected() const {
    return m_port->isOpen();
}

void TMyComPort::SetCustomBaudRate(int baud) {
    m_baud = baud;
    // A device that cannot change its speed (a pseudo-terminal) keeps going.
    if (m_port->isOpen() && !m_port->setBaudRate(baud)) m_port->clearError();
}

bool TMyComPort::OpenPort(bool showError) {
    m_lastErrorText.clear();
    if (Connected()) return true;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLn(QStringLiteral("%1 Open %2 %3").arg(m_portLabel, m_portName).arg(m_baud), LogColor::Black);
        LogIndent(1);
    }
    const bool wasQuiet = m_quietErrors;
    m_quietErrors = true;
    try {
        m_devicePath = SerialPortDevicePath(m_portName);
        if (m_devicePath.isEmpty()) {
            HandlePortError(errorKindText(QSerialPort::DeviceNotFoundError), ENOENT,
                            QStringLiteral("No device is known as %1").arg(m_portName));
        } else {
            *m_pending = TPendingError();
            m_port->setPortName(m_devicePath);
            m_port->setBaudRate(m_baud);
            m_port->setDataBits(QSerialPort::Data8);
            m_port->setStopBits(QSerialPort::OneStop);
            m_port->setParity(QSerialPort::NoParity);
            m_port->setFlowControl(QSerialPort::NoFlowControl);
            if (!m_port->open(QIODevice::ReadWrite)) {
                const QSerialPort::SerialPortError kind = m_port->error();
                const QString qtText = m_port->errorString();
                int err = ProbeOpenErrno(m_devicePath);
                // The device itself opens: the port's lock is held by another program.
                if (err == 0 && kind == QSerialPort::PermissionError) err = EBUSY;
                QString systemText;
                if (err == EACCES || err == EPERM || err == EBUSY)
                    systemText = PortOpenSystemMessage(err, ModemManagerRunning());
                else
                    systemText = qtText;
                m_port->clearError();
                HandlePortError(errorKindText(kind), err, systemText);
            } else {
                // Modem lines only when asked for; a pseudo-terminal refuses them.
                if (m_dtr != TLine::Unchanged) m_port->setDataTerminalReady(m_dtr == TLine::On);
                if (m_rts != TLine::Unchanged) m_port->setRequestToSend(m_rts == TLine::On);
                m_port->clearError();
                *m_pending = TPendingError();
            }
        }
    } catch (...) {
        // Port errors arrive through HandlePortError; the open just fails.
    }
    m_quietErrors = wasQuiet; // a caller that asked for quiet errors keeps them

    const bool connected = Connected();
    if (logged) {
        LogOutdent(1);
        LogResult(connected);
    }
    if (!connected) {
        m_lastErrorText = FormatText(QStringLiteral("Connection to %s at %s failed!\\n\\nError: "
                                                    "\"%s\"\\n\\nPlease check usb/serial port settings!"),
                                     {m_portLabel, m_portName, m_lastPortMessage});
        if (showError) ShowLastError();
    }
    return connected;
}

bool TMyComPort::ClosePort() {
    m_lastErrorText.clear();
    if (!Connected()) return true;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLn(QStringLiteral("Close ") + m_portName, LogColor::Black);
        LogIndent(1);
    }
    m_closing = true;
    try {
        m_port->close();
        m_port->clearError();
        *m_pending = TPendingError();
    } catch (...) {
    }
    m_closing = false;
    const bool closed = !Connected();
    if (logged) {
        LogOutdent(1);
        LogResult(closed);
    }
    return closed;
}

void TMyComPort::ShowLastError() {
    if (!m_lastErrorText.isEmpty()) ShowError(m_lastErrorText);
}

void TMyComPort::HandlePortError(const QString& message, qint64 errorCode, const QString& systemMessage) {
    m_lastPortMessage = message;
    if (!message.isEmpty()) m_lastPortMessage += QStringLiteral("\r\n") + systemMessage;
    m_lastWinError = errorCode;
    if ((m_runningOnWine && errorCode == 1460) || m_closing) return;
    if (!m_quietErrors) {
        if (Connected())
            ShowError(FormatText(QStringLiteral("%s Error - closing Port now...\\n\\n%s\\n%s"),
                                 {m_portName, message, systemMessage}));
        else
            ShowError(
                FormatText(QStringLiteral("%s Error.\\n\\n%s\\n%s"), {m_portName, message, systemMessage}));
    }
    LogResume();
    if (LogActive()) {
        LogAppend(LogIndentLevel(), message, LogColor::Red);
        LogWriteNavy(QStringLiteral("Port Error: "));
        LogWriteLnFuchsia(m_portName);
        LogIndent(1);
        LogWriteNavy(QStringLiteral("Port Msg: "));
        LogWriteLnRed(message);
        LogWriteNavy(QStringLiteral("Win Msg: "));
        LogWriteLnRed(systemMessage);
        LogOutdent(1);
    }
    ClosePort();
    AbortSilently();
}

void TMyComPort::CheckPortError() {
    if (m_pending->Kind == QSerialPort::NoError) return;
    const TPendingError error = *m_pending;
    *m_pending = TPendingError();
    m_port->clearError();
    // A device that went away (unplugged, link removed) says so; the system's
    // text of the failed call would name a later symptom.
    if (!m_devicePath.isEmpty() && !QFileInfo::exists(m_devicePath))
        HandlePortError(errorKindText(error.Kind), ENODEV,
                        QString::fromLocal8Bit(std::strerror(ENODEV)) + QStringLiteral(": ") + m_devicePath);
    else
        HandlePortError(errorKindText(error.Kind), error.Errno, error.Text);
}

int TMyComPort::TakeAvailable(char* buffer, int count) {
    const qint64 n = m_port->read(buffer, count);
    return n > 0 ? int(n) : 0;
}

// The two special forms of the read time-outs (see TComTimeouts).
int TMyComPort::ReadSpecial(char* buffer, int count) {
    m_port->waitForReadyRead(0);
    CheckPortError();
    int got = TakeAvailable(buffer, count);
    if (got > 0 || m_timeouts.ReadTotalMultiplier != kComTimeoutMax) return got;
    QDeadlineTimer deadline(WaitClock::Ms(qint64(m_timeouts.ReadTotalConstant)));
    while (got == 0 && !deadline.hasExpired() && Connected()) {
        WaitSlice(true, qMin<qint64>(deadline.remainingTime(), sliceMs()));
        CheckPortError();
        got = TakeAvailable(buffer, count);
    }
    return got;
}

int TMyComPort::Read(char* buffer, int count) {
    if (!Connected() || count <= 0) return 0;
    const TComTimeouts& t = m_timeouts;
    if (t.ReadInterval == kComTimeoutMax &&
        ((t.ReadTotalMultiplier == 0 && t.ReadTotalConstant == 0) ||
         (t.ReadTotalMultiplier == kComTimeoutMax && t.ReadTotalConstant != 0 &&
          t.ReadTotalConstant != kComTimeoutMax)))
        return ReadSpecial(buffer, count);

    QElapsedTimer clock;
    clock.start();
    const qint64 total = totalBoundMs(t.ReadTotalMultiplier, t.ReadTotalConstant, count);
    const qint64 interval = t.ReadInterval > 0 ? WaitClock::Ms(qint64(t.ReadInterval)) : -1;
    qint64 lastByteAt = -1;
    int got = TakeAvailable(buffer, count);
    if (got > 0) lastByteAt = 0;
    while (got < count && Connected()) {
        const qint64 now = clock.elapsed();
        qint64 wait = sliceMs();
        if (total >= 0) wait = qMin(wait, total - now);
        if (interval >= 0 && lastByteAt >= 0) wait = qMin(wait, lastByteAt + interval - now);
        if (wait <= 0) break;
        WaitSlice(true, wait);
        CheckPortError();
        const int more = TakeAvailable(buffer + got, count - got);
        if (more > 0) {
            got += more;
            lastByteAt = clock.elapsed();
        }
    }
    return got;
}

int TMyComPort::Write(const char* buffer, int count) {
    if (!Connected() || count <= 0) return 0;
    const qint64 total = totalBoundMs(m_timeouts.WriteTotalMultiplier, m_timeouts.WriteTotalConstant, count);
    QElapsedTimer clock;
    clock.start();
    const qint64 pendingBefore = m_port->bytesToWrite();
    const qint64 accepted = m_port->write(buffer, count);
    CheckPortError();
    if (accepted < 0) return 0;
    // The port only buffers what it is given: hand the bytes to the system
    // now, as a write does on Windows, so that a pause of this program (a
    // loaded machine) between here and the wait below cannot use up the
    // write's window and drop bytes that were never offered to the device.
    m_port->flush();
    CheckPortError();
    while (m_port->bytesToWrite() > 0 && Connected()) {
        qint64 wait = sliceMs();
        if (total >= 0) wait = qMin(wait, total - clock.elapsed());
        if (wait <= 0) break;
        WaitSlice(false, wait);
        CheckPortError();
    }
    if (!Connected()) return 0;
    const qint64 left = m_port->bytesToWrite();
    if (left > 0) {
        // The write timed out: what has not left is dropped, as the system
        // cancels the rest of a timed-out write.
        m_port->clear(QSerialPort::Output);
        CheckPortError();
    }
    return int(qBound<qint64>(0, accepted - qMax<qint64>(0, left - pendingBefore), qint64(count)));
}

void TMyComPort::WaitSlice(bool forRead, qint64 maxMs) {
    // Bytes the events already took from the device wait in the port's
    // buffer: no wait then.
    if (forRead ? m_port->bytesAvailable() > 0 : m_port->bytesToWrite() == 0) return;
    if (forRead)
        m_port->waitForReadyRead(int(maxMs));
    else
        m_port->waitForBytesWritten(int(maxMs));
    if (Connected()) runWaitEvents();
}

void TMyComPort::Purge(bool input, bool output) {
    if (!Connected() || (!input && !output)) return;
    QSerialPort::Directions directions;
    if (input) directions |= QSerialPort::Input;
    if (output) directions |= QSerialPort::Output;
    m_port->clear(directions);
    CheckPortError();
}
