// The bootloader driver's alternative link: the FVT USB Link tool on USB HID.
#include "devices/FVT_USBLinker.h"
#include "devices/ODBInterface.h"

// Idempotent: a second call keeps the existing transport and its device-list callback.
void TODBInterface::EnableHid() {
    if (m_fvt) return;
    m_fvt = std::make_unique<TFVT_USBLinker>();
    m_fvt->SetOnDeviceList(
        [this](const QStringList& names, bool unplugged) { HidDeviceList(names, unplugged); });
}

void TODBInterface::SetHidAllowed(bool allowed) {
    // Allowing without an enabled transport leaves HID disallowed; allowing while a tool is
    // present switches to it at once.
    m_hidAllowed = allowed && m_fvt != nullptr;
    if (!m_hidAllowed)
        SetUseHid(false);
    else if (m_hidPresent)
        SetUseHid(true);
}

void TODBInterface::SetUseHid(bool on) {
    on = on && m_fvt != nullptr;
    // Returns early on no change, so UseTransport does not close the link for nothing.
    if (on == m_useHid) return;
    m_useHid = on;
    // UseTransport closes the link first.
    m_boot.UseTransport(on ? m_fvt.get() : nullptr, true);
    // Back on serial, the port name is rebuilt from the stored number, e.g. 3 gives "COM3".
    if (!on) m_boot.SetPortName(QStringLiteral("COM%1").arg(m_portNumber));
}

void TODBInterface::HidDeviceList(const QStringList& names, bool unplugged) {
    // Unplugging the tool in use ends the bootloader link before the switch back to serial.
    if (unplugged && m_useHid) m_boot.LinkLost();
    m_hidPresent = !names.isEmpty();
    if (!m_hidPresent)
        SetUseHid(false);
    else if (m_hidAllowed)
        SetUseHid(true);
}

bool TODBInterface::UsbPermissionDenied() const {
    return m_fvt && m_useHid && m_fvt->PermissionDenied();
}
