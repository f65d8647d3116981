#pragma once

// Runs a program (ondrel-cli and the like) as a separate process and keeps
// its exit code and what it printed. The text type is QByteArray for tests
// that compare bytes, QString for tests that search text.

#include "core/base/WaitClock.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <type_traits>

// The environment of a program started by a test: the test's own, with a
// settings folder of this test process, so that tests running side by side
// never find each other's settings (settings kept after a failed flash).
inline QProcessEnvironment TestProcessEnvironment() {
    static QTemporaryDir settings;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("ONDREL_SETTINGS_DIR")) && settings.isValid())
        env.insert(QStringLiteral("ONDREL_SETTINGS_DIR"), settings.path());
    return env;
}

struct TProcessRun {
    QString workDir; // empty: the test's own
    QProcessEnvironment env = TestProcessEnvironment();
    int timeoutMs = 60000;

    // The program runs its waits and time-outs on a shortened clock (see
    // WaitClock): for tests of a device that stops answering, never beside
    // the bench's wire-time emulation.
    void ShortenWaits(double scale = 0.25) {
        env.insert(QString::fromLatin1(WaitClock::EnvironmentName()), QString::number(scale));
    }
};

template <class TText = QByteArray> struct TProcessResult {
    int exitCode = -1; // -1 when the program crashed or did not finish in time
    TText out;
    TText err;
};

template <class TText = QByteArray>
TProcessResult<TText> RunProcess(const QString& program, const QStringList& args,
                                 const TProcessRun& run = {}) {
    static_assert(std::is_same_v<TText, QByteArray> || std::is_same_v<TText, QString>);
    const auto text = [](const QByteArray& bytes) {
        if constexpr (std::is_same_v<TText, QString>)
            return QString::fromUtf8(bytes);
        else
            return bytes;
    };
    QProcess p;
    if (!run.workDir.isEmpty()) p.setWorkingDirectory(run.workDir);
    p.setProcessEnvironment(run.env);
    p.start(program, args);
    TProcessResult<TText> r;
    if (!p.waitForFinished(run.timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = text("timed out");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = text(p.readAllStandardOutput());
    r.err = text(p.readAllStandardError());
    return r;
}
