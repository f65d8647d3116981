// ondrel-cli ... --port A,B,C COMMAND ...
//
// One worker per port: this program again, as a child process with the
// same command line for that one port and --json, so that each port has a
// connection, a prompt and a log of its own and a port that hangs or
// crashes cannot take the others with it. The children's human text is
// passed on line by line with the port in front; their JSON documents make
// the summary.
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>
#include <vector>

namespace {

// State of one child process. Out collects all of its stdout, the JSON document. ErrPending holds
// stderr bytes not yet ended by a newline. ExitCode stays -1 until the process finishes. Crashed
// is set on an abnormal exit or a failed start.
struct TWorker {
    QString Port;
    std::unique_ptr<QProcess> Process;
    QByteArray Out;
    QByteArray ErrPending;
    int ExitCode = -1;
    bool Crashed = false;
};

// Copies the arguments, replacing the value after each "--port" with this single port, then
// appends --json and --quiet; "--port A,B list" becomes "--port A list --json --quiet" for port A.
QStringList workerArgs(const QStringList& args, const QString& port) {
    QStringList out;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            out << args[i] << port;
            ++i;
        } else {
            out << args[i];
        }
    }
    out << QStringLiteral("--json") << QStringLiteral("--quiet");
    return out;
}

// Passes on each complete stderr line; with flush, a trailing part without a newline is passed on
// as well.
void passOnErrorLines(TWorker& w, bool flush) {
    w.ErrPending += w.Process->readAllStandardError();
    for (;;) {
        int nl = w.ErrPending.indexOf('\n');
        if (nl < 0 && flush && !w.ErrPending.isEmpty()) nl = int(w.ErrPending.size());
        if (nl < 0) break;
        QString line = QString::fromLocal8Bit(w.ErrPending.left(nl));
        w.ErrPending.remove(0, nl + 1);
        // Drops the 12-character program prefix so that the port tag takes its place.
        if (line.startsWith(QLatin1String("ondrel-cli: "))) line = line.mid(12);
        TCliOutput::Instance().Note(QStringLiteral("[%1] %2").arg(w.Port, line));
    }
}

} // namespace

int RunOnSeveralPorts(const QStringList& args, const QStringList& ports) {
    TCliOutput& output = TCliOutput::Instance();
    QStringList seen;
    for (const QString& port : ports) {
        // An empty name or "auto" is refused, since each worker needs one concrete port.
        if (port.trimmed().isEmpty() || port.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
            return CliFailCode(QStringLiteral("usage"),
                               QStringLiteral("--port A,B,C takes port names (not empty, not auto)"));
        // Names are compared after trimming, so "A" and " A" count as the same port.
        if (seen.contains(port.trimmed()))
            return CliFailCode(QStringLiteral("usage"), QStringLiteral("--port names %1 twice").arg(port.trimmed()));
        seen << port.trimmed();
    }
    // Sized once and never resized, so the references to w captured by the handlers stay valid.
    std::vector<TWorker> workers(size_t(seen.size()));
    QEventLoop loop;
    int running = 0;
    for (size_t i = 0; i < workers.size(); ++i) {
        TWorker& w = workers[i];
        w.Port = seen[int(i)];
        w.Process = std::make_unique<QProcess>();
        QObject::connect(w.Process.get(), &QProcess::readyReadStandardOutput,
                         [&w] { w.Out += w.Process->readAllStandardOutput(); });
        QObject::connect(w.Process.get(), &QProcess::readyReadStandardError, [&w] { passOnErrorLines(w, false); });
        // Collects the remaining output, flushes stderr and counts down; the last worker to end
        // quits the loop.
        QObject::connect(w.Process.get(), &QProcess::finished, [&w, &running, &loop](int code, QProcess::ExitStatus st) {
            w.Out += w.Process->readAllStandardOutput();
            passOnErrorLines(w, true);
            w.ExitCode = code;
            w.Crashed = st != QProcess::NormalExit;
            if (--running == 0) loop.quit();
        });
        QObject::connect(w.Process.get(), &QProcess::errorOccurred, [&w, &running, &loop](QProcess::ProcessError e) {
            // Only a failed start counts down here; other errors are left to the finished handler.
            if (e != QProcess::FailedToStart) return;
            w.Crashed = true;
            if (--running == 0) loop.quit();
        });
        // Counted before start, so each decrement in the handlers matches an earlier increment.
        ++running;
        w.Process->start(QCoreApplication::applicationFilePath(), workerArgs(args, w.Port));
    }
    // Runs until every worker has counted down.
    if (running > 0) loop.exec();

    int worst = 0;
    QJsonArray portDocs;
    if (!output.Json()) {
        CliOut(QStringLiteral("Summary of %1 ports:").arg(workers.size()));
        CliOut(QStringLiteral("Port  Exit  ESCs  Result"));
    }
    for (TWorker& w : workers) {
        const QJsonDocument doc = QJsonDocument::fromJson(w.Out);
        const QJsonObject result = doc.object();
        // A crash or output that is not a JSON object counts as exit code 1; worst keeps the
        // highest code, so codes 0, 2 and a crash give 2.
        int code = w.Crashed || !doc.isObject() ? 1 : w.ExitCode;
        worst = qMax(worst, code);
        QString text;
        if (w.Crashed || !doc.isObject()) {
            text = QStringLiteral("the worker for this port ended without a result; the state of its ESCs is unknown");
        } else {
            // Each ESC entry reads "ESC#n result (state)".
            const QJsonArray escs = result.value(QLatin1String("escs")).toArray();
            QStringList parts;
            for (const QJsonValue& v : escs) {
                const QJsonObject e = v.toObject();
                parts << QStringLiteral("ESC#%1 %2 (%3)")
                             .arg(e.value(QLatin1String("esc")).toInt())
                             .arg(e.value(QLatin1String("result")).toString(), e.value(QLatin1String("state")).toString());
            }
            const QJsonObject error = result.value(QLatin1String("error")).toObject();
            if (!error.isEmpty()) parts << error.value(QLatin1String("message")).toString();
            // Without ESC entries or an error message, the text falls back to OK or FAILED by exit
            // code.
            text = parts.isEmpty() ? (code == 0 ? QStringLiteral("OK") : QStringLiteral("FAILED"))
                                   : parts.join(QStringLiteral("; "));
        }
        if (output.Json()) {
            QJsonObject entry{{QStringLiteral("port"), w.Port}, {QStringLiteral("exitCode"), code},
                              {QStringLiteral("ok"), code == 0}};
            // In JSON mode the child's whole document is embedded; otherwise a worker-failed error
            // carries the text.
            if (doc.isObject())
                entry.insert(QLatin1String("result"), result);
            else
                entry.insert(QLatin1String("error"),
                             QJsonObject{{QStringLiteral("code"), QStringLiteral("worker-failed")},
                                         {QStringLiteral("message"), text}});
            output.Item(entry, QString());
        } else {
            CliOut(QStringLiteral("%1  %2  %3  %4")
                       .arg(w.Port)
                       .arg(code)
                       .arg(result.value(QLatin1String("escs")).toArray().size())
                       .arg(text));
        }
    }
    return worst;
}
