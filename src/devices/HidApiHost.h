#pragma once

#include "devices/HidDevice.h"

// The system's HID devices through hidapi (hidraw backend on Linux). Report
// lengths and report numbering come from each device's report descriptor;
// the device number is that of its hidraw node. Enumerating with no device
// present, or without hidapi being able to start, gives an empty list.
class THidApiHost : public IHidHost {
public:
    THidApiHost();
    ~THidApiHost() override;
    THidApiHost(const THidApiHost&) = delete;
    THidApiHost& operator=(const THidApiHost&) = delete;

    THidDeviceInfos Enumerate() override;
    std::unique_ptr<IHidDevice> Open(const THidDeviceInfo& info, TOpenFailure& failure) override;

    // The udev rule file that grants the user access to the served devices,
    // as installed (named in the message of a refused open).
    static QString UdevRulePath();
    // What a refused open says: the device, and the rule that grants access.
    static QString PermissionText(const QString& path);

private:
    bool m_started = false;
};
