#pragma once

#include "devices/HidDevice.h"
#include "sim/SimRecorder.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Fault switches of a simulated HID device.
struct TSimHidFaults {
    bool silent = false;         // takes reports, answers none
    bool withholdReady = false;  // EagleTree: never says it takes the next chunk
    bool shortReports = false;   // input reports cut to 2 bytes
    quint8 reportIdOverride = 0; // nonzero: every input report carries this id
    bool refuseWrites = false;   // output reports fail
};

// A simulated USB HID device, driven in-process at the HID device interface:
// it takes the PC's output reports and queues input reports; time advances
// while the PC waits for a report.
class TSimHidDevice {
public:
    explicit TSimHidDevice(THidDeviceInfo info) : m_info(std::move(info)) {}
    virtual ~TSimHidDevice() = default;

    const THidDeviceInfo& Info() const { return m_info; }
    void SetInfo(const THidDeviceInfo& info) { m_info = info; }
    TSimHidFaults& Faults() { return m_faults; }
    // Reports as they crossed the cable (fromHost: output reports).
    TSimRecorder& Recorder() { return m_recorder; }
    const TSimRecorder& Recorder() const { return m_recorder; }
    QStringList Mistakes() const { return m_recorder.Mistakes(); }

    // From the PC (report id first).
    void Output(const QByteArray& report, bool controlPipe);
    // The next input report, if one is queued.
    bool TakeInput(QByteArray& report);
    virtual void OnTick(qint64 nowMs) { (void)nowMs; }
    // The PC opened or closed the device.
    virtual void OnOpened() {}
    virtual void OnClosed() {}

protected:
    virtual void OnOutputReport(const QByteArray& report, bool controlPipe) = 0;
    void QueueInput(const QByteArray& report);
    void Mistake(const QString& text) { m_recorder.Mistake(text); }

private:
    THidDeviceInfo m_info;
    TSimHidFaults m_faults;
    TSimRecorder m_recorder;
    QList<QByteArray> m_input;
};

// The HID devices of a simulated machine: devices are plugged in and pulled
// out while the program runs. THidMain uses it through Proxy().
class TSimHidHost : public IHidHost {
public:
    TSimHidHost();
    // Plugs a device in; its device number and path are assigned here.
    // Returns the device number.
    int Plug(std::shared_ptr<TSimHidDevice> device);
    // Pulls it out: an open handle reports it removed.
    void Unplug(int deviceNumber);
    std::shared_ptr<TSimHidDevice> Device(int deviceNumber) const;
    // Opening fails as for a device node without access rights.
    void SetPermissionDenied(bool denied) { m_permissionDenied = denied; }
    int OpenHandles() const { return m_openHandles; }

    THidDeviceInfos Enumerate() override;
    std::unique_ptr<IHidDevice> Open(const THidDeviceInfo& info, TOpenFailure& failure) override;

    // A host for THidMain that serves this one's devices (the watcher owns
    // its host; the test keeps this one).
    static std::unique_ptr<IHidHost> Proxy(std::shared_ptr<TSimHidHost> host);
    // Called with every plug and unplug (the proxy forwards it).
    void SetOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    qint64 NowMs() const { return m_clock.elapsed(); }

private:
    friend class TSimHidHandle;
    struct TSlot {
        std::shared_ptr<TSimHidDevice> device;
        bool present = true;
    };
    std::vector<TSlot> m_slots;
    std::function<void()> m_onChange;
    bool m_permissionDenied = false;
    int m_openHandles = 0;
    int m_nextNumber = 3;
    QElapsedTimer m_clock;
};
