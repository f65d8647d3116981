// ondrel-cli flash against a box of the bench that fails: the link lost at
// every step of a flash, spoilt reply checksums, an upgrade that adds
// parameters. The exit code and the message must tell what the ESC holds.
#include "devices/FourWayBench.h"
#include "support/OwnSettings.h"

#include "core/firmware/HexFile.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"

#include <QTemporaryDir>

#include <functional>

namespace {

using CliResult = TProcessResult<QString>;

const TDemoFirmware& Demo(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

class CliFlashFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("DemoCopter_35A_32.66.hex"));
        const TDemoFirmware& next = Demo("DemoCopter_35A_32.66.hex");
        m_image = DemoFirmwareImage(next.Settings(), next.codeSize);
        ASSERT_TRUE(SaveHexImage(m_image.mid(0x2000), 0x2000, m_file, false));
        Prepare();
    }
    // ESC 1 runs 32.4 with a name and a direction of its own.
    void Prepare() {
        const TDemoFirmware& old = Demo("DemoCopter_35A_32.4.hex");
        ASSERT_EQ(Decoded(old.Settings().StoredBlock()).ReadStatus(), TReadStatus::Valid);
        const QByteArray block = OwnSettingsBlock(old.Settings(), QStringLiteral("My Quad"), 1);
        m_oldImage = DemoFirmwareImage(old.Settings(), old.codeSize);
        m_bench.Esc(1, [&](TSimEsc& e) {
            e.LoadImage(m_oldImage);
            e.FillBootloaderArea();
            e.SetSettingsBlock(block);
        });
    }
    CliResult Flash() {
        TProcessRun run;
        run.timeoutMs = 240000;
        return RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                                   {QStringLiteral("--interface"), QStringLiteral("4way"), QStringLiteral("--port"),
                                    m_bench.Link(), QStringLiteral("flash"), QStringLiteral("--esc"),
                                    QStringLiteral("1"), m_file, QStringLiteral("--restore-settings")},
                                   run);
    }
    TOndrel Stored() {
        return Decoded(m_bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); }));
    }
    QByteArray Code() {
        return m_bench.Esc(1, [](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); });
    }
    void Faults(const std::function<void(TSimFaults&)>& set) {
        m_bench.Box([&](TFourWayBox& box) {
            set(box.Faults());
            box.Faults().ResetCounters();
        });
    }
    void ExpectNewFirmwareWithOwnSettings() {
        const TOndrel after = Stored();
        EXPECT_EQ(after.ReadStatus(), TReadStatus::Valid);
        EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
        EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("My Quad"));
        EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
        EXPECT_EQ(Code(), m_image.mid(0x2000, 0x5C00));
    }

    QTemporaryDir m_dir;
    QString m_file;
    QByteArray m_image;
    QByteArray m_oldImage;
    FourWayBench m_bench{{TBenchEsc()}};
};

// 32.66 has parameters 32.4 lacks: the values the user set arrive, the new
// ones keep their defaults, and that is a success.
TEST_F(CliFlashFaults, UpgradeThatAddsParametersKeepsNameAndDirection) {
    const CliResult r = Flash();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    ExpectNewFirmwareWithOwnSettings();
    EXPECT_TRUE(m_bench.Mistakes().isEmpty());
}

// Every 7th reply with a wrong checksum: each block whose reply is spoilt
// is sent again, the flash completes and verifies, the box sees no mistake.
TEST_F(CliFlashFaults, CorruptedReplyEverySeventhFrameStillFlashes) {
    Faults([](TSimFaults& f) { f.corruptEveryNth = 7; });
    const CliResult r = Flash();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ExpectNewFirmwareWithOwnSettings();
    EXPECT_TRUE(m_bench.Mistakes().isEmpty()) << m_bench.Mistakes().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CliFlashFaults, DirectoryAsFlashFileIsNamedAsSuch) {
    TProcessRun run;
    const CliResult r = RunProcess<QString>(
        QStringLiteral(ONDREL_CLI_PATH),
        {QStringLiteral("--interface"), QStringLiteral("4way"), QStringLiteral("--port"), m_bench.Link(),
         QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), m_dir.path()},
        run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is a directory"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("no such file")));
}

// --- the link lost after N frames, N spread over a whole flash

enum class TPhase { BeforeMarker, Marker, Erase, CodeWrite, Verify, SettingsPage, ReadBack, Restore };

struct TDropCase {
    TPhase phase;
    const char* name;
    int exitCode;
    const char* message; // in what the tool prints on standard error
};

void PrintTo(const TDropCase& c, std::ostream* os) { *os << c.name; }

