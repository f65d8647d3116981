// ondrel-cli's flash and verify commands against a box of the bench.
#include "CliRun.h"
#include "devices/FourWayBench.h"
#include "support/OwnSettings.h"

#include "core/firmware/HexFile.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"

#include <QTemporaryDir>

namespace {

// Every run in this file goes through the "4way" interface on the bench's link. The rest list
// holds the command and its arguments, and the result carries the exit code, stdout and stderr.
CliResult RunCli(const FourWayBench& bench, const QStringList& rest) {
    return RunCliOn(QStringLiteral("4way"), bench.Link(), rest);
}

// Scans the requests the bench has recorded and returns true at the first write, page erase or
// erase-all. A refused flash can then be shown to have changed no flash memory at all, not just to
// have kept the settings.
bool WritesSeen(FourWayBench& bench) {
    for (const TFourWayRequest& r : bench.Requests())
        if (r.code == cmd_DeviceWrite || r.code == cmd_DevicePageErase || r.code == cmd_DeviceEraseAll)
            return true;
    return false;
}

class CliFlash : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp stops the test before its body runs, so no test ever writes
        // hex files into an invalid temporary directory.
        ASSERT_TRUE(m_dir.isValid());
        // The bench's ESC runs the demo layout at 32.6 with a name and a direction of its own.
        ASSERT_EQ(Decoded(TSimSettings().StoredBlock()).ReadStatus(), TReadStatus::Valid);
        // ESC 1 gets the name "My Quad" and direction value 1. The tests read these back through
        // Stored to tell settings that were kept from the defaults the flashed file brings.
        m_bench.Esc(1, [&](TSimEsc& e) { RunOwnFirmware(e, TSimSettings(), 20 * 1024, QStringLiteral("My Quad"), 1); });
    }
    // Builds a demo image for the given layout and sub revision and saves only the bytes from
    // offset 0x2000 onward, placed at address 0x2000. Sub revision 66 comes back as revision text
    // "32.66" once flashed. Reusing a name overwrites the earlier file.
    QString Firmware(const QString& name, const QString& layout, int subRevision) {
        TSimSettings s;
        s.layout = layout;
        s.subRevision = quint8(subRevision);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(SaveHexImage(DemoFirmwareImage(s, 21 * 1024).mid(0x2000), 0x2000, path, false));
        return path;
    }
    TOndrel Stored() {
        // Reads ESC 1's block afresh from the bench on every call, so each call sees the state
        // after the latest command.
        return Decoded(m_bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); }));
    }

    QTemporaryDir m_dir;
    // The box has a single ESC, so "--esc 1" is the only channel these tests address.
    FourWayBench m_bench{{TBenchEsc()}};
};

// The flash and the verify run against the same file, so the verify result shows what
// --restore-settings left behind.
TEST_F(CliFlash, FlashWithRestoreKeepsNameAndSettings) {
    const QString file = Firmware(QStringLiteral("demo_32.66.hex"), QStringLiteral("Ondrel_Demo_F051"), 66);
    const CliResult r = RunCli(m_bench, {QStringLiteral("flash"), QStringLiteral("--esc"),
                                         QStringLiteral("1"), file, QStringLiteral("--restore-settings")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("ESC#1: Flashed File Ondrel_Demo_F051 successfully in ")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored.")));
    const TOndrel after = Stored();
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("My Quad"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    EXPECT_EQ(m_bench.Esc(1, [](TSimEsc& e) { return e.Mistakes(); }), QStringList());

    // The flashed code matches the file, the settings differ from its defaults.
    const CliResult v =
        RunCli(m_bench, {QStringLiteral("verify"), QStringLiteral("--esc"), QStringLiteral("1"), file});
    // Verify still exits 0 when only the settings block differs from the file, and it says so on
    // stdout.
    EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();
    EXPECT_EQ(v.out.trimmed(),
              QStringLiteral("Target successfully verified. Only Parameters seems to be different."));
}

// Without --restore-settings the question about writing the current settings appears on stderr,
// yet the run still exits 0 and the stored name is no longer "My Quad".
TEST_F(CliFlash, FlashWithoutTheFlagKeepsTheFirmwareDefaults) {
    const QString file = Firmware(QStringLiteral("demo_32.66.hex"), QStringLiteral("Ondrel_Demo_F051"), 66);
    const CliResult r =
        RunCli(m_bench, {QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Do You want to write current setting to ESC#1 ?")));
    const TOndrel after = Stored();
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_NE(after.NameText().trimmed(), QStringLiteral("My Quad"));

    const CliResult v =
        RunCli(m_bench, {QStringLiteral("verify"), QStringLiteral("--esc"), QStringLiteral("1"), file});
    EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();
    // With the file's own defaults stored, verify finds nothing at all that differs.
    EXPECT_EQ(v.out.trimmed(), QStringLiteral("Target successfully verified. No differences found."));
}

TEST_F(CliFlash, RefusedFilesWriteNothingAndFail) {
    struct Case {
        const char* layout;
        int sub;
        const char* message;
    } cases[] = {
        {"Other_Layout", 66, "Found different ESC Layouts!"},
        {"Ondrel_Demo_F051", 70, "!!!CAUTION!!!"},
        {"Ondrel_Demo_F051", 50, "which was disabled for flashing"},
    };
    // Every case rewrites the same "refused.hex", so each run sees only that case's layout and sub
    // revision.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const QString file = Firmware(QStringLiteral("refused.hex"), QString::fromLatin1(c.layout), c.sub);
        // Clearing the recorder first makes WritesSeen judge only this case's run, not the
        // refusals before it.
        m_bench.ClearRecorder();
        const CliResult r =
            RunCli(m_bench, {QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), file});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
        EXPECT_FALSE(WritesSeen(m_bench));
        // The name still reads "My Quad", so the settings block survived every refusal.
        EXPECT_EQ(Stored().NameText().trimmed(), QStringLiteral("My Quad"));
    }
}

TEST_F(CliFlash, VerifyOfOtherFirmwareFails) {
    // Sub revision 40 gives a file different from the firmware SetUp put on ESC 1. Verify ends
    // with exit 1 and prints the failure text on stderr.
    const QString file = Firmware(QStringLiteral("demo_32.4.hex"), QStringLiteral("Ondrel_Demo_F051"), 40);
    const CliResult r =
        RunCli(m_bench, {QStringLiteral("verify"), QStringLiteral("--esc"), QStringLiteral("1"), file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Target verification failed!"))) << r.err.toStdString();
}

} // namespace
