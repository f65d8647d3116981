#pragma once

#include "devices/Transport.h"

// Restores the port's time-outs when it leaves scope (also when a port error
// unwinds).
class TTimeoutsGuard {
public:
    explicit TTimeoutsGuard(ISerialTransport& port) : m_port(port), m_saved(port.Timeouts()) {}
    ~TTimeoutsGuard() { m_port.SetTimeouts(m_saved); }
    TTimeoutsGuard(const TTimeoutsGuard&) = delete;
    TTimeoutsGuard& operator=(const TTimeoutsGuard&) = delete;
    const TComTimeouts& Saved() const { return m_saved; }

private:
    ISerialTransport& m_port;
    TComTimeouts m_saved;
};
