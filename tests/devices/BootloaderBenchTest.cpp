// The bootloader-link driver against the bench's ESC through a real
// pseudo-terminal: connecting (echo, power-up wait, Cancel), the settings
// block, flash writes, the firmware flash with its marker, a lost link and
// the restart on disconnect.
#include "BootBench.h"
#include "support/DecodedSettings.h"
#include "support/ScriptedPrompt.h"

#include "core/base/PlatformInfo.h"
#include "core/base/Progress.h"
#include "core/base/WaitClock.h"
#include "core/settings/Ondrel.h"
#include "sim/DemoFirmware.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// Default demo settings in their stored form with only the name set; WriteSetup gets these bytes
// verbatim, and the ESC must end up holding the same bytes.
QByteArray SetupBlock(const QString& name) {
    TSimSettings s;
    s.name = name;
    return s.StoredBlock();
}

// The default sub-revision of 40 lets the flash tests check FwSubRevision() == 40 in the settings
// read back after a flash.
QByteArray DemoImage(int codeSize, int subRevision = 40) {
    TSimSettings s;
    s.subRevision = quint8(subRevision);
    s.name = QStringLiteral("Flashed");
    return DemoFirmwareImage(s, codeSize);
}

// Positions of the steps of a firmware flash in the frames the ESC took.
struct TFlashOrder {
    int firstSettingsWrite = -1; // the marked block
    int codeErase = -1;
    int firstCode = -1;
    int lastCode = -1;
    int lastSettingsWrite = -1;
};

// Only set-address frames carry an address, so address keeps the last one set and each later frame
// is classed by it. Only an erase at 0x2000 counts as the code erase. Program frames at 0x7C00 or
// above are settings writes, and all others are code writes. For example, the frames SET_ADDRESS
// 0x7C00, SET_BUFFER, PROG_FLASH give firstSettingsWrite = 2.
TFlashOrder OrderOf(const std::vector<TBootFrame>& frames) {
    TFlashOrder o;
    quint32 address = 0;
    for (int i = 0; i < int(frames.size()); ++i) {
        const TBootFrame& f = frames[size_t(i)];
        if (f.command == CMD_SET_ADDRESS) address = f.address;
        if (f.command == CMD_ERASE_FLASH && address == 0x2000) o.codeErase = i;
        if (f.command != CMD_PROG_FLASH) continue;
        if (address >= 0x7C00) {
            if (o.firstSettingsWrite < 0) o.firstSettingsWrite = i;
            o.lastSettingsWrite = i;
        } else {
            if (o.firstCode < 0) o.firstCode = i;
            o.lastCode = i;
        }
    }
    return o;
}

