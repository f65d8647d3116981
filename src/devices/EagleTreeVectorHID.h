#pragma once

#include "devices/HidTransport.h"

#include <QByteArray>
#include <QString>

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
class TEagleTreeVectorHID : public THidTransport {
public:
    using TConnectionLostHandler = std::function<void(TEagleTreeVectorHID* transport)>;

    static constexpr quint8 kReady = 0xF9;
    static constexpr int kReadyTimeoutMs = 500;
    static constexpr int kDataTimeoutMs = 3000;

    TEagleTreeVectorHID();
    ~TEagleTreeVectorHID() override;
    TEagleTreeVectorHID(const TEagleTreeVectorHID&) = delete;
    TEagleTreeVectorHID& operator=(const TEagleTreeVectorHID&) = delete;

    bool Connect(bool showErrors);
    void Disconnect() override;
    // The frame bytes sent.
    int Write(const QByteArray& frame);
    // Up to count bytes; what came beyond them stays for the next read.
    QByteArray Read(int count);
    int ReadTimeout() const { return m_readTimeout; }
    void SetReadTimeout(int ms) { m_readTimeout = ms; }
    QString ErrorText() const { return m_errorText; }
    void SetOnConnectionLost(TConnectionLostHandler handler) { m_onConnectionLost = std::move(handler); }
    int BufferedBytes() const { return int(m_buffer.size()); }

    // --- ISerialTransport
    bool OpenPort(bool showError) override { return Connect(showError); }
    bool ClosePort() override;
    QString Port() const override;
    void SetPort(const QString& port) override { m_portName = port; }
    int Read(char* buffer, int count) override;
    int Write(const char* buffer, int count) override;
    void Purge(bool input, bool output) override;
    QString LastErrorText() const override { return IsOpen() ? QString() : m_errorText; }
    QString PortLabel() const override { return QStringLiteral("EagleTree Vector"); }

protected:
    bool OwnDevice(quint16 vendorId, quint16 productId) const override;
    QStringList PresentDevices() const override;
    // The wait for a reply's count report: the constant + 100 ms.
    void SetReadWait(int readTotalConstantMs) override;

private:
    bool WriteReport(quint8 reportId, const QByteArray& bytes);
    bool ReadReport(int timeoutMs, QByteArray& report);
    QByteArray TakeBuffered(int& count);

    QByteArray m_buffer;
    int m_readTimeout = 1000;
    TConnectionLostHandler m_onConnectionLost;
    QString m_portName;
};
