#pragma once

#include "devices/HidDevice.h"
#include "devices/Transport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// What the HID transports (TEagleTreeVectorHID, TFVT_USBLinker) share: the
// device checked out of the HID watcher while the transport is open, the
// watcher's plug events for the transport's own kind of device, the port
// settings a HID device keeps only for the drivers (time-outs, baud rate,
// quiet errors, closing) and the connect and disconnect log lines. The
// frames on the reports are each transport's own.
class THidTransport : public ISerialTransport {
public:
    using TDeviceListHandler = std::function<void(const QStringList& names, bool unplugged)>;

    ~THidTransport() override;
    THidTransport(const THidTransport&) = delete;
    THidTransport& operator=(const THidTransport&) = delete;

    // Gives the device back to the HID watcher (nothing while closed).
    virtual void Disconnect() = 0;
    bool IsOpen() const { return m_device != nullptr; }
    // Why the last connect failed was a refused permission.
    bool PermissionDenied() const { return m_permissionDenied; }
    // Calls the handler at once with the present devices of the transport's
    // kind, and again on each arrival and removal.
    void SetOnDeviceList(TDeviceListHandler handler);

    // --- ISerialTransport
    void ShowLastError() override;
    bool Connected() const override { return IsOpen(); }
    int CustomBaudRate() const override { return m_baud; }
    void SetCustomBaudRate(int baud) override { m_baud = baud; }
    TComTimeouts Timeouts() const override { return m_timeouts; }
    void SetTimeouts(const TComTimeouts& timeouts) override;
    bool QuietErrors() const override { return m_quiet; }
    void SetQuietErrors(bool quiet) override { m_quiet = quiet; }
    bool Closing() const override { return m_closing; }

protected:
    // logName heads the log lines ("EagleTreeVector ").
    explicit THidTransport(const QString& logName);

    // The device kinds of the transport, and the names of those present.
    virtual bool OwnDevice(quint16 vendorId, quint16 productId) const = 0;
    virtual QStringList PresentDevices() const = 0;
    // How long a read waits, from the read total constant of the time-outs.
    virtual void SetReadWait(int readTotalConstantMs) = 0;

    // Checks the device out of the HID watcher; on failure PermissionDenied
    // tells whether the system refused access.
    bool CheckOutDevice(quint16 vendorId, quint16 productId, IHidHost::TOpenFailure& failure);
    // Logs "DisConnect" with the lines given and the device, and checks the
    // device in (enumerate: the watcher then lists the devices again).
    void CheckInDevice(const QStringList& lines, bool enumerate);
    // The device has gone: disconnects and reports the new list.
    void Unplugged();

    // Logs "<logName>Connect" and indents; true when the log is on.
    bool LogConnectStart() const;
    // Ends the log of a connect: the device when open, then OK or failedText.
    void LogConnectEnd(bool logged, const QString& failedText) const;
    // Logs a system error of the device and shows it unless QuietErrors.
    void ShowDeviceError(const QString& message);
    // The bytes as a hex dump in the log.
    static void Dump(const QByteArray& bytes);
    // The device as the log names it.
    QString DeviceId() const;
    const QString& LogName() const { return m_logName; }

    IHidDevice* m_device = nullptr;
    QString m_errorText;
    bool m_permissionDenied = false;

private:
    const QString m_logName;
    TDeviceListHandler m_onDeviceList;
    TComTimeouts m_timeouts;
    int m_baud = 0;
    bool m_quiet = false;
    bool m_closing = false;
};
