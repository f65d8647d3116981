// The 4-way driver's memory operations against the bench's box: settings
// block, block writes, the firmware flash with its marker, and its speed.
#include "FourWayBench.h"
#include "support/CaseName.h"
#include "support/DecodedSettings.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"
#include <ostream>

#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

using TSpec = FourWayBench::TEscSpec;

// A settings block as the main window writes it: a fresh image, enciphered.
QByteArray EditedSetupBlock(const QString& name) {
    TSimSettings s;
    s.name = name;
    return s.StoredBlock();
}

QByteArray DemoImage(int codeSize, int subRevision = 40) {
    TSimSettings s;
    s.subRevision = quint8(subRevision);
    s.name = QStringLiteral("Flashed");
    return DemoFirmwareImage(s, codeSize);
}

// Reads land where they were asked for: addresses whose bytes all differ
// (a swapped high and low byte in the request reads elsewhere), in the
// bootloader's own area, the code and the settings page.
TEST(FourWayMemory, ReadsAtAddressesWithDistinctBytesReturnThoseBytes) {
    FourWayBench bench({TSpec{'f'}});
    ASSERT_TRUE(bench.Connect(1));
    for (const quint32 address : {0x0B37u, 0x1A5Cu, 0x7C35u}) {
        SCOPED_TRACE(address);
        QByteArray back;
        ASSERT_TRUE(bench.driver.ReadFlash(back, address, 24));
        EXPECT_EQ(back, bench.Esc(1, [&](TSimEsc& e) { return e.FlashBytes(address, 24); }));
    }
}

class FourWayWriteSetup : public ::testing::TestWithParam<char> {};

TEST_P(FourWayWriteSetup, ErasesFirstUpToRevisionE) {
    const char revision = GetParam();
    FourWayBench bench({TSpec{revision}});
    ASSERT_TRUE(bench.Connect(1));
    bench.ClearRecorder();
    const QByteArray block = EditedSetupBlock(QStringLiteral("Written"));
    ASSERT_TRUE(bench.driver.WriteSetup(block, true));
    EXPECT_EQ(bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); }), block);
    QStringList notes;
    for (const TFourWayRequest& r : bench.Requests())
        notes << FourWayCommandName(r.code);
    const bool erases = quint8(revision) <= quint8('e');
    QStringList expected;
    if (erases) expected << QStringLiteral("cmd_DevicePageErase");
    expected << QStringLiteral("cmd_DeviceWrite") << QStringLiteral("cmd_DeviceVerify");
    EXPECT_EQ(notes, expected);
    if (erases) {
        EXPECT_EQ(quint8(bench.Requests().front().params[0]), 0x7C00 / 1024);
    }
    QByteArray back;
    ASSERT_TRUE(bench.driver.ReadSetup(back));
    EXPECT_EQ(Decoded(back).NameText().trimmed(), QStringLiteral("Written"));
}

INSTANTIATE_TEST_SUITE_P(Revisions, FourWayWriteSetup, ::testing::Values('d', 'e', 'f', 'g'), CaseName());

TEST(FourWayMemory, WriteFlashChecksItsBoundsAndNeverWritesTheBootloader) {
    FourWayBench bench;
    ASSERT_TRUE(bench.Connect(1));
    EXPECT_THROW(bench.driver.WriteFlash(QByteArray(1025, '\0'), 0x8000, false), std::exception);
    bench.ClearRecorder();
    EXPECT_TRUE(bench.driver.WriteFlash(QByteArray(1024, char(0xFF)), 0x7C00, false))
        << "up to 0x8000 is allowed";
    // From 0x1F00: the first 256 bytes fall into the bootloader and are skipped.
    QByteArray data(512, char(0x5A));
    const QByteArray bootBefore = bench.Esc(1, [](TSimEsc& e) { return e.FlashBytes(0x1F00, 256); });
    ASSERT_TRUE(bench.driver.ErasePage(0x2000));
    ASSERT_TRUE(bench.driver.WriteFlash(data, 0x1F00, true));
    EXPECT_EQ(bench.Esc(1, [](TSimEsc& e) { return e.FlashBytes(0x1F00, 256); }), bootBefore);
    EXPECT_EQ(bench.Esc(1, [](TSimEsc& e) { return e.FlashBytes(0x2000, 256); }), data.right(256));
    for (const TFourWayRequest& r : bench.Requests())
        if (r.code == cmd_DeviceWrite) {
            EXPECT_GE(r.address, 0x2000);
        }
}