TEST(BootloaderLink, ConnectsOverTheOneWireEchoAndSwitchesTheLinkSpeed) {
    BootBench bench;
    // The speed is set before Connect, so the switch happens during the connect; both the driver's
    // and the link's baud must then read 57600.
    bench.driver.SetBaudRate(57600);
    ASSERT_TRUE(bench.Connect());
    EXPECT_TRUE(bench.driver.EscConnected());
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    EXPECT_EQ(bench.driver.DeviceName(), QStringLiteral("STM32F051x6"));
    EXPECT_EQ(bench.driver.Signature(), 0x3306u);
    EXPECT_EQ(bench.driver.BootloaderRevision(), 'f');
    EXPECT_EQ(bench.driver.FlashSize(), 32768);
    // The 32 KB flash less the 8 KB bootloader area gives 24576 bytes, which matches the code
    // start at 0x2000 used by the other tests.
    EXPECT_EQ(bench.driver.AvailableFlash(), 32768 - 8192);
    EXPECT_EQ(bench.driver.PageSize(), 1024);
    EXPECT_TRUE(bench.driver.Bootloader().OneWireEcho());
    EXPECT_TRUE(bench.driver.Bootloader().KeepAliveRunning());
    EXPECT_EQ(bench.driver.Bootloader().BufferSize(), 1024);
    EXPECT_EQ(bench.driver.Bootloader().BaudRate(), 57600);
    EXPECT_EQ(bench.Link([](TBootLink& l) { return l.Baud(); }), 57600);
    // Transfers go on at the new speed.
    QByteArray block;
    // A settings read at the new speed shows both ends really switched, and the keep-alive that
    // the transfer paused must be running again afterwards.
    ASSERT_TRUE(bench.driver.ReadSetup(block));
    EXPECT_EQ(block, bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_TRUE(bench.driver.EscAlive());
    EXPECT_TRUE(bench.driver.Bootloader().KeepAliveRunning())
        << "transfers restart the keep-alive they paused";
}

// Reads land where they were asked for: addresses whose bytes all differ
// (a swapped high and low byte in the set-address frame reads elsewhere),
// in the bootloader's own area, the code and the settings page.
TEST(BootloaderLink, ReadsAtAddressesWithDistinctBytesReturnThoseBytes) {
    BootBench bench;
    ASSERT_TRUE(bench.Connect());
    // Each address reads 24 bytes through the driver, compared with the simulated flash at the
    // same spot.
    for (const quint32 address : {0x0B37u, 0x1A5Cu, 0x7C35u}) {
        SCOPED_TRACE(address);
        QByteArray back;
        ASSERT_TRUE(bench.driver.ReadFlash(back, address, 24));
        EXPECT_EQ(back, bench.Esc([&](TSimEsc& e) { return e.FlashBytes(address, 24); }));
    }
}

TEST(BootloaderLink, TwoWireAdapterFailsClearlyWithoutWaitingForPower) {
    // Waits run at a quarter of their length, and the 12000 ms bound goes through WaitClock::Ms
    // too. The third setup field turns echo off, as on a 2-wire adapter.
    WaitClock::TScopedScale shortened(0.25);
    BootBench bench(TBootBenchSetup{'f', true, false});
    TScriptedPrompt prompt;
    prompt.Answer("Connection to ESC failed!", mbOK);
    QElapsedTimer clock;
    clock.start();
    // The guard would cancel the connect after 20000 ms. The test wants it to fail well before
    // that, with one scripted prompt mentioning 1-wire, the port closed and no progress window
    // left open.
    EXPECT_FALSE(bench.Connect(true, 20000));
    EXPECT_LT(clock.elapsed(), WaitClock::Ms(12000)) << "no echo ends the connect without a wait for power";
    EXPECT_TRUE(bench.driver.Bootloader().NoEcho());
    EXPECT_FALSE(bench.driver.Bootloader().Port().Connected());
    EXPECT_FALSE(ProgressOpen());
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("1-wire")))
        << prompt.Records()[0].Text.toStdString();
}

TEST(BootloaderLink, OneWireCheckFindsATwoWireAdapter) {
    BootBench bench(TBootBenchSetup{'f', true, false});
    // The same echo-less adapter, driven directly through TBootloader: the connect must succeed
    // while reporting OneWireEcho false, and Disconnect closes it again.
    TBootloader& boot = bench.driver.Bootloader();
    // The check on its own, and then a connect without echo and without
    // waiting.
    boot.SetSingleTry(false);
    EXPECT_TRUE(boot.Connect(false, false, true, QString()));
    EXPECT_FALSE(boot.OneWireEcho());
    EXPECT_TRUE(boot.Connected());
    boot.Disconnect();
}

