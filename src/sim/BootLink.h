#pragma once

#include "sim/SimDevice.h"
#include "sim/SimEsc.h"
#include "sim/SimFaults.h"
#include "sim/SimRecorder.h"

#include <memory>

// One ESC on a direct bootloader link (a USB-UART adapter on its signal
// wire). By default the line is 1-wire: every byte the PC sends comes back.
// The ESC answers the boot init with the "Ondrel" init text by its 9-byte
// boot info, then the ARM-mode commands: set address, set buffer (the header
// unanswered, the data acknowledged), program, erase, read, verify,
// keep-alive, set baud rate and run. After run the firmware starts; with a
// restart time set, the ESC is back in its bootloader after that time, as if
// the user had power-cycled it.
class TBootLink : public TSimDevice {
public:
    struct TConfig {
        bool echo = true;
        int runRestartMs = 0;  // 0: after run only a power cycle brings the bootloader back
    };

    TBootLink(std::shared_ptr<TSimEsc> esc, TConfig config);
    explicit TBootLink(std::shared_ptr<TSimEsc> esc) : TBootLink(std::move(esc), TConfig()) {}

    void OnReceive(const QByteArray& bytes) override;
    void OnTick(qint64 nowMs) override;
    void OnPortOpened() override;
    void OnPortClosed() override;
    int DefaultBaud() const override { return 19200; }

    TSimEsc& Esc() { return *m_esc; }
    std::shared_ptr<TSimEsc> EscPtr() const { return m_esc; }
    bool Connected() const { return m_connected && m_esc->InBootloader(); }
    int Baud() const { return m_baud; }

    TSimFaults& Faults() { return m_faults; }
    TSimRecorder& Recorder() { return m_recorder; }
    QStringList Mistakes() const;

private:
    void Parse();
    // Returns false when more bytes are needed.
    bool ParseZeros();
    void HandleCommand(const QByteArray& frame);
    void Ack(quint8 ack, const QString& note);
    void DataReply(const QByteArray& data, const QString& note);
    quint8 ResultAck(TSimEsc::TResult r) const;
    bool Answering();

    std::shared_ptr<TSimEsc> m_esc;
    TConfig m_config;
    TSimFaults m_faults;
    TSimRecorder m_recorder;
    QByteArray m_buf;
    QByteArray m_buffer;     // data of the last set buffer
    int m_expectData = -1;   // data bytes awaited after a set-buffer header
    bool m_connected = false;
    int m_baud = 19200;
    qint64 m_nowMs = 0;
    qint64 m_lastByteMs = 0;
    qint64 m_restartAtMs = -1;
    qint64 m_bootingUntilMs = -1;
};
