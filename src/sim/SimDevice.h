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

    // Optional services of the host that serves the device. A host that
    // cannot offer one leaves it empty and the request is ignored.
    struct THostHooks {
        // The port goes away (link removed, pseudo-terminal closed) after the
        // bytes already sent have left; it comes back after ms milliseconds
        // (ms <= 0: it stays away until the host restores it).
        std::function<void(int ms)> dropPort;
        // The line speed changed (used for wire-time emulation).
        std::function<void(int baud)> setBaud;
    };

    virtual ~TSimDevice() = default;

    // Called once by the host before any bytes flow.
    void SetSender(TSendFn send) { m_send = std::move(send); }
    void SetHostHooks(THostHooks hooks) { m_hooks = std::move(hooks); }

    // Bytes received from the PC, in order, as they arrive (any chunking).
    virtual void OnReceive(const QByteArray& bytes) = 0;
    // Called regularly (every few milliseconds) with a monotonic time.
    virtual void OnTick(qint64 nowMs) { (void)nowMs; }
    // The PC opened or closed the port.
    virtual void OnPortOpened() {}
    virtual void OnPortClosed() {}
    // The line speed the host set on its side of the port (a pseudo-terminal
    // keeps it although no wire uses it); called when it changes and once
    // more just before OnPortClosed. 0 when unknown.
    virtual void OnHostBaud(int baud) { (void)baud; }
    // The line speed the device starts with (for wire-time emulation).
    virtual int DefaultBaud() const { return 115200; }

protected:
    void Send(const QByteArray& bytes) {
        if (m_send && !bytes.isEmpty()) m_send(bytes);
    }
    void DropPort(int ms) {
        if (m_hooks.dropPort) m_hooks.dropPort(ms);
    }
    void SetLineBaud(int baud) {
        if (m_hooks.setBaud) m_hooks.setBaud(baud);
    }

private:
    TSendFn m_send;
    THostHooks m_hooks;
};
