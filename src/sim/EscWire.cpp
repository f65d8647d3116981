#include "sim/EscWire.h"

#include <simavr/avr_ioport.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_cycle_timers.h>
#include <simavr/sim_io.h>
#include <simavr/sim_irq.h>

#include <map>
#include <mutex>
#include <utility>

namespace {
// Notifications that tell of a change of the port or direction register.
const int kWatchedIrqs[] = {IOPORT_IRQ_PIN_ALL, IOPORT_IRQ_DIRECTION_ALL, IOPORT_IRQ_REG_PORT};

// The levels the outside world gives the input pins of a port: simavr keeps
// one mask and value a port, the wires of a port share them.
struct TPortLevels {
    uint8_t mask = 0;
    uint8_t value = 0;
};
std::mutex g_levelsMutex;
std::map<std::pair<const avr_t*, char>, TPortLevels> g_levels;
}  // namespace

TEscWire::TEscWire(avr_t* avr, char port, int bit, int baud) : m_avr(avr), m_port(port), m_bit(bit), m_baud(baud) {
    m_pinIrq = avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(port), bit);
    for (int irq : kWatchedIrqs)
        avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(port), irq), &TEscWire::OnPortChange, this);
    avr_raise_irq(m_pinIrq, 0);  // an unchanged level would not reach the pin register
    SetDeviceLow(false);
}

TEscWire::~TEscWire() {
    for (int irq : kWatchedIrqs)
        avr_irq_unregister_notify(avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(m_port), irq), &TEscWire::OnPortChange, this);
    avr_cycle_timer_cancel(m_avr, &TEscWire::OnSample, this);
    avr_cycle_timer_cancel(m_avr, &TEscWire::OnSendBit, this);
    std::lock_guard<std::mutex> lock(g_levelsMutex);
    g_levels.erase({m_avr, m_port});
}

void TEscWire::SetBaud(int baud) {
    if (baud <= 0) return;
    // The device's bytes already on their way still go at the old speed
    // (a set-baud answer is acknowledged before the switch).
    if (m_sending || !m_queue.empty())
        m_pendingBaud = baud;
    else
        m_baud = baud;
}

void TEscWire::SetCut(bool cut) {
    m_cut = cut;
    if (cut) {
        m_queue.clear();
        m_receiving = false;
    }
}

void TEscWire::Restart() {
    m_receiving = false;
    m_sending = false;
    m_queue.clear();
    if (m_pendingBaud > 0) m_baud = m_pendingBaud;
    m_pendingBaud = 0;
    m_deviceLow = false;
    m_quietFrom = m_avr->cycle;
    // A reset clears the pin register while simavr keeps the pin's last
    // level, and raising an unchanged level does nothing: raise it twice.
    avr_raise_irq(m_pinIrq, 0);
    SetDeviceLow(false);
    Update();
}

uint64_t TEscWire::BitCycle(uint64_t start, int halfBits) const {
    // Exact from the start edge, so that no bit drifts.
    const double cycles = double(m_avr->frequency) * halfBits / (2.0 * m_baud);
    return start + uint64_t(cycles + 0.5);
}

void TEscWire::SetDeviceLow(bool low) {
    m_deviceLow = low;
    // The device's level is what the AVR reads whenever it does not drive
    // the pin itself (the pull-up holds it high otherwise).
    avr_ioport_external_t external{};
    {
        std::lock_guard<std::mutex> lock(g_levelsMutex);
        TPortLevels& levels = g_levels[{m_avr, m_port}];
        levels.mask = uint8_t(levels.mask | (1u << m_bit));
        levels.value = low ? uint8_t(levels.value & ~(1u << m_bit)) : uint8_t(levels.value | (1u << m_bit));
        external.name = m_port;
        external.mask = levels.mask;
        external.value = levels.value;
    }
    avr_ioctl(m_avr, AVR_IOCTL_IOPORT_SET_EXTERNAL(m_port), &external);
    avr_raise_irq(m_pinIrq, low ? 0 : 1);
}

