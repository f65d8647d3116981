#pragma once

#include <QByteArray>

#include <functional>

// A simulated device on a serial line. The host that serves it (a
// pseudo-terminal server or a test harness) feeds it every byte the PC sends
// and lets it send bytes back; time advances through Tick so that devices can
// model waits, timeouts and wire time without threads of their own.
class TSimDevice {
public:
    using TSendFn = std::function<void(const QByteArray&)>;

    virtual ~TSimDevice() = default;

    // Called once by the host before any bytes flow.
    void SetSender(TSendFn send) { m_send = std::move(send); }

    // Bytes received from the PC, in order, as they arrive (any chunking).
    virtual void OnReceive(const QByteArray& bytes) = 0;
    // Called regularly (every few milliseconds) with a monotonic time.
    virtual void OnTick(qint64 nowMs) { (void)nowMs; }
    // The PC opened or closed the port.
    virtual void OnPortOpened() {}
    virtual void OnPortClosed() {}

protected:
    void Send(const QByteArray& bytes) {
        if (m_send && !bytes.isEmpty()) m_send(bytes);
    }

private:
    TSendFn m_send;
};
