// The 4-way driver's alternative transport: an EagleTree Vector or
// MicroVector flight controller on USB HID.
#include "devices/EagleTreeVectorHID.h"
#include "devices/UniSerialInterface.h"

// Creates the HID transport only once, and not while a borrowed port is in use. Its
// connection-lost and device-list callbacks are routed to this driver.
void TUniSerialInterface::EnableHid() {
    if (m_hid || m_portBorrowed) return;
    m_hid = std::make_unique<TEagleTreeVectorHID>();
    m_hid->SetOnConnectionLost([this](TEagleTreeVectorHID*) { HidConnectionLost(); });
    m_hid->SetOnDeviceList(
        [this](const QStringList& names, bool unplugged) { HidDeviceList(names, unplugged); });
}

void TUniSerialInterface::SetHidAllowed(bool allowed) {
    // HID counts as allowed only after EnableHid has made the transport. When it is allowed and a
    // device is already listed, the driver switches to it at once.
    m_hidAllowed = allowed && m_hid != nullptr;
    if (!m_hidAllowed)
        SetUseHid(false);
    else if (m_hidPresent)
        SetUseHid(true);
}

void TUniSerialInterface::SetUseHid(bool on) {
    // Switching back disconnects first, then points m_port at the serial port again and reloads
    // the default time-outs, so HID settings do not carry over.
    if (on == m_useHid) return;
    if (!on) {
        DisconnectInterface();
        m_useHid = false;
        m_port = SerialPort();
        RestoreDefaultTimeouts();
        return;
    }
    // Not while the interface is connected through its serial port.
    if (!m_hid || m_portBorrowed || m_interfaceConnected) return;
    CloseTransport();
    m_useHid = true;
    m_noKeepAlive = true;
    m_port = m_hid.get();
    RestoreDefaultTimeouts();
}

void TUniSerialInterface::HidDeviceList(const QStringList& names, bool unplugged) {
    // An unplug while HID is in use closes and disconnects first. An empty list then falls back to
    // serial; otherwise the first name is kept and HID is taken when allowed.
    if (unplugged && m_useHid) {
        CloseTransport();
        DisconnectInterface();
    }
    m_hidPresent = !names.isEmpty();
    if (!m_hidPresent) {
        SetUseHid(false);
        m_hidName.clear();
    } else {
        m_hidName = names.first();
        if (m_hidAllowed) SetUseHid(true);
    }
}

void TUniSerialInterface::HidConnectionLost() {
    // CloseTransport sets m_closingTransport, so a close this driver asked for is not reported as
    // lost.
    if (m_closingTransport) return;
    // The device went away under the driver.
    DisconnectInterface();
    NotifyConnectionLost();
}