// Every byte of a block takes part in the verify, the last one too.
TEST(FourWayMemory, VerifyFindsADifferenceInTheLastByteOfABlock) {
    FourWayBench bench;
    ASSERT_TRUE(bench.Connect(1));
    QByteArray data(512, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + 5);
    ASSERT_TRUE(bench.driver.ErasePage(0x2000));
    ASSERT_TRUE(bench.driver.WriteFlash(data, 0x2000, true));
    QByteArray lastDiffers = data;
    lastDiffers[511] = char(~quint8(data[511]));
    QByteArray firstBlockLastDiffers = data;
    firstBlockLastDiffers[255] = char(~quint8(data[255]));
    TScriptedPrompt prompt;
    prompt.Answer("Failed to verify Flash!", mbCancel).Answer("Failed to verify Flash!", mbCancel);
    EXPECT_FALSE(bench.driver.VerifyFlash(lastDiffers, 0x2000, 0));
    EXPECT_FALSE(bench.driver.VerifyFlash(firstBlockLastDiffers, 0x2000, 0));
    EXPECT_EQ(prompt.Records().size(), 2);
    EXPECT_TRUE(bench.driver.VerifyFlash(data, 0x2000, 0));
    bench.Box([](TFourWayBox& box) { box.Recorder().Clear(); });
}

// A write whose reply is spoilt may have been programmed: the repeat looks
// first and does not program the block a second time.
TEST(FourWayMemory, WriteWithSpoiltRepliesIsCheckedAndNotProgrammedTwice) {
    FourWayBench bench;
    ASSERT_TRUE(bench.Connect(1));
    QByteArray data(1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 1);
    ASSERT_TRUE(bench.driver.ErasePage(0x2000));
    TLogCapture log;
    bench.ClearRecorder();
    bench.Box([](TFourWayBox& box) {
        box.Faults().ResetCounters();
        box.Faults().corruptEveryNth = 2;
    });
    EXPECT_TRUE(bench.driver.WriteFlash(data, 0x2000, false));
    bench.Box([](TFourWayBox& box) { box.Faults().corruptEveryNth = 0; });
    EXPECT_EQ(bench.Esc(1, [](TSimEsc& e) { return e.FlashBytes(0x2000, 1024); }), data);
    EXPECT_TRUE(log.Contains(QStringLiteral("Repeat 1/3 of Flash write at $2100 (Local CRC Error)")));
    // Each block programmed once; every repeat was a verify of that block.
    std::map<int, int> writes;
    for (const TFourWayRequest& r : bench.Requests()) {
        if (r.code == cmd_DeviceWrite) ++writes[r.address];
        if (r.code == cmd_DeviceVerify) {
            EXPECT_EQ(writes[r.address], 1) << r.address;
        }
    }
    ASSERT_EQ(writes.size(), 4u);
    for (const auto& w : writes)
        EXPECT_EQ(w.second, 1) << w.first;
}

TEST(FourWayMemory, VerifyMismatchShowsItsMessageAndWriteTriesTwice) {
    FourWayBench bench;
    ASSERT_TRUE(bench.Connect(1));
    // Flash that holds other bits: a write cannot set them, so the verify
    // fails on both tries.
    ASSERT_TRUE(bench.driver.ErasePage(0x2000));
    ASSERT_TRUE(bench.driver.WriteFlash(QByteArray(256, '\0'), 0x2000, false));
    TScriptedPrompt prompt;
    prompt.Answer("Failed to verify Flash!", mbCancel)
        .Answer("Failed to verify Flash!", mbCancel)
        .Answer("Failed to write Flash!", mbCancel);
    bench.ClearRecorder();
    EXPECT_FALSE(bench.driver.WriteFlash(QByteArray(256, char(0x11)), 0x2000, true));
    ASSERT_EQ(prompt.Records().size(), 3);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Failed to verify Flash!")));
    EXPECT_TRUE(prompt.Records()[2].Text.contains(QStringLiteral("Failed to write Flash!")));
    EXPECT_TRUE(prompt.Records()[2].Text.contains(QStringLiteral("\"Flash verify failed\" error")));
    int writes = 0;
    for (const TFourWayRequest& r : bench.Requests())
        writes += r.code == cmd_DeviceWrite;
    EXPECT_EQ(writes, 2);
    // The box reported the mismatch; that is no host mistake.
    bench.Box([](TFourWayBox& box) { box.Recorder().Clear(); });
}