void TEscWire::OnPortChange(avr_irq_t*, uint32_t, void* param) { static_cast<TEscWire*>(param)->Update(); }

void TEscWire::Update() {
    avr_ioport_state_t state{};
    if (avr_ioctl(m_avr, AVR_IOCTL_IOPORT_GETSTATE(m_port), &state) != 0) return;
    const bool output = (state.ddr >> m_bit) & 1u;
    const bool high = (state.port >> m_bit) & 1u;
    m_avrLow = output && !high;
    const bool lineHigh = LineHigh();
    if (lineHigh == m_lastHigh) return;
    m_lastHigh = lineHigh;
    // A falling edge while idle starts a byte from the AVR (the device's
    // own bits are not read back).
    if (!lineHigh && !m_receiving && !m_sending && m_avrLow && !m_cut) {
        m_receiving = true;
        m_rxStart = m_avr->cycle;
        m_rxBit = 0;
        m_rxByte = 0;
        avr_cycle_timer_register(m_avr, BitCycle(m_rxStart, 1) - m_avr->cycle,
                                 &TEscWire::OnSample, this);
    }
}

uint64_t TEscWire::OnSample(avr_t*, uint64_t, void* param) {
    TEscWire& w = *static_cast<TEscWire*>(param);
    if (!w.m_receiving) return 0;
    const bool high = w.LineHigh();
    if (w.m_rxBit == 0) {
        if (high) {  // a glitch, not a start bit
            w.m_receiving = false;
            return 0;
        }
    } else if (w.m_rxBit <= 8) {
        if (high) w.m_rxByte |= 1 << (w.m_rxBit - 1);
    } else {
        w.m_receiving = false;
        w.m_quietFrom = w.BitCycle(w.m_rxStart, 20 + 4);
        if (!high) {
            ++w.m_framingErrors;
            return 0;
        }
        ++w.m_fromAvr;
        if (w.m_receiver) w.m_receiver(quint8(w.m_rxByte));
        if (!w.m_queue.empty() && !w.m_sending) w.StartSending();
        return 0;
    }
    ++w.m_rxBit;
    return w.BitCycle(w.m_rxStart, 2 * w.m_rxBit + 1);
}

void TEscWire::Send(const QByteArray& bytes) {
    if (m_cut) return;
    for (char c : bytes) m_queue.push_back(quint8(c));
    if (!m_sending && !m_receiving) StartSending();
}

void TEscWire::StartSending() {
    if (m_queue.empty()) return;
    m_sending = true;
    m_txStart = std::max<uint64_t>(m_avr->cycle + 1, m_quietFrom);
    m_txBit = 0;
    m_txByte = m_queue.front();
    m_queue.pop_front();
    avr_cycle_timer_register(m_avr, m_txStart - m_avr->cycle, &TEscWire::OnSendBit, this);
}

uint64_t TEscWire::OnSendBit(avr_t*, uint64_t, void* param) {
    TEscWire& w = *static_cast<TEscWire*>(param);
    if (!w.m_sending) return 0;
    bool low;
    if (w.m_txBit == 0)
        low = true;
    else if (w.m_txBit <= 8)
        low = !((w.m_txByte >> (w.m_txBit - 1)) & 1u);
    else
        low = false;  // stop bit
    if (w.m_txBit <= 9) {
        w.SetDeviceLow(low);
        w.m_lastHigh = w.LineHigh();
        ++w.m_txBit;
        return w.BitCycle(w.m_txStart, 2 * w.m_txBit);
    }
    // The stop bit is over: the next byte follows at once.
    ++w.m_toAvr;
    if (w.m_queue.empty()) {
        w.m_sending = false;
        if (w.m_pendingBaud > 0) {
            w.m_baud = w.m_pendingBaud;
            w.m_pendingBaud = 0;
        }
        return 0;
    }
    w.m_txStart = w.m_avr->cycle;
    w.m_txBit = 0;
    w.m_txByte = w.m_queue.front();
    w.m_queue.pop_front();
    return OnSendBit(w.m_avr, w.m_txStart, &w);
}
