#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// The avrdude driver: runs the avrdude of the program folder as a child
// process (program and arguments as a list, never through a shell) to
// identify the processor of an Arduino board and to flash interface firmware
// onto it. avrdude's output scrolls in the progress window, whose Cancel
// button stops it; a run that stops printing or runs too long is stopped
// too. Results go to the log and, with ShowErrors, to message boxes.
class TAVRDude {
public:
    TAVRDude();
    ~TAVRDude();
    TAVRDude(const TAVRDude&) = delete;
    TAVRDude& operator=(const TAVRDude&) = delete;

    // Chooses a programmer of the catalogue; an unknown id shows "Unknown
    // AVRDude Programmer" and leaves none. Port and speed come from the
    // catalogue, then from the programmer's saved settings.
    bool SetProgrammer(const QString& id);
    // The part in its long form ("m328p" -> "ATmega328P").
    void SetPart(const QString& name);
    static QString LongPartName(const QString& name);
    void SetComPort(int port) { m_comPort = port; }
    void SetBaudrate(int baud) { m_baudrate = baud; }
    void SetLptPort(int port) { m_lptPort = port; }

    // AvrdudeAvailable with its message.
    bool CheckAvailable();
    // Identifies the chip (once; true at once when one is identified).
    bool Connect(bool showErrors);
    // Writes an Intel HEX file into the chip's flash; extraOptions are
    // further avrdude arguments separated by blanks (the page passes "-D").
    bool FlashFile(const QString& fileName, bool showErrors, const QString& extraOptions = {});
    void ForgetDevice();
    int DeviceSignature() const { return m_signature; }
    bool DeviceKnown() const { return m_signature != 0; }

    // Stops a running avrdude (the progress window's Cancel button does it).
    void Cancel();

    const QString& ProgrammerId() const { return m_programmerId; }
    quint8 Connection() const { return m_connection; }
    int ComPort() const { return m_comPort; }
    int LptPort() const { return m_lptPort; }
    int Baudrate() const { return m_baudrate; }
    const QString& Part() const { return m_part; }
    const QString& Output() const { return m_output; }
    int ExitCode() const { return m_exitCode; }
    const QString& StatusText() const { return m_statusText; }
    int Tries() const { return m_tries; }
    // The arguments of the last avrdude started (for the log and tests).
    const QStringList& LastArguments() const { return m_lastArguments; }

    // A run is stopped when avrdude prints nothing for idleMs or runs
    // longer than totalMs (defaults: 60 s and 10 min).
    void SetTimeouts(int idleMs, int totalMs) {
        m_idleTimeoutMs = idleMs;
        m_totalTimeoutMs = totalMs;
    }
    // Boards with the AVR109 bootloader wait this long for their port to go
    // and come back after the 1200-baud touch (defaults 1 s and 5 s).
    void SetTouchWaits(int goneMs, int backMs) {
        m_touchGoneMs = goneMs;
        m_touchBackMs = backMs;
    }

private:
    void ResetRun();
    bool Run(bool showErrors);
    // One avrdude process; false when it could not be started.
    void RunOnce(const QStringList& arguments);
    bool TouchAt1200(const QString& devicePath);
    void LogOutput(qint64 durationMs, bool success);
    void Identify(quint32 signature);
    void SaveProgrammerSettings();

    QString m_programmerId;
    quint8 m_connection = 0;
    int m_comPort = 0;
    int m_lptPort = 0;
    int m_baudrate = 0;
    QString m_output;
    QString m_part;
    int m_programmerIndex = -1;
    QStringList m_operations;
    int m_exitCode = 0;
    QString m_statusText;
    int m_verbosity = 0;
    QString m_bitclock; // the value of -B, empty for none
    quint32 m_signature = 0;
    int m_deviceRow = 0;

    int m_tries = 0;
    QStringList m_lastArguments;
    QProcess* m_process = nullptr; // while avrdude runs
    bool m_cancelled = false;
    int m_idleTimeoutMs = 60000;
    int m_totalTimeoutMs = 600000;
    int m_touchGoneMs = 1000;
    int m_touchBackMs = 5000;
};
