/*
 * Small platform queries for reports and waits: Wine detection through ntdll's wine_get_version
 * export, error code text, a wait that keeps events running, and OS name, kernel and bitness text.
 */
#include "core/base/PlatformInfo.h"

#include "core/base/WaitClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
using TWineGetVersion = const char*(__cdecl*)();

TWineGetVersion wineGetVersion() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // ntdll is loaded only when it is not already in the process.
    if (!ntdll) ntdll = LoadLibraryW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    return reinterpret_cast<TWineGetVersion>(GetProcAddress(ntdll, "wine_get_version"));
}
#endif

QString unquote(QString value) {
    value = value.trimmed();
    // Strips a matching pair of quotes only: "\"Debian\"" gives Debian, while 'x" stays as it is.
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
        value.endsWith(value.front()))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

bool IsRunningOnWine() {
#ifdef Q_OS_WIN
    return wineGetVersion() != nullptr;
#else
    return false;
#endif
}

QString WineVersion() {
#ifdef Q_OS_WIN
    if (TWineGetVersion get = wineGetVersion()) return QString::fromLocal8Bit(get());
#endif
    return {};
}

QString SystemErrorText(int code) {
    // 0 means the current errno; if that is 0 too, the text is empty.
    if (code == 0) code = errno;
    if (code == 0) return {};
    char buffer[256] = {};
    QString text;
#if defined(Q_OS_WIN)
    if (strerror_s(buffer, sizeof buffer, code) == 0) text = QString::fromLocal8Bit(buffer);
#elif defined(_GNU_SOURCE)
    // The GNU strerror_r returns the text pointer, which need not be the buffer, while the other
    // form returns a status.
    text = QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
#else
    if (strerror_r(code, buffer, sizeof buffer) == 0) text = QString::fromLocal8Bit(buffer);
#endif
    return text.left(256).trimmed();
}

void WaitMs(int ms) {
    // WaitClock::Ms scales the time, so tests run shorter waits. Events are processed about every
    // millisecond, and because of <= the wait lasts at least the limit.
    const qint64 limit = WaitClock::Ms(qint64(ms));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= limit) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QString ParseOsReleaseName(const QString& osReleaseText) {
    QHash<QString, QString> values;
    for (const QString& line : osReleaseText.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without a key and comment lines; a later duplicate key replaces the earlier
        // one.
        if (eq <= 0 || line.trimmed().startsWith(QLatin1Char('#'))) continue;
        values.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1)));
    }
    // PRETTY_NAME wins; otherwise NAME, followed by VERSION when that is present.
    const QString pretty = values.value(QStringLiteral("PRETTY_NAME"));
    if (!pretty.isEmpty()) return pretty;
    const QString name = values.value(QStringLiteral("NAME"));
    const QString version = values.value(QStringLiteral("VERSION"));
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

QString OsProductName() {
    // The first file that gives a name wins; with neither, Qt's product name is used.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString name = ParseOsReleaseName(QString::fromUtf8(file.readAll()));
            if (!name.isEmpty()) return name;
        }
    }
    return QSysInfo::prettyProductName();
}

QString OsKernelText() {
    // uname: system name and release
    QString kernel = QSysInfo::kernelType();
    // Capitalises the first letter, e.g. "linux" becomes "Linux".
    if (!kernel.isEmpty()) kernel[0] = kernel[0].toUpper();
    return kernel + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

bool Is64BitOs() {
    // the machine the kernel runs on (uname), not the build of this program
    const QString machine = QSysInfo::currentCpuArchitecture();
    // Catches names such as x86_64 and arm64; s390x contains no "64" and is listed separately.
    return machine.contains(QLatin1String("64")) || machine == QLatin1String("s390x");
}
