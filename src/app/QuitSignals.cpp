/*
 * Turns SIGINT, SIGTERM and SIGHUP into an orderly quit through a self-pipe. The handler writes
 * the signal number as one byte to a non-blocking pipe. A QSocketNotifier on the read end then
 * runs readSignal on the GUI thread. The pipe is process-wide, and only the first instance sets it
 * up.
 */
#include "app/QuitSignals.h"

#include "core/log/MsgLog.h"
#include "motortest/MotorSafety.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnQuitSignal(int sig) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) {
        // write may be called inside a signal handler; a failed or dropped write is ignored.
        const ssize_t written = ::write(g_pipe[1], &byte, 1);
        (void)written;
    }
}
#endif

} // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    // A second instance, or a failed pipe, gets no notifier, and its destructor then does nothing.
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0) return;
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSignal(); });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume.
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
#endif
}

TQuitSignals::~TQuitSignals() {
#ifdef Q_OS_UNIX
    if (!m_notifier) return;
    for (int sig : kSignals)
        ::signal(sig, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        ::close(fd);
        fd = -1;
    }
#endif
}

void TQuitSignals::readSignal() {
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty; only the first signal acts, and later bytes are
    // read and dropped.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (m_received != 0) continue;
        m_received = byte;
        std::fprintf(stderr, "Signal %d: stopping the motor tests and quitting.\n", m_received);
        LogWriteLnRed(QStringLiteral("Signal %1: stopping the motor tests and quitting.").arg(m_received));
        // Running tests end their loops; the page sends the idle outputs
        // when the event loop has ended (aboutToQuit).
        TMotorSafety::StopAll();
        // For example, SIGINT (2) ends the event loop with exit code 130.
        QCoreApplication::exit(128 + m_received);
    }
#endif
}
