/*
 * Carries byte frames over the HID reports of an EagleTree Vector or MicroVector. Connect checks
 * the device out of the HID watcher and Disconnect checks it back in and calls the connection-lost
 * handler. WriteReport and ReadReport move single reports with report id 0 at byte 0. Write sends
 * an announce report and then chunks, each after a ready report. Read first serves bytes left in
 * m_buffer; otherwise it reads a count report and then data reports into m_buffer, so bytes beyond
 * the request stay for the next Read. The char-pointer overloads and Purge adapt this to the
 * serial transport interface.
 */
#include "devices/EagleTreeVectorHID.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/base/WaitClock.h"
#include "core/log/MsgLog.h"
#include "devices/HidMain.h"

#include <algorithm>
#include <stdexcept>

TEagleTreeVectorHID::TEagleTreeVectorHID() : THidTransport(QStringLiteral("EagleTreeVector ")) {}

TEagleTreeVectorHID::~TEagleTreeVectorHID() {
    // The handler is cleared first so that the Disconnect below does not call back into its owner
    // while this object is being destroyed.
    m_onConnectionLost = nullptr;
    Disconnect();
}

bool TEagleTreeVectorHID::OwnDevice(quint16 vendorId, quint16 productId) const {
    return vendorId == THidMain::kEagleTreeVendorId &&
           (productId == THidMain::kVectorProductId || productId == THidMain::kMicroVectorProductId);
}

QStringList TEagleTreeVectorHID::PresentDevices() const {
    return HidMain().EagleTreeList();
}

// ---------------------------------------------------------------- connect

bool TEagleTreeVectorHID::Connect(bool showErrors) {
    if (IsOpen()) return true;
    const bool logged = LogConnectStart();
    m_buffer.clear();
    m_errorText.clear();
    m_permissionDenied = false;
    if (!HidMainAvailable()) {
        m_errorText = QStringLiteral("Device not found");
    } else {
        THidMain& hid = HidMain();
        quint16 productId = 0;
        // When both kinds are plugged in, the MicroVector is taken.
        if (hid.CountDevices(THidMain::kEagleTreeVendorId, THidMain::kMicroVectorProductId) > 0)
            productId = THidMain::kMicroVectorProductId;
        else if (hid.CountDevices(THidMain::kEagleTreeVendorId, THidMain::kVectorProductId) > 0)
            productId = THidMain::kVectorProductId;
        if (productId == 0) {
            m_errorText = QStringLiteral("Device not found");
        } else {
            IHidHost::TOpenFailure failure;
            if (!CheckOutDevice(THidMain::kEagleTreeVendorId, productId, failure)) {
                m_errorText = QStringLiteral("Device CheckOut Error");
                // The watcher's own failure text, if any, is appended so the shown and logged
                // error says why the check-out failed.
                if (!failure.Text.isEmpty()) m_errorText += QStringLiteral(": ") + failure.Text;
            }
        }
    }
    // Any path that left the device closed ends here, whether it was not found or the check-out
    // failed, and m_errorText says which.
    if (!IsOpen() && showErrors)
        ShowError(FormatText(QStringLiteral("Connection to %s failed!\\n\\nError: \"%s\""),
                             {QStringLiteral("EagleTree Vector"), m_errorText}));
    LogConnectEnd(logged, m_errorText + QStringLiteral(" FAILED"));
    return IsOpen();
}

void TEagleTreeVectorHID::Disconnect() {
    if (IsOpen()) {
        // Only an open device is checked in and reported lost. m_buffer is emptied either way so
        // no stale reply bytes survive into a later connection.
        CheckInDevice({}, true);
        if (m_onConnectionLost) {
            if (LogActive()) LogWriteLnBlack(LogName() + QStringLiteral("OnConnectionLost"));
            m_onConnectionLost(this);
        }
    }
    m_buffer.clear();
}

// ---------------------------------------------------------------- reports

