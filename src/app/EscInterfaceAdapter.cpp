/*
 * Implements the adapter members that do more than forward. Each kind-specific extra casts the
 * wrapped driver with dynamic_cast and falls back to the seam's default (0, true, an empty string
 * or false) when the driver is not of that kind. The constructor links the driver's activity and
 * connection-lost callbacks to the seam's protected Activity and ConnectionLost, and the
 * destructor clears both.
 */
#include "app/EscInterfaceAdapter.h"

#include "devices/FlightCtrlIntf.h"
#include "devices/ODBInterface.h"
#include "devices/UniSerialInterface.h"

TEscInterfaceAdapter::TEscInterfaceAdapter(std::unique_ptr<IEscInterface> driver)
    : m_driver(std::move(driver)) {
    m_driver->SetOnActivity([this](bool isWrite, bool on) { Activity(isWrite, on); });
    // The connection-lost callback is linked only for drivers that offer it.
    if (m_driver->OffersConnectionLost()) m_driver->SetOnConnectionLost([this] { ConnectionLost(); });
}

TEscInterfaceAdapter::~TEscInterfaceAdapter() {
    // Both callbacks capture this, so they are cleared before the adapter goes away.
    m_driver->SetOnActivity(nullptr);
    m_driver->SetOnConnectionLost(nullptr);
}

TUniSerialInterface* TEscInterfaceAdapter::fourWay() const {
    return dynamic_cast<TUniSerialInterface*>(m_driver.get());
}

TFlightCtrlIntf* TEscInterfaceAdapter::flightCtrl() const {
    return dynamic_cast<TFlightCtrlIntf*>(m_driver.get());
}

bool TEscInterfaceAdapter::SelectEsc(int escNumber) {
    // The flight controller names a number out of range itself.
    if (TFlightCtrlIntf* fc = flightCtrl()) return fc->SelectEscNumber(escNumber);
    // Other kinds accept ESC numbers 1 to 8 only; after this check the number fits the quint8 the
    // driver takes.
    if (escNumber < 1 || escNumber > 8) return false;
    m_driver->SelectEsc(quint8(escNumber));
    return true;
}

// The single flag is dropped here, because the wrapped driver's ConnectEsc takes only showErrors.
bool TEscInterfaceAdapter::ConnectEsc(bool showErrors, bool) {
    return m_driver->ConnectEsc(showErrors);
}

QChar TEscInterfaceAdapter::BootloaderRevision() const {
    const char rev = m_driver->BootloaderRevision();
    // A zero character from the driver means no revision and becomes QChar().
    return rev ? QChar::fromLatin1(rev) : QChar();
}

bool TEscInterfaceAdapter::ReadFlash(QByteArray& data, quint16 address, int length) {
    data.clear(); // the contract appends
    return m_driver->ReadFlash(data, address, length);
}

quint8 TEscInterfaceAdapter::InterfaceMode() const {
    const TUniSerialInterface* d = fourWay();
    return d ? d->Mode() : 0;
}

bool TEscInterfaceAdapter::SetInterfaceMode(quint8 mode, bool recordOnly, bool showError) {
    TUniSerialInterface* d = fourWay();
    // A driver that is not of the 4-way kind reports success, as the seam's default does.
    return d ? d->SetInterfaceMode(mode, recordOnly, showError) : true;
}

void TEscInterfaceAdapter::SetWaitForBootloader(bool wait) {
    if (TUniSerialInterface* d = fourWay()) d->SetWaitForBootloader(wait);
}

QString TEscInterfaceAdapter::InterfaceName() const {
    const TUniSerialInterface* d = fourWay();
    return d ? d->InterfaceName() : QString();
}

QString TEscInterfaceAdapter::InterfaceVersion() const {
    const TUniSerialInterface* d = fourWay();
    return d ? d->InterfaceVersionText() : QString();
}

QString TEscInterfaceAdapter::ControllerName() const {
    // The name the board reported in pass-through.
    const TFlightCtrlIntf* fc = flightCtrl();
    // Empty unless the interface is connected.
    return fc && fc->InterfaceConnected() ? fc->InterfaceTitle() : QString();
}

// ---------------------------------------------------------------- USB HID devices

TODBInterface* TEscInterfaceAdapter::bootloader() const {
    return dynamic_cast<TODBInterface*>(m_driver.get());
}

void TEscInterfaceAdapter::EnableUsbDevice() {
    // A driver of neither kind is left unchanged.
    if (TUniSerialInterface* d = fourWay()) d->EnableHid();
    if (TODBInterface* d = bootloader()) d->EnableHid();
}

bool TEscInterfaceAdapter::UsesUsbDevice() const {
    if (const TUniSerialInterface* d = fourWay()) return d->UseHid();
    if (const TODBInterface* d = bootloader()) return d->UseHid();
    return false;
}

bool TEscInterfaceAdapter::UsbDevicePresent() const {
    if (const TUniSerialInterface* d = fourWay()) return d->HidPresent();
    if (const TODBInterface* d = bootloader()) return d->HidPresent();
    return false;
}

QString TEscInterfaceAdapter::UsbDeviceName() const {
    // Only the 4-way kind gives a device name.
    if (const TUniSerialInterface* d = fourWay()) return d->HidName();
    return QString();
}

void TEscInterfaceAdapter::SetUseUsbDevice(bool use) {
    if (TUniSerialInterface* d = fourWay()) d->SetHidAllowed(use);
    if (TODBInterface* d = bootloader()) d->SetHidAllowed(use);
}
