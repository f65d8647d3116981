#pragma once

#include "devices/HidDevice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

// Called when a served device arrives or leaves: the owner it was registered
// with, vendor and product id, Arrived, on removal the device's serial-number
// text (empty on arrival), the device number.
using THIDPlugEventHAndler = std::function<void(void* owner, quint16 vendorId, quint16 productId,
                                                bool arrived, const QString& text, quint16 deviceNumber)>;

// The HID watcher: keeps the lists of the present devices that the program
// serves (the FVT USB Link and the EagleTree Vector and MicroVector), tells
// registered parties when one arrives or leaves, and lends devices to the HID
// transports (check-out and check-in). One global instance on the GUI thread.
//
// Arrival and removal: the watcher enumerates the system's HID devices
// quietly every kPollMs and compares with what it saw last (a host that
// learns of changes itself makes it look at once). Only a change is logged.
class THidMain {
public:
    static constexpr quint16 kFvtVendorId = 0x10C4;
    static constexpr quint16 kFvtProductId = 0x8468;
    static constexpr quint16 kEagleTreeVendorId = 0x0461;
    static constexpr quint16 kVectorProductId = 0x0005;
    static constexpr quint16 kMicroVectorProductId = 0x0006;
    static constexpr int kPollMs = 1000;

    using THostFactory = std::function<std::unique_ptr<IHidHost>()>;
    // The host the next controller start uses (default: hidapi). Tests put
    // the bench's simulated devices here.
    static void SetHostFactory(THostFactory factory);

    // "FVT-USB-Link #3", "EeagleTree Vector #3", "EeagleTree MicroVector #3";
    // empty for a device the program does not serve.
    static QString EntryName(quint16 vendorId, quint16 productId, int deviceNumber);

    THidMain();
    ~THidMain();
    THidMain(const THidMain&) = delete;
    THidMain& operator=(const THidMain&) = delete;

    // The pair is identified by its owner: registering an owner again
    // replaces nothing; a cleared slot is reused.
    void RegisterPlugHandler(THIDPlugEventHAndler handler, void* owner);
    void UnregisterPlugHandler(void* owner);

    // Rebuilds the lists from the system's devices (logged).
    void Enumerate();
    // Looks for arrivals and removals now.
    void Poll();
    bool ControllerRunning() const { return m_host != nullptr; }

    // Entry names of the present devices in enumeration order.
    QStringList FvtList() const { return m_fvtList; }
    QStringList EagleTreeList() const { return m_eagleTreeList; }

    // --- for the transports
    int CountDevices(quint16 vendorId, quint16 productId) const;
    // Opens the first present device with these ids that is not checked out;
    // nullptr when there is none (failure.Text empty) or it cannot be opened.
    // The device stays the watcher's; the caller uses it until CheckIn.
    IHidDevice* CheckOut(quint16 vendorId, quint16 productId, IHidHost::TOpenFailure& failure);
    void CheckIn(IHidDevice* device);
    // Called when a checked-out device leaves (and when the watcher stops).
    void SetUnplugHandler(IHidDevice* device, std::function<void()> handler);
    // A transport saw its device fail: look for a removal soon.
    void RequestPoll();

private:
    struct TPlugSlot {
        THIDPlugEventHAndler handler;
        void* owner = nullptr;
    };
    struct TCheckedOut {
        std::unique_ptr<IHidDevice> device;
        std::function<void()> unplug;
    };

    void StartController();
    void StopController();
    void TakeList(const THidDeviceInfos& devices, bool logged);
    void Changed(const THidDeviceInfo& device, bool arrived);
    bool CheckedOut(const QString& path) const;

    std::vector<TPlugSlot> m_plugHandlers;
    QStringList m_fvtList;
    QStringList m_eagleTreeList;
    THidDeviceInfos m_present;
    std::vector<TCheckedOut> m_checkedOut;
    std::unique_ptr<IHidHost> m_host;
    std::unique_ptr<QTimer> m_pollTimer;
    std::unique_ptr<QTimer> m_soon;
    bool m_polling = false;
};

// The global watcher.
void EnsureHidMain();
void FreeHidMain();
bool HidMainAvailable();
// Only while HidMainAvailable().
THidMain& HidMain();