// The order of a firmware flash as the box saw it.
struct FlashOrder {
    int markerWrite = -1, codeErase = -1, firstCode = -1, lastCode = -1, firstVerify = -1, settingsWrite = -1;
};

FlashOrder OrderOf(const std::vector<TFourWayRequest>& requests) {
    FlashOrder o;
    for (int i = 0; i < int(requests.size()); ++i) {
        const TFourWayRequest& r = requests[size_t(i)];
        if (r.code == cmd_DeviceWrite && r.address == 0x7C00) {
            QByteArray block = r.params.left(256);
            DecipherSetup(block, SetupFlashAddress, false);
            if (block.mid(NameFieldOffset, NameFieldSize) == FlashFailedMarker() ||
                r.params.mid(NameFieldOffset, NameFieldSize) == FlashFailedMarker()) {
                if (o.markerWrite < 0) o.markerWrite = i;
            } else if (o.settingsWrite < 0) {
                o.settingsWrite = i;
            }
        }
        if (r.code == cmd_DevicePageErase && quint8(r.params[0]) == 8) o.codeErase = i;
        if (r.code == cmd_DeviceWrite && r.address >= 0x2000 && r.address < 0x7C00) {
            if (o.firstCode < 0) o.firstCode = i;
            o.lastCode = i;
        }
        if (r.code == cmd_DeviceVerify && r.address >= 0x2000 && r.address < 0x7C00 && o.firstVerify < 0)
            o.firstVerify = i;
    }
    return o;
}

struct FlashCase {
    char revision;
    bool enciphered;
};

void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << "rev_" << c.revision << (c.enciphered ? "_enciphered" : "_plain");
}

class FourWayFlash : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FourWayFlash, FirmwareFlashMarksWritesVerifiesAndWritesSettingsLast) {
    FourWayBench bench({TSpec{GetParam().revision, true, 0x3306, GetParam().enciphered}});
    ASSERT_TRUE(bench.Connect(1));
    QByteArray stored;
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    const TOndrel before = Decoded(stored);
    ASSERT_EQ(before.ReadStatus(), TReadStatus::Valid);
    const QByteArray image = DemoImage(22 * 1024 + 77);
    bench.ClearRecorder();
    ASSERT_TRUE(bench.driver.FlashFirmware(image, before, true));

    const FlashOrder o = OrderOf(bench.Requests());
    EXPECT_GE(o.markerWrite, 0) << "the marked block was written";
    EXPECT_GT(o.codeErase, o.markerWrite);
    EXPECT_GT(o.firstCode, o.codeErase);
    EXPECT_GT(o.firstVerify, o.lastCode);
    EXPECT_GT(o.settingsWrite, o.firstVerify);
    const std::vector<TFourWayRequest> requests = bench.Requests();
    for (size_t i = size_t(o.settingsWrite); i < requests.size(); ++i)
        EXPECT_GE(requests[i].address, 0x7C00) << "only the settings page comes after its first write";
    EXPECT_EQ(requests.back().code, cmd_DeviceVerify);

    QByteArray back;
    ASSERT_TRUE(bench.driver.ReadFlash(back, 0x2000, 0x8000 - 0x2000));
    EXPECT_EQ(back, image.mid(0x2000, 0x6000));
    const TOndrel flashed = Decoded(back.mid(0x5C00, 256));
    EXPECT_EQ(flashed.ReadStatus(), TReadStatus::Valid);
    EXPECT_EQ(flashed.FwSubRevision(), 40);
    EXPECT_FALSE(flashed.IsFlashFailedMarked());
}

INSTANTIATE_TEST_SUITE_P(Cases, FourWayFlash,
                         ::testing::Values(FlashCase{'f', true}, FlashCase{'e', true}, FlashCase{'f', false}),
                         CaseName());

class FourWayPowerLoss : public ::testing::TestWithParam<bool> {};

