#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

// Serves one simulated device on a pseudo-terminal, so that a program opens
// it exactly as it opens a USB serial adapter: a symlink at a chosen path
// points to the slave side (/dev/pts/N), the server keeps the master side.
//
// The server runs its own thread: it feeds the bytes the host writes to the
// device, writes what the device sends, and ticks the device every few
// milliseconds. All device callbacks run with DeviceMutex() held; code on
// other threads that touches the device (tests switching faults, reading
// flash) must hold it too, best through WithDevice().
//
// Port open/close: the server keeps no slave descriptor of its own, so on
// Linux the master reports POLLHUP exactly while no process has the slave
// open. A change from hang-up to no hang-up is the host opening the port
// (OnPortOpened), the reverse is the host closing it (OnPortClosed). The raw
// line settings are set through the master (they apply to the slave) and set
// again on every open, because a host may leave the terminal cooked.
// Baud rate, DTR and RTS do not exist on a pseudo-terminal: the host's speed
// setting does not slow the bytes (Linux accepts it and keeps it, so the
// device learns it through OnHostBaud, which is how a board sees the
// 1200-baud touch) and modem-line ioctls fail there.
// Bytes the device sends while no host has the port open are dropped, as on
// a wire nobody listens to.
class TPtyServer {
public:
    explicit TPtyServer(TSimDevice& device);
    ~TPtyServer();
    TPtyServer(const TPtyServer&) = delete;
    TPtyServer& operator=(const TPtyServer&) = delete;

    // Opens the pseudo-terminal, creates the link (replacing a stale
    // symlink, never another kind of file) and starts the thread.
    bool Start(const QString& linkPath, QString* error = nullptr);
    // Stops the thread, closes the pseudo-terminal and removes the link.
    void Stop();

    QString LinkPath() const { return m_linkPath; }
    QString SlavePath() const;
    bool IsRunning() const { return m_thread.joinable(); }
    bool IsPortPresent() const { return m_present.load(); }
    bool IsHostConnected() const { return m_connected.load(); }
    QString LastError() const;

    // Wire-time emulation: every byte takes 10 bit times at the line speed
    // in each direction. The line speed starts at the device's DefaultBaud
    // and follows the device's SetLineBaud (a set-baud command).
    void SetWireTime(bool on) { m_wireTime.store(on); }
    // Switches wire time on at a given speed.
    void SetWireBaud(int baud);
    int LineBaud() const { return m_baud.load(); }
    int WireBaud() const { return m_wireTime.load() ? m_baud.load() : 0; }

    // The port vanishes (link removed, pseudo-terminal closed) and, with
    // ms > 0, comes back on a new pseudo-terminal after ms milliseconds.
    // Waits until the port is gone (up to 2 s); returns whether it is.
    bool VanishPort(int ms = 0);
    // Brings a vanished port back at once; waits until it is there.
    bool RestorePort();

    std::mutex& DeviceMutex() { return m_mutex; }
    template <class F>
    auto WithDevice(F&& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_device);
    }

private:
    void Run();
    bool OpenPty(QString* error);
    void ClosePty();
    void ApplyRaw();
    void Process(qint64 nowUs, bool hangUp);
    void ServiceOutput(qint64 nowUs);
    bool WaitForPresence(bool present);

    TSimDevice& m_device;
    QString m_linkPath;
    int m_masterFd = -1;
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_present{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_baud{0};
    std::atomic<bool> m_wireTime{false};

    mutable std::mutex m_mutex;  // guards the device and everything below
    QString m_lastError;
    std::deque<std::pair<qint64, char>> m_in;  // byte and its arrival time
    QByteArray m_out;
    qint64 m_inNextUs = 0;
    qint64 m_outNextUs = 0;
    qint64 m_lastWriteUs = 0;
    bool m_dropPending = false;
    int m_dropMs = 0;
    qint64 m_restoreAtUs = -1;  // when a vanished port comes back (-1 never)
    bool m_restoreNow = false;
    int m_hostBaud = -1;  // the host's speed last reported to the device
};
