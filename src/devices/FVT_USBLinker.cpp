/*
 * Drives the FVT USB Link as a HID transport for the bootloader link. Connect checks the device
 * out of the HID watcher, sends a CONN report on the control pipe and builds the connection id
 * from the version bytes of the answer. Outgoing frames are cut into data output reports. Incoming
 * input reports are pumped on the calling thread while a read waits, and their bytes collect in a
 * bounded receive buffer that ReadStr takes whole. OpenPort, ClosePort, Read, Write and Purge
 * adapt this to the serial-transport calls; Read waits as long as SetReadWait last set.
 */
#include "devices/FVT_USBLinker.h"

#include "core/base/HexText.h"
#include "core/base/WaitClock.h"
#include "core/log/MsgLog.h"
#include "devices/HidMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

// The prefix ends in a blank, so that LogName() followed by a step reads as one phrase, e.g.
// "FVT_USBLinker Write".
TFVT_USBLinker::TFVT_USBLinker() : THidTransport(QStringLiteral("FVT_USBLinker ")) {}

TFVT_USBLinker::~TFVT_USBLinker() {
    // Gives a still checked-out device back before the object goes away.
    Disconnect();
}

bool TFVT_USBLinker::OwnDevice(quint16 vendorId, quint16 productId) const {
    return vendorId == THidMain::kFvtVendorId && productId == THidMain::kFvtProductId;
}

QStringList TFVT_USBLinker::PresentDevices() const {
    return HidMain().FvtList();
}

QString TFVT_USBLinker::VersionText(const QByteArray& v) {
    // Padding to five zero bytes keeps the indexing below inside the array for a short or empty
    // version. For example, bytes 1,2,3,4,5 give "V1.02_030405".
    const QByteArray b = v.leftJustified(5, '\0');
    return QString::asprintf("V%d.%.2d_%.2d%.2d%.2d", quint8(b[0]), quint8(b[1]), quint8(b[2]), quint8(b[3]),
                             quint8(b[4]));
}

bool TFVT_USBLinker::Present() const {
    // HidMainAvailable is tested first, so HidMain() is only reached when the watcher is
    // available.
    return HidMainAvailable() && HidMain().CountDevices(THidMain::kFvtVendorId, THidMain::kFvtProductId) > 0;
}

// ---------------------------------------------------------------- connect

bool TFVT_USBLinker::Connect() {
    bool logged = LogActive();
    if (!IsOpen()) {
        logged = LogConnectStart();
        // A new attempt starts without the error text, permission flag or bytes of an earlier one.
        m_errorText.clear();
        m_permissionDenied = false;
        m_receiveBuffer.clear();
        if (Present()) {
            IHidHost::TOpenFailure failure;
            if (!CheckOutDevice(THidMain::kFvtVendorId, THidMain::kFvtProductId, failure)) {
                // Only a refused permission is worth its own message; any
                // other failure gets the driver's advice for the tool.
                if (m_permissionDenied) m_errorText = failure.Text;
                // The failure text goes to the log even when it is not kept as the error text.
                if (LogActive() && !failure.Text.isEmpty()) LogWriteLnRed(failure.Text);
            }
        }
        // A non-null device here means the check-out succeeded; the CONN handshake decides whether
        // it is kept.
        if (m_device) {
            QByteArray conn("CONN");
            if (SetOutputReport(kConnReportId, conn)) {
                // The answer gets kConnWaitMs (1000 ms). The saved wait is restored, so the read
                // wait that the bootloader set stays as it was.
                const int saved = m_waitTime;
                m_waitTime = kConnWaitMs;
                const QByteArray answer = ReadStr(8);
                m_waitTime = saved;
                // The answer must be exactly 8 bytes starting with kConnAnswer. The version is
                // taken from positions 1, 3, 5, 6 and 7: D7 01 xx 02 xx 03 04 05 gives 01 02 03 04
                // 05, i.e. "V1.02_030405".
                if (IsOpen() && answer.size() == 8 && quint8(answer[0]) == kConnAnswer) {
                    m_version = QByteArray();
                    for (int i : {1, 3, 5, 6, 7})
                        m_version.append(answer[i]);
                    m_conId = m_device->Info().Product + QStringLiteral(" ") + VersionText(m_version);
                } else if (IsOpen()) {
                    // A wrong or missing answer returns the device to the watcher and drops the
                    // pointer.
                    if (LogActive()) LogWriteLnRed(QStringLiteral("No CONN answer"));
                    HidMain().CheckIn(m_device);
                    m_device = nullptr;
                }
            } else if (IsOpen()) {
                // A CONN report that could not be sent gives the device back the same way.
                HidMain().CheckIn(m_device);
                m_device = nullptr;
            }
        }
    }
    if (logged && LogActive() && IsOpen()) LogWriteLnBlack(QStringLiteral("ConID: ") + m_conId);
    LogConnectEnd(logged, QStringLiteral("FAILED"));
    // After a failed connect the version is five zero bytes and the ConID is empty, matching the
    // closed state.
    if (!IsOpen()) {
        m_version = QByteArray(5, '\0');
        m_conId.clear();
    }
    return IsOpen();
}

