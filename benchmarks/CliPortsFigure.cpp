// ondrel-cli --port A,B,C: a flash with verify of ESC 2 behind three
// simulated flight controllers at once, over the same flash behind one. Each
// board's line has its own wire time (115200 baud emulated), so the workers
// only compete for the machine; the figure is the wall time of the three
// over the wall time of one, both as a user runs them (the processes'
// start included).
#include "BenchEsc.h"
#include "BenchmarkFigures.h"

#include "core/firmware/HexFile.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimEsc.h"
#include "sim/SimSettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr double kPortsGoal = 1.2;
constexpr int kBaud = 115200;

std::unique_ptr<TFcDevice> benchBoard() {
    TFcConfig config;
    config.recentFirmware = true;
    TFourWayBox::TEscList escs;
    for (int i = 1; i <= config.escCount; ++i)
        escs.push_back(BenchEsc(i));
    auto fc = std::make_unique<TFcDevice>(config);
    fc->SetPassThroughDevice(std::make_unique<TFourWayBox>(escs));
    return fc;
}

// Runs ondrel-cli and answers its wall time in ms (negative: it failed).
double timedCli(const QString& cli, const QStringList& args, QString& error) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(cli, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("ondrel-cli %1 failed: %2")
                    .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()).simplified());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

TBenchFigure CliPortsFigure(int runs, const QString& cli) {
    TBenchFigure figure;
    figure.Goal = kPortsGoal;
    figure.Value = 1e9;
    QTemporaryDir dir;
    TSimSettings newer;
    newer.subRevision = 66;
    const QString hex = dir.filePath(QStringLiteral("bench_32.66.hex"));
    if (!SaveHexImage(DemoFirmwareImage(newer, 23 * 1024).mid(0x2000), 0x2000, hex, false)) {
        figure.Error = QStringLiteral("the HEX file could not be written");
        return figure;
    }
    std::vector<std::unique_ptr<TFcDevice>> boards;
    TSimBench bench;
    QStringList links;
    for (int i = 0; i < 3; ++i) {
        boards.push_back(benchBoard());
        const QString name = QStringLiteral("fc%1").arg(i + 1);
        TPtyServer* server = bench.Serve(*boards.back(), name);
        if (!server) {
            figure.Error = QStringLiteral("the flight controllers could not be served");
            return figure;
        }
        server->SetWireBaud(kBaud);
        links << bench.Link(name);
    }
    const auto args = [&](const QString& port) {
        return QStringList{QStringLiteral("--interface"), QStringLiteral("fc"), QStringLiteral("--port"), port,
                           QStringLiteral("--quiet"), QStringLiteral("flash"), QStringLiteral("--esc"),
                           QStringLiteral("2"), hex, QStringLiteral("--restore-settings")};
    };
    for (int r = 0; r < runs; ++r) {
        QString error;
        const double one = timedCli(cli, args(links.first()), error);
        const double three = one < 0 ? -1 : timedCli(cli, args(links.join(QLatin1Char(','))), error);
        if (three < 0) {
            figure.Error = error;
            break;
        }
        const double ratio = three / one;
        if (ratio < figure.Value) {
            figure.Value = ratio;
            figure.Details = QStringLiteral("flash with verify of 23 KB behind a flight controller at %1 baud: one "
                                            "port %2 ms, three ports at once %3 ms (best of %4)")
                                 .arg(kBaud)
                                 .arg(one, 0, 'f', 0)
                                 .arg(three, 0, 'f', 0)
                                 .arg(runs);
        }
    }
    bench.StopAll();
    return figure;
}
