// Flash with verify of a 23 KB image through each interface kind against the
// bench with wire-time emulation: the simulated device delays its own sends
// by the time the bytes take on a line at the baud rate (a pseudo-terminal
// has no line speed), so the figure is the host's time over the wire time of
// all bytes on the line, host frames and replies. Scheduling delays of a busy
// machine only add time: the best run is the driver's own cost.
#include "BenchEsc.h"
#include "BenchmarkFigures.h"

#include "core/firmware/HexFile.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "devices/FlightCtrlIntf.h"
#include "devices/ODBInterface.h"
#include "devices/UniSerialInterface.h"
#include "sim/AvrBoard.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <memory>

namespace {

constexpr double kFlashGoal = 1.15;
// The whole command, process start and connect included.
constexpr double kCliFlashGoal = 1.10;
constexpr int kImageBytes = 23 * 1024;

struct TFlashRun {
    QString error;
    double elapsedMs = 0;
    qint64 wireBytes = 0;
    int baud = 0;
    // A store-and-forward interface: the bytes of its second link and that
    // link's speed (0: none).
    qint64 innerBytes = 0;
    int innerBaud = 0;
};

qint64 recordedBytes(const TSimRecorder& recorder) {
    qint64 n = 0;
    for (const TSimRecorder::TFrame& f : recorder.Frames())
        n += f.bytes.size();
    return n;
}

QByteArray benchImage() {
    TSimSettings s;
    s.name = QStringLiteral("Bench");
    return DemoFirmwareImage(s, kImageBytes);
}

// Flashes with the driver's own FlashFirmware and times it.
template <class TDriver> bool timedFlash(TDriver& driver, TFlashRun& run) {
    QByteArray stored;
    if (!driver.ReadSetup(stored)) {
        run.error = QStringLiteral("reading the ESC failed");
        return false;
    }
    TOndrel before;
    before.LoadFromImage(stored);
    const QByteArray image = benchImage();
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    try {
        ok = driver.FlashFirmware(image, before, true);
    } catch (const std::exception& e) {
        run.error = QString::fromUtf8(e.what());
    }
    run.elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    if (!ok && run.error.isEmpty()) run.error = QStringLiteral("the flash failed");
    return ok;
}

// The timed flash on a link whose 4-way frames the box records, at the
// run's wire speed; afterwards the wire bytes and the box's host mistakes.
template <class TDriver>
void timedFlashThroughBox(TDriver& driver, TPtyServer& server, TFourWayBox& box, TFlashRun& run) {
    server.SetWireBaud(run.baud);
    server.WithDevice([&](TSimDevice&) { box.Recorder().Clear(); });
    const bool ok = timedFlash(driver, run);
    server.SetWireTime(false);
    run.wireBytes = server.WithDevice([&](TSimDevice&) { return recordedBytes(box.Recorder()); });
    const QStringList mistakes = server.WithDevice([&](TSimDevice&) { return box.Mistakes(); });
    driver.DisconnectInterface();
    if (ok && !mistakes.isEmpty())
        run.error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
}

TFlashRun fourWayOnce() {
    TFlashRun run;
    run.baud = 38400;
    TFourWayBox::TEscList escs{BenchEsc(1)};
    TSimBench bench;
    auto& box = bench.Add<TFourWayBox>(QStringLiteral("box"), escs);
    TPtyServer& server = bench.Server(QStringLiteral("box"));
    TUniSerialInterface driver;
    driver.SetPortName(bench.Link(QStringLiteral("box")));
    if (!driver.ConnectInterface(true) || !driver.SetInterfaceMode(imARM_BLB, false, true)) {
        run.error = QStringLiteral("the box did not connect");
        return run;
    }
    driver.SelectEsc(1);
    if (!driver.ConnectEsc(true)) {
        run.error = QStringLiteral("the ESC did not connect");
        return run;
    }
    timedFlashThroughBox(driver, server, box, run);
    return run;
}

TFlashRun bootloaderOnce(int linkBaud) {
    TFlashRun run;
    TSimBench bench;
    TBootLink& link = bench.Add<TBootLink>(QStringLiteral("boot"), BenchEsc(1));
    TPtyServer& server = bench.Server(QStringLiteral("boot"));
    TODBInterface driver;
    driver.SetPortName(bench.Link(QStringLiteral("boot")));
    if (!driver.Bootloader().SetConnectLinkSpeed(linkBaud)) {
        run.error = QStringLiteral("%1 is no link speed of the bootloader").arg(linkBaud);
        return run;
    }
    // The wire time from the first boot init on: the speed switch itself is
    // part of what the link costs.
    server.SetWireTime(true);
    if (!driver.ConnectEsc(false)) {
        run.error = QStringLiteral("the ESC did not connect");
        return run;
    }
    run.baud = server.LineBaud();
    server.WithDevice([&](TSimDevice&) { link.Recorder().Clear(); });
    const bool ok = timedFlash(driver, run);
    server.SetWireTime(false);
    run.wireBytes = server.WithDevice([&](TSimDevice&) { return recordedBytes(link.Recorder()); });
    const QStringList mistakes = server.WithDevice([&](TSimDevice&) { return link.Mistakes(); });
    driver.DisconnectInterface();
    if (ok && !mistakes.isEmpty())
        run.error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
    return run;
}

// A flight controller with recent firmware and four bench ESCs behind its
// pass-through, served on a link of a bench with wire time at run.baud;
// work gets the bench, its server, the board and the box, and fills run.
void onFlightController(TFlashRun& run, bool answerOnLeave,
                        const std::function<void(TSimBench&, TPtyServer&, TFcDevice&, TFourWayBox&)>& work) {
    TFcConfig config;
    config.recentFirmware = true;
    config.answerOnLeave = answerOnLeave;
    TFourWayBox::TEscList escs;
    for (int i = 1; i <= config.escCount; ++i)
        escs.push_back(BenchEsc(i));
    TFcDevice fc(config);
    fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(escs));
    TSimBench bench;
    TPtyServer* server = bench.Serve(fc, QStringLiteral("fc"));
    if (!server) {
        run.error = QStringLiteral("the flight controller could not be served");
        return;
    }
    work(bench, *server, fc, static_cast<TFourWayBox&>(*fc.PassThroughDevice()));
    server->SetWireTime(false);
    bench.StopAll();
}

