// Flash with verify of a 23 KB image through each interface kind against the
// bench with wire-time emulation: the simulated device delays its own sends
// by the time the bytes take on a line at the baud rate (a pseudo-terminal
// has no line speed), so the figure is the host's time over the wire time of
// all bytes on the line, host frames and replies. Scheduling delays of a busy
// machine only add time: the best run is the driver's own cost.
#include "BenchmarkFigures.h"

#include "core/protocol/FourWayProtocol.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "devices/FlightCtrlIntf.h"
#include "devices/ODBInterface.h"
#include "devices/UniSerialInterface.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <exception>
#include <memory>

namespace {

constexpr double kFlashGoal = 1.15;
constexpr int kImageBytes = 23 * 1024;

struct TFlashRun {
    QString error;
    double elapsedMs = 0;
    qint64 wireBytes = 0;
    int baud = 0;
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

std::shared_ptr<TSimEsc> benchEsc(int number) {
    TSimEsc::TConfig c;
    c.label = QStringLiteral("ESC%1").arg(number);
    auto esc = std::make_shared<TSimEsc>(c);
    esc->FillBootloaderArea();
    TSimSettings s;
    s.name = QStringLiteral("Quad %1").arg(number);
    esc->SetSettingsBlock(s.StoredBlock());
    return esc;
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

TFlashRun fourWayOnce() {
    TFlashRun run;
    run.baud = 38400;
    TFourWayBox::TEscList escs{benchEsc(1)};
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
    server.SetWireBaud(run.baud);
    server.WithDevice([&](TSimDevice&) { box.Recorder().Clear(); });
    const bool ok = timedFlash(driver, run);
    server.SetWireTime(false);
    run.wireBytes = server.WithDevice([&](TSimDevice&) { return recordedBytes(box.Recorder()); });
    const QStringList mistakes = server.WithDevice([&](TSimDevice&) { return box.Mistakes(); });
    driver.DisconnectInterface();
    if (ok && !mistakes.isEmpty())
        run.error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
    return run;
}

TFlashRun bootloaderOnce(int linkBaud) {
    TFlashRun run;
    TSimBench bench;
    TBootLink& link = bench.Add<TBootLink>(QStringLiteral("boot"), benchEsc(1));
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

TFlashRun flightControllerOnce() {
    TFlashRun run;
    run.baud = 115200;
    TFcConfig config;
    config.recentFirmware = true;
    TFourWayBox::TEscList escs;
    for (int i = 1; i <= config.escCount; ++i)
        escs.push_back(benchEsc(i));
    TFcDevice fc(config);
    fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(escs));
    TSimBench bench;
    TPtyServer* server = bench.Serve(fc, QStringLiteral("fc"));
    if (!server) {
        run.error = QStringLiteral("the flight controller could not be served");
        return run;
    }
    TFlightCtrlIntf driver;
    driver.SetPortName(bench.Link(QStringLiteral("fc")));
    if (!driver.ConnectInterface(true) || !driver.SelectEscNumber(2) || !driver.ConnectEsc(true)) {
        run.error = QStringLiteral("the flight controller or its ESC 2 did not connect");
        return run;
    }
    auto& box = static_cast<TFourWayBox&>(*fc.PassThroughDevice());
    server->SetWireBaud(run.baud);
    server->WithDevice([&](TSimDevice&) { box.Recorder().Clear(); });
    const bool ok = timedFlash(driver, run);
    server->SetWireTime(false);
    // The 4-way frames in both directions; the pass-through adds no framing.
    run.wireBytes = server->WithDevice([&](TSimDevice&) { return recordedBytes(box.Recorder()); });
    const QStringList mistakes = server->WithDevice([&](TSimDevice&) { return box.Mistakes(); });
    driver.DisconnectInterface();
    bench.StopAll();
    if (ok && !mistakes.isEmpty())
        run.error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
    return run;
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
        const double wireMs = double(run.wireBytes) * 10.0 * 1000.0 / double(run.baud);
        const double ratio = run.elapsedMs / wireMs;
        if (ratio < figure.Value) {
            figure.Value = ratio;
            figure.Details =
                QStringLiteral("23 KB flash with verify at %1 baud: %2 ms, %3 bytes on the wire = %4 ms "
                               "(best of %5)")
                    .arg(run.baud)
                    .arg(run.elapsedMs, 0, 'f', 0)
                    .arg(run.wireBytes)
                    .arg(wireMs, 0, 'f', 0)
                    .arg(runs);
        }
    }
    SetProgramFolder(QString());
    return figure;
}

} // namespace

TBenchFigure FourWayFlashFigure(int runs) {
    return bestOf(runs, fourWayOnce);
}

TBenchFigure BootloaderFlashFigure(int runs, int linkBaud) {
    return bestOf(runs, [linkBaud] { return bootloaderOnce(linkBaud); });
}

TBenchFigure FlightControllerFlashFigure(int runs) {
    return bestOf(runs, flightControllerOnce);
}