bool TEagleTreeVectorHID::WriteReport(quint8 reportId, const QByteArray& bytes) {
    if (!IsOpen()) return false;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(LogName() + QStringLiteral("WriteReport"));
        LogIndent(1);
    }
    // Every report is padded to the device's output report length, and never less than 2 bytes.
    // The id is at byte 0 and the body is cut to length - 1 bytes. For example, with length 64 a
    // 3-byte body fills bytes 1..3 and bytes 4..63 stay zero.
    const int length = qMax(2, m_device->Info().OutputReportLength);
    QByteArray report(length, '\0');
    report[0] = char(reportId);
    const QByteArray body = bytes.left(length - 1);
    report.replace(1, body.size(), body);
    Dump(report);
    const bool ok = m_device->WriteOutput(report);
    if (!ok) {
        // A failed write cancels pending I/O. If the device was unplugged, the watcher is asked to
        // poll at once so the removal is noticed.
        m_device->CancelIo();
        if (m_device->Removed() && HidMainAvailable()) HidMain().RequestPoll();
        ShowDeviceError(m_device->LastError());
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
    const THidReadResult result = m_device->Read(report, WaitClock::Ms(timeoutMs));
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
        if (LogActive()) LogWriteLnRed(LogName() + QStringLiteral("Error"));
        ShowDeviceError(m_device->LastError());
        break;
    }
    const bool ok = result == THidReadResult::Ok;
    // Callers can rely on an empty report whenever the result is false, even if the read put
    // partial bytes in it.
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
    // The announce carries the length in two bytes, so 65535 is the largest frame it can state.
    if (n >= 65536) throw std::invalid_argument("EagleTree Vector: frame longer than 65535 bytes");
    // An empty frame or a closed device sends nothing and returns 0, with no announce.
    if (!IsOpen() || n == 0) return 0;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(LogName() + QStringLiteral("Write"));
        LogIndent(1);
    }
    int sent = 0;
    QByteArray announce;
    // The announce is kReady followed by the length, low byte first. A 100-byte frame gives F9 64
    // 00.
    announce.append(char(kReady)).append(char(n & 0xFF)).append(char(n >> 8));
    if (WriteReport(0, announce)) {
        // Each chunk fills one output report after its id byte. With a 64-byte report a 100-byte
        // frame goes as 63 then 37 bytes, each sent only after a ready report.
        const int chunkMax = qMax(1, m_device ? m_device->Info().OutputReportLength - 1 : 1);
        while (sent < n && IsOpen()) {
            QByteArray ready;
            // The ready report must have kReady at byte 1, right after the report id. A time-out
            // or any other answer stops the loop, and the return value then falls short of the
            // frame length.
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

// Moves up to count bytes from the front of m_buffer and lowers count by the number taken, so the
// caller knows how many are still wanted.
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
    // Buffered bytes are served first. A new count report is read only if they do not cover the
    // request.
    if (count > 0 && !m_buffer.isEmpty()) {
        const int before = count;
        result = TakeBuffered(count);
        if (LogActive()) LogWriteLnBlack(QStringLiteral("Get from Buffer: %1").arg(before - count));
    }
    if (count > 0) {
        QByteArray report;
        // A count report must have id 0. Its available count is byte 1 plus 256 times byte 2; a
        // 2-byte report counts byte 1 only. For example, bytes 00 2C 01 announce 300 bytes.
        if (ReadReport(m_readTimeout, report) && report.size() >= 2 && report[0] == 0) {
            int available = quint8(report[1]) + 256 * (report.size() > 2 ? quint8(report[2]) : 0);
            if (LogActive()) LogWriteLnBlack(QStringLiteral("Bytes Available: %1").arg(available));
            // Each data report gives up to its input length - 1 bytes after the id. With 65-byte
            // reports, 300 bytes come as four reports of 64 and one of 44.
            const int pieceMax = qMax(1, (m_device ? m_device->Info().InputReportLength : 2) - 1);
            while (available > 0 && IsOpen()) {
                // A data report that does not arrive ends the loop. The bytes gathered so far are
                // still handed out or kept in the buffer.
                if (!ReadReport(kDataTimeoutMs, report)) break;
                const int piece = qMin(available, pieceMax);
                // A short report brings fewer bytes; none are made up.
                m_buffer += report.mid(1, piece);
                available -= piece;
            }
            // All data reports are read before the request is served, so a reply longer than count
            // leaves its tail in m_buffer for the next Read.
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

QString TEagleTreeVectorHID::Port() const {
    // While open, the name comes from the device's own vendor, product and device number.
    // Otherwise it is the name last given to SetPort.
    if (IsOpen())
        return THidMain::EntryName(m_device->Info().VendorId, m_device->Info().ProductId,
                                   m_device->Info().DeviceNumber);
    return m_portName;
}

void TEagleTreeVectorHID::SetReadWait(int readTotalConstantMs) {
    // The wait is the constant plus 100 ms and is never below 101 ms. A constant of 500 gives a
    // 600 ms wait for the count report.
    m_readTimeout = qMax(1, readTotalConstantMs) + 100;
}

int TEagleTreeVectorHID::Read(char* buffer, int count) {
    const QByteArray bytes = Read(count);
    // At most count bytes are copied, which matches the byte count Read(count) can return.
    const int n = qMin(count, int(bytes.size()));
    std::copy(bytes.constData(), bytes.constData() + n, buffer);
    return n;
}

int TEagleTreeVectorHID::Write(const char* buffer, int count) {
    return Write(QByteArray(buffer, count));
}

void TEagleTreeVectorHID::Purge(bool input, bool) {
    // Only input is cleared, by dropping buffered reply bytes. The output flag has nothing to act
    // on because a report goes out whole at once.
    if (input) m_buffer.clear();
}
