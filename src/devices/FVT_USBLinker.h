#pragma once

#include "devices/HidTransport.h"

#include <QByteArray>
#include <QString>

// The transport of the bootloader link through the FVT USB Link programming
// tool, a USB HID device wired to one ESC's signal line. Frames go out in
// output reports with id 2 (count byte, then up to output length - 2 frame
// bytes); the tool's input reports carry a count byte and the reply bytes.
// Connecting checks the tool out of the HID watcher and sends "CONN" through
// the control pipe; the tool answers with its version.
//
// It serves TBootloader as its port (ISerialTransport): the read total
// constant of the time-outs is how long a read waits (WaitTime). Input
// reports are taken from the device while a read waits.
class TFVT_USBLinker : public THidTransport {
public:
    static constexpr int kReceiveBufferSize = 260;
    static constexpr int kConnWaitMs = 1000;
    static constexpr int kWaitTimerMs = 5000;
    static constexpr quint8 kDataReportId = 2;
    static constexpr quint8 kConnReportId = 0xFD;
    static constexpr quint8 kConnAnswer = 0xD7;

    TFVT_USBLinker();
    ~TFVT_USBLinker() override;
    TFVT_USBLinker(const TFVT_USBLinker&) = delete;
    TFVT_USBLinker& operator=(const TFVT_USBLinker&) = delete;

    bool Connect();
    void Disconnect() override;
    // An FVT tool is present.
    bool Present() const;
    int Write(const QByteArray& frame);
    // Waits up to WaitTime for count bytes and takes all that came.
    QByteArray ReadStr(int count);
    int WaitTime() const { return m_waitTime; }
    void SetWaitTime(int ms) { m_waitTime = ms; }
    // The tool's product string, a blank and its version text; empty when
    // closed.
    QString ConID() const { return m_conId; }
    QByteArray Version() const { return m_version; }
    // "V%d.%.2d_%.2d%.2d%.2d" of the five version bytes.
    static QString VersionText(const QByteArray& version);
    // Waits that outlasted kWaitTimerMs.
    int LongWaits() const { return m_longWaits; }

    // --- ISerialTransport
    bool OpenPort(bool showError) override;
    bool ClosePort() override;
    QString Port() const override { return QStringLiteral("FVT USB Link"); }
    void SetPort(const QString&) override {}
    int Read(char* buffer, int count) override;
    int Write(const char* buffer, int count) override;
    void Purge(bool input, bool output) override;
    QString LastErrorText() const override { return m_errorText; }
    QString PortLabel() const override { return QStringLiteral("FVT USB Link"); }

protected:
    bool OwnDevice(quint16 vendorId, quint16 productId) const override;
    QStringList PresentDevices() const override;
    // How long a read waits: the constant.
    void SetReadWait(int readTotalConstantMs) override;

private:
    bool SetOutputReport(quint8 reportId, const QByteArray& bytes);
    bool WriteOutputReport(quint8 reportId, const QByteArray& bytes);
    // Waits for count bytes; the elapsed milliseconds, or -1 on time-out.
    qint64 WaitForBytes(int time, int count);
    QByteArray TakeReceived();
    // Takes the input reports the device holds (waiting up to waitMs for
    // the first).
    void PumpReports(int waitMs);
    void DataReport(const QByteArray& report);
    void DoOnWaitTimer();

    QByteArray m_version = QByteArray(5, '\0');
    QString m_conId;
    QByteArray m_receiveBuffer;
    int m_waitTime = 1000;
    int m_longWaits = 0;
};
