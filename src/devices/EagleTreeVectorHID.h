#pragma once

#include "devices/HidDevice.h"
#include "devices/Transport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The transport of the 4-way driver through an EagleTree Vector or
// MicroVector flight controller, which carries a 4-way interface behind its
// USB HID port. A frame goes out as an announce report (0xF9 and its length),
// then in chunks of the output report length - 1, each after the device's
// ready report (0xF9); a reply comes as a count report and data reports.
// Report id 0 throughout. The device is checked out of the HID watcher while
// the transport is open.
//
// It serves the 4-way driver as its port (ISerialTransport): the read total
// constant of the time-outs is the wait for a reply's count report (+100 ms).
class TEagleTreeVectorHID : public ISerialTransport {
public:
    using TDeviceListHandler = std::function<void(const QStringList& names, bool unplugged)>;
    using TConnectionLostHandler = std::function<void(TEagleTreeVectorHID* transport)>;

    static constexpr quint8 kReady = 0xF9;
    static constexpr int kReadyTimeoutMs = 500;
    static constexpr int kDataTimeoutMs = 3000;

    TEagleTreeVectorHID();
    ~TEagleTreeVectorHID() override;
    TEagleTreeVectorHID(const TEagleTreeVectorHID&) = delete;
    TEagleTreeVectorHID& operator=(const TEagleTreeVectorHID&) = delete;

    bool Connect(bool showErrors);
    void Disconnect();
    bool IsOpen() const { return m_device != nullptr; }
    // The frame bytes sent.
    int Write(const QByteArray& frame);
    // Up to count bytes; what came beyond them stays for the next read.
    QByteArray Read(int count);
    int ReadTimeout() const { return m_readTimeout; }
    void SetReadTimeout(int ms) { m_readTimeout = ms; }
    QString ErrorText() const { return m_errorText; }
    // Why the last connect failed was a refused permission.
    bool PermissionDenied() const { return m_permissionDenied; }
    // Calls the handler at once with the present devices.
    void SetOnDeviceList(TDeviceListHandler handler);
    void SetOnConnectionLost(TConnectionLostHandler handler) { m_onConnectionLost = std::move(handler); }
    int BufferedBytes() const { return int(m_buffer.size()); }

    // --- ISerialTransport
    bool OpenPort(bool showError) override { return Connect(showError); }
    bool ClosePort() override;
    void ShowLastError() override;
    bool Connected() const override { return IsOpen(); }
    QString Port() const override;
    void SetPort(const QString& port) override { m_portName = port; }
    int CustomBaudRate() const override { return m_baud; }
    void SetCustomBaudRate(int baud) override { m_baud = baud; }
    TComTimeouts Timeouts() const override { return m_timeouts; }
    void SetTimeouts(const TComTimeouts& timeouts) override;
    int Read(char* buffer, int count) override;
    int Write(const char* buffer, int count) override;
    void Purge(bool input, bool output) override;
    bool QuietErrors() const override { return m_quiet; }
    void SetQuietErrors(bool quiet) override { m_quiet = quiet; }
    bool Closing() const override { return m_closing; }
    QString LastErrorText() const override { return IsOpen() ? QString() : m_errorText; }
    QString PortLabel() const override { return QStringLiteral("EagleTree Vector"); }

private:
    bool WriteReport(quint8 reportId, const QByteArray& bytes);
    bool ReadReport(int timeoutMs, QByteArray& report);
    QByteArray TakeBuffered(int& count);
    void Unplugged();
    QString DeviceId() const;
    void ShowSystemError(const QString& text);

    IHidDevice* m_device = nullptr;
    QByteArray m_buffer;
    int m_readTimeout = 1000;
    QString m_errorText;
    bool m_permissionDenied = false;
    TDeviceListHandler m_onDeviceList;
    TConnectionLostHandler m_onConnectionLost;
    TComTimeouts m_timeouts;
    QString m_portName;
    int m_baud = 0;
    bool m_quiet = false;
    bool m_closing = false;
};
