#pragma once

#include "core/firmware/FlashStage.h"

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
class IEscInterface {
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
    virtual quint8 EscNumber() const = 0;
    virtual int MaxEscCount() const = 0;
    virtual bool MultiEscCapable() const = 0;
    // The connected ESC runs the Ondrel_32 bootloader.
    virtual bool InOdbMode() const = 0;
    // The revision character of the ESC's bootloader ('\0' when none).
    virtual char BootloaderRevision() const = 0;
    // Of the connected ESC from the device table (0 when none).
    virtual quint32 Signature() const = 0;
    virtual int FlashSize() const = 0;
    // FlashSize - 8192: room for a firmware image above the first 8 KB.
    virtual int AvailableFlash() const { return FlashSize() > 8192 ? FlashSize() - 8192 : 0; }
    virtual int PageSize() const = 0;
    // The device table name of the connected ESC ("STM32F051x6"; "Unknown").
    virtual QString DeviceName() const = 0;

    // --- memory
    // The 256 stored bytes at 0x7C00 (the enciphered settings block).
    virtual bool ReadSetup(QByteArray& image) = 0;
    // Writes image at 0x7C00, erasing the page first when the bootloader
    // needs it.
    virtual bool WriteSetup(const QByteArray& image, bool verify) = 0;
    // Appends length bytes from address to data.
    virtual bool ReadFlash(QByteArray& data, quint32 address, int length) = 0;
    // Shows its own failure message.
    virtual bool WriteFlash(const QByteArray& data, quint32 address, bool verify) = 0;
    // Compares data[skip..] with the flash from address + skip; shows its own
    // failure message.
    virtual bool VerifyFlash(const QByteArray& data, quint32 address, int skip) = 0;
    // Erases the page that holds address.
    virtual bool ErasePage(quint32 address) = 0;
    // Writes a whole firmware image (offset 0 = flash start, at most
    // FlashSize bytes, checked by the caller) so that an interrupted flash
    // leaves an ESC that is still recognised as such.
    virtual bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) = 0;
    // How far the last FlashFirmware got (what a failed one left on the ESC).
    virtual TFlashStage LastFlashStage() const { return TFlashStage::Unknown; }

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
