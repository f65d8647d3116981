#pragma once

#include "core/protocol/AVRInfo.h"
#include "core/protocol/BlockRepeat.h"
#include "core/base/FlashLayout.h"
#include "core/protocol/FourWayProtocol.h"
#include "devices/EscInterface.h"
#include "devices/Transport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class TEagleTreeVectorHID;

// The driver of the 4-way interface kind: the framed 4-way protocol over a
// serial port, with transactions and their retries, the connect sequences of
// the interface and of an ESC, keep-alive, block transfers and the settings
// and firmware operations. The flight-controller driver owns a second
// instance on its own (borrowed) port for its pass-through.
class TUniSerialInterface : public IEscInterface {
public:
    static constexpr quint32 kSetupAddress = FlashLayout::SettingsAddress;
    static constexpr quint32 kFirmwareAddress = FlashLayout::FirmwareAddress;
    static constexpr quint32 kFlashAddressLimit = FlashLayout::AddressLimit;
    static constexpr quint8 kMinProtocolVersion = 107;
    static constexpr int kMinInterfaceVersion = 20001;
    static constexpr int kKeepAliveMs = 1000;
    static constexpr int kReplyTimeoutMs = 2000;
    static constexpr int kBootloaderWaitMs = 2000;
    static constexpr int kPowerUpWaitMs = 25000;
    static constexpr int kDefaultTimeoutMs = 50;
    static constexpr int kSendTries = 4;

    TUniSerialInterface();
    ~TUniSerialInterface() override;
    TUniSerialInterface(const TUniSerialInterface&) = delete;
    TUniSerialInterface& operator=(const TUniSerialInterface&) = delete;

    // --- the driver contract
    quint8 PortNumber() const override { return m_portNumber; }
    void SetPortNumber(quint8 number) override;
    QString PortName() const override;
    void SetPortName(const QString& name) override;
    int BaudRate() const override;
    void SetBaudRate(int baud) override;

    bool ConnectInterface(bool showErrors) override;
    bool InterfaceConnected() const override { return m_interfaceConnected; }
    bool DisconnectInterface() override;

    void SelectEsc(quint8 escNumber) override;
    bool ConnectEsc(bool showErrors) override;
    bool EscConnected() const override { return m_escConnected; }
    bool EscAlive() override { return m_escConnected; }
    bool DisconnectEsc() override;
    quint8 EscNumber() const override { return m_escNumber; }
    int MaxEscCount() const override { return m_maxEscCount; }
    bool MultiEscCapable() const override { return m_mode == imARM_BLB && m_multiEscInterface; }
    bool InOdbMode() const override { return m_mode == imARM_BLB; }
    char BootloaderRevision() const override { return m_bootloaderRevision; }
    quint32 Signature() const override { return m_device.Signature; }
    int FlashSize() const override { return m_device.FlashSize; }
    int PageSize() const override { return m_device.PageSize; }
    QString DeviceName() const override { return m_device.NameText(); }

    bool ReadSetup(QByteArray& image) override;
    bool WriteSetup(const QByteArray& image, bool verify) override;
    bool ReadFlash(QByteArray& data, quint32 address, int length) override;
    bool WriteFlash(const QByteArray& data, quint32 address, bool verify) override;
    bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override;
    bool ErasePage(quint32 address) override;
    bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) override;

    // --- beyond the contract
    // RecordOnly: only remember the mode; otherwise send it to a connected
    // interface ("Failed to set interface to appropriate mode!" with showError).
    bool SetInterfaceMode(quint8 mode, bool recordOnly, bool showError) override;
    quint8 InterfaceMode() const override { return m_mode; }
    QString InterfaceName() const override { return m_interfaceName; }
    QString InterfaceVersionText() const override { return m_interfaceVersionText; }
    quint8 ProtocolVersion() const { return m_protocolVersion; }
    int InterfaceVersion() const { return m_interfaceVersion; }
    bool MultiEscInterface() const { return m_multiEscInterface; }
    bool OneWire() const { return m_oneWire; }
    quint8 Mode() const { return m_mode; }
    quint8 ReportedMode() const { return m_reportedMode; }
    quint8 DeviceFamily() const { return m_deviceFamily; }
    QString LogPrefix() const { return m_logPrefix; }
    int EraseWeight() const { return m_eraseWeight; }
    quint8 LastAck() const { return m_lastAck; }
    QString ErrorText() const { return m_errorText; }
    const QByteArray& ReplyParams() const { return m_replyParams; }
    // Closes and frees the own port and uses the given one (not owned) from
    // now on, without keep-alive.
    void UseBorrowedPort(ISerialTransport* port);
    bool PortBorrowed() const { return m_portBorrowed; }
    ISerialTransport& Port() { return *m_port; }
    void SetBlockSizes(int writeSize, int readSize);
    void SetOneWireCheck(bool on) { m_oneWireCheck = on; }
    void SetWaitForBootloader(bool on) override { m_waitForBootloader = on; }
    bool KeepAliveRunning() const;
    // One keep-alive cycle, as the timer runs it.
    void KeepAliveTick();

    // --- the EagleTree Vector HID transport (UniSerialHid.cpp)
    // Creates the HID transport (and the HID watcher); before this the
    // driver knows only its serial port.
    void EnableHid();
    bool HidEnabled() const { return m_hid != nullptr; }
    // Allowed: the driver talks through a present EagleTree device instead
    // of its serial port.
    void SetHidAllowed(bool allowed);
    bool HidAllowed() const { return m_hidAllowed; }
    bool HidPresent() const { return m_hidPresent; }
    // Switching on happens only while the interface is not connected, and
    // ends the keep-alive for the rest of the run.
    void SetUseHid(bool on);
    bool UseHid() const { return m_useHid; }
    // The entry name of the first EagleTree device present.
    QString HidName() const { return m_hidName; }
    TEagleTreeVectorHID* HidTransport() { return m_hid.get(); }
    void EnableUsbDevice() override { EnableHid(); }
    bool UsesUsbDevice() const override { return UseHid(); }
    bool UsbDevicePresent() const override { return HidPresent(); }
    QString UsbDeviceName() const override { return HidName(); }
    void SetUseUsbDevice(bool use) override { SetHidAllowed(use); }

    // Cancel of the "Please connect ESC" wait (the progress window's button).
    void RequestCancel() { m_cancelRequested = true; }

    // One request and its reply, with up to four sends while the interface
    // reports a damaged request (ACK 3 or 10). True for a good reply to the
    // same command.
    bool Transact(quint8 cmd, const QByteArray& params = QByteArray(), quint16 address = 0);

