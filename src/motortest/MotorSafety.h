#pragma once

#include <functional>

// Where every part that spins motors registers how to stop at once: a
// running speed test ends its loop, a calibration cancels. A stop only sets
// flags; the part that runs the motors sends the idle outputs itself when
// its loop unwinds (never in the middle of another MSP exchange).
// Quitting the program (window closed, desktop logout, SIGINT/SIGTERM/SIGHUP)
// calls StopAll before anything else. GUI thread only.
class TMotorSafety {
public:
    using TStopFn = std::function<void()>;

    // Registers stop under owner (one entry per owner; a second call replaces).
    static void Register(const void* owner, TStopFn stop);
    static void Unregister(const void* owner);
    // Calls every registered stop.
    static void StopAll();
    // Number of registered parts (for tests).
    static int Count();
};

// Registers a stop for its lifetime.
class TMotorStopRegistration {
public:
    TMotorStopRegistration(const void* owner, TMotorSafety::TStopFn stop) : m_owner(owner) {
        TMotorSafety::Register(owner, std::move(stop));
    }
    ~TMotorStopRegistration() { TMotorSafety::Unregister(m_owner); }
    TMotorStopRegistration(const TMotorStopRegistration&) = delete;
    TMotorStopRegistration& operator=(const TMotorStopRegistration&) = delete;

private:
    const void* m_owner;
};
