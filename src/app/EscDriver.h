#pragma once

#include "core/firmware/FlashStage.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <functional>

class TOndrel;

// What the main window needs of an interface driver: the common operations
// of the three drivers (4-way box, bootloader over COM, flight controller)
// and the few extras of a single kind. Every kind's driver is reached
// through this seam, so a new driver plugs in with an adapter and no change
// to the window's flows.
class IEscDriver {
public:
    virtual ~IEscDriver() = default;

    // Callbacks the window registers.
    std::function<void(bool isWrite, bool on)> OnActivity;
    std::function<void()> OnConnectionLost;

    virtual int PortNumber() const = 0;
    virtual void SetPortNumber(int port) = 0;
    virtual int BaudRate() const = 0;
    virtual void SetBaudRate(int baud) = 0;

    virtual bool ConnectInterface(bool showErrors) = 0;
    virtual bool InterfaceConnected() const = 0;
    virtual bool DisconnectInterface() = 0;

    virtual bool SelectEsc(int escNumber) = 0;
    // single: the flight controller may keep only this ESC in its bootloader.
    virtual bool ConnectEsc(bool showErrors, bool single) = 0;
    virtual bool EscConnected() const = 0;
    virtual bool EscAlive() = 0;
    virtual bool DisconnectEsc() = 0;
    virtual int EscNumber() const = 0;
    virtual int MaxEscCount() const = 0;
    virtual bool MultiEscCapable() const = 0;
    virtual bool InOdbMode() const = 0;
    // QChar() when the bootloader reported none.
    virtual QChar BootloaderRevision() const = 0;

    virtual bool ReadSetup(QByteArray& image) = 0;
    virtual bool WriteSetup(const QByteArray& image, bool verify) = 0;
    virtual bool ReadFlash(QByteArray& data, quint16 address, int length) = 0;

    // Firmware of the connected ESC (the defaults: no ESC, nothing done).
    // Signature and sizes come from the device table; FlashFirmware writes a
    // whole image (offset 0 = flash start, at most FlashSize bytes, checked
    // by the caller) so that an interrupted flash leaves the ESC marked.
    virtual quint32 Signature() const { return 0; }
    virtual int FlashSize() const { return 0; }
    virtual int AvailableFlash() const { return FlashSize() > 8192 ? FlashSize() - 8192 : 0; }
    virtual bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) {
        (void)image, (void)settings, (void)verify;
        return false;
    }
    // How far the last FlashFirmware got (what a failed one left on the ESC).
    virtual TFlashStage LastFlashStage() const { return TFlashStage::Unknown; }
    virtual bool VerifyFlash(const QByteArray& data, quint32 address, int skip) {
        (void)data, (void)address, (void)skip;
        return false;
    }
    virtual bool ErasePage(quint32 address) {
        (void)address;
        return false;
    }

    // 4-way box only (others keep the defaults).
    virtual quint8 InterfaceMode() const { return 0; }
    virtual bool SetInterfaceMode(quint8 mode, bool recordOnly, bool showError) {
        (void)mode, (void)recordOnly, (void)showError;
        return true;
    }
    virtual void SetWaitForBootloader(bool wait) { (void)wait; }
    virtual QString InterfaceName() const { return QString(); }
    virtual QString InterfaceVersion() const { return QString(); }
    // The HID transport (4-way) or the FVT USB link (bootloader) is in use.
    virtual bool UsesUsbDevice() const { return false; }
    virtual bool UsbDevicePresent() const { return false; }
    virtual QString UsbDeviceName() const { return QString(); }
    virtual void SetUseUsbDevice(bool use) { (void)use; }
    // The flight controller's own name, when it reported one.
    virtual QString ControllerName() const { return QString(); }

protected:
    void Activity(bool isWrite, bool on) {
        if (OnActivity) OnActivity(isWrite, on);
    }
    void ConnectionLost() {
        if (OnConnectionLost) OnConnectionLost();
    }
};