TEST(BootloaderLink, UnpoweredEscConnectsOncePoweredDuringTheWait) {
    // The second setup field starts the ESC unpowered. The timer fires only while Connect
    // processes events during its wait; it captures the wait window's text and then powers the
    // ESC, so the connect takes at least 600 ms.
    BootBench bench(TBootBenchSetup{'f', false});
    QString waitText;
    QTimer::singleShot(600, [&] {
        waitText = ProgressShownText();
        bench.Esc([](TSimEsc& e) { e.SetPowered(true); });
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(bench.Connect(true, 15000));
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_TRUE(waitText.contains(QStringLiteral("Please connect ESC and power up (cycle power)")))
        << waitText.toStdString();
    EXPECT_FALSE(ProgressOpen()) << "the wait window closes";
    EXPECT_EQ(bench.driver.Signature(), 0x3306u);
}

TEST(BootloaderLink, CancelInTheWaitEndsTheConnectWithoutAMessage) {
    BootBench bench(TBootBenchSetup{'f', false});
    TScriptedPrompt prompt;
    // ProgressCancel at 500 ms stands for Cancel in the wait window. Connect must return within 5
    // s, flag ConnectCancelled, show no prompt and end disconnected rather than lost.
    QTimer::singleShot(500, [] { ProgressCancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(bench.Connect(true, 20000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(bench.driver.ConnectCancelled());
    EXPECT_TRUE(prompt.Records().isEmpty()) << "Cancel is the user's choice, not an error";
    EXPECT_FALSE(bench.driver.Bootloader().Port().Connected());
    EXPECT_EQ(bench.driver.Bootloader().State(), TBootloader::bsDisconnected);
    // Powered now, the next connect works.
    bench.Esc([](TSimEsc& e) { e.SetPowered(true); });
    EXPECT_TRUE(bench.Connect());
}

// The parameter is the bootloader revision letter.
class BootloaderSettings : public ::testing::TestWithParam<char> {};

TEST_P(BootloaderSettings, ReadAndWriteTheSettingsBlock) {
    const char revision = GetParam();
    BootBench bench(TBootBenchSetup{revision});
    ASSERT_TRUE(bench.Connect());
    QByteArray block;
    ASSERT_TRUE(bench.driver.ReadSetup(block));
    EXPECT_EQ(Decoded(block).NameText().trimmed(), QStringLiteral("Boot Esc"));
    // Code in the page below the settings, which an erase must not reach.
    bench.Esc([](TSimEsc& e) {
        QByteArray image = e.FlashBytes(0, TSimEsc::kFlashSize);
        for (int i = 0x7800; i < 0x7C00; ++i)
            image[i] = char(i * 5 + 1);
        e.LoadImage(image);
    });
    const QByteArray codeBelow = bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x7800, 0x400); });
    // The recorder is cleared just before the write, so Frames() starts with the write's own first
    // frame.
    bench.ClearRecorder();
    const QByteArray written = SetupBlock(QStringLiteral("Written"));
    ASSERT_TRUE(bench.driver.WriteSetup(written, true));
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); }), written);
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x7800, 0x400); }), codeBelow)
        << "the page below the settings stays as it was";

    std::vector<TBootFrame> frames = bench.Frames();
    ASSERT_GE(frames.size(), 4u);
    // Revisions up to 'e' get a page erase after the address is set, then a 256-byte buffer and
    // the program frame. Later revisions program without any erase frame at all.
    if (quint8(revision) <= quint8('e')) {
        // Erase first, then the write goes on at the address the erase set.
        EXPECT_EQ(frames[0].command, CMD_SET_ADDRESS);
        EXPECT_EQ(frames[0].address, 0x7C00u);
        EXPECT_EQ(frames[1].command, CMD_ERASE_FLASH);
        EXPECT_EQ(frames[2].command, CMD_SET_BUFFER);
        EXPECT_EQ(frames[2].dataLength, 256);
        EXPECT_EQ(frames[3].command, CMD_PROG_FLASH);
    } else {
        EXPECT_EQ(frames[0].command, CMD_SET_ADDRESS);
        EXPECT_EQ(frames[0].address, 0x7C00u);
        EXPECT_EQ(frames[1].command, CMD_SET_BUFFER);
        EXPECT_EQ(frames[2].command, CMD_PROG_FLASH);
        for (const TBootFrame& f : frames)
            EXPECT_NE(f.command, CMD_ERASE_FLASH);
    }
    // The verify follows the write.
    EXPECT_EQ(frames.back().command, CMD_VERIFY_FLASH_ARM);

    QByteArray back;
    // The driver's own read-back must return the written block.
    ASSERT_TRUE(bench.driver.ReadSetup(back));
    EXPECT_EQ(back, written);
}

