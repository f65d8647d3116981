/*
 * Queues the PC's bytes (as 0..255) and the port's open and close markers (negative) under one
 * mutex in arrival order; TakeEvents hands the whole queue over at once.
 */
#include "sim/AvrUartPort.h"

void TAvrUartPort::OnReceive(const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (char c : bytes) m_events.push_back(int(quint8(c)));
}

void TAvrUartPort::OnPortOpened() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(kOpened);
}

void TAvrUartPort::OnPortClosed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(kClosed);
}

std::deque<int> TAvrUartPort::TakeEvents() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::deque<int> taken;
    taken.swap(m_events);
    return taken;
}