TFlashRun flightControllerOnce() {
    TFlashRun run;
    run.baud = 115200;
    onFlightController(run, true, [&](TSimBench& bench, TPtyServer& server, TFcDevice&, TFourWayBox& box) {
        TFlightCtrlIntf driver;
        driver.SetPortName(bench.Link(QStringLiteral("fc")));
        if (!driver.ConnectInterface(true) || !driver.SelectEscNumber(2) || !driver.ConnectEsc(true)) {
            run.error = QStringLiteral("the flight controller or its ESC 2 did not connect");
            return;
        }
        // The 4-way frames in both directions; the pass-through adds no framing.
        timedFlashThroughBox(driver, server, box, run);
    });
    return run;
}

// ondrel-cli as a user runs it, timed from its start to its end.
TFlashRun cliFlightControllerOnce() {
    TFlashRun run;
    run.baud = 115200;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.hex"));
    if (!SaveHexImage(benchImage().mid(0x2000), 0x2000, file, false)) {
        run.error = QStringLiteral("the HEX file could not be written");
        return run;
    }
    onFlightController(
        run, false, [&](TSimBench& bench, TPtyServer& server, TFcDevice& fc, TFourWayBox& box) {
            server.SetWireBaud(run.baud);
            QProcess cli;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ONDREL_SETTINGS_DIR"), dir.filePath(QStringLiteral("Settings")));
            cli.setProcessEnvironment(env);
            QElapsedTimer clock;
            clock.start();
            cli.start(QStringLiteral(ONDREL_CLI_PATH),
                      {QStringLiteral("--interface"), QStringLiteral("fc"), QStringLiteral("--port"),
                       bench.Link(QStringLiteral("fc")), QStringLiteral("flash"), QStringLiteral("--esc"),
                       QStringLiteral("2"), file, QStringLiteral("--restore-settings")});
            const bool finished = cli.waitForFinished(300000);
            run.elapsedMs = double(clock.elapsed());
            server.SetWireTime(false);
            run.wireBytes = server.WithDevice(
                [&](TSimDevice&) { return recordedBytes(fc.Recorder()) + recordedBytes(box.Recorder()); });
            const QStringList mistakes = server.WithDevice([&](TSimDevice&) { return fc.Mistakes(); });
            if (!finished || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
                run.error = QStringLiteral("ondrel-cli failed: ") +
                            QString::fromUtf8(cli.readAllStandardError()).simplified();
            else if (!mistakes.isEmpty())
                run.error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
        });
    return run;
}

// The simulated Arduino Nano running the project's own 4-way firmware: the
// host's frames at 38400 on its UART, the ESC's bootloader at 19200 on its
// pin. The firmware stores and forwards, so the wire time is that of both
// links one after the other.
TFlashRun avrFourWayOnce() {
    TFlashRun run;
    run.baud = 38400;
    run.innerBaud = 19200;
#ifndef ONDREL_FIRMWARE_DIR
    run.error = QStringLiteral("built without the interface firmware (ONDREL_BUILD_FIRMWARE=OFF)");
    return run;
#else
    QTemporaryDir links;
    TAvrBoard::TConfig config;
    config.firmware = QStringLiteral(ONDREL_FIRMWARE_DIR "/Arduino4w-if/4wArduino_Nano_16_" ONDREL_FOURWAY_FILE_VERSION ".hex");
    config.link = links.filePath(QStringLiteral("ttyNano"));
    config.escs.push_back(BenchEsc(1));
    TAvrBoard board(config);
    if (!board.Start(&run.error)) return run;
    TUniSerialInterface driver;
    driver.SetPortName(board.LinkPath());
    if (!driver.ConnectInterface(true) || !driver.SetInterfaceMode(imARM_BLB, false, true)) {
        run.error = QStringLiteral("the simulated Nano did not connect");
        return run;
    }
    driver.SelectEsc(1);
    if (!driver.ConnectEsc(true)) {
        run.error = QStringLiteral("the ESC did not connect");
        return run;
    }
    const auto counts = [&] {
        return board.WithLock([&] {
            return std::pair<qint64, qint64>(qint64(board.UartBytesIn() + board.UartBytesOut()),
                                             qint64(board.BytesFromAvr(1) + board.BytesToAvr(1)));
        });
    };
    const auto before = counts();
    const bool ok = timedFlash(driver, run);
    const auto after = counts();
    run.wireBytes = after.first - before.first;
    run.innerBytes = after.second - before.second;
    const QStringList mistakes = board.WithLock([&] { return config.escs[0]->Mistakes(); });
    driver.DisconnectInterface();
    if (!board.Failure().isEmpty()) run.error = board.Failure();
    if (ok && !mistakes.isEmpty())
        run.error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
    return run;
#endif
}

template <class F> TBenchFigure bestOf(int runs, F&& once) {
    TBenchFigure figure;
    figure.Goal = kFlashGoal;
    figure.Value = 1e9;
    QTemporaryDir settings; // the drivers' settings files stay out of the build
    SetProgramFolder(settings.path());
    for (int r = 0; r < runs; ++r) {
        const TFlashRun run = once();
        if (!run.error.isEmpty()) {
            figure.Error = run.error;
            break;
        }
        double wireMs = double(run.wireBytes) * 10.0 * 1000.0 / double(run.baud);
        if (run.innerBaud > 0) wireMs += double(run.innerBytes) * 10.0 * 1000.0 / double(run.innerBaud);
        const double ratio = run.elapsedMs / wireMs;
        if (ratio < figure.Value) {
            figure.Value = ratio;
            const QString inner = run.innerBaud > 0 ? QStringLiteral(" + %1 bytes at %2 baud").arg(run.innerBytes).arg(run.innerBaud)
                                                    : QString();
            figure.Details =
                QStringLiteral("23 KB flash with verify at %1 baud: %2 ms, %3 bytes on the wire%6 = %4 ms "
                               "(best of %5)")
                    .arg(run.baud)
                    .arg(run.elapsedMs, 0, 'f', 0)
                    .arg(run.wireBytes)
                    .arg(wireMs, 0, 'f', 0)
                    .arg(runs)
                    .arg(inner);
        }
    }
    SetProgramFolder(QString());
    return figure;
}

} // namespace

TBenchFigure FourWayFlashFigure(int runs) {
    return bestOf(runs, fourWayOnce);
}

TBenchFigure AvrFourWayFlashFigure(int runs) {
    return bestOf(runs, avrFourWayOnce);
}

TBenchFigure BootloaderFlashFigure(int runs, int linkBaud) {
    return bestOf(runs, [linkBaud] { return bootloaderOnce(linkBaud); });
}

TBenchFigure FlightControllerFlashFigure(int runs) {
    return bestOf(runs, flightControllerOnce);
}

TBenchFigure CliFlightControllerFlashFigure(int runs) {
    TBenchFigure figure = bestOf(runs, cliFlightControllerOnce);
    figure.Goal = kCliFlashGoal;
    figure.Details.replace(QStringLiteral("23 KB flash with verify"),
                           QStringLiteral("ondrel-cli flash --esc 2 --restore-settings of 23 KB"));
    return figure;
}