// The oldest revision, the last two on either side of the boundary, and a newer one.
INSTANTIATE_TEST_SUITE_P(Revisions, BootloaderSettings, ::testing::Values('a', 'd', 'e', 'f', 'g'),
                         [](const ::testing::TestParamInfo<char>& info) {
                             // The suffix makes test names such as revision_a.
                             return std::string("revision_") + info.param;
                         });

TEST(BootloaderLink, WriteFlashNeverTouchesTheBootloaderArea) {
    BootBench bench;
    ASSERT_TRUE(bench.Connect());
    const QByteArray bootArea = bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x1000, 0x1000); });
    // The data spans 0x1000–0x2FFF: its first half lies in the bootloader area and its second half
    // in the code page erased first. The first frame must set 0x2000, so only data.mid(0x1000) is
    // sent and lands in flash.
    QByteArray data(0x2000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    ASSERT_TRUE(bench.driver.ErasePage(0x2000));
    bench.ClearRecorder();
    ASSERT_TRUE(bench.driver.WriteFlash(data, 0x1000, true));
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x1000, 0x1000); }), bootArea);
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x2000, 0x1000); }), data.mid(0x1000));
    const std::vector<TBootFrame> frames = bench.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].command, CMD_SET_ADDRESS);
    EXPECT_EQ(frames[0].address, 0x2000u);
    // Beyond the flash is refused before anything is sent.
    bench.ClearRecorder();
    // 0x500 bytes at 0x8000 lie wholly past the 32 KB flash. WriteFlash throws std::out_of_range,
    // and an empty recorder shows the check comes before any frame is sent.
    EXPECT_THROW(bench.driver.WriteFlash(QByteArray(0x500, '\0'), 0x8000, false), std::out_of_range);
    EXPECT_TRUE(bench.Frames().empty());
}

// Connects and reads the ESC's settings, which must decode as valid.
void ConnectAndReadValidSettings(BootBench& bench, TOndrel& settings) {
    // ASSERTs in a void helper only return from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test on a failed connect or read.
    ASSERT_TRUE(bench.Connect());
    QByteArray stored;
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    settings = Decoded(stored);
    ASSERT_EQ(settings.ReadStatus(), TReadStatus::Valid);
}
TEST(BootloaderLink, FlashOfADemoImageReadsBackEqualWithTheMarkerFirstAndSettingsLast) {
    BootBench bench;
    TOndrel before;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadValidSettings(bench, before));
    // 22*1024+77 = 22605 code bytes, not a multiple of the 1024-byte page, so the last code page
    // is only partly filled.
    const QByteArray image = DemoImage(22 * 1024 + 77);
    bench.ClearRecorder();
    ASSERT_TRUE(bench.driver.FlashFirmware(image, before, true));

    const std::vector<TBootFrame> frames = bench.Frames();
    // The required order is the marked settings block, then the code erase, the code writes, and
    // last the settings write.
    const TFlashOrder o = OrderOf(frames);
    EXPECT_GE(o.firstSettingsWrite, 0) << "the marked block was written first";
    EXPECT_GT(o.codeErase, o.firstSettingsWrite);
    EXPECT_GT(o.firstCode, o.codeErase);
    EXPECT_GT(o.lastSettingsWrite, o.lastCode) << "the settings page comes last";

    QByteArray back;
    // The read covers 0x2000 to the end of flash, 0x6000 bytes. Offset 0x5C00 in it is 0x7C00 in
    // flash, where the settings must be valid, at sub-revision 40 and no longer marked.
    ASSERT_TRUE(bench.driver.ReadFlash(back, 0x2000, 0x8000 - 0x2000));
    EXPECT_EQ(back, image.mid(0x2000, 0x6000));
    const TOndrel flashed = Decoded(back.mid(0x5C00, 256));
    EXPECT_EQ(flashed.ReadStatus(), TReadStatus::Valid);
    EXPECT_EQ(flashed.FwSubRevision(), 40);
    EXPECT_FALSE(flashed.IsFlashFailedMarked());
    // The keep-alive goes on after the flash (a dialog open, the user away):
    // two keep-alive frames answered, and the ESC still connected.
    bench.ClearRecorder();
    // Counts the keep-alive frames since the last clear; the loop polls every 20 ms for up to 20 s
    // until two have been seen.
    const auto keepAlives = [&] {
        const std::vector<TBootFrame> f = bench.Frames();
        return std::count_if(f.begin(), f.end(),
                             [](const TBootFrame& x) { return x.command == CMD_KEEP_ALIVE; });
    };
    QDeadlineTimer deadline(20000);
    while (keepAlives() < 2 && !deadline.hasExpired())
        WaitMs(20);
    EXPECT_GE(keepAlives(), 2);
    EXPECT_TRUE(bench.driver.EscConnected()) << bench.driver.Bootloader().LastAckText().toStdString();
}

