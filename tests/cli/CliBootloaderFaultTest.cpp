// ondrel-cli on a bootloader link whose replies are damaged or lost now and
// then: every block read, write, verify and erase is sent again, the flash
// ends with the new firmware and the ESC's own settings, and a long read
// brings every byte.
#include "CliRun.h"
#include "devices/BootBench.h"
#include "support/OwnSettings.h"

#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "sim/DemoFirmware.h"
#include "support/CaseName.h"
#include "support/RunProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Each run keeps its settings files (kept settings of failed flashes) in a
// folder of this process, not in the program folder other tests share.
QString SettingsDir() {
    static QTemporaryDir dir;
    return dir.path();
}

CliResult RunCli(BootBench& bench, const QStringList& rest) {
    return RunCliOn(QStringLiteral("bootloader"), bench.LinkPath(), rest, SettingsDir(), true);
}

TBootBenchSetup Restarting() {
    TBootBenchSetup setup;
    setup.runRestartMs = 200;
    return setup;
}

struct TLineFault {
    const char* name;
    int corruptEvery; // a read reply with a wrong checksum
    int dropEvery;    // a reply lost after the ESC did the work
};

class CliBootloaderLineFaults : public ::testing::TestWithParam<TLineFault> {};

TEST_P(CliBootloaderLineFaults, FlashRepeatsBlocksAndRestoresTheSettings) {
    const TLineFault& f = GetParam();
    BootBench bench(Restarting());
    bench.Esc(
        [&](TSimEsc& e) { RunOwnFirmware(e, TSimSettings(), 20 * 1024, QStringLiteral("My Wing"), 1); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo_32.66.hex"));
    const QByteArray image = WriteNewerFirmware(file);
    ASSERT_FALSE(image.isEmpty());
    bench.Link([&](TBootLink& l) {
        l.Faults().corruptEveryNth = f.corruptEvery;
        l.Faults().dropEveryNth = f.dropEvery;
        l.Faults().ResetCounters();
    });

    const CliResult r = RunCli(bench, {QStringLiteral("flash"), file, QStringLiteral("--restore-settings")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    TOndrel after;
    after.LoadFromImage(bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("My Wing"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); }), image.mid(0x2000, 0x5C00));
    // The faults did happen: replies were spoilt or lost and their blocks
    // went again.
    const int faults = bench.Link([&](TBootLink& l) {
        int n = 0;
        for (const TSimRecorder::TFrame& fr : l.Recorder().Frames())
            if (!fr.fromHost && fr.note.contains(QStringLiteral("(lost)"))) ++n;
        return n + (f.corruptEvery > 0 ? l.Faults().CrcReplies() / f.corruptEvery : 0);
    });
    EXPECT_GT(faults, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, CliBootloaderLineFaults,
                         ::testing::Values(TLineFault{"EveryThirdReadReplyDamaged", 3, 0},
                                           TLineFault{"EverySeventhReadReplyDamaged", 7, 0},
                                           TLineFault{"EveryFortiethReplyLost", 0, 40}),
                         CaseName());

// A 32 KB read with one damaged reply in 20: every byte arrives.
TEST(CliBootloaderFaults, LongReadRepeatsDamagedBlocks) {
    BootBench bench(Restarting());
    QByteArray flash;
    bench.Esc([&](TSimEsc& e) {
        RunOwnFirmware(e, TSimSettings(), 20 * 1024, QStringLiteral("My Wing"), 1);
        flash = e.FlashBytes(0, 0x8000);
    });
    bench.Link([&](TBootLink& l) {
        l.Faults().corruptEveryNth = 20;
        l.Faults().ResetCounters();
    });
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("flash.bin"));
    const CliResult r = RunCli(bench, {QStringLiteral("read-flash"), QStringLiteral("0"),
                                       QStringLiteral("0x8000"), QStringLiteral("-o"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), flash);
}

// A settings write cut on a bootloader up to revision "e" leaves the
// settings page erased. The command line brings such an ESC back: the flash
// asks for the layout to be confirmed (--yes), and every message on the way
// names the next command that works.
TEST(CliBootloaderFaults, EscWithoutSettingsBlockIsFlashedOnceTheLayoutIsConfirmed) {
    TBootBenchSetup setup = Restarting();
    setup.revision = 'e';
    BootBench bench(setup);
    bench.Esc(
        [&](TSimEsc& e) { RunOwnFirmware(e, TSimSettings(), 20 * 1024, QStringLiteral("My Wing"), 1); });
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("wing.ini"));
    ASSERT_EQ(RunCli(bench, {QStringLiteral("settings"), QStringLiteral("save"), QStringLiteral("--esc"),
                             QStringLiteral("1"), ini})
                  .exitCode,
              0);
    const QByteArray oldCode = bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); });
    bench.Esc([](TSimEsc& e) { e.SetSettingsBlock(QByteArray(256, char(0xFF))); });
    const QString file = dir.filePath(QStringLiteral("demo_32.66.hex"));
    const QByteArray image = WriteNewerFirmware(file);
    ASSERT_FALSE(image.isEmpty());

    const CliResult refused =
        RunCli(bench, {QStringLiteral("flash"), file, QStringLiteral("--restore-settings")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("its layout cannot be checked")))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--restore-settings --yes")))
        << refused.err.toStdString();
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); }), oldCode)
        << "nothing written";

    const CliResult flashed = RunCli(bench, {QStringLiteral("flash"), file,
                                             QStringLiteral("--restore-settings"), QStringLiteral("--yes")});
    EXPECT_EQ(flashed.exitCode, 2) << flashed.err.toStdString();
    EXPECT_TRUE(flashed.err.contains(QStringLiteral("settings load --esc 1"))) << flashed.err.toStdString();
    EXPECT_EQ(bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); }), image.mid(0x2000, 0x5C00));

    const CliResult loaded = RunCli(bench, {QStringLiteral("settings"), QStringLiteral("load"),
                                            QStringLiteral("--esc"), QStringLiteral("1"), ini});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
    TOndrel after;
    after.LoadFromImage(bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("My Wing"));
}

