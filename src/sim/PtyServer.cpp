#include "sim/PtyServer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 2;
// The shortest wait of the serving loop while bytes are due.
constexpr qint64 kMinWakeUs = 150;
constexpr qint64 kDrainGraceUs = 50000;

qint64 MonotonicUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

QString ErrnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Microseconds one byte (start, 8 data bits, stop) takes at a baud rate.
qint64 ByteTimeUs(int baud) {
    return baud > 0 ? (10LL * 1000000LL) / baud : 0;
}

// The rate of a termios speed code (0 for codes not in the table).
int BaudOfSpeed(speed_t speed) {
    struct TSpeed {
        speed_t code;
        int baud;
    };
    static constexpr TSpeed kSpeeds[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B500000, 500000}, {B921600, 921600}, {B1000000, 1000000},
    };
    for (const TSpeed& s : kSpeeds)
        if (s.code == speed) return s.baud;
    return 0;
}

} // namespace

TPtyServer::TPtyServer(TSimDevice& device) : m_device(device) {
    m_baud.store(device.DefaultBaud());
    m_device.SetSender([this](const QByteArray& bytes) {
        // Runs with m_mutex held (device callbacks or WithDevice).
        if (!m_connected.load()) return;
        // A line that was idle starts sending now, without credit from the
        // idle time; queued bytes follow one another at the line's speed.
        if (m_out.isEmpty()) m_outNextUs = std::max(m_outNextUs, MonotonicUs());
        m_out.append(bytes);
    });
    TSimDevice::THostHooks hooks;
    hooks.dropPort = [this](int ms) {
        m_dropPending = true;
        m_dropMs = ms;
    };
    hooks.setBaud = [this](int baud) { m_baud.store(baud); };
    m_device.SetHostHooks(std::move(hooks));
}

TPtyServer::~TPtyServer() {
    Stop();
    m_device.SetSender({});
    m_device.SetHostHooks({});
}

QString TPtyServer::SlavePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slavePath;
}

QString TPtyServer::LastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void TPtyServer::SetWireBaud(int baud) {
    m_baud.store(baud);
    m_wireTime.store(baud > 0);
}

bool TPtyServer::Start(const QString& linkPath, QString* error) {
    if (IsRunning()) {
        if (error) *error = QStringLiteral("The port %1 is already served.").arg(m_linkPath);
        return false;
    }
    m_linkPath = linkPath;
    QString why;
    if (!OpenPty(&why)) {
        if (error) *error = QStringLiteral("Cannot serve a port at %1: %2").arg(linkPath, why);
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TPtyServer::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connected.exchange(false)) m_device.OnPortClosed();
    ClosePty();
}

bool TPtyServer::OpenPty(QString* error) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (error) *error = ErrnoText("openpty");
        return false;
    }
    const QString slavePath = QString::fromLocal8Bit(ttyname(slave));
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // A new terminal starts with its own speed; a host that changes it even
    // before the first look is noticed.
    m_hostBaud = BaudOfSpeed(cfgetospeed(&tio));
    // Keep no slave descriptor: the master then reports hang-up exactly
    // while no host has the port open.
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);

    const QByteArray link = QFile::encodeName(m_linkPath);
    QFileInfo info(m_linkPath);
    if (info.isSymLink()) {
        ::unlink(link.constData());
    } else if (info.exists()) {
        ::close(master);
        if (error) *error = QStringLiteral("%1 exists and is not a link.").arg(m_linkPath);
        return false;
    }
    if (::symlink(QFile::encodeName(slavePath).constData(), link.constData()) != 0) {
        const QString why = ErrnoText("symlink");
        ::close(master);
        if (error) *error = why;
        return false;
    }
    m_masterFd = master;
    m_slavePath = slavePath;
    m_present = true;
    return true;
}

void TPtyServer::ClosePty() {
    if (m_masterFd < 0) return;
    // Remove the link only while it still points to our terminal.
    const QByteArray link = QFile::encodeName(m_linkPath);
    char target[512] = {};
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == m_slavePath) ::unlink(link.constData());
    ::close(m_masterFd);
    m_masterFd = -1;
    m_present = false;
    m_in.clear();
    m_out.clear();
}

void TPtyServer::ApplyRaw() {
    termios tio{};
    if (m_masterFd >= 0 && tcgetattr(m_masterFd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_masterFd, TCSANOW, &tio);
    }
}

bool TPtyServer::VanishPort(int ms) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dropPending = true;
        m_dropMs = ms;
        m_out.clear();
    }
    return WaitForPresence(false);
}

bool TPtyServer::RestorePort() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_restoreNow = true;
    }
    return WaitForPresence(true);
}