// The gauge follows the flash while it runs: it reaches its end only once
// every verify frame has gone out, and it moves during the verify pass.
TEST(BootloaderLink, FlashGaugeIsFullOnlyAfterTheVerifyPass) {
    BootBench bench;
    TOndrel before;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadValidSettings(bench, before));
    bench.ClearRecorder();

    struct TSample {
        int position;
        int verifies; // verify frames the ESC had taken by then
    };
    std::vector<TSample> samples;
    int total = 0;
    auto verifiesSoFar = [&] {
        int n = 0;
        for (const TBootFrame& f : bench.Frames())
            n += f.command == CMD_VERIFY_FLASH_ARM ? 1 : 0;
        return n;
    };
    // Open is passed on as (-1, max) and each SetPosition as (position, 0). Release deletes the
    // view, as the factory makes a new one on each call.
    class TWatchingView : public IProgressView {
    public:
        explicit TWatchingView(std::function<void(int, int)> seen) : m_seen(std::move(seen)) {}
        void Open(TMode, int max, bool, const QString&) override { m_seen(-1, max); }
        void SetPosition(int position) override { m_seen(position, 0); }
        void SetText(const QString&) override {}
        void ProcessMessages() override {}
        void Release() override { delete this; }

    private:
        std::function<void(int, int)> m_seen;
    };
    // The factory is swapped in for the flash and put back before ASSERT_TRUE, so a failed flash
    // cannot return while a factory still refers to this test's locals.
    const TProgressViewFactory previous = SetProgressViewFactory([&]() -> IProgressView* {
        return new TWatchingView([&](int position, int max) {
            // A negative position marks Open and takes the gauge's maximum. Every other call
            // records the position together with the number of verify frames the ESC had taken at
            // that moment.
            if (position < 0)
                total = max;
            else
                samples.push_back({position, verifiesSoFar()});
        });
    });
    const bool flashed = bench.driver.FlashFirmware(DemoImage(22 * 1024 + 77), before, true);
    SetProgressViewFactory(previous);
    ASSERT_TRUE(flashed);

    const int allVerifies = verifiesSoFar();
    ASSERT_GT(allVerifies, 0);
    ASSERT_GT(total, 0);
    int duringVerify = 0;
    // A sample taken while verify frames were still to come must lie below the maximum. Samples
    // taken between the first and the last verify frame show the gauge moved during verification.
    for (const TSample& s : samples) {
        if (s.verifies < allVerifies) {
            EXPECT_LT(s.position, total) << "full with verify frames still to come";
        }
        if (s.verifies > 0 && s.verifies < allVerifies) ++duringVerify;
    }
    EXPECT_GT(duringVerify, 0) << "the gauge moves during the verify pass";
}