// An ESC whose bootloader answers with a signature this build does not
// know is reported as such at once, not after the wait as "no ESC".
TEST(CliBootloaderFaults, UnknownMcuSignatureIsNamed) {
    TBootBenchSetup setup = Restarting();
    setup.signature = 0x3377;
    BootBench bench(setup);
    QElapsedTimer clock;
    clock.start();
    const CliResult r =
        RunCli(bench, {QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(r.err.contains(QStringLiteral("MCU signature 0x3377"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("update-check"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("no ESC answered"))) << r.err.toStdString();
}

// A boot info that arrives garbled is asked for again: a few damaged ones
// still connect; when every one is damaged the message says so instead of
// "no ESC answered", well before the wait ends.
TEST(CliBootloaderFaults, DamagedBootInfoIsAskedAgainAndNamedWhenItStaysDamaged) {
    struct TCase {
        const char* name;
        int damaged; // the first N boot infos, -1 every one
        int exitCode;
        const char* text; // on standard output when 0, else on standard error
    };
    const TCase cases[] = {
        {"TwoDamaged", 2, 0, "BootloaderRevision=f"},
        {"EveryOneDamaged", -1, 1, "its replies arrived damaged"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        BootBench bench(Restarting());
        bench.Link([&](TBootLink& l) {
            l.Faults().damageIdentifications = c.damaged;
            l.Faults().ResetCounters();
        });
        QElapsedTimer clock;
        clock.start();
        const CliResult r =
            RunCli(bench, {QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("info")});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE((c.exitCode == 0 ? r.out : r.err).contains(QString::fromLatin1(c.text)))
            << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("no ESC answered"))) << r.err.toStdString();
        EXPECT_LT(clock.elapsed(), 15000);
        const int infos = bench.Link([](TBootLink& l) {
            int n = 0;
            for (const TSimRecorder::TFrame& f : l.Recorder().Frames())
                if (!f.fromHost && f.note.startsWith(QStringLiteral("boot info (damaged)"))) ++n;
            return n;
        });
        EXPECT_EQ(infos, c.damaged > 0 ? c.damaged : 1 + TBlockRepeat::kMaxRepeats);
    }
}

} // namespace
