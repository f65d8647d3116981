/*
 * Wraps hidapi so the watcher can list and open HID devices, filling each device's info with its
 * hidraw node number and with the report lengths parsed from the sysfs report descriptor. Open
 * checks the node's access rights first, so a refused open can name the udev rule; it then wraps
 * the hidapi handle in THidApiDevice, which owns the handle and closes it. THidApiDevice makes
 * every read report start with its report id byte. Failed calls keep hidapi's error text, and a
 * device node that has vanished marks the device removed. A failed hid_init in the constructor
 * turns every later Enumerate and Open into an empty or failed result.
 */
#include "devices/HidApiHost.h"

#include "core/protocol/HidReportDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <hidapi.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString Wide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QString();
}

// "/dev/hidraw3" -> 3; -1 when the path is not a hidraw node.
int HidrawNumber(const QString& path) {
    // Anchored at the end, so "/dev/hidraw12" gives 12; any path not ending in "hidraw" plus
    // digits gives -1.
    static const QRegularExpression re(QStringLiteral("hidraw(\\d+)$"));
    const QRegularExpressionMatch m = re.match(path);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Maps "/dev/hidraw3" to its node name "hidraw3" and reads that node's descriptor from sysfs. An
// unreadable file yields a default-constructed value, and callers then keep the info's own lengths
// unless a parsed length is positive.
THidReportLengths LengthsOf(const QString& path) {
    const QString node = QFileInfo(path).fileName();
    QFile f(QStringLiteral("/sys/class/hidraw/") + node + QStringLiteral("/device/report_descriptor"));
    if (!f.open(QIODevice::ReadOnly)) return THidReportLengths();
    return ParseHidReportLengths(f.readAll());
}

class THidApiDevice : public IHidDevice {
public:
    THidApiDevice(hid_device* handle, THidDeviceInfo info, bool numbered)
        : m_handle(handle), m_info(std::move(info)), m_numbered(numbered) {}
    ~THidApiDevice() override { hid_close(m_handle); }

    const THidDeviceInfo& Info() const override { return m_info; }

    THidReadResult Read(QByteArray& report, int timeoutMs) override {
        report.clear();
        if (m_removed) return THidReadResult::Removed;
        // One byte more than the report length, zero-filled. For InputReportLength 65 the buffer
        // holds 66 bytes and the read may take 65. On an unnumbered device it reads at offset 1,
        // so 64 data bytes give a 65-byte report whose first byte stays 0 as the report id.
        QByteArray data(qMax(m_info.InputReportLength, 2) + 1, '\0');
        // Without numbered reports hidapi hands over the data alone.
        unsigned char* at = reinterpret_cast<unsigned char*>(data.data()) + (m_numbered ? 0 : 1);
        const int got = hid_read_timeout(m_handle, at, size_t(data.size() - 1), timeoutMs);
        if (got < 0) {
            m_error = Wide(hid_error(m_handle));
            // A failed read whose node has gone counts as an unplug. The flag is sticky, so later
            // reads return Removed without touching the handle.
            if (!QFileInfo::exists(m_info.Path)) {
                m_removed = true;
                return THidReadResult::Removed;
            }
            return THidReadResult::Error;
        }
        if (got == 0) return THidReadResult::Timeout;
        report = data.left(got + (m_numbered ? 0 : 1));
        return THidReadResult::Ok;
    }
    bool WriteOutput(const QByteArray& report) override {
        return Check(hid_write(m_handle, reinterpret_cast<const unsigned char*>(report.constData()),
                               size_t(report.size())));
    }
    bool SendOutputReport(const QByteArray& report) override {
        // hidapi before 0.15 has no control-pipe output report; hidraw sends a
        // written report through the control pipe when the device has no
        // interrupt-out endpoint.
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
        return Check(hid_send_output_report(
            m_handle, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size())));
#else
        return WriteOutput(report);
#endif
    }
    bool SendFeatureReport(const QByteArray& report) override {
        return Check(hid_send_feature_report(
            m_handle, reinterpret_cast<const unsigned char*>(report.constData()), size_t(report.size())));
    }
    bool Removed() const override {
        // Also checks the node on each call, so a removal shows here even when no read or write
        // has failed yet.
        return m_removed || !QFileInfo::exists(m_info.Path);
    }
    QString LastError() const override {
        return m_error;
    }

private:
    bool Check(int result) {
        if (result >= 0) return true;
        m_error = Wide(hid_error(m_handle));
        if (!QFileInfo::exists(m_info.Path)) m_removed = true;
        return false;
    }

    hid_device* m_handle;
    THidDeviceInfo m_info;
    bool m_numbered;
    bool m_removed = false;
    QString m_error;
};

} // namespace

THidApiHost::THidApiHost() {
    m_started = hid_init() == 0;
}

THidApiHost::~THidApiHost() {
    if (m_started) hid_exit();
}

QString THidApiHost::PermissionText(const QString& path) {
    return QStringLiteral("No permission to open %1.\nInstall the udev rule 70-ondrelsuite32.rules (folder "
                          "\"udev\" beside the program) as %2, then unplug and plug the device again.")
        .arg(path, UdevRulePath());
}

QString THidApiHost::UdevRulePath() {
    return QStringLiteral("/etc/udev/rules.d/70-ondrelsuite32.rules");
}

THidDeviceInfos THidApiHost::Enumerate() {
    THidDeviceInfos list;
    if (!m_started) return list;
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        THidDeviceInfo info;
        info.Path = QString::fromLocal8Bit(d->path);
        info.VendorId = d->vendor_id;
        info.ProductId = d->product_id;
        // A path that is not a hidraw node gives -1, which is clamped to device number 0.
        info.DeviceNumber = qMax(0, HidrawNumber(info.Path));
        info.Product = Wide(d->product_string);
        info.Serial = Wide(d->serial_number);
        const THidReportLengths lengths = LengthsOf(info.Path);
        if (lengths.Input > 0) info.InputReportLength = lengths.Input;
        if (lengths.Output > 0) info.OutputReportLength = lengths.Output;
        list.append(info);
    }
    hid_free_enumeration(all);
    return list;
}

std::unique_ptr<IHidDevice> THidApiHost::Open(const THidDeviceInfo& info, TOpenFailure& failure) {
    failure = TOpenFailure();
    if (!m_started) {
        failure.Text = QStringLiteral("The HID library could not be started.");
        return nullptr;
    }
    const QByteArray path = info.Path.toLocal8Bit();
    // hidapi's own message does not say why; the node's access rights do.
    if (access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        failure.PermissionDenied = true;
        failure.Text = PermissionText(info.Path);
        return nullptr;
    }
    hid_device* handle = hid_open_path(path.constData());
    if (!handle) {
        // errno is saved before hid_error runs. When hidapi's global error text is empty, the
        // saved code's system message is used instead.
        const int code = errno;
        failure.Text = Wide(hid_error(nullptr));
        if (failure.Text.isEmpty()) failure.Text = QString::fromLocal8Bit(std::strerror(code));
        return nullptr;
    }
    // Whether reports are numbered is read from the descriptor again at each open, not taken from
    // the enumerated info.
    return std::make_unique<THidApiDevice>(handle, info, LengthsOf(info.Path).NumberedReports);
}
