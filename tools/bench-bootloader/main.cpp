// bench-bootloader: how close the bootloader-link driver comes to the wire
// time of its bytes. A 23 KB firmware flash with verify runs against the
// bench's ESC on a pseudo-terminal with wire-time emulation, once at the
// boot speed of 19200 baud and once after the switch to a faster link speed;
// each run prints its time, the wire time of the bytes on the line (host
// frames and device replies; the 1-wire echo shares the wire time of the
// bytes it echoes) and their ratio.
//
//   bench-bootloader [--log] [BAUD ...]     (default: 19200 115200)
//
// Exit code 0 when every ratio is at most 1.15, 1 otherwise, 2 when a run
// failed.
#include "core/log/MsgLog.h"
#include "core/settings/Ondrel.h"
#include "devices/ODBInterface.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

constexpr double kLimit = 1.15;

qint64 wireBytes(TSimBench& bench) {
    return bench.Server(QStringLiteral("boot")).WithDevice([](TSimDevice& d) {
        qint64 n = 0;
        for (const TSimRecorder::TFrame& f : static_cast<TBootLink&>(d).Recorder().Frames())
            n += f.bytes.size();
        return n;
    });
}

// One flash at the given link speed; the ratio, or a negative value when
// the run failed.
double runAt(TSimBench& bench, int baud) {
    TODBInterface driver;
    driver.SetPortName(bench.Link(QStringLiteral("boot")));
    if (!driver.Bootloader().SetConnectLinkSpeed(baud)) {
        std::fprintf(stderr, "bench-bootloader: %d is no link speed of the bootloader\n", baud);
        return -1;
    }
    TPtyServer& server = bench.Server(QStringLiteral("boot"));
    server.SetWireTime(true);
    if (!driver.ConnectEsc(false)) {
        std::fprintf(stderr, "bench-bootloader: the bench's ESC did not connect\n");
        return -1;
    }
    QByteArray stored;
    if (!driver.ReadSetup(stored)) return -1;
    TOndrel before;
    before.LoadFromImage(stored, false);
    TSimSettings s;
    s.name = QStringLiteral("Bench");
    const QByteArray image = DemoFirmwareImage(s, 23 * 1024);
    const int lineBaud = server.LineBaud();
    bench.Server(QStringLiteral("boot")).WithDevice([](TSimDevice& d) {
        static_cast<TBootLink&>(d).Recorder().Clear();
    });
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    try {
        ok = driver.FlashFirmware(image, before, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-bootloader: %s\n", e.what());
    }
    if (!ok && LogActive()) {
        const auto nodes = LogCurrentModel()->NodesInOrder();
        for (qsizetype i = qMax<qsizetype>(0, nodes.size() - 40); i < nodes.size(); ++i)
            std::fprintf(stderr, "  log: %s\n", qPrintable(nodes[i]->Text));
    }
    if (!ok) {
        std::fprintf(stderr, "bench-bootloader: last answer %s\n", qPrintable(driver.Bootloader().LastAckText()));
        // What the ESC saw last.
        bench.Server(QStringLiteral("boot")).WithDevice([](TSimDevice& d) {
            const auto& frames = static_cast<TBootLink&>(d).Recorder().Frames();
            for (qsizetype i = qMax<qsizetype>(0, frames.size() - 12); i < frames.size(); ++i)
                std::fprintf(stderr, "  %s %s %s\n", frames[i].fromHost ? "->" : "<-",
                             frames[i].bytes.left(12).toHex(' ').constData(), qPrintable(frames[i].note));
            return 0;
        });
    }
    const double elapsedMs = double(clock.elapsed());
    const qint64 bytes = wireBytes(bench);
    driver.DisconnectInterface();
    server.SetWireTime(false);
    if (!ok) {
        std::fprintf(stderr, "bench-bootloader: the flash at %d baud failed\n", baud);
        return -1;
    }
    const double wireMs = double(bytes) * 10.0 * 1000.0 / double(lineBaud);
    const double ratio = elapsedMs / wireMs;
    std::printf(
        "%6d baud: 23 KB flash with verify %7.0f ms, %6lld bytes on the wire = %7.0f ms, ratio %.3f\n",
        lineBaud, elapsedMs, static_cast<long long>(bytes), wireMs, ratio);
    return ratio;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QList<int> rates;
    TLogModel logModel;
    for (const QString& a : QCoreApplication::arguments().mid(1)) {
        if (a == QLatin1String("--log")) {
            // The driver's log, shown when a run fails (slows the runs).
            LogAttach(&logModel, [] {});
            SetLogLevel(2);
            continue;
        }
        rates << a.toInt();
    }
    if (rates.isEmpty()) rates = {19200, 115200};

    TSimBench bench;
    auto esc = std::make_shared<TSimEsc>();
    esc->FillBootloaderArea();
    esc->SetSettingsBlock(TSimSettings().StoredBlock());
    TBootLink& link = bench.Add<TBootLink>(QStringLiteral("boot"), esc);
    int exitCode = 0;
    for (int baud : rates) {
        const double ratio = runAt(bench, baud);
        if (ratio < 0) return 2;
        if (ratio > kLimit) exitCode = 1;
    }
    const QStringList mistakes =
        bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice&) { return link.Mistakes(); });
    for (const QString& m : mistakes)
        std::fprintf(stderr, "bench-bootloader: host mistake: %s\n", qPrintable(m));
    if (!mistakes.isEmpty()) return 2;
    std::printf("limit %.2f: %s\n", kLimit, exitCode == 0 ? "kept" : "EXCEEDED");
    return exitCode;
}