TEST_P(FourWayPowerLoss, InterruptedFlashReadsBackAsMarked) {
    const bool enciphered = GetParam();
    FourWayBench bench({TSpec{'f', true, 0x3306, enciphered}});
    ASSERT_TRUE(bench.Connect(1));
    QByteArray stored;
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    const TOndrel before = Decoded(stored);
    ASSERT_EQ(before.ReadStatus(), TReadStatus::Valid);
    ASSERT_EQ(before.Enciphered(), enciphered);
    // Power fails after the marker block and 3000 bytes of code.
    bench.Esc(1, [](TSimEsc& e) { e.SetPowerLossAfterBytes(256 + 3000); });
    TScriptedPrompt prompt;
    prompt.Answer("Failed to write Flash!", mbCancel);
    EXPECT_FALSE(bench.driver.FlashFirmware(DemoImage(20 * 1024), before, false));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Failed to write Flash!")));

    bench.Esc(1, [](TSimEsc& e) { e.SetPowered(true); });
    ASSERT_TRUE(bench.driver.ConnectEsc(false));
    QByteArray after;
    ASSERT_TRUE(bench.driver.ReadSetup(after));
    const TOndrel marked = Decoded(after);
    EXPECT_EQ(marked.ReadStatus(), TReadStatus::Valid);
    EXPECT_TRUE(marked.IsFlashFailedMarked());
    EXPECT_EQ(marked.LayoutName(), before.LayoutName()) << "the rest of the block is kept";
    EXPECT_EQ(marked.Enciphered(), enciphered);
}

INSTANTIATE_TEST_SUITE_P(StoredBlocks, FourWayPowerLoss, ::testing::Values(true, false), CaseName());

TEST(FourWayMemory, AllErasedBodyWritesNoCode) {
    FourWayBench bench;
    ASSERT_TRUE(bench.Connect(1));
    QByteArray image(0x8000, char(0xFF));
    image.replace(0x7C00, 256, EditedSetupBlock(QStringLiteral("Empty")));
    TOndrel invalid; // not decoded: no marker step
    bench.ClearRecorder();
    ASSERT_TRUE(bench.driver.FlashFirmware(image, invalid, true));
    QStringList notes;
    for (const TFourWayRequest& r : bench.Requests())
        notes << QStringLiteral("%1@%2").arg(FourWayCommandName(r.code)).arg(r.address, 4, 16);
    EXPECT_EQ(notes.first(), QStringLiteral("cmd_DevicePageErase@   0"));
    for (const TFourWayRequest& r : bench.Requests())
        if (r.code == cmd_DeviceWrite || r.code == cmd_DeviceVerify) {
            EXPECT_EQ(r.address & 0xFC00, 0x7C00);
        }
    // The bench expects code between the erase of 0x2000 and the settings;
    // an image without code has none, so its only complaint is that one.
    const QStringList mistakes = bench.Mistakes();
    for (const QString& m : mistakes)
        EXPECT_TRUE(m.contains(QStringLiteral("before the code of the flash"))) << m.toStdString();
    bench.Esc(1, [](TSimEsc& e) { e.ClearMistakes(); });
}

// The driver must not add waits of its own to the wire time: a guard against
// gross slowness that holds on a busy machine (the best of up to five flashes;
// a busy machine only ever adds time). The figure itself (goal 1.15) is
// measured by scripts/benchmark on a quiet one.
TEST(FourWayMemory, FlashWithVerifyStaysNearTheWireTime) {
    FourWayBench bench;
    ASSERT_TRUE(bench.Connect(1));
    QByteArray stored;
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    const TOndrel before = Decoded(stored);
    // A short flash shows the driver's own waits as well as a long one.
    const QByteArray image = DemoImage(6 * 1024);
    double best = 1e9;
    for (int run = 1; run <= 5 && best > 1.15; ++run) {
        bench.Server().SetWireBaud(38400);
        bench.ClearRecorder();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(bench.driver.FlashFirmware(image, before, true));
        const double elapsedMs = double(clock.elapsed());
        bench.Server().SetWireTime(false);
        const double wireMs = double(bench.WireBytes()) * 10.0 * 1000.0 / 38400.0;
        const double ratio = elapsedMs / wireMs;
        std::printf("[ speed    ] 6 KB flash with verify: %.0f ms, wire time %.0f ms, ratio %.3f\n",
                    elapsedMs, wireMs, ratio);
        EXPECT_GE(ratio, 0.95) << "the wire time was emulated";
        best = std::min(best, ratio);
    }
    EXPECT_LE(best, 2.0);
}

} // namespace
