// bench-fc: how long a firmware flash with verify takes through a flight
// controller's pass-through, against the time its bytes need on the wire.
//
// A simulated flight controller (recent firmware, four ESCs) is served on a
// pseudo-terminal with wire-time emulation at 115200 baud; the
// flight-controller driver connects, flashes a 23 KB image with verify into
// ESC 2 and the bytes of the 4-way frames both ways are counted. Prints the
// times and the ratios; exit code 0 when the best ratio is at most 1.15, 1
// when it is above, 2 when the flash itself failed.
//
//   bench-fc [--runs N] [--baud BAUD] [--kb SIZE]

#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "devices/FlightCtrlIntf.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr double kLimit = 1.15;

struct TRun {
    bool ok = false;
    double elapsedMs = 0;
    double wireMs = 0;
};

TRun FlashOnce(int baud, int codeBytes) {
    TRun run;
    TFcConfig config;
    config.recentFirmware = true;
    TFourWayBox::TEscList escs;
    for (int i = 0; i < config.escCount; ++i) {
        TSimEsc::TConfig c;
        c.label = QStringLiteral("ESC%1").arg(i + 1);
        auto esc = std::make_shared<TSimEsc>(c);
        esc->FillBootloaderArea();
        TSimSettings s;
        s.name = QStringLiteral("Quad %1").arg(i + 1);
        esc->SetSettingsBlock(s.StoredBlock());
        escs.push_back(esc);
    }
    TFcDevice fc(config);
    fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(escs));
    TSimBench bench;
    TPtyServer* server = bench.Serve(fc, QStringLiteral("fc"));
    if (!server) return run;
    TFlightCtrlIntf driver;
    driver.SetPortName(bench.Link(QStringLiteral("fc")));
    QByteArray stored;
    if (!driver.ConnectInterface(true) || !driver.SelectEscNumber(2) || !driver.ConnectEsc(true) ||
        !driver.ReadSetup(stored))
        return run;
    TOndrel before;
    before.LoadFromImage(stored, false);
    TSimSettings s;
    s.name = QStringLiteral("Flashed");
    const QByteArray image = DemoFirmwareImage(s, codeBytes);
    auto& box = static_cast<TFourWayBox&>(*fc.PassThroughDevice());
    server->WithDevice([&](TSimDevice&) { box.Recorder().Clear(); });
    if (baud > 0) server->SetWireBaud(baud); // 0: no wire time, the host's own overhead
    QElapsedTimer clock;
    clock.start();
    run.ok = driver.FlashFirmware(image, before, true);
    run.elapsedMs = double(clock.elapsed());
    server->SetWireTime(false);
    const qint64 bytes = server->WithDevice([&](TSimDevice&) {
        qint64 n = 0;
        for (const TSimRecorder::TFrame& f : box.Recorder().Frames())
            n += f.bytes.size();
        return n;
    });
    run.wireMs = double(bytes) * 10.0 * 1000.0 / double(baud > 0 ? baud : 115200);
    driver.DisconnectInterface();
    return run;
}

int Number(const QStringList& args, const char* name, int fallback) {
    const int i = int(args.indexOf(QLatin1String(name)));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = qBound(1, Number(args, "--runs", 3), 20);
    const int baud =
        Number(args, "--baud", 115200) == 0 ? 0 : qBound(9600, Number(args, "--baud", 115200), 1000000);
    const int kb = qBound(1, Number(args, "--kb", 23), 23);
    QTemporaryDir settings;
    SetProgramFolder(settings.path());
    double best = 1e9;
    for (int r = 1; r <= runs; ++r) {
        const TRun run = FlashOnce(baud, kb * 1024);
        if (!run.ok) {
            std::fprintf(stderr, "bench-fc: the flash through the simulated flight controller failed\n");
            return 2;
        }
        const double ratio = run.elapsedMs / run.wireMs;
        best = qMin(best, ratio);
        std::printf("run %d: %d KB flash with verify at %d baud: %.0f ms, wire time %.0f ms, ratio %.3f\n", r,
                    kb, baud, run.elapsedMs, run.wireMs, ratio);
    }
    // Scheduling delays of a busy machine only add time: the best run is
    // the driver's own cost.
    std::printf("best ratio %.3f (limit %.2f)\n", best, kLimit);
    return best <= kLimit ? 0 : 1;
}
