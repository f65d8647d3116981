/*
 * A blocking-style serial client over a non-blocking file descriptor, for tests. Open sets raw
 * mode at 38400 baud. Write and Read loop with poll until they finish or reach a deadline, and
 * ReadQuiet drains until the line goes idle. Hangups and hard errors set m_broken, which Open
 * clears.
 */
#include "PtyHost.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
qint64 NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

bool TPtyHost::Open(const QString& path) {
    Close();
    m_broken = false;
    // O_NONBLOCK keeps read and write from hanging, and all waiting is done with poll against a
    // deadline.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    termios tio{};
    // If the attributes cannot be read, the port keeps its current settings and Open still
    // succeeds.
    if (tcgetattr(m_fd, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetspeed(&tio, B38400);
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    return true;
}

void TPtyHost::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TPtyHost::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    const qint64 end = NowMs() + 2000;
    // Gives up after 2 s. A full buffer (EAGAIN or a zero-byte write) waits up to 5 ms for room
    // before trying again.
    while (m_fd >= 0 && done < bytes.size() && NowMs() < end) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN) {
            m_broken = true;
            return false;
        } else {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
    }
    // True only if every byte went out before the deadline.
    return done == bytes.size();
}

QByteArray TPtyHost::Read(int count, int timeoutMs) {
    QByteArray got;
    const qint64 end = NowMs() + timeoutMs;
    char buf[1024];
    while (m_fd >= 0 && got.size() < count) {
        const qint64 left = end - NowMs();
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        // Each poll waits no longer than the time left, so timeoutMs bounds the whole call, and a
        // partial read is returned as it is.
        const int r = ::poll(&p, 1, int(left));
        if (r <= 0) continue;
        if (p.revents & (POLLHUP | POLLERR)) {
            m_broken = true;
            break;
        }
        // Never asks for more than is still missing, so bytes past count stay for the next read.
        const ssize_t n = ::read(m_fd, buf, std::min<size_t>(sizeof buf, size_t(count - got.size())));
        if (n > 0) {
            got.append(buf, int(n));
        } else if (n == 0 || errno != EAGAIN) {
            m_broken = true;
            break;
        }
    }
    return got;
}

// Returns once a full quietMs passes with nothing new. On a line that never stops talking it does
// not return.
QByteArray TPtyHost::ReadQuiet(int quietMs) {
    QByteArray got;
    for (;;) {
        const QByteArray more = Read(4096, quietMs);
        if (more.isEmpty()) return got;
        got += more;
    }
}