void TFVT_USBLinker::Disconnect() {
    // The ConID line is handed to the check-in for the log.
    if (IsOpen()) CheckInDevice({QStringLiteral("ConID: ") + m_conId}, false);
    // Reset also when already closed, so a closed transport never shows the last tool's version or
    // leftover bytes.
    m_version = QByteArray(5, '\0');
    m_conId.clear();
    m_receiveBuffer.clear();
}

// ---------------------------------------------------------------- reports

bool TFVT_USBLinker::SetOutputReport(quint8 reportId, const QByteArray& bytes) {
    // The log entry comes before the open check, so an attempt on a closed device still shows in
    // the log.
    if (LogActive()) {
        LogWriteLnBlack(LogName() + QStringLiteral("SetOutputReport"));
        LogWriteLnBlack(QStringLiteral("Report ID: $") + HexText(reportId, 2));
        Dump(bytes);
    }
    if (!IsOpen()) return false;
    // The report is always 9 bytes: the id, then up to 8 payload bytes, padded with zeros. "CONN"
    // goes out as FD 'C' 'O' 'N' 'N' 00 00 00 00.
    QByteArray report(9, '\0');
    report[0] = char(reportId);
    report.replace(1, qMin<qsizetype>(8, bytes.size()), bytes.left(8));
    if (m_device->SendOutputReport(report)) return true;
    ShowDeviceError(m_device->LastError());
    return false;
}

bool TFVT_USBLinker::WriteOutputReport(quint8 reportId, const QByteArray& bytes) {
    if (LogActive()) {
        LogWriteLnBlack(LogName() + QStringLiteral("WriteFile"));
        LogWriteLnBlack(QStringLiteral("Report ID: $") + HexText(reportId, 2));
        Dump(bytes);
    }
    if (!IsOpen()) return false;
    // A minimum of 3 bytes leaves room for the id, a count byte and one data byte, even when the
    // device reports a smaller length.
    const int length = qMax(3, m_device->Info().OutputReportLength);
    QByteArray report(length, '\0');
    report[0] = char(reportId);
    // Data reports carry a count byte at [1] and at most length - 2 bytes. With a length of 9 that
    // is up to 7 bytes, e.g. 07 followed by the data. Other ids put up to length - 1 bytes
    // straight after the id.
    if (reportId == kDataReportId) {
        const QByteArray body = bytes.left(length - 2);
        report[1] = char(body.size());
        report.replace(2, body.size(), body);
    } else {
        const QByteArray body = bytes.left(length - 1);
        report.replace(1, body.size(), body);
    }
    if (m_device->WriteOutput(report)) return true;
    // A failed write cancels the pending I/O. A removed device makes the watcher poll, so the
    // removal is noticed.
    m_device->CancelIo();
    if (LogActive()) LogWriteLnRed(QStringLiteral("MSG: ") + m_device->LastError());
    if (m_device->Removed() && HidMainAvailable()) HidMain().RequestPoll();
    return false;
}

void TFVT_USBLinker::DataReport(const QByteArray& report) {
    // A report needs its id, its count byte and at least one data byte. A count of zero carries
    // nothing.
    if (report.size() < 3) return;
    const int n = quint8(report[1]);
    if (n == 0) return;
    // A report cannot carry more than it holds, nor the buffer more than
    // its size: the surplus is dropped.
    const QByteArray bytes = report.mid(2, n);
    // The buffer stays within kReceiveBufferSize (260). With 250 bytes held and a report of 20, 10
    // are kept and 10 are logged as dropped.
    const int room = kReceiveBufferSize - int(m_receiveBuffer.size());
    if (bytes.size() > room && LogActive())
        LogWriteLnRed(
            QStringLiteral("Receive buffer full: %1 bytes dropped").arg(bytes.size() - qMax(0, room)));
    m_receiveBuffer += bytes.left(qMax(0, room));
}

void TFVT_USBLinker::PumpReports(int waitMs) {
    // Only the first read waits waitMs; after it the wait is 0, so the reports already queued are
    // drained without blocking.
    int wait = waitMs;
    while (IsOpen()) {
        QByteArray report;
        const THidReadResult result = m_device->Read(report, wait);
        wait = 0;
        if (result == THidReadResult::Ok) {
            DataReport(report);
            continue;
        }
        if (result == THidReadResult::Removed) {
            if (HidMainAvailable()) HidMain().RequestPoll();
        } else if (result == THidReadResult::Error && LogActive()) {
            LogWriteLnRed(LogName() + QStringLiteral("Error"));
            LogWriteLnRed(QStringLiteral("MSG: ") + m_device->LastError());
        }
        // Any result other than Ok ends the pump: no data, removal or error.
        return;
    }
}

// ---------------------------------------------------------------- frames