bool TPtyServer::WaitForPresence(bool present) {
    for (int i = 0; i < 1000; ++i) {
        if (m_present.load() == present) return true;
        if (!IsRunning()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m_present.load() == present;
}

void TPtyServer::Run() {
    QByteArray buffer(4096, '\0');
    while (!m_stop.load()) {
        const int fd = m_masterFd; // only this thread changes it while running
        bool hangUp = false;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            qint64 waitUs = kTickMs * 1000;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Paced output goes out by the clock; unpaced output waits
                // for room in the terminal.
                if (!m_out.isEmpty() && m_connected.load() && WireBaud() <= 0) p.events |= POLLOUT;
                // With wire time, wake when the next byte is due rather than
                // at the next tick, so that the pacing adds no latency of its
                // own (at most kMinWakeUs).
                const qint64 now = MonotonicUs();
                if (!m_in.empty()) waitUs = std::min(waitUs, std::max(kMinWakeUs, m_in.front().first - now));
                if (!m_out.isEmpty() && m_connected.load() && WireBaud() > 0)
                    waitUs = std::min(waitUs, std::max(kMinWakeUs, m_outNextUs - now));
            }
            const timespec timeout{0, long(waitUs * 1000)};
            const int r = ::ppoll(&p, 1, &timeout, nullptr);
            hangUp = r > 0 && (p.revents & POLLHUP);
            // A host that closes the port right after writing leaves its last
            // bytes in the master: they were on the wire before the close,
            // so they are read now and reach the device in that session.
            // Left there, the next host's session would begin with them.
            for (bool more = r > 0 && (p.revents & POLLIN); more;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                more = hangUp && n > 0;
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    const qint64 now = MonotonicUs();
                    const qint64 byteUs = ByteTimeUs(WireBaud());
                    qint64 t = std::max(now, m_inNextUs);
                    for (ssize_t i = 0; i < n; ++i) {
                        t += byteUs;
                        m_in.emplace_back(t, buffer[int(i)]);
                    }
                    m_inNextUs = t;
                }
            }
            // A hung-up master polls ready at once: pace the loop.
            if (hangUp) std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Process(MonotonicUs(), hangUp);
    }
}

void TPtyServer::Process(qint64 nowUs, bool hangUp) {
    if (m_masterFd >= 0) {
        // The master reads the slave's settings: the speed the host chose.
        termios tio{};
        bool changed = false;
        const bool seenBefore = m_hostBaud >= 0;
        if (tcgetattr(m_masterFd, &tio) == 0) {
            const int baud = BaudOfSpeed(cfgetospeed(&tio));
            if (baud != m_hostBaud) {
                changed = true;
                m_hostBaud = baud;
                m_device.OnHostBaud(baud);
            }
        }
        if (hangUp && !m_connected.load() && ((changed && seenBefore) || !m_in.empty())) {
            // The host opened the port, wrote or changed its speed and closed
            // it again between two looks (a 1200-baud touch takes a moment).
            m_connected = true;
            m_device.OnTick(nowUs / 1000); // the device times what follows from now
            m_device.OnPortOpened();
        }
        if (hangUp && m_connected.load()) {
            // What the host wrote before it closed has arrived by now.
            QByteArray written;
            for (const auto& byte : m_in)
                written.append(byte.second);
            m_in.clear();
            if (!written.isEmpty()) m_device.OnReceive(written);
            m_connected = false;
            m_out.clear();
            m_device.OnPortClosed();
        } else if (!hangUp && !m_connected.load()) {
            ApplyRaw();
            m_connected = true;
            m_inNextUs = nowUs;
            m_outNextUs = nowUs;
            m_device.OnTick(nowUs / 1000);
            m_device.OnPortOpened();
        }
    }

    // Bytes whose wire time has passed reach the device.
    QByteArray arrived;
    while (!m_in.empty() && m_in.front().first <= nowUs) {
        arrived.append(m_in.front().second);
        m_in.pop_front();
    }
    if (!arrived.isEmpty()) m_device.OnReceive(arrived);
    m_device.OnTick(nowUs / 1000);

    ServiceOutput(nowUs);

    // Closing the master discards what the host has not read yet: give the
    // last reply a moment to be read before the port goes.
    const bool drained = m_out.isEmpty() && nowUs - m_lastWriteUs >= kDrainGraceUs;
    if (m_dropPending && m_masterFd >= 0 && (drained || !m_connected.load())) {
        m_dropPending = false;
        if (m_connected.exchange(false)) m_device.OnPortClosed();
        ClosePty();
        m_restoreAtUs = m_dropMs > 0 ? nowUs + qint64(m_dropMs) * 1000 : -1;
    } else if (m_dropPending && m_masterFd < 0) {
        m_dropPending = false;
    }
    if (m_masterFd < 0 && (m_restoreNow || (m_restoreAtUs >= 0 && nowUs >= m_restoreAtUs))) {
        m_restoreNow = false;
        m_restoreAtUs = -1;
        QString why;
        if (!OpenPty(&why))
            m_lastError = QStringLiteral("Cannot bring back the port %1: %2").arg(m_linkPath, why);
    }
}

void TPtyServer::ServiceOutput(qint64 nowUs) {
    if (m_out.isEmpty() || m_masterFd < 0 || !m_connected.load()) return;
    const qint64 byteUs = ByteTimeUs(WireBaud());
    qsizetype allowed = m_out.size();
    if (byteUs > 0) {
        // Bytes whose start time has come (the first at m_outNextUs).
        allowed = nowUs < m_outNextUs ? 0 : qsizetype((nowUs - m_outNextUs) / byteUs) + 1;
        allowed = std::min(allowed, m_out.size());
    }
    if (allowed <= 0) return;
    const ssize_t n = ::write(m_masterFd, m_out.constData(), size_t(allowed));
    if (n > 0) {
        m_out.remove(0, qsizetype(n));
        m_lastWriteUs = nowUs;
        if (byteUs > 0) m_outNextUs += qint64(n) * byteUs;
    }
}
