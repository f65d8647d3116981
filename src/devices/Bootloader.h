#pragma once

#include "core/protocol/AVRInfo.h"
#include "core/protocol/BlockRepeat.h"
#include "core/protocol/BootloaderConst.h"
#include "devices/Transport.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TMyComPort;

// The host side of the Ondrel_32 bootloader's command protocol on one link:
// a USB-UART adapter on the ESC's signal wire (1-wire: every byte sent comes
// back as an echo), a plain two-wire link, or a USB link tool that carries
// the same frames. It wakes the bootloader with a boot init, identifies the
// device from the boot info, reads, writes, verifies and erases flash in
// buffers, and keeps the connection alive with a periodic keep-alive while
// connected.
//
// All frame I/O goes through an ISerialTransport: the own serial port, or a
// borrowed transport (UseTransport), which may be a USB link (no echo, no
// purge, no speed switch).
class TBootloader {
public:
    enum TState : quint8 { bsLost = 0, bsDisconnected = 1, bsConnecting = 2, bsConnected = 3 };
    using TStateChanged = std::function<void(TState state)>;

    static constexpr int kBootBaud = 19200;
    static constexpr int kDefaultTimeoutMs = 50;
    static constexpr int kReplyTimeoutMs = 2000;
    static constexpr int kEchoExtraMs = 250;
    static constexpr int kArmBufferSize = 1024;
    static constexpr int kAttempts = 9;
    static constexpr int kAttemptPauseMs = 50;
    // Boot inits in a row, over at least kSilentEchoMs, that brought no echo
    // back before a connect on a 1-wire link gives up: the adapter does not
    // join its lines.
    static constexpr int kSilentEchoLimit = 5;
    static constexpr int kSilentEchoMs = 2000;
    static constexpr int kEchoMinMs = 1000;
    static constexpr quint32 kKeepAddress = 0xFFFF;
    // Keep-alives in a row without a good answer that end the connection.
    static constexpr int kKeepAliveMisses = 3;

    explicit TBootloader(const QString& label);
    ~TBootloader();
    TBootloader(const TBootloader&) = delete;
    TBootloader& operator=(const TBootloader&) = delete;

    // --- the link
    ISerialTransport& Port() { return *m_port; }
    // Uses the given transport (not owned) instead of the own serial port;
    // usbLink: frames travel over a USB link tool. nullptr returns to the own
    // port. Closes first.
    void UseTransport(ISerialTransport* transport, bool usbLink);
    bool OverUsbLink() const { return m_usbLink; }
    QString PortName() const { return m_port->Port(); }
    void SetPortName(const QString& name);
    // The port speed; setting it also restores the default time-outs.
    int BaudRate() const { return m_port->CustomBaudRate(); }
    void SetBaudRate(int baud);
    // The speed the link is switched to after a connect in ARM mode on the
    // own serial port (19200, 38400, 57600 or 115200).
    int ConnectLinkSpeed() const { return m_connectLinkSpeed; }
    bool SetConnectLinkSpeed(int baud);

    // --- settings
    void SetInitType(int type);
    int InitType() const { return m_initType; }
    bool OneWireEcho() const { return m_oneWireEcho; }
    void SetOneWireEcho(bool on) { m_oneWireEcho = on; }
    bool SingleTry() const { return m_singleTry; }
    void SetSingleTry(bool on) { m_singleTry = on; }
    int KeepAliveInterval() const { return m_keepAliveInterval; }
    void SetKeepAliveInterval(int ms);
    void SetOnStateChanged(TStateChanged handler) { m_onStateChanged = std::move(handler); }

    // --- connection
    // Reconnect: also when connected. WaitForPowerUp: boot inits until the
    // ESC answers or Cancel is pressed in the wait window showing prompt.
    bool Connect(bool reconnect, bool waitForPowerUp, bool checkOneWire, const QString& prompt);
    bool Disconnect();
    // The link went away under the bootloader (a USB link tool unplugged):
    // closes, and a connection that was there is lost (state 0).
    void LinkLost();
    // Ends a running connect wait (the wait window's Cancel).
    void Cancel() { m_cancel = true; }
    bool Cancelled() const { return m_cancel; }
    // The last connect gave up because no echo came back on a 1-wire link.
    bool NoEcho() const { return m_noEcho; }
    // The last connect gave up because the ESC kept answering with an MCU
    // signature this build does not know (0: not so).
    quint32 UnknownSignature() const { return m_unknownSignature; }
    // Answers with an unknown signature that end a connect.
    static constexpr int kUnknownSignatureAnswers = 3;
    // The last connect failed after boot-info replies that arrived damaged
    // (bytes came, but no boot info could be read from them): the ESC is
    // there, the line spoils its answers. A damaged reply is asked for again
    // up to TBlockRepeat::kMaxRepeats times before the connect gives up.
    bool RepliesDamaged() const { return m_damagedAnswers > 0; }
    // The port's message when the last connect failed because the port
    // could not be opened or failed (empty otherwise).
    QString PortFailureText() const { return m_portFailure; }
    // Checks whether the link echoes (1-wire) and sets OneWireEcho.
    bool CheckOneWire();

