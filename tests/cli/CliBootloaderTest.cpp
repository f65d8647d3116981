// ondrel-cli on a bootloader link of the bench: info, reading, a flash that
// keeps the settings, and the limits of the connect.
#include "CliRun.h"
#include "devices/BootBench.h"
#include "support/OwnSettings.h"

#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// Every test here runs the tool with the interface "bootloader" on the bench's own link path, so
// callers pass only the command and its options.
CliResult RunCli(BootBench& bench, const QStringList& rest) {
    return RunCliOn(QStringLiteral("bootloader"), bench.LinkPath(), rest);
}

// With powered set to false, the bench gives a link on which no ESC ever answers. The wait test
// uses this to reach its timeout.
TBootBenchSetup Restarting(bool powered = true) {
    TBootBenchSetup setup;
    setup.powered = powered;
    setup.runRestartMs = 200; // ready again for the next command
    return setup;
}

// Each expected key=value is looked for as a substring, so the order of the lines is not checked.
// The exit code is asserted first, so a failed run shows its stderr instead of eight separate
// mismatches.
TEST(CliBootloader, InfoShowsTheEscOnTheLink) {
    BootBench bench(Restarting());
    const CliResult r = RunCli(bench, {QStringLiteral("info")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* line : {"Wiring=1-Wire", "MultiEsc=0", "Esc=1", "Device=STM32F051x6", "Signature=0x3306",
                             "BootloaderRevision=f", "FlashSize=32768", "LinkSpeed=19200"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(line))) << line << "\n" << r.out.toStdString();
    // The ESC was let go: its firmware runs.
    EXPECT_FALSE(bench.Esc([](TSimEsc& e) { return e.InBootloader(); }));
}

// --baud is a global option and goes before the command name. The test passes if the read succeeds
// at 115200.
TEST(CliBootloader, ReadSetupAtTheFasterLinkSpeed) {
    BootBench bench(Restarting());
    const CliResult r =
        RunCli(bench, {QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("read-setup")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Boot Esc"))) << r.out.toStdString();
}

TEST(CliBootloader, FlashOfANewerFirmwareRestoresTheSettings) {
    BootBench bench(Restarting());
    // The name "My Wing" and direction 1 set on the running firmware here are the values the
    // checks after the flash expect to survive it.
    bench.Esc([&](TSimEsc& e) { RunOwnFirmware(e, TSimSettings(), 20 * 1024, QStringLiteral("My Wing"), 1); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo_32.66.hex"));
    ASSERT_FALSE(WriteNewerFirmware(file).isEmpty());

    const CliResult r = RunCli(bench, {QStringLiteral("flash"), file, QStringLiteral("--restore-settings")});
    // On failure the last frames of the link are dumped before the assert, which helps show the
    // step where the flash stopped.
    if (r.exitCode != 0) {
        bench.Link([](TBootLink& l) {
            const auto& frames = l.Recorder().Frames();
            // qMax keeps the start at 0 when there are fewer than 14 frames. For example, 9 frames
            // start at index 0 and 30 frames start at index 16.
            for (int i = qMax(0, int(frames.size()) - 14); i < frames.size(); ++i)
                std::fprintf(stderr, "DBG %s %s %s\n", frames[i].fromHost ? ">" : "<",
                             frames[i].bytes.left(12).toHex(' ').constData(), qPrintable(frames[i].note));
            return 0;
        });
    }
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    const TOndrel after = Decoded(bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("My Wing"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);

    // The whole trimmed output must equal this sentence. Any reported difference other than the
    // parameters, which were restored rather than taken from the file, fails the test.
    const CliResult v =
        RunCli(bench, {QStringLiteral("verify"), QStringLiteral("--esc"), QStringLiteral("1"), file});
    EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();
    EXPECT_EQ(v.out.trimmed(),
              QStringLiteral("Target successfully verified. Only Parameters seems to be different."));
}

TEST(CliBootloader, UnpoweredEscEndsTheWaitWithAClearMessage) {
    BootBench bench(Restarting(false));
    QElapsedTimer clock;
    clock.start();
    // --wait 2 bounds how long the tool waits for an answer.
    const CliResult r =
        RunCli(bench, {QStringLiteral("--wait"), QStringLiteral("2"), QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 1);
    // The 10 s limit leaves room above the 2 s wait and still catches a run that waits far longer
    // than it was asked to.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no ESC answered on"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("within 2 s"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("power the ESC up"))) << r.err.toStdString();
}

TEST(CliBootloader, ArgumentsOfAnotherKindAreRefused) {
    // All three cases share one bench, so the final check that no frame was recorded covers every
    // refused call together.
    BootBench bench(Restarting());
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("2")}, "only ESC 1"},
        {{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("info")}, "--baud takes"},
        {{QStringLiteral("--wait"), QStringLiteral("0"), QStringLiteral("info")}, "--wait takes"},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(bench, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    }
    EXPECT_TRUE(bench.Frames().empty()) << "nothing was sent";
}

} // namespace
