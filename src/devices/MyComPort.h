#pragma once

#include "devices/Transport.h"

#include <QString>

#include <functional>
#include <memory>

class QSerialPort;

// The serial port of every driver: a QSerialPort with a label for messages,
// logged open and close, its own handling of port errors and the Windows
// meaning of the time-outs (see TComTimeouts), implemented by polling the
// port in slices on the calling thread.
//
// Line settings: 8 data bits, 1 stop bit, no parity, no flow control. DTR
// and RTS are only touched when asked for (SetLineControl); a device that
// cannot change them (a pseudo-terminal) is not an error then.
class TMyComPort : public ISerialTransport {
public:
    explicit TMyComPort(const QString& label);
    ~TMyComPort() override;
    TMyComPort(const TMyComPort&) = delete;
    TMyComPort& operator=(const TMyComPort&) = delete;

    bool OpenPort(bool showError) override;
    bool ClosePort() override;
    void ShowLastError() override;
    bool Connected() const override;

    QString Port() const override { return m_portName; }
    void SetPort(const QString& port) override { m_portName = port; }
    int CustomBaudRate() const override { return m_baud; }
    void SetCustomBaudRate(int baud) override;
    TComTimeouts Timeouts() const override { return m_timeouts; }
    void SetTimeouts(const TComTimeouts& timeouts) override { m_timeouts = timeouts; }

    int Read(char* buffer, int count) override;
    int Write(const char* buffer, int count) override;
    void Purge(bool input, bool output) override;

    bool QuietErrors() const override { return m_quietErrors; }
    void SetQuietErrors(bool quiet) override { m_quietErrors = quiet; }
    bool Closing() const override { return m_closing; }
    QString LastErrorText() const override { return m_lastErrorText; }
    QString PortLabel() const override { return m_portLabel; }

    // Message and system error code of the last port error.
    QString LastPortMessage() const { return m_lastPortMessage; }
    qint64 LastWinError() const { return m_lastWinError; }
    bool RunningOnWine() const { return m_runningOnWine; }
    // The device path the port was last opened on (resolved from Port()).
    QString DevicePath() const { return m_devicePath; }

    // DTR and RTS after opening: each left as the system sets it unless
    // asked for; set best effort (a pseudo-terminal has no modem lines).
    enum class TLine { Unchanged, Off, On };
    void SetLineControl(TLine dtr, TLine rts) {
        m_dtr = dtr;
        m_rts = rts;
    }

    // Called in short slices while a transfer waits for the device, on the
    // application's thread only and never nested, so that a window keeps
    // repainting and its timers keep running during a long transfer. Empty
    // (the default): a wait only waits. The window sets it while it exists.
    static void SetWaitEvents(std::function<void()> events);

    // A port error: logs it, shows it unless quiet, closes the port and ends
    // the running operation with EAbortSilent. Ignored while closing (and,
    // under Wine, for the time-out code 1460).
    void HandlePortError(const QString& message, qint64 errorCode, const QString& systemMessage);

private:
    struct TPendingError;
    void CheckPortError();
    int ReadSpecial(char* buffer, int count);
    int TakeAvailable(char* buffer, int count);
    // One slice of a wait: at most maxMs, ends early when bytes arrive (read)
    // or leave (write); then runs the wait events, if any.
    void WaitSlice(bool forRead, qint64 maxMs);

    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<TPendingError> m_pending;
    bool m_runningOnWine = false;
    bool m_quietErrors = false;
    QString m_lastPortMessage;
    qint64 m_lastWinError = 0;
    QString m_lastErrorText;
    QString m_portLabel;
    bool m_closing = false;

    QString m_portName = QStringLiteral("COM1");
    QString m_devicePath;
    int m_baud = 38400;
    TComTimeouts m_timeouts;
    TLine m_dtr = TLine::Unchanged;
    TLine m_rts = TLine::Unchanged;
};
