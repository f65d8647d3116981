/*
 * Helps explain why a serial device failed to open. ProbeOpenErrno repeats the open to obtain
 * errno. ModemManagerRunning scans the process list in /proc. PortOpenSystemMessage turns both
 * results into one user message: a remedy for permission and busy errors, and the system text
 * otherwise.
 */
#include "devices/SerialPortErrors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString PortOpenSystemMessage(int err, bool modemManagerRunning) {
    if (err == EACCES || err == EPERM)
        return QStringLiteral("No permission on the port: add your user to the group \"dialout\" "
                              "(sudo usermod -aG dialout $USER), then log out and in again.");
    if (err == EBUSY) {
        if (modemManagerRunning)
            return QStringLiteral(
                "Port busy: ModemManager probes freshly plugged ports; wait 10 seconds and retry, "
                "or stop it (sudo systemctl stop ModemManager).");
        return QStringLiteral("Port busy: another program holds it; close that program and retry.");
    }
    // Zero means the open worked, so there is nothing to report.
    if (err == 0) return QString();
    return QString::fromLocal8Bit(std::strerror(err));
}

bool ModemManagerRunning() {
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool isNumber = false;
        // Only numeric entries of /proc are processes; the others are skipped.
        pid.toInt(&isNumber);
        if (!isNumber) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ModemManager") return true;
    }
    return false;
}

int ProbeOpenErrno(const QString& devicePath) {
    const QByteArray path = QFile::encodeName(devicePath);
    // O_NONBLOCK keeps the open from blocking, and O_NOCTTY keeps the device from becoming the
    // controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // errno is read right after the failed open, before any other call can change it.
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}
