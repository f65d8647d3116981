#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// The program's own view of USB HID devices: what the HID watcher (THidMain)
// and the HID transports need, and no more. The hidapi implementation
// (THidApiHost) serves real devices; the bench serves simulated ones.
//
// Reports always carry their report id as the first byte, also for a device
// without numbered reports (id 0 then), and are read and written at the
// device's full report lengths, which include that id byte.

// One present device as an enumeration finds it.
struct THidDeviceInfo {
    QString Path; // what Open takes; unique while the device is present
    quint16 VendorId = 0;
    quint16 ProductId = 0;
    // A small number that names the device while it is present (on Linux
    // the number of its hidraw node).
    int DeviceNumber = 0;
    QString Product;
    QString Serial;
    int InputReportLength = 65;  // with the report id byte
    int OutputReportLength = 65; // with the report id byte
    bool operator==(const THidDeviceInfo&) const = default;
};
using THidDeviceInfos = QList<THidDeviceInfo>;

enum class THidReadResult { Ok, Timeout, Removed, Error };

// One opened device. All calls on the GUI thread.
class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    virtual const THidDeviceInfo& Info() const = 0;

    // One input report (report id first); waits up to timeoutMs (0: only
    // what is there). Removed once the device has gone.
    virtual THidReadResult Read(QByteArray& report, int timeoutMs) = 0;
    // An output report through the interrupt pipe (report id first).
    virtual bool WriteOutput(const QByteArray& report) = 0;
    // An output report through the control pipe (SET_REPORT).
    virtual bool SendOutputReport(const QByteArray& report) = 0;
    // A feature report (report id first).
    virtual bool SendFeatureReport(const QByteArray& report) = 0;
    // Ends pending transfers (none are left pending by this interface; kept
    // for implementations that queue).
    virtual void CancelIo() {}
    // The device has gone since it was opened.
    virtual bool Removed() const = 0;
    // The system's message for the last failure.
    virtual QString LastError() const = 0;
};

// The HID devices of the system.
class IHidHost {
public:
    struct TOpenFailure {
        QString Text;
        bool PermissionDenied = false; // the device node is there but not ours to open
    };

    virtual ~IHidHost() = default;
    // Every present HID device; empty when there are none or the system's
    // device list cannot be read.
    virtual THidDeviceInfos Enumerate() = 0;
    // nullptr when the device cannot be opened (failure says why).
    virtual std::unique_ptr<IHidDevice> Open(const THidDeviceInfo& info, TOpenFailure& failure) = 0;
    // A host that learns of arrivals and removals itself calls this back
    // (on the GUI thread); others are polled.
    void SetChangeNotifier(std::function<void()> notify) { m_notify = std::move(notify); }

protected:
    void NotifyChange() const {
        if (m_notify) m_notify();
    }

private:
    std::function<void()> m_notify;
};
