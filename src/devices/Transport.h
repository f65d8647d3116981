#pragma once

#include <QByteArray>
#include <QString>

// The seam between the protocol code (4-way, bootloader, flight controller)
// and the wire. The serial port TMyComPort implements it; a HID transport can
// implement it later; tests use a fake.

// Time-outs of a port, in milliseconds, with the meaning of the Windows
// communication time-outs. kComTimeoutMax stands for MAXDWORD.
//  - Read: ReadTotalMultiplier * count + ReadTotalConstant bounds the whole
//    read (both 0: no total bound). ReadInterval bounds the gap between two
//    bytes once the first one has come (0: not used).
//  - ReadInterval = kComTimeoutMax with both totals 0: the read returns at
//    once with what is there.
//  - ReadInterval = kComTimeoutMax, ReadTotalMultiplier = kComTimeoutMax and
//    0 < ReadTotalConstant < kComTimeoutMax: returns at once when bytes are
//    there, else as soon as one comes, else after ReadTotalConstant.
//  - Write: WriteTotalMultiplier * count + WriteTotalConstant bounds the
//    write (both 0: no bound).
constexpr int kComTimeoutMax = -1;

struct TComTimeouts {
    int ReadInterval = 0;
    int ReadTotalMultiplier = 0;
    int ReadTotalConstant = 0;
    int WriteTotalMultiplier = 0;
    int WriteTotalConstant = 0;
    bool operator==(const TComTimeouts&) const = default;

    // Reads and writes that give up after ms, whatever their length.
    static TComTimeouts Constant(int ms) {
        TComTimeouts t;
        t.ReadTotalConstant = ms;
        t.WriteTotalConstant = ms;
        return t;
    }
};

// A port as the drivers use it. All calls on the GUI thread.
//
// Port errors: when the device fails during Read, Write or Purge (unplugged,
// I/O error), the port logs the error, shows it unless QuietErrors is set,
// closes itself and ends the running operation with EAbortSilent (see
// core/base/UserPrompt.h). Drivers call the port inside guards, so a port error
// reaches them as a failed transfer. While Closing is set, errors are ignored.
class ISerialTransport {
public:
    virtual ~ISerialTransport() = default;

    // Opens the port with the current settings; logs the step. On failure
    // LastErrorText holds the message, shown when showError is set.
    virtual bool OpenPort(bool showError) = 0;
    // Closes the port; logs the step. Result: the port is no longer connected.
    virtual bool ClosePort() = 0;
    // Shows LastErrorText in an error box when it is not empty.
    virtual void ShowLastError() = 0;
    virtual bool Connected() const = 0;

    // The port: "COM" followed by the port number (resolved through the port
    // map), or a device path such as "/dev/ttyUSB0". Takes effect at the next
    // open.
    virtual QString Port() const = 0;
    virtual void SetPort(const QString& port) = 0;
    // The line speed in baud; applied at once when the port is open.
    virtual int CustomBaudRate() const = 0;
    virtual void SetCustomBaudRate(int baud) = 0;

    virtual TComTimeouts Timeouts() const = 0;
    virtual void SetTimeouts(const TComTimeouts& timeouts) = 0;

    // Reads up to count bytes; returns the number read before the time-outs
    // expired (0 when nothing came or the port is closed).
    virtual int Read(char* buffer, int count) = 0;
    // Writes count bytes; returns the number written before the write
    // time-out expired.
    virtual int Write(const char* buffer, int count) = 0;
    // Empties the input and/or the output buffer (driver and device).
    virtual void Purge(bool input, bool output) = 0;

    // While set, a port error shows no message box (it is still logged and
    // still ends the operation).
    virtual bool QuietErrors() const = 0;
    virtual void SetQuietErrors(bool quiet) = 0;
    // True while ClosePort runs.
    virtual bool Closing() const = 0;
    // Message of the last failed OpenPort; cleared by OpenPort and ClosePort.
    virtual QString LastErrorText() const = 0;
    // Label for log lines and messages, e.g. "4-way Interface".
    virtual QString PortLabel() const = 0;

    // Conveniences over Read and Write.
    QByteArray ReadBytes(int count) {
        QByteArray data(count, '\0');
        const int got = count > 0 ? Read(data.data(), count) : 0;
        data.truncate(qMax(0, got));
        return data;
    }
    bool WriteBytes(const QByteArray& data) {
        return Write(data.constData(), int(data.size())) == int(data.size());
    }
};

// Restores QuietErrors on scope exit (also when a port error unwinds).
class TQuietErrorsGuard {
public:
    explicit TQuietErrorsGuard(ISerialTransport& port, bool quiet = true)
        : m_port(port), m_previous(port.QuietErrors()) {
        m_port.SetQuietErrors(quiet);
    }
    ~TQuietErrorsGuard() { m_port.SetQuietErrors(m_previous); }
    TQuietErrorsGuard(const TQuietErrorsGuard&) = delete;
    TQuietErrorsGuard& operator=(const TQuietErrorsGuard&) = delete;

private:
    ISerialTransport& m_port;
    bool m_previous;
};
