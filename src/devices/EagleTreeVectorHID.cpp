#include "devices/EagleTreeVectorHID.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "devices/HidMain.h"

#include <algorithm>
#include <stdexcept>

namespace {

const QString kLog = QStringLiteral("EagleTreeVector ");

void Dump(const QByteArray& bytes) {
    if (LogActive() && !bytes.isEmpty()) LogHexDump(bytes, true, LogLevel() < 2 ? 16 : 2048);
}

} // namespace

TEagleTreeVectorHID::TEagleTreeVectorHID() {
    EnsureHidMain();
    HidMain().RegisterPlugHandler(
        [this](void*, quint16 vendorId, quint16 productId, bool, const QString&, quint16) {
            if (vendorId == THidMain::kEagleTreeVendorId &&
                (productId == THidMain::kVectorProductId || productId == THidMain::kMicroVectorProductId) &&
                m_onDeviceList && HidMainAvailable())
                m_onDeviceList(HidMain().EagleTreeList(), false);
        },
        this);
}

TEagleTreeVectorHID::~TEagleTreeVectorHID() {
    m_onConnectionLost = nullptr;
    m_onDeviceList = nullptr;
    Disconnect();
    if (HidMainAvailable()) HidMain().UnregisterPlugHandler(this);
}

void TEagleTreeVectorHID::SetOnDeviceList(TDeviceListHandler handler) {
    m_onDeviceList = std::move(handler);
    if (m_onDeviceList) m_onDeviceList(HidMainAvailable() ? HidMain().EagleTreeList() : QStringList(), false);
}

QString TEagleTreeVectorHID::DeviceId() const {
    return QString::number(quintptr(m_device), 16).toUpper();
}

void TEagleTreeVectorHID::ShowSystemError(const QString& text) {
    if (LogActive()) LogWriteLnRed(QStringLiteral("MSG: ") + text);
    if (!m_quiet) ShowError(text);
}

// ---------------------------------------------------------------- connect

bool TEagleTreeVectorHID::Connect(bool showErrors) {
    if (IsOpen()) return true;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(kLog + QStringLiteral("Connect"));
        LogIndent(1);
    }
    m_buffer.clear();
    m_errorText.clear();
    m_permissionDenied = false;
    if (!HidMainAvailable()) {
        m_errorText = QStringLiteral("Device not found");
    } else {
        THidMain& hid = HidMain();
        quint16 productId = 0;
        if (hid.CountDevices(THidMain::kEagleTreeVendorId, THidMain::kMicroVectorProductId) > 0)
            productId = THidMain::kMicroVectorProductId;
        else if (hid.CountDevices(THidMain::kEagleTreeVendorId, THidMain::kVectorProductId) > 0)
            productId = THidMain::kVectorProductId;
        if (productId == 0) {
            m_errorText = QStringLiteral("Device not found");
        } else {
            IHidHost::TOpenFailure failure;
            m_device = hid.CheckOut(THidMain::kEagleTreeVendorId, productId, failure);
            if (!m_device) {
                m_permissionDenied = failure.PermissionDenied;
                m_errorText = QStringLiteral("Device CheckOut Error");
                if (!failure.Text.isEmpty()) m_errorText += QStringLiteral(": ") + failure.Text;
            } else {
                hid.SetUnplugHandler(m_device, [this] { Unplugged(); });
            }
        }
    }
    if (!IsOpen() && showErrors)
        ShowError(FormatText(QStringLiteral("Connection to %s failed!\\n\\nError: \"%s\""),
                             {QStringLiteral("EagleTree Vector"), m_errorText}));
    if (logged && LogActive()) {
        if (IsOpen()) LogWriteLnBlack(QStringLiteral("CheckedOut HidDevice: $") + DeviceId());
        LogOutdent(1);
        if (IsOpen())
            LogAppend(LogIndentLevel(), QStringLiteral("OK"), LogColor::Green);
        else
            LogAppend(LogIndentLevel(), m_errorText + QStringLiteral(" FAILED"), LogColor::Red);
    }
    return IsOpen();
}

void TEagleTreeVectorHID::Disconnect() {
    if (IsOpen()) {
        m_closing = true;
        const bool logged = LogActive();
        if (logged) {
            LogWriteLnBlack(kLog + QStringLiteral("DisConnect"));
            LogIndent(1);
            LogWriteLnBlack(QStringLiteral("CheckIn HidDevice: $") + DeviceId());
        }
        IHidDevice* device = m_device;
        m_device = nullptr;
        device->CancelIo();
        if (HidMainAvailable()) {
            HidMain().CheckIn(device);
            HidMain().Enumerate();
        }
        if (logged && LogActive()) LogOutdent(1);
        m_closing = false;
        if (m_onConnectionLost) {
            if (LogActive()) LogWriteLnBlack(kLog + QStringLiteral("OnConnectionLost"));
            m_onConnectionLost(this);
        }
    }
    m_buffer.clear();
}

void TEagleTreeVectorHID::Unplugged() {
    Disconnect();
    if (m_onDeviceList) m_onDeviceList(HidMainAvailable() ? HidMain().EagleTreeList() : QStringList(), true);
}

// ---------------------------------------------------------------- reports

bool TEagleTreeVectorHID::WriteReport(quint8 reportId, const QByteArray& bytes) {
    if (!IsOpen()) return false;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(kLog + QStringLiteral("WriteReport"));
        LogIndent(1);
    }
    const int length = qMax(2, m_device->Info().OutputReportLength);
    QByteArray report(length, '\0');
    report[0] = char(reportId);
    const QByteArray body = bytes.left(length - 1);
    report.replace(1, body.size(), body);
    Dump(report);
    const bool ok = m_device->WriteOutput(report);
    if (!ok) {
        m_device->CancelIo();
        if (m_device->Removed() && HidMainAvailable()) HidMain().RequestPoll();
        ShowSystemError(m_device->LastError());
    }
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(ok);
    }
    return ok;
}