class CliFlashLinkDrop : public CliFlashFaults, public ::testing::WithParamInterface<TDropCase> {
protected:
    // The index of the request that starts the phase in a flash without
    // faults (the box answers that many frames before it).
    static int PhaseStart(const std::vector<TFourWayRequest>& r, TPhase phase) {
        const auto find = [&](int from, const std::function<bool(const TFourWayRequest&)>& what) {
            for (int i = from; i < int(r.size()); ++i)
                if (what(r[size_t(i)])) return i;
            return -1;
        };
        const auto isWrite = [](const TFourWayRequest& q) {
            return q.code == cmd_DeviceWrite || q.code == cmd_DevicePageErase;
        };
        const int firstWrite = find(0, isWrite);
        const int erase = find(0, [](const TFourWayRequest& q) {
            return q.code == cmd_DevicePageErase && !q.params.isEmpty() && quint8(q.params[0]) == 8;
        });
        const int code = find(erase, [](const TFourWayRequest& q) {
            return q.code == cmd_DeviceWrite && q.address >= 0x2400 && q.address < 0x7C00;
        });
        const int verify = find(code, [](const TFourWayRequest& q) {
            return q.code == cmd_DeviceVerify && q.address >= 0x2000 && q.address < 0x7C00;
        });
        const int settings = find(verify, [](const TFourWayRequest& q) {
            return q.code == cmd_DeviceWrite && q.address == 0x7C00;
        });
        const int readBack = find(settings, [](const TFourWayRequest& q) { return q.code == cmd_DeviceRead; });
        int restore = -1;
        for (int i = int(r.size()) - 1; i > readBack && restore < 0; --i)
            if (r[size_t(i)].code == cmd_DeviceWrite && r[size_t(i)].address == 0x7C00) restore = i;
        switch (phase) {
        case TPhase::BeforeMarker: {
            int last = -1;
            for (int i = 0; i < firstWrite; ++i)
                if (r[size_t(i)].code == cmd_DeviceRead) last = i;
            return last;
        }
        case TPhase::Marker:
            return firstWrite;
        case TPhase::Erase:
            return erase;
        case TPhase::CodeWrite:
            return code;
        case TPhase::Verify:
            return verify;
        case TPhase::SettingsPage:
            return settings;
        case TPhase::ReadBack:
            return readBack;
        case TPhase::Restore:
            return restore;
        }
        return -1;
    }
};

TEST_P(CliFlashLinkDrop, ExitCodeAndMessageTellTheEscStateAndASecondFlashRepairs) {
    const TDropCase& c = GetParam();
    // A flash without faults shows where each phase begins.
    m_bench.ClearRecorder();
    ASSERT_EQ(Flash().exitCode, 0);
    const int n = PhaseStart(m_bench.Requests(), c.phase);
    ASSERT_GT(n, 0);
    Prepare();

    Faults([n](TSimFaults& f) { f.stopAfterFrames = n; });
    const CliResult r = Flash();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    const TOndrel left = Stored();
    switch (c.phase) {
    case TPhase::BeforeMarker:
    case TPhase::Marker: // the box took nothing after its last answer
        EXPECT_EQ(left.NameText().trimmed(), QStringLiteral("My Quad"));
        EXPECT_EQ(Code(), m_oldImage.mid(0x2000, 0x5C00));
        break;
    case TPhase::Erase:
    case TPhase::CodeWrite:
    case TPhase::Verify:
    case TPhase::SettingsPage:
        EXPECT_TRUE(left.IsFlashFailedMarked());
        break;
    case TPhase::ReadBack:
    case TPhase::Restore:
        EXPECT_EQ(left.RevisionText(), QStringLiteral("32.66"));
        EXPECT_EQ(Code(), m_image.mid(0x2000, 0x5C00));
        break;
    }
    if (c.exitCode == 2) {
        EXPECT_FALSE(r.err.contains(QStringLiteral("not flashed"))) << r.err.toStdString();
    }

    // The link back: a second flash brings the new firmware and the ESC's own settings.
    Faults([](TSimFaults& f) { f.stopAfterFrames = 0; });
    const CliResult again = Flash();
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    ExpectNewFirmwareWithOwnSettings();
    EXPECT_TRUE(m_bench.Mistakes().isEmpty()) << m_bench.Mistakes().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CliFlashLinkDrop,
    ::testing::Values(
        TDropCase{TPhase::BeforeMarker, "BeforeMarker", 1, "before anything was written: the ESC is unchanged"},
        TDropCase{TPhase::Marker, "Marker", 1, "may now hold the mark"},
        TDropCase{TPhase::Erase, "Erase", 1, "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        TDropCase{TPhase::CodeWrite, "CodeWrite", 1,
                  "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        TDropCase{TPhase::Verify, "Verify", 1, "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        TDropCase{TPhase::SettingsPage, "SettingsPage", 1, "writing the firmware's settings page failed"},
        TDropCase{TPhase::ReadBack, "ReadBack", 2, "reading the ESC back afterwards failed"},
        TDropCase{TPhase::Restore, "Restore", 2, "writing its previous settings back failed"}),
    [](const ::testing::TestParamInfo<TDropCase>& info) { return std::string(info.param.name); });

} // namespace
