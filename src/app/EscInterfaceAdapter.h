/*
 * Declares the adapter that owns an IEscInterface driver through a unique_ptr and presents it as
 * an IEscDriver. Most members forward one to one. A few change types on the way: the port number
 * is clamped into a quint8, and the revision character becomes a QChar. The kind-specific extras
 * are reached through private dynamic_cast helpers.
 */
#pragma once

#include "app/EscDriver.h"
#include "devices/EscInterface.h"

#include <memory>

// Forward declarations are enough, because the header uses these kinds only as pointers.
class TFlightCtrlIntf;
class TODBInterface;
class TUniSerialInterface;

// Puts a driver of the common driver contract behind the main window's
// driver seam. The extras of the 4-way kind (interface mode, interface name
// and version, waiting for the bootloader) reach the 4-way driver when the
// wrapped driver is one.
class TEscInterfaceAdapter : public IEscDriver {
public:
    // Takes ownership of driver, which must not be null, because the constructor calls into it at
    // once.
    explicit TEscInterfaceAdapter(std::unique_ptr<IEscInterface> driver);
    ~TEscInterfaceAdapter() override;

    // Gives access to the wrapped driver for calls the seam does not cover.
    IEscInterface& Driver() { return *m_driver; }

    int PortNumber() const override { return m_driver->PortNumber(); }
    // Out-of-range ports are clamped, not refused: 300 becomes 255 and -1 becomes 0.
    void SetPortNumber(int port) override { m_driver->SetPortNumber(quint8(qBound(0, port, 255))); }
    int BaudRate() const override { return m_driver->BaudRate(); }
    void SetBaudRate(int baud) override { m_driver->SetBaudRate(baud); }

    bool ConnectInterface(bool showErrors) override { return m_driver->ConnectInterface(showErrors); }
    bool InterfaceConnected() const override { return m_driver->InterfaceConnected(); }
    bool DisconnectInterface() override { return m_driver->DisconnectInterface(); }
    bool SelectEsc(int escNumber) override;
    bool ConnectEsc(bool showErrors, bool single) override;
    bool EscConnected() const override { return m_driver->EscConnected(); }
    bool EscAlive() override { return m_driver->EscAlive(); }
    bool DisconnectEsc() override { return m_driver->DisconnectEsc(); }
    int EscNumber() const override { return m_driver->EscNumber(); }
    int MaxEscCount() const override { return m_driver->MaxEscCount(); }
    bool MultiEscCapable() const override { return m_driver->MultiEscCapable(); }
    bool InOdbMode() const override { return m_driver->InOdbMode(); }
    QChar BootloaderRevision() const override;
    bool ReadSetup(QByteArray& image) override { return m_driver->ReadSetup(image); }
    bool WriteSetup(const QByteArray& image, bool verify) override {
        return m_driver->WriteSetup(image, verify);
    }
    // Defined out of line, where the buffer is emptied before the driver fills it.
    bool ReadFlash(QByteArray& data, quint16 address, int length) override;
    quint32 Signature() const override { return m_driver->Signature(); }
    int FlashSize() const override { return m_driver->FlashSize(); }
    // Forwarded to the driver instead of using the seam's default of FlashSize minus 8192.
    int AvailableFlash() const override { return m_driver->AvailableFlash(); }
    bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) override {
        return m_driver->FlashFirmware(image, settings, verify);
    }
    TFlashStage LastFlashStage() const override { return m_driver->LastFlashStage(); }
    bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override {
        return m_driver->VerifyFlash(data, address, skip);
    }
    bool ErasePage(quint32 address) override { return m_driver->ErasePage(address); }

    quint8 InterfaceMode() const override;
    bool SetInterfaceMode(quint8 mode, bool recordOnly, bool showError) override;
    void SetWaitForBootloader(bool wait) override;
    QString InterfaceName() const override;
    QString InterfaceVersion() const override;
    QString ControllerName() const override;
    // The 4-way kind's EagleTree devices and the bootloader kind's FVT USB
    // Link: "use" allows the device, which is then used while present.
    void EnableUsbDevice();
    bool UsesUsbDevice() const override;
    bool UsbDevicePresent() const override;
    QString UsbDeviceName() const override;
    void SetUseUsbDevice(bool use) override;

private:
    // Each of these returns null when the wrapped driver is not of that kind.
    TUniSerialInterface* fourWay() const;
    TFlightCtrlIntf* flightCtrl() const;
    TODBInterface* bootloader() const;

    // Owned for the adapter's whole life; as a member, it is destroyed after the destructor body
    // has cleared its callbacks.
    std::unique_ptr<IEscInterface> m_driver;
};
