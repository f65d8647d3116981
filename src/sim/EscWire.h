#pragma once

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>

struct avr_t;
struct avr_irq_t;

// One ESC signal wire between a pin of a simulated AVR and a byte-stream
// device (an ESC bootloader): 8N1 serial bits, idle high, either side may
// pull it low. The AVR's side is read from its port and direction registers
// at the cycle they change; the device's side reaches the AVR as the pin's
// input level. Bits are timed in simulated cycles at the wire's speed.
//
// The decoder turns a start bit and the samples in the middle of each bit
// into a byte for the device; the device's bytes are sent one after the
// other, starting no earlier than two bit times after the last byte the AVR
// sent ended (the turnaround of a half-duplex line).
class TEscWire {
public:
    using TByteFn = std::function<void(quint8)>;

    TEscWire(avr_t* avr, char port, int bit, int baud);
    ~TEscWire();
    TEscWire(const TEscWire&) = delete;
    TEscWire& operator=(const TEscWire&) = delete;

    // Where the bytes the AVR sends go.
    void SetReceiver(TByteFn receiver) { m_receiver = std::move(receiver); }
    // Bytes the device sends to the AVR.
    void Send(const QByteArray& bytes);
    // The wire's speed; bytes of the device already queued keep the old one.
    void SetBaud(int baud);
    int Baud() const { return m_baud; }
    // The wire is cut: nothing passes either way while set.
    void SetCut(bool cut);
    // The MCU was reset: its cycle timers are gone and the line starts idle.
    void Restart();

    quint64 BytesFromAvr() const { return m_fromAvr; }
    quint64 BytesToAvr() const { return m_toAvr; }
    quint64 FramingErrors() const { return m_framingErrors; }

private:
    static void OnPortChange(avr_irq_t* irq, uint32_t value, void* param);
    static uint64_t OnSample(avr_t* avr, uint64_t when, void* param);
    static uint64_t OnSendBit(avr_t* avr, uint64_t when, void* param);
    void Update();
    bool LineHigh() const { return !m_avrLow && !m_deviceLow; }
    void SetDeviceLow(bool low);
    uint64_t BitCycle(uint64_t start, int halfBits) const;
    void StartSending();

    avr_t* m_avr;
    char m_port;
    int m_bit;
    int m_baud;
    int m_pendingBaud = 0;  // taken once the device's queued bytes are out
    avr_irq_t* m_pinIrq = nullptr;
    TByteFn m_receiver;
    bool m_cut = false;

    bool m_avrLow = false;
    bool m_deviceLow = false;
    bool m_lastHigh = true;

    // Decoder.
    bool m_receiving = false;
    uint64_t m_rxStart = 0;
    int m_rxBit = 0;
    int m_rxByte = 0;
    uint64_t m_quietFrom = 0;  // no device byte starts before this cycle

    // Sender.
    std::deque<quint8> m_queue;
    bool m_sending = false;
    uint64_t m_txStart = 0;
    int m_txBit = 0;
    quint8 m_txByte = 0;

    quint64 m_fromAvr = 0;
    quint64 m_toAvr = 0;
    quint64 m_framingErrors = 0;
};
