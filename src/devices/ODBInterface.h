#pragma once

#include "devices/Bootloader.h"
#include "core/base/FlashLayout.h"
#include "devices/EscInterface.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TFVT_USBLinker;

// The driver of the interface kind that reaches one ESC's bootloader
// directly (a USB-UART adapter on the ESC's signal wire). There is no
// interface box: connecting the interface is connecting the ESC, and only
// ESC 1 exists. Built on one TBootloader with the "Ondrel" boot init.
class TODBInterface : public IEscInterface {
public:
    static constexpr quint32 kSetupAddress = FlashLayout::SettingsAddress;
    static constexpr quint32 kFirmwareAddress = FlashLayout::FirmwareAddress;
    static constexpr quint32 kFlashAddressLimit = FlashLayout::AddressLimit;
    static constexpr int kKeepAliveMs = 500;
    static constexpr int kEraseWeight = 30;

    TODBInterface();
    ~TODBInterface() override;
    TODBInterface(const TODBInterface&) = delete;
    TODBInterface& operator=(const TODBInterface&) = delete;

    // --- the driver contract
    quint8 PortNumber() const override { return m_portNumber; }
    void SetPortNumber(quint8 number) override;
    QString PortName() const override { return m_boot.PortName(); }
    void SetPortName(const QString& name) override;
    // The link speed after a connect (the bootloader always starts at 19200).
    int BaudRate() const override { return m_boot.ConnectLinkSpeed(); }
    void SetBaudRate(int baud) override { m_boot.SetConnectLinkSpeed(baud); }

    // No box to connect: this connects the ESC.
    bool ConnectInterface(bool showErrors) override { return ConnectEsc(showErrors); }
    bool InterfaceConnected() const override { return m_boot.State() == TBootloader::bsConnected; }
    bool DisconnectInterface() override { return DisconnectEsc(); }

    void SelectEsc(quint8) override {}
    bool ConnectEsc(bool showErrors) override;
    bool EscConnected() const override { return m_boot.State() == TBootloader::bsConnected; }
    bool EscAlive() override;
    bool DisconnectEsc() override;
    quint8 EscNumber() const override { return 1; }
    int MaxEscCount() const override { return 1; }
    bool MultiEscCapable() const override { return false; }
    bool InOdbMode() const override { return true; }
    char BootloaderRevision() const override { return m_boot.Revision(); }
    quint32 Signature() const override;
    int FlashSize() const override { return m_boot.FlashSize(); }
    int PageSize() const override { return m_boot.PageSize(); }
    QString DeviceName() const override { return m_boot.Device().NameText(); }

    bool ReadSetup(QByteArray& image) override;
    bool WriteSetup(const QByteArray& image, bool verify) override;
    bool ReadFlash(QByteArray& data, quint32 address, int length) override;
    bool WriteFlash(const QByteArray& data, quint32 address, bool verify) override;
    bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override;
    bool ErasePage(quint32 address) override;
    bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) override;

    // --- beyond the contract
    TBootloader& Bootloader() { return m_boot; }
    const TBootloader& Bootloader() const { return m_boot; }
    // The last connect ended with Cancel in the wait window.
    bool ConnectCancelled() const { return m_boot.Cancelled(); }

    // --- the FVT USB Link tool (ODBInterfaceHid.cpp)
    // Creates the tool's transport (and the HID watcher); before this the
    // driver knows only its serial port.
    void EnableHid();
    bool HidEnabled() const { return m_fvt != nullptr; }
    // Allowed: the driver talks through a present FVT tool instead of its
    // serial port.
    void SetHidAllowed(bool allowed);
    bool HidAllowed() const { return m_hidAllowed; }
    bool HidPresent() const { return m_hidPresent; }
    // A change closes the connection first.
    void SetUseHid(bool on);
    bool UseHid() const { return m_useHid; }
    // "USB" while the tool is in use, else "COM".
    QString TransportName() const { return m_useHid ? QStringLiteral("USB") : QStringLiteral("COM"); }
    TFVT_USBLinker* FvtTransport() { return m_fvt.get(); }
    void EnableUsbDevice() override { EnableHid(); }
    bool UsesUsbDevice() const override { return UseHid(); }
    bool UsbDevicePresent() const override { return HidPresent(); }
    void SetUseUsbDevice(bool use) override { SetHidAllowed(use); }

private:
    bool ReadingSupported() const;
    bool VerifyingSupported() const;
    void StateChanged(TBootloader::TState state);
    void HidDeviceList(const QStringList& names, bool unplugged);
    bool UsbPermissionDenied() const;

    TBootloader m_boot;
    quint8 m_portNumber = 1;
    std::unique_ptr<TFVT_USBLinker> m_fvt;
    bool m_hidPresent = false;
    bool m_hidAllowed = false;
    bool m_useHid = false;
};
