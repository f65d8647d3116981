#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>

#include <deque>
#include <utility>

// A device for port tests: records what it receives and, once the PC has
// sent anything, sends planned chunks at planned times after that first
// byte. Echo mode sends every byte back as well. Touch it only through
// TPtyServer::WithDevice.
class TScriptDevice : public TSimDevice {
public:
    // Chunks to send, each at ms after the next trigger byte.
    void Plan(std::deque<std::pair<int, QByteArray>> chunks) {
        m_plan = std::move(chunks);
        m_triggerMs = -1;
        m_triggered = false;
    }
    // Sends at once (on the next tick), without waiting for a trigger.
    void SendNow(const QByteArray& bytes) { m_now += bytes; }
    void SetEcho(bool on) { m_echo = on; }
    const QByteArray& Received() const { return m_received; }
    int Opens() const { return m_opens; }

    void OnReceive(const QByteArray& bytes) override {
        m_received += bytes;
        if (m_echo) Send(bytes);
        m_triggered = true;
    }
    // The server ticks right after it delivers bytes: the plan counts from then.
    void OnTick(qint64 nowMs) override {
        if (m_triggered && m_triggerMs < 0 && !m_plan.empty()) m_triggerMs = nowMs;
        m_triggered = false;
        if (!m_now.isEmpty()) {
            Send(m_now);
            m_now.clear();
        }
        while (m_triggerMs >= 0 && !m_plan.empty() && nowMs - m_triggerMs >= m_plan.front().first) {
            Send(m_plan.front().second);
            m_plan.pop_front();
        }
    }
    void OnPortOpened() override { ++m_opens; }

private:
    std::deque<std::pair<int, QByteArray>> m_plan;
    qint64 m_triggerMs = -1;
    bool m_triggered = false;
    QByteArray m_received;
    QByteArray m_now;
    bool m_echo = false;
    int m_opens = 0;
};
