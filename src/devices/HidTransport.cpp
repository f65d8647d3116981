/*
 * Shared base for HID transports. It ties a transport to the global watcher, keeps the transport's
 * device-list handler told of the present devices, and borrows one device at a time through
 * check-out and check-in. The constructor makes sure the watcher exists and registers a plug
 * handler keyed by this transport. Any arrival or removal for which OwnDevice holds sends
 * PresentDevices again. When the watcher removes the borrowed device, Unplugged runs Disconnect
 * and then sends the list with the flag set to true.
 */
#include "devices/HidTransport.h"

#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "devices/HidMain.h"

THidTransport::THidTransport(const QString& logName) : m_logName(logName) {
    EnsureHidMain();
    HidMain().RegisterPlugHandler(
        [this](void*, quint16 vendorId, quint16 productId, bool, const QString&, quint16) {
            // The watcher may be going away while it dispatches, so its availability is checked
            // before PresentDevices is built.
            if (OwnDevice(vendorId, productId) && m_onDeviceList && HidMainAvailable())
                m_onDeviceList(PresentDevices(), false);
        },
        this);
}

THidTransport::~THidTransport() {
    // Cleared first, so nothing reaches the list handler while the registration is undone.
    m_onDeviceList = nullptr;
    if (HidMainAvailable()) HidMain().UnregisterPlugHandler(this);
}

void THidTransport::SetOnDeviceList(TDeviceListHandler handler) {
    m_onDeviceList = std::move(handler);
    if (m_onDeviceList) m_onDeviceList(HidMainAvailable() ? PresentDevices() : QStringList(), false);
}

void THidTransport::ShowLastError() {
    if (!m_errorText.isEmpty()) ShowError(m_errorText);
}

void THidTransport::SetTimeouts(const TComTimeouts& timeouts) {
    m_timeouts = timeouts;
    SetReadWait(timeouts.ReadTotalConstant);
}

bool THidTransport::CheckOutDevice(quint16 vendorId, quint16 productId, IHidHost::TOpenFailure& failure) {
    // Needs an available watcher. On failure only PermissionDenied is kept; the text stays in
    // failure.
    m_device = HidMain().CheckOut(vendorId, productId, failure);
    if (!m_device) {
        m_permissionDenied = failure.PermissionDenied;
        return false;
    }
    HidMain().SetUnplugHandler(m_device, [this] { Unplugged(); });
    return true;
}

void THidTransport::CheckInDevice(const QStringList& lines, bool enumerate) {
    m_closing = true;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(m_logName + QStringLiteral("DisConnect"));
        LogIndent(1);
        for (const QString& line : lines)
            LogWriteLnBlack(line);
        LogWriteLnBlack(QStringLiteral("CheckIn HidDevice: $") + DeviceId());
    }
    // m_device is cleared before CheckIn destroys the device, so the transport never holds a
    // dangling pointer. Needs a checked-out device.
    IHidDevice* device = m_device;
    m_device = nullptr;
    device->CancelIo();
    // During FreeHidMain the check-in is skipped, and StopController drops the entry itself.
    if (HidMainAvailable()) {
        HidMain().CheckIn(device);
        if (enumerate) HidMain().Enumerate();
    }
    if (logged && LogActive()) LogOutdent(1);
    m_closing = false;
}

void THidTransport::Unplugged() {
    Disconnect();
    if (m_onDeviceList) m_onDeviceList(HidMainAvailable() ? PresentDevices() : QStringList(), true);
}

bool THidTransport::LogConnectStart() const {
    if (!LogActive()) return false;
    LogWriteLnBlack(m_logName + QStringLiteral("Connect"));
    LogIndent(1);
    return true;
}

void THidTransport::LogConnectEnd(bool logged, const QString& failedText) const {
    if (!logged || !LogActive()) return;
    if (IsOpen()) LogWriteLnBlack(QStringLiteral("CheckedOut HidDevice: $") + DeviceId());
    LogOutdent(1);
    if (IsOpen())
        LogAppend(LogIndentLevel(), QStringLiteral("OK"), LogColor::Green);
    else
        LogAppend(LogIndentLevel(), failedText, LogColor::Red);
}

void THidTransport::ShowDeviceError(const QString& message) {
    if (LogActive()) LogWriteLnRed(QStringLiteral("MSG: ") + message);
    if (!m_quiet) ShowError(message);
}

void THidTransport::Dump(const QByteArray& bytes) {
    if (LogActive() && !bytes.isEmpty()) LogHexDump(bytes, true, LogLevel() < 2 ? 16 : 2048);
}

QString THidTransport::DeviceId() const {
    // The device object's address in uppercase hex, used only to pair check-out and check-in in
    // the log.
    return QString::number(quintptr(m_device), 16).toUpper();
}
