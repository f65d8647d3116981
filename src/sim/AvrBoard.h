#pragma once

#include "sim/AvrUartPort.h"
#include "sim/BootLink.h"
#include "sim/SimEsc.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TEscWire;
class TPtyServer;
struct avr_t;

// An Arduino-class board simulated with simavr: the MCU runs a firmware
// file (Intel HEX or ELF), its USART 0 is a pseudo-terminal at a chosen link
// (as a USB Arduino appears; opening the port resets the MCU, as DTR does),
// and the ESC pins are wired bit by bit to ESC bootloaders: the bench's
// simulated ones, or an outside device on a serial port (a byte stream at
// the wire's speed, without echo).
//
// The simulation runs on a thread of its own and keeps pace with the wall
// clock, since the PC's time-outs are real. Everything that touches the
// ESCs from another thread must hold Mutex() (WithLock).
class TAvrBoard {
public:
    struct TConfig {
        QString firmware;  // .hex or .elf
        QString mcu = QStringLiteral("atmega328p");
        quint32 clock = 16000000;
        QString link;      // path of the USB-UART's port link
        std::vector<std::shared_ptr<TSimEsc>> escs;  // channel 1.. (null: nothing on that channel)
        QMap<int, QString> outsidePorts;  // channel (1-based) -> serial port of an outside bootloader
        int escBaud = 19200;
        // Simulated seconds per second of the wall clock, at most: 1 keeps
        // the board in step with the PC's real time-outs (and with outside
        // devices). Tests where the PC only waits for answers run faster.
        double pace = 1.0;
    };

    // The ESC pins of a part: port letter and first bit; channel count.
    struct TPins {
        char port = 0;
        int firstBit = 0;
        int channels = 0;
    };
    static bool PinsOf(const QString& mcu, TPins* pins);
    static QStringList SupportedMcus();

    explicit TAvrBoard(TConfig config);
    ~TAvrBoard();
    TAvrBoard(const TAvrBoard&) = delete;
    TAvrBoard& operator=(const TAvrBoard&) = delete;

    bool Start(QString* error);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // The simulation stopped on its own (the firmware crashed or ended).
    QString Failure() const;

    QString LinkPath() const;
    TPtyServer& Server() { return *m_server; }
    const TConfig& Config() const { return m_config; }
    const TPins& Pins() const { return m_pins; }

    std::mutex& Mutex() { return m_mutex; }
    template <class F>
    auto WithLock(F&& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f();
    }
    // These need the lock.
    TBootLink* Link(int channel);  // 1-based; null for an outside or empty channel
    void CutLine(int channel, bool cut);
    quint64 BytesFromAvr(int channel) const;
    quint64 BytesToAvr(int channel) const;
    // Bytes through the USB-UART so far: from the PC, to the PC.
    quint64 UartBytesIn() const { return m_uartIn; }
    quint64 UartBytesOut() const { return m_uartOut64; }
    // Simulated seconds so far and the wall-clock seconds they took.
    double SimulatedSeconds() const;
    double WallSeconds() const;

private:
    struct TChannel;
    void Run();
    void Slice();
    void ResetMcu();
    bool LoadFirmware(QString* error);

    TConfig m_config;
    TPins m_pins;
    avr_t* m_avr = nullptr;
    TAvrUartPort m_uart;
    std::unique_ptr<TPtyServer> m_server;
    std::vector<std::unique_ptr<TChannel>> m_channels;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QString m_failure;
    QByteArray m_uartOut;
    std::deque<quint8> m_pendingInput;
    quint64 m_uartIn = 0;
    quint64 m_uartOut64 = 0;  // the PC's bytes not yet in the UART
    bool m_uartReady = true;
    quint64 m_inputHoldUntil = 0;  // no PC bytes before this cycle (the firmware starts)
    std::chrono::steady_clock::time_point m_wallStart;
    quint64 m_cycleStart = 0;
};
