#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>

#include <deque>
#include <mutex>

// The USB-UART of a simulated AVR board as a device on a pseudo-terminal:
// what the PC sends is queued for the simulation thread, with the moments
// the PC opened and closed the port in between (a USB Arduino's DTR line
// resets the MCU on open). The simulation sends through Emit, called with
// the serving pseudo-terminal's device lock held (TPtyServer::WithDevice).
class TAvrUartPort : public TSimDevice {
public:
    enum : int { kOpened = -1, kClosed = -2 };

    void OnReceive(const QByteArray& bytes) override;
    void OnPortOpened() override;
    void OnPortClosed() override;
    int DefaultBaud() const override { return 38400; }

    // Takes everything queued: bytes 0..255, kOpened and kClosed.
    std::deque<int> TakeEvents();
    void Emit(const QByteArray& bytes) { Send(bytes); }

private:
    std::mutex m_mutex;
    std::deque<int> m_events;
};