int TFVT_USBLinker::Write(const QByteArray& frame) {
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(LogName() + QStringLiteral("Write"));
        LogIndent(1);
    }
    int sent = 0;
    while (sent < frame.size() && IsOpen()) {
        // Each chunk is OutputReportLength - 2 bytes, at least 1. A 20-byte frame with a report
        // length of 9 goes out as 7 + 7 + 6.
        const int chunk = qMin(int(frame.size()) - sent, qMax(1, m_device->Info().OutputReportLength - 2));
        if (!WriteOutputReport(kDataReportId, frame.mid(sent, chunk))) break;
        sent += chunk;
    }
    if (logged && LogActive()) LogOutdent(1);
    // The count stops at the first failed report, so a short return tells the caller how much of
    // the frame went out.
    return sent;
}

qint64 TFVT_USBLinker::WaitForBytes(int time, int count) {
    // Both limits go through WaitClock::Ms before they are compared with the elapsed time.
    const qint64 limit = WaitClock::Ms(qint64(time));
    const qint64 timerAt = WaitClock::Ms(qint64(kWaitTimerMs));
    QElapsedTimer clock;
    clock.start();
    bool timerFired = false;
    for (;;) {
        // Each turn pumps reports for up to 2 ms, then processes events so the window stays
        // responsive during the wait.
        PumpReports(2);
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        // A count of 0 or less never ends the wait early: it runs until the limit and returns -1.
        if (count > 0 && m_receiveBuffer.size() >= count) return clock.elapsed();
        if (!IsOpen() || clock.elapsed() > limit) return -1;
        // The long-wait hook fires at most once per wait and does not end the wait.
        if (!timerFired && clock.elapsed() >= timerAt) {
            timerFired = true;
            DoOnWaitTimer();
        }
    }
}

void TFVT_USBLinker::DoOnWaitTimer() {
    // A wait this long means the tool has gone quiet; the reports are read
    // on this thread, so there is no reader to restart: the wait goes on.
    ++m_longWaits;
    if (LogActive()) {
        LogWriteLnRed(LogName() + QStringLiteral("DoOnWaitTimer"));
        LogIndent(1);
        LogWriteLnBlack(QStringLiteral("Interval: %1").arg(kWaitTimerMs));
        LogOutdent(1);
    }
}

QByteArray TFVT_USBLinker::TakeReceived() {
    QByteArray taken;
    // Swapping hands over all buffered bytes and leaves the buffer empty in one step.
    taken.swap(m_receiveBuffer);
    return taken;
}

QByteArray TFVT_USBLinker::ReadStr(int count) {
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("FVT_USBLinker ReadStr:"));
        LogWriteLnBlack(QStringLiteral("TimeOut: %1 ms").arg(m_waitTime));
        LogWriteLnBlack(QStringLiteral("BytesToWait: %1").arg(count));
        LogIndent(1);
    }
    // On a time-out the bytes that did arrive are still taken and returned. The result may hold
    // fewer or more than count.
    const qint64 elapsed = WaitForBytes(m_waitTime, count);
    const QByteArray taken = TakeReceived();
    if (logged && LogActive()) {
        if (elapsed >= 0) LogWriteLnBlack(QStringLiteral("Duration ms: %1").arg(elapsed));
        Dump(taken);
        LogOutdent(1);
        LogAppend(LogIndentLevel(), elapsed >= 0 ? QStringLiteral("OK") : QStringLiteral("TIMEOUT"),
                  elapsed >= 0 ? LogColor::Green : LogColor::Red);
    }
    return taken;
}

// ---------------------------------------------------------------- the port

bool TFVT_USBLinker::OpenPort(bool showError) {
    if (LogActive()) LogWriteLnBlack(QStringLiteral("Open USB"));
    // An open transport is reported as open without a new CONN handshake.
    if (IsOpen()) {
        if (LogActive()) LogAppend(LogIndentLevel(), QStringLiteral("allready open"), LogColor::Green);
        return true;
    }
    const bool ok = Connect();
    if (!ok && showError) ShowLastError();
    return ok;
}

bool TFVT_USBLinker::ClosePort() {
    if (IsOpen()) {
        Disconnect();
        if (LogActive()) LogWriteLnBlack(QStringLiteral("USB: CLOSED"));
    }
    // Returns true whenever the transport ends up closed, including when it was already closed.
    return !IsOpen();
}

void TFVT_USBLinker::SetReadWait(int readTotalConstantMs) {
    // A constant of 0 or less becomes 1 ms.
    m_waitTime = qMax(1, readTotalConstantMs);
}

int TFVT_USBLinker::Read(char* buffer, int count) {
    const QByteArray bytes = ReadStr(count);
    // At most count bytes are copied, so the caller's buffer must hold count bytes. A smaller
    // result means the wait timed out.
    const int n = qMin(count, int(bytes.size()));
    // One reply per request: what came beyond it belongs to none.
    if (bytes.size() > n && LogActive())
        LogWriteLnRed(QStringLiteral("Surplus bytes dropped: %1").arg(bytes.size() - n));
    std::copy(bytes.constData(), bytes.constData() + n, buffer);
    return n;
}

int TFVT_USBLinker::Write(const char* buffer, int count) {
    return Write(QByteArray(buffer, count));
}

void TFVT_USBLinker::Purge(bool input, bool) {
    // Only received bytes are buffered here, so the output flag has nothing to clear.
    if (input) m_receiveBuffer.clear();
}
