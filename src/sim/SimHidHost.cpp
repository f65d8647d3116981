/*
 * Simulates USB HID devices in-process: the host keeps plugged devices in slots, gives each one a
 * device number starting at 3 and a path built from it, and opens handles that share the device
 * object. A handle's reads poll the device, ticking it and taking queued input reports every
 * millisecond until the timeout, and its writes pass output reports to the device. Unplugging only
 * marks the slot absent, so open handles then report the device as removed. A proxy forwards
 * enumeration, opening and change notices to a host that the test keeps shared.
 */
#include "sim/SimHidHost.h"

#include <QThread>

// ---------------------------------------------------------------- a device

void TSimHidDevice::Output(const QByteArray& report, bool controlPipe) {
    // The report is recorded before the device handles it, so the recording shows it ahead of any
    // input it causes.
    m_recorder.Received(report, controlPipe ? QStringLiteral("control") : QStringLiteral("output"));
    OnOutputReport(report, controlPipe);
}

void TSimHidDevice::QueueInput(const QByteArray& report) {
    // A silent device drops the report without recording it.
    if (m_faults.silent) return;
    QByteArray r = report;
    if (m_faults.reportIdOverride != 0 && !r.isEmpty()) r[0] = char(m_faults.reportIdOverride);
    // Both faults are applied before recording, so the recording shows what the PC gets; an id
    // override on an empty report changes nothing.
    if (m_faults.shortReports) r.truncate(2);
    m_recorder.Sent(r, QStringLiteral("input"));
    m_input.append(r);
}

bool TSimHidDevice::TakeInput(QByteArray& report) {
    // Input reports come out in the order they were queued.
    if (m_input.isEmpty()) return false;
    report = m_input.takeFirst();
    return true;
}

// ---------------------------------------------------------------- an open handle

class TSimHidHandle : public IHidDevice {
public:
    TSimHidHandle(TSimHidHost& host, std::shared_ptr<TSimHidDevice> device, THidDeviceInfo info)
        : m_host(host), m_device(std::move(device)), m_info(std::move(info)) {
        // The host counts every handle that is alive, and the device learns of each open and
        // close.
        ++m_host.m_openHandles;
        m_device->OnOpened();
    }
    ~TSimHidHandle() override {
        --m_host.m_openHandles;
        m_device->OnClosed();
    }
    const THidDeviceInfo& Info() const override { return m_info; }

    THidReadResult Read(QByteArray& report, int timeoutMs) override {
        report.clear();
        // A negative timeout counts as zero, which still allows one pass of the loop.
        const qint64 until = m_host.NowMs() + qMax(0, timeoutMs);
        for (;;) {
            if (Removed()) return THidReadResult::Removed;
            m_device->OnTick(m_host.NowMs());
            if (m_device->TakeInput(report)) return THidReadResult::Ok;
            if (m_host.NowMs() >= until) return THidReadResult::Timeout;
            // Sleeping 1 ms between polls lets the host clock, and with it the device's time, move
            // on while the PC waits.
            QThread::msleep(1);
        }
    }
    bool WriteOutput(const QByteArray& report) override { return Send(report, false); }
    bool SendOutputReport(const QByteArray& report) override { return Send(report, true); }
    bool SendFeatureReport(const QByteArray& report) override { return Send(report, true); }
    bool Removed() const override {
        // The device is matched by shared pointer; a device found in no slot also counts as
        // removed.
        for (const TSimHidHost::TSlot& s : m_host.m_slots)
            if (s.device == m_device) return !s.present;
        return true;
    }
    QString LastError() const override { return m_error; }

private:
    bool Send(const QByteArray& report, bool control) {
        if (Removed()) {
            m_error = QStringLiteral("No such device");
            return false;
        }
        // Refused writes fail with an error text, and the device is not ticked.
        if (m_device->Faults().refuseWrites) {
            m_error = QStringLiteral("Input/output error");
            return false;
        }
        // Ticking first brings the device's timed state up to date before it sees the report.
        m_device->OnTick(m_host.NowMs());
        m_device->Output(report, control);
        return true;
    }

    TSimHidHost& m_host;
    std::shared_ptr<TSimHidDevice> m_device;
    THidDeviceInfo m_info;
    QString m_error;
};

// ---------------------------------------------------------------- the host

TSimHidHost::TSimHidHost() {
    m_clock.start();
}

int TSimHidHost::Plug(std::shared_ptr<TSimHidDevice> device) {
    THidDeviceInfo info = device->Info();
    // Numbers are never reused, and the device's own info is rewritten with the new number and
    // path.
    info.DeviceNumber = m_nextNumber++;
    info.Path = QStringLiteral("sim:hidraw%1").arg(info.DeviceNumber);
    device->SetInfo(info);
    m_slots.push_back(TSlot{std::move(device), true});
    if (m_onChange) m_onChange();
    return info.DeviceNumber;
}

void TSimHidHost::Unplug(int deviceNumber) {
    // The slot is kept, so Device still finds the device and open handles can tell that it was
    // removed.
    for (TSlot& s : m_slots)
        if (s.present && s.device->Info().DeviceNumber == deviceNumber) s.present = false;
    // The change notice fires even when no present device had that number.
    if (m_onChange) m_onChange();
}

std::shared_ptr<TSimHidDevice> TSimHidHost::Device(int deviceNumber) const {
    // Unplugged devices are found as well.
    for (const TSlot& s : m_slots)
        if (s.device->Info().DeviceNumber == deviceNumber) return s.device;
    return nullptr;
}

THidDeviceInfos TSimHidHost::Enumerate() {
    THidDeviceInfos list;
    for (const TSlot& s : m_slots)
        if (s.present) list.append(s.device->Info());
    return list;
}

std::unique_ptr<IHidDevice> TSimHidHost::Open(const THidDeviceInfo& info, TOpenFailure& failure) {
    failure = TOpenFailure();
    // A denied permission fails every open before any device is looked up.
    if (m_permissionDenied) {
        failure.PermissionDenied = true;
        failure.Text = QStringLiteral("No permission to open %1.").arg(info.Path);
        return nullptr;
    }
    // Only a present device whose path matches is opened; the handle gets a copy of its current
    // info.
    for (const TSlot& s : m_slots)
        if (s.present && s.device->Info().Path == info.Path)
            return std::make_unique<TSimHidHandle>(*this, s.device, s.device->Info());
    failure.Text = QStringLiteral("No such device");
    return nullptr;
}

namespace {

class TSimHidHostProxy : public IHidHost {
public:
    explicit TSimHidHostProxy(std::shared_ptr<TSimHidHost> host) : m_host(std::move(host)) {
        // Each plug and unplug on the host reaches this proxy's NotifyChange.
        m_host->SetOnChange([this] { NotifyChange(); });
    }
    // Clearing the callback stops the host from calling into a proxy that no longer exists.
    ~TSimHidHostProxy() override { m_host->SetOnChange(nullptr); }
    THidDeviceInfos Enumerate() override { return m_host->Enumerate(); }
    std::unique_ptr<IHidDevice> Open(const THidDeviceInfo& info, TOpenFailure& failure) override {
        return m_host->Open(info, failure);
    }

private:
    std::shared_ptr<TSimHidHost> m_host;
};

} // namespace

std::unique_ptr<IHidHost> TSimHidHost::Proxy(std::shared_ptr<TSimHidHost> host) {
    // The proxy holds a shared pointer, so the host lives at least as long as the proxy.
    return std::make_unique<TSimHidHostProxy>(std::move(host));
}
