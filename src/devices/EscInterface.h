#pragma once

#include "core/firmware/FlashMemory.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

class TOndrel;

// What the main window asks of every interface driver: the 4-way interface
// (TUniSerialInterface), the bootloader over a serial port (TODBInterface) and
// the flight controller (TFlightCtrlIntf). The main window keeps one driver
// of each kind for the whole run and calls the one of the selected kind.
//
// All operations run on the GUI thread and block until done; they keep the
// window alive by processing events between transfers and report failure by
// a false result, after having shown their own message where they have one.
// Addresses are offsets from the start of the ESC's flash.
class IEscInterface : public IFlashMemory {
public:
    // IsWrite: erase and write transfers; On: true before, false after every
    // device transfer (the main window lights its read or write indicator).
    using TActivityHandler = std::function<void(bool isWrite, bool on)>;
    // The driver dropped a connection on its own (failed keep-alive or link
    // check, a vanished device).
    using TConnectionLostHandler = std::function<void()>;

    virtual ~IEscInterface() = default;

    void SetOnActivity(TActivityHandler handler) { m_onActivity = std::move(handler); }
    void SetOnConnectionLost(TConnectionLostHandler handler) { m_onConnectionLost = std::move(handler); }
    // Whether the kind offers OnConnectionLost (the flight controller does not).
    virtual bool OffersConnectionLost() const { return true; }

    // --- port
    // The port by its number in the port list (255 stands for the HID
    // device); setting a different one closes the connection first.
    virtual quint8 PortNumber() const = 0;
    virtual void SetPortNumber(quint8 number) = 0;
    // The device the number stands for ("/dev/ttyUSB0", "COM3"); setting a
    // different one closes the connection first. The port list keeps the
    // mapping; command-line tools set the device directly.
    virtual QString PortName() const = 0;
    virtual void SetPortName(const QString& name) = 0;
    virtual int BaudRate() const = 0;
    virtual void SetBaudRate(int baud) = 0;

    // --- interface
    virtual bool ConnectInterface(bool showErrors) = 0;
    virtual bool InterfaceConnected() const = 0;
    // True when nothing remains connected.
    virtual bool DisconnectInterface() = 0;

    // --- ESC
    // 1..8; forgets a connected ESC of another number.
    virtual void SelectEsc(quint8 escNumber) = 0;
    virtual bool ConnectEsc(bool showErrors) = 0;
    virtual bool EscConnected() const = 0;
    // The connected ESC still answers.
    virtual bool EscAlive() = 0;
    virtual bool DisconnectEsc() = 0;
    // SelectEsc with a check of the number: false (and the target kept) for
    // a number out of range; the flight controller also says so.
    virtual bool SelectEscNumber(int escNumber) {
        if (escNumber < 1 || escNumber > 8) return false;
        SelectEsc(quint8(escNumber));
        return true;
    }
    virtual quint8 EscNumber() const = 0;
    virtual int MaxEscCount() const = 0;
    virtual bool MultiEscCapable() const = 0;
    // The connected ESC runs the Ondrel_32 bootloader.
    virtual bool InOdbMode() const = 0;
    // The revision character of the ESC's bootloader ('\0' when none).
    virtual char BootloaderRevision() const = 0;
    // Signature, FlashSize, AvailableFlash and PageSize of the connected
    // ESC: see IFlashMemory.
    // The device table name of the connected ESC ("STM32F051x6"; "Unknown").
    virtual QString DeviceName() const = 0;

    // --- memory (the rest of it: IFlashMemory)
    // Appends length bytes from address to data.
    virtual bool ReadFlash(QByteArray& data, quint32 address, int length) = 0;

    // --- what only some kinds have (the others keep these defaults)
    // The 4-way box's interface mode (4: the ESCs' ARM bootloader).
    // RecordOnly: only remember the mode; otherwise send it to a connected
    // interface ("Failed to set interface to appropriate mode!" with showError).
    virtual quint8 InterfaceMode() const { return 0; }
    virtual bool SetInterfaceMode(quint8 mode, bool recordOnly, bool showError) {
        (void)mode, (void)recordOnly, (void)showError;
        return true;
    }
    // The 4-way box waits for the ESCs' bootloader after a connect.
    virtual void SetWaitForBootloader(bool on) { (void)on; }
    // The name and version the 4-way box reported.
    virtual QString InterfaceName() const { return QString(); }
    virtual QString InterfaceVersionText() const { return QString(); }
    // The flight controller's own name, while it is connected.
    virtual QString ControllerName() const { return QString(); }
    // The USB HID device of the kind (the 4-way kind's EagleTree devices,
    // the bootloader kind's FVT USB Link): Enable creates its transport;
    // "use" allows the device, which is then used while present.
    virtual void EnableUsbDevice() {}
    virtual bool UsesUsbDevice() const { return false; }
    virtual bool UsbDevicePresent() const { return false; }
    virtual QString UsbDeviceName() const { return QString(); }
    virtual void SetUseUsbDevice(bool use) { (void)use; }

protected:
    void NotifyActivity(bool isWrite, bool on) const {
        if (m_onActivity) m_onActivity(isWrite, on);
    }
    void NotifyConnectionLost() const {
        if (m_onConnectionLost) m_onConnectionLost();
    }
    void ClearHandlers() {
        m_onActivity = nullptr;
        m_onConnectionLost = nullptr;
    }

private:
    TActivityHandler m_onActivity;
    TConnectionLostHandler m_onConnectionLost;
};