    // --- commands
    // Count 0: the whole flash. True when all bytes came.
    bool ReadFlash(quint32 address, int count, QByteArray& data);
    // address kKeepAddress: the device's current address.
    bool WriteFlash(quint32 address, const QByteArray& data, int skip);
    bool WriteFlashPages(quint32 address, const QByteArray& data, int skip);
    bool VerifyFlash(quint32 address, const QByteArray& data, int skip);
    bool WriteEeprom(quint32 address, const QByteArray& data);
    bool SetAddress(quint32 address);
    bool EraseFlash(int pages);
    // Sets the address and erases the page that holds it. Reads, writes,
    // verifies and this erase send a block again up to
    // TBlockRepeat::kMaxRepeats times when its reply was damaged or missing
    // (a repeated write verifies first).
    bool ErasePageAt(quint32 address);
    bool Run(bool stayInBootloader);
    bool KeepAlive();
    bool SetLinkSpeed(int baud);

    // --- state
    TState State() const { return m_state; }
    bool Connected() const { return m_state > bsConnecting; }
    quint8 Mode() const { return m_mode; }
    QString ModeName() const { return BootModeName(m_mode); }
    quint32 Signature() const { return Connected() ? m_info.signature : 0; }
    int PageSize() const { return m_device.PageSize; }
    int FlashSize() const { return m_device.FlashSize; }
    int FirmwareSpace() const { return m_firmwareSpace; }
    int BufferSize() const { return m_bufferSize; }
    char Revision() const { return m_revision; }
    const TBootInfo& BootInfo() const { return m_info; }
    const TAVRInfo& Device() const { return m_device; }
    int BootSize() const { return int(m_info.bootPages) * m_device.PageSize; }
    quint8 StatusChar() const { return m_status; }
    quint8 LastAck() const { return m_lastAck; }
    QString LastAckText() const { return BootAckText(m_lastAck); }
    bool KeepAliveRunning() const;
    // One keep-alive cycle, as the timer runs it.
    void KeepAliveTick();

private:
    class TTransferPause;

    bool TransportOpen() const;
    // Whether a block transfer that failed with the last answer is worth
    // sending again: a damaged, missing or garbled reply, or a request the
    // device got damaged; not a refusal of the device or a port that failed.
    TBlockRepeat::TTry RepeatVerdict(QString& reason) const;
    bool OpenTransport();
    void CloseTransport();
    void RestoreDefaultTimeouts();
    void SetState(TState state);
    void ResetDeviceInfo();
    void StartKeepAlive();
    void StopKeepAlive();

    bool SendFrame(const QByteArray& frame, quint8 command);
    bool Receive(int count, quint8 command, QByteArray* data = nullptr);
    bool ReceiveBootInfo(int count);
    bool Command(quint8 command, quint8 param);
    bool SetBuffer(const QByteArray& data);
    bool ExpectsAck(quint8 command) const;
    bool SendBootInit();
    bool TakeBootInfo(const QByteArray& reply);
    void LogDeviceDetails();
    QString PortMessage() const;

    std::unique_ptr<TMyComPort> m_ownPort;
    ISerialTransport* m_port = nullptr;
    bool m_usbLink = false;
    int m_connectLinkSpeed = kBootBaud;

    TState m_state = bsDisconnected;
    TStateChanged m_onStateChanged;
    bool m_oneWireEcho = true;
    bool m_singleTry = false;
    bool m_cancel = false;
    bool m_noEcho = false;
    quint32 m_unknownSignature = 0;
    int m_unknownAnswers = 0;
    int m_damagedAnswers = 0;
    QString m_portFailure;
    int m_silentEchoes = 0;
    bool m_echoMissing = false; // the last send brought no echo back
    int m_initType = 0;
    QByteArray m_initText;
    int m_initReplyLength = 256;

    quint8 m_mode = bmAuto;
    quint8 m_status = 0;
    quint8 m_lastAck = ACK_NO_ANSWER;
    quint8 m_lastCommand = 0;
    quint8 m_lastParam = 0;
    quint32 m_lastAddress = 0; // the last address set on the device
    int m_lastBufferLength = 0;
    bool m_awaitingBufferHeader = false;
    TBootInfo m_info;
    TAVRInfo m_device;
    int m_bufferSize = 0;
    int m_firmwareSpace = 0;
    char m_revision = '\0';

    int m_keepAliveInterval = 2000;
    int m_keepAliveMisses = 0;
    std::unique_ptr<QTimer> m_keepAliveTimer;
    QRecursiveMutex m_keepAliveLock;
    int m_pauseDepth = 0;
    bool m_keepAliveWasActive = false;
};