bool TEagleTreeVectorHID::ReadReport(int timeoutMs, QByteArray& report) {
    report.clear();
    if (!IsOpen()) return false;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("EagleTreeVector ReadReport:"));
        LogWriteLnBlack(QStringLiteral("TimeOut: %1 ms").arg(timeoutMs));
        LogIndent(1);
    }
    const THidReadResult result = m_device->Read(report, timeoutMs);
    switch (result) {
    case THidReadResult::Ok:
        if (logged) LogWriteLnBlack(QStringLiteral("WaitResult: wrSignaled"));
        break;
    case THidReadResult::Timeout:
        if (logged) LogWriteLnRed(QStringLiteral("WaitResult: wrTimeout"));
        break;
    case THidReadResult::Removed:
        // The device has gone: the watcher tells everyone soon.
        if (logged) LogWriteLnRed(QStringLiteral("WaitResult: wrAbandoned"));
        if (HidMainAvailable()) HidMain().RequestPoll();
        break;
    case THidReadResult::Error:
        if (logged) LogWriteLnRed(QStringLiteral("WaitResult: wrError"));
        if (LogActive()) LogWriteLnRed(kLog + QStringLiteral("Error"));
        ShowSystemError(m_device->LastError());
        break;
    }
    const bool ok = result == THidReadResult::Ok;
    if (!ok) report.clear();
    if (logged && LogActive()) {
        LogOutdent(1);
        if (ok) {
            LogWriteLnGreen(QStringLiteral("OK"));
            Dump(report);
        } else {
            LogWriteLnRed(QStringLiteral("Failed"));
        }
    }
    return ok;
}

// ---------------------------------------------------------------- frames

int TEagleTreeVectorHID::Write(const QByteArray& frame) {
    const int n = int(frame.size());
    if (n >= 65536) throw std::invalid_argument("EagleTree Vector: frame longer than 65535 bytes");
    if (!IsOpen() || n == 0) return 0;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(kLog + QStringLiteral("Write"));
        LogIndent(1);
    }
    int sent = 0;
    QByteArray announce;
    announce.append(char(kReady)).append(char(n & 0xFF)).append(char(n >> 8));
    if (WriteReport(0, announce)) {
        const int chunkMax = qMax(1, m_device ? m_device->Info().OutputReportLength - 1 : 1);
        while (sent < n && IsOpen()) {
            QByteArray ready;
            if (!ReadReport(kReadyTimeoutMs, ready) || ready.size() < 2 || quint8(ready[1]) != kReady) break;
            const int chunk = qMin(n - sent, chunkMax);
            if (!WriteReport(0, frame.mid(sent, chunk))) break;
            sent += chunk;
        }
    }
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(sent == n);
    }
    return sent;
}

QByteArray TEagleTreeVectorHID::TakeBuffered(int& count) {
    const QByteArray taken = m_buffer.left(count);
    m_buffer.remove(0, taken.size());
    count -= int(taken.size());
    return taken;
}

QByteArray TEagleTreeVectorHID::Read(int count) {
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("EagleTreeVector Read:"));
        LogWriteLnBlack(QStringLiteral("BytesToRead: %1").arg(count));
        LogIndent(1);
    }
    QByteArray result;
    if (count > 0 && !m_buffer.isEmpty()) {
        const int before = count;
        result = TakeBuffered(count);
        if (LogActive()) LogWriteLnBlack(QStringLiteral("Get from Buffer: %1").arg(before - count));
    }
    if (count > 0) {
        QByteArray report;
        if (ReadReport(m_readTimeout, report) && report.size() >= 2 && report[0] == 0) {
            int available = quint8(report[1]) + 256 * (report.size() > 2 ? quint8(report[2]) : 0);
            if (LogActive()) LogWriteLnBlack(QStringLiteral("Bytes Available: %1").arg(available));
            const int pieceMax = qMax(1, (m_device ? m_device->Info().InputReportLength : 2) - 1);
            while (available > 0 && IsOpen()) {
                if (!ReadReport(kDataTimeoutMs, report)) break;
                const int piece = qMin(available, pieceMax);
                // A short report brings fewer bytes; none are made up.
                m_buffer += report.mid(1, piece);
                available -= piece;
            }
            result += TakeBuffered(count);
        }
    }
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(!result.isEmpty());
        Dump(result);
    }
    return result;
}

// ---------------------------------------------------------------- the port

bool TEagleTreeVectorHID::ClosePort() {
    Disconnect();
    return !IsOpen();
}

void TEagleTreeVectorHID::ShowLastError() {
    if (!m_errorText.isEmpty()) ShowError(m_errorText);
}

QString TEagleTreeVectorHID::Port() const {
    if (IsOpen())
        return THidMain::EntryName(m_device->Info().VendorId, m_device->Info().ProductId,
                                   m_device->Info().DeviceNumber);
    return m_portName;
}

void TEagleTreeVectorHID::SetTimeouts(const TComTimeouts& timeouts) {
    m_timeouts = timeouts;
    m_readTimeout = qMax(1, timeouts.ReadTotalConstant) + 100;
}

int TEagleTreeVectorHID::Read(char* buffer, int count) {
    const QByteArray bytes = Read(count);
    const int n = qMin(count, int(bytes.size()));
    std::copy(bytes.constData(), bytes.constData() + n, buffer);
    return n;
}

int TEagleTreeVectorHID::Write(const char* buffer, int count) {
    return Write(QByteArray(buffer, count));
}

void TEagleTreeVectorHID::Purge(bool input, bool) {
    if (input) m_buffer.clear();
}