private:
    // transport
    bool SendFrame();
    bool ReceiveFrame();
    bool WriteRaw(const QByteArray& bytes);
    QByteArray ReadBytes(int count);
    bool TransportOpen() const;
    bool OpenTransport(bool showErrors);
    void CloseTransport();
    void PurgePort();
    void RestoreDefaultTimeouts();
    bool WaitForPoweredEsc(QByteArray& header);
    void LogFrame(bool sent, const QByteArray& frame, qint64 elapsedMs);

    ISerialTransport* SerialPort() const { return m_portBorrowed ? m_port : m_ownPort.get(); }
    void HidDeviceList(const QStringList& names, bool unplugged);
    void HidConnectionLost();

    // connection
    void Reset();
    void DropInterface();
    bool CheckOneWire();
    bool InitFlash();
    void StartKeepAlive();
    void StopKeepAlive();

    // memory: one block each, repeated while its reply is damaged or missing
    bool ReadBlock(QByteArray& data, quint32 address, int length);
    bool WriteBlock(const QByteArray& block, quint32 address);
    bool VerifyBlock(const QByteArray& block, quint32 address);
    // After a failed Transact: whether sending the same request again can help.
    TBlockRepeat::TTry RepeatVerdict(QString& reason) const;

    quint8 m_portNumber = 1;
    bool m_cancelRequested = false;
    quint8 m_escNumber = 1;
    bool m_waitForBootloader = false;
    ISerialTransport* m_port = nullptr;
    std::unique_ptr<ISerialTransport> m_ownPort;
    QRecursiveMutex m_keepAliveLock;
    bool m_escConnected = false;
    TAVRInfo m_device;
    bool m_interfaceConnected = false;
    QString m_interfaceName;
    std::unique_ptr<QTimer> m_keepAliveTimer;
    quint8 m_lastAck = ACK_OK;
    QString m_errorText;
    bool m_oneWire = false;
    quint8 m_protocolVersion = 0;
    int m_interfaceVersion = 0;
    QString m_interfaceVersionText;
    bool m_multiEscInterface = false;
    quint8 m_lastReplyCmd = 0;
    quint16 m_lastReplyAddress = 0;
    QByteArray m_replyParams;
    quint8 m_lastReplyParamLen = 0;
    quint16 m_requestAddress = 0;
    quint8 m_requestCmd = 0;
    QByteArray m_requestParams;
    quint8 m_mode = imARM_BLB;
    // A mode was sent to the box: every later connect sends it again (a
    // box that was left starts its next connection in its default mode).
    bool m_modeSent = false;
    // The last cmd_DeviceInitFlash got an MCU signature the device table
    // does not hold (0: not so).
    quint32 m_unknownSignature = 0;
    QString m_logPrefix = InterfaceModeLogPrefix(imARM_BLB);
    quint8 m_deviceFamily = 0;
    quint8 m_reportedMode = imARM_BLB;
    char m_bootloaderRevision = '\0';
    int m_eraseWeight = 0;
    bool m_portBorrowed = false;
    bool m_oneWireCheck = true;
    bool m_noKeepAlive = false;
    int m_writeBlockSize = 256;
    int m_readBlockSize = 256;
    int m_maxEscCount = 8;
    QElapsedTimer m_frameClock;

    std::unique_ptr<TEagleTreeVectorHID> m_hid;
    bool m_hidPresent = false;
    bool m_hidAllowed = false;
    bool m_useHid = false;
    bool m_closingTransport = false;
    QString m_hidName;
};
