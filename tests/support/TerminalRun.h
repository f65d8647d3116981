#pragma once

// Runs a program on a pseudo-terminal, as a user runs it in a shell: its
// standard input, output and error are the terminal. When the program has
// printed the question, the answer is typed (a line of its own). The result
// has everything the terminal showed in out (err stays empty).

#include "support/RunProcess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

inline TProcessResult<QString> RunOnTerminal(const QString& program, const QStringList& args,
                                             const QProcessEnvironment& env, const QByteArray& question,
                                             const QByteArray& answer, int timeoutMs = 120000) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> argStrings{program.toStdString()};
    for (const QString& a : args)
        argStrings.push_back(a.toStdString());
    std::vector<std::string> envStrings;
    for (const QString& e : env.toStringList())
        envStrings.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    TProcessResult<QString> result;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        result.err = QStringLiteral("forkpty failed");
        return result;
    }
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    QByteArray shown;
    bool answered = false;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (!answered && shown.contains(question)) {
            const QByteArray line = answer + '\n';
            answered = ::write(master, line.constData(), size_t(line.size())) == line.size();
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 200)));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break; // the program ended: its side of the terminal closed
            shown.append(buffer, qsizetype(n));
        }
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            shown.append("\n[timed out]");
            break;
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = QString::fromUtf8(shown);
    return result;
}