TEST(BootloaderLink, PowerLostDuringTheFlashLeavesAMarkedEscThatANewFlashRestores) {
    WaitClock::TScopedScale shortened(0.25);
    BootBench bench;
    ASSERT_TRUE(bench.Connect());
    QByteArray stored;
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    const TOndrel before = Decoded(stored);
    // Power fails after the marked block and 3000 bytes of code.
    bench.Esc([](TSimEsc& e) { e.SetPowerLossAfterBytes(256 + 3000); });
    const QByteArray image = DemoImage(20 * 1024);
    {
        TScriptedPrompt prompt;
        // Two prompts are scripted, one per error message, and the last one shown must be the
        // overall failure.
        prompt.Answer("Error writing to the Flash!", mbOK).Answer("Failed to write Flash!", mbOK);
        EXPECT_FALSE(bench.driver.FlashFirmware(image, before, true));
        ASSERT_FALSE(prompt.Records().isEmpty());
        EXPECT_TRUE(prompt.Records().back().Text.contains(QStringLiteral("Failed to write Flash!")));
    }
    // The port is closed, the loss disarmed and power restored. After reconnecting, the block must
    // decode as valid, carry the failed-flash mark and keep its layout.
    bench.driver.DisconnectInterface();
    bench.Esc([](TSimEsc& e) {
        e.SetPowerLossAfterBytes(-1);
        e.SetPowered(true);
    });
    ASSERT_TRUE(bench.Connect());
    QByteArray after;
    ASSERT_TRUE(bench.driver.ReadSetup(after));
    const TOndrel marked = Decoded(after);
    EXPECT_EQ(marked.ReadStatus(), TReadStatus::Valid);
    EXPECT_TRUE(marked.IsFlashFailedMarked());
    EXPECT_EQ(marked.LayoutName(), before.LayoutName()) << "the rest of the block is kept";

    // A new flash of the marked ESC (no second marker) restores it.
    ASSERT_TRUE(bench.driver.FlashFirmware(image, marked, true));
    QByteArray back;
    ASSERT_TRUE(bench.driver.ReadFlash(back, 0x2000, 0x6000));
    EXPECT_EQ(back, image.mid(0x2000, 0x6000));
    // After the second flash, the settings at 0x7C00 are no longer marked.
    EXPECT_FALSE(Decoded(back.mid(0x5C00, 256)).IsFlashFailedMarked());
}

TEST(BootloaderLink, KeepAliveWithoutAnswerReportsTheLostConnection) {
    WaitClock::TScopedScale shortened(0.25);
    BootBench bench;
    int lost = 0;
    bench.driver.SetOnConnectionLost([&] { ++lost; });
    ASSERT_TRUE(bench.Connect());
    // The keep-alive interval is expected at 500 ms here, the same time scale under which the loss
    // is then detected.
    EXPECT_EQ(bench.driver.Bootloader().KeepAliveInterval(), 500);
    // The ESC stops answering; the next keep-alive finds out.
    bench.Link([](TBootLink& l) { l.Faults().stopAfterFrames = l.Faults().Answered(); });
    QElapsedTimer clock;
    clock.start();
    // Polls for up to 15 s on the scaled clock. The callback must fire exactly once, and the state
    // must end lost, with the port closed and the keep-alive stopped.
    while (lost == 0 && clock.elapsed() < WaitClock::Ms(15000))
        WaitMs(20);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(bench.driver.EscConnected());
    EXPECT_EQ(bench.driver.Bootloader().State(), TBootloader::bsLost);
    EXPECT_FALSE(bench.driver.Bootloader().Port().Connected());
    EXPECT_FALSE(bench.driver.Bootloader().KeepAliveRunning());
}

TEST(BootloaderLink, DisconnectRestartsTheFirmwareBeforeThePortCloses) {
    BootBench bench;
    ASSERT_TRUE(bench.Connect());
    bench.ClearRecorder();
    EXPECT_TRUE(bench.driver.DisconnectInterface());
    const std::vector<TBootFrame> frames = bench.Frames();
    // Disconnect sends exactly one frame, a run with parameter 1, and the ESC leaves its
    // bootloader before the port is closed.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, CMD_RUN);
    EXPECT_EQ(frames[0].param, 1);
    EXPECT_FALSE(bench.Esc([](TSimEsc& e) { return e.InBootloader(); })) << "the firmware runs";
    EXPECT_FALSE(bench.driver.Bootloader().Port().Connected());
    EXPECT_FALSE(bench.driver.EscConnected());
}

} // namespace
