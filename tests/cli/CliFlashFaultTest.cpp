// ondrel-cli flash against a box of the bench that fails: the link lost at
// every step of a flash, spoilt reply checksums, an upgrade that adds
// parameters. The exit code and the message must tell what the ESC holds.
#include "devices/FourWayBench.h"
#include "support/OwnSettings.h"

#include "core/firmware/FirmwareImageParts.h"
#include "core/firmware/HexFile.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <signal.h>

namespace {

using CliResult = TProcessResult<QString>;

const TDemoFirmware& Demo(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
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
    // port empty: the bench's own link. Settings files of this test only.
    // A run against a box that falls silent waits out its reply windows on
    // a quarter of the clock.
    enum class TWaits { Full, Shortened };
    CliResult Flash(const QString& port = QString(), const QStringList& more = {},
                    TWaits waits = TWaits::Full) {
        TProcessRun run;
        run.timeoutMs = 240000;
        if (waits == TWaits::Shortened) run.ShortenWaits();
        run.env.insert(QStringLiteral("ONDREL_SETTINGS_DIR"), SettingsDir());
        return RunProcess<QString>(
            QStringLiteral(ONDREL_CLI_PATH),
            QStringList{QStringLiteral("--interface"), QStringLiteral("4way"), QStringLiteral("--port"),
                        port.isEmpty() ? m_bench.Link() : port, QStringLiteral("flash"),
                        QStringLiteral("--esc"), QStringLiteral("1"), m_file,
                        QStringLiteral("--restore-settings")} +
                more,
            run);
    }
    QString SettingsDir() const { return m_dir.filePath(QStringLiteral("Settings")); }
    // The same box under another device name, as an adapter plugged in
    // again comes back as ttyUSB1 instead of ttyUSB0.
    QString RenamedPort() {
        const QString path = m_dir.filePath(QStringLiteral("ttyUSB1"));
        QFile::remove(path);
        EXPECT_TRUE(QFile::link(m_bench.Server().SlavePath(), path));
        return path;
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

// A file that cannot be flashed keeps the generic caution and names its
// cause underneath; nothing reaches the ESC.
TEST_F(CliFlashFaults, BadFirmwareFileNamesItsCause) {
    struct TCase {
        const char* name;
        QByteArray image; // from address 0
        const char* cause;
    };
    QByteArray beyond = m_image;
    beyond.resize(0x8600, char(0xFF));
    beyond[0x8500] = 0x12;
    beyond.replace(0x7C00, 256, QByteArray(256, char(0x5A)));
    // A block that no key deciphers (as one enciphered with another key).
    QByteArray foreign = m_image;
    foreign.replace(0x7C00, 256, QByteArray(256, char(0xA7)));
    const TCase cases[] = {
        {"NoSettingsBlock", m_image.left(0x6000), "has no settings block: its data ends at $5FFF"},
        {"ForeignBlock", foreign, "does not decipher with the configured key"},
        {"BeyondTheFlash", beyond, "has data up to $85FF, beyond the ESC's flash"},
    };
    for (const TCase& c : cases) {
        const QString file = m_dir.filePath(QStringLiteral("%1.hex").arg(QLatin1String(c.name)));
        ASSERT_TRUE(SaveHexImage(c.image.mid(0x2000), 0x2000, file, false)) << c.name;
        TProcessRun run;
        run.env.insert(QStringLiteral("ONDREL_SETTINGS_DIR"), SettingsDir());
        m_bench.ClearRecorder();
        const CliResult r = RunProcess<QString>(
            QStringLiteral(ONDREL_CLI_PATH),
            {QStringLiteral("--interface"), QStringLiteral("4way"), QStringLiteral("--port"), m_bench.Link(),
             QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), file},
            run);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains(QStringLiteral("Either the Flash file is wrong or corrupted")))
            << c.name << "\n"
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.cause))) << c.name << "\n" << r.err.toStdString();
        for (const TFourWayRequest& q : m_bench.Requests())
            EXPECT_TRUE(q.code != cmd_DeviceWrite && q.code != cmd_DevicePageErase) << c.name;
    }
}

// SIGINT or SIGTERM in the middle of the code: the block under way ends,
// the box is left as after any command, one line says what the ESC holds and
// which command repairs it, and the exit code is 128 + the signal.
TEST_F(CliFlashFaults, SignalDuringTheFlashLeavesTheLinkAndNamesTheRepair) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Prepare();
        m_bench.ClearRecorder();
        m_bench.Server().SetWireTime(true); // a flash that lasts long enough to be cut
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ONDREL_SETTINGS_DIR"), SettingsDir());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(ONDREL_CLI_PATH),
                  {QStringLiteral("--interface"), QStringLiteral("4way"), QStringLiteral("--port"),
                   m_bench.Link(), QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"),
                   m_file, QStringLiteral("--restore-settings")});
        ASSERT_TRUE(cli.waitForStarted());
        // Until the box took the first block of code.
        const auto codeWritten = [&] {
            for (const TFourWayRequest& q : m_bench.Requests())
                if (q.code == cmd_DeviceWrite && q.address >= 0x2400 && q.address < 0x7C00) return true;
            return false;
        };
        QDeadlineTimer deadline(120000);
        while (!codeWritten() && !deadline.hasExpired() && cli.state() == QProcess::Running)
            cli.waitForFinished(20);
        ASSERT_TRUE(codeWritten());
        ASSERT_EQ(::kill(pid_t(cli.processId()), signal), 0);
        ASSERT_TRUE(cli.waitForFinished(120000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 128 + signal) << err.toStdString();
        EXPECT_TRUE(err.contains(signal == SIGINT ? QStringLiteral("stopped by SIGINT")
                                                  : QStringLiteral("stopped by SIGTERM")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("**FLASH*FAILED**"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("flash --esc 1"))) << err.toStdString();
        EXPECT_TRUE(Stored().IsFlashFailedMarked());
        const std::vector<TFourWayRequest> r = m_bench.Requests();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().code, cmd_InterfaceExit) << "the box was left as after a command";

        m_bench.Server().SetWireTime(false);
        const CliResult again = Flash();
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        ExpectNewFirmwareWithOwnSettings();
    }
}

// --- the link lost after N frames, N spread over a whole flash

enum class TPhase { BeforeMarker, Marker, Erase, CodeWrite, Verify, SettingsPage, ReadBack, Restore };

struct TDropCase {
    TPhase phase;
    const char* name;
    int exitCode;
    const char* message; // in what the tool prints on standard error
    bool renamed = false; // the repair runs on the port under another name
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
    const CliResult r = Flash(QString(), {}, TWaits::Shortened);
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
    const CliResult again = Flash(c.renamed ? RenamedPort() : QString());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    ExpectNewFirmwareWithOwnSettings();
    EXPECT_TRUE(m_bench.Mistakes().isEmpty()) << m_bench.Mistakes().join(QLatin1Char('\n')).toStdString();
}

std::vector<TDropCase> DropCases(bool renamed) {
    std::vector<TDropCase> cases{
        TDropCase{TPhase::BeforeMarker, "BeforeMarker", 1,
                  "before anything was written: the ESC is unchanged"},
        TDropCase{TPhase::Marker, "Marker", 1, "may now hold the mark"},
        TDropCase{TPhase::Erase, "Erase", 1,
                  "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        TDropCase{TPhase::CodeWrite, "CodeWrite", 1,
                  "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        TDropCase{TPhase::Verify, "Verify", 1,
                  "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        TDropCase{TPhase::SettingsPage, "SettingsPage", 1, "writing the firmware's settings page failed"},
        TDropCase{TPhase::ReadBack, "ReadBack", 2, "reading the ESC back afterwards failed"},
        TDropCase{TPhase::Restore, "Restore", 2, "writing its previous settings back failed"}};
    for (TDropCase& c : cases)
        c.renamed = renamed;
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Phases, CliFlashLinkDrop, ::testing::ValuesIn(DropCases(false)),
                         [](const ::testing::TestParamInfo<TDropCase>& info) {
                             return std::string(info.param.name);
                         });
// The adapter comes back under another device name: the kept settings are
// found by the ESC they belong to.
INSTANTIATE_TEST_SUITE_P(PortRenamed, CliFlashLinkDrop, ::testing::ValuesIn(DropCases(true)),
                         [](const ::testing::TestParamInfo<TDropCase>& info) {
                             return std::string(info.param.name);
                         });

// Kept settings of two adapters that both fit: the tool names them and
// writes nothing until one is named; --restore-from takes it.
TEST_F(CliFlashFaults, SeveralKeptSettingsAreNamedAndOneIsTakenByRestoreFrom) {
    // A flash cut in the code leaves the ESC marked and its settings kept
    // under the bench's port.
    m_bench.ClearRecorder();
    ASSERT_EQ(Flash().exitCode, 0);
    Prepare();
    int code = -1;
    const std::vector<TFourWayRequest> r = m_bench.Requests();
    for (int i = 0; i < int(r.size()) && code < 0; ++i)
        if (r[size_t(i)].code == cmd_DeviceWrite && r[size_t(i)].address >= 0x2400 &&
            r[size_t(i)].address < 0x7C00)
            code = i;
    ASSERT_GT(code, 0);
    Faults([code](TSimFaults& f) { f.stopAfterFrames = code; });
    ASSERT_EQ(Flash(QString(), {}, TWaits::Shortened).exitCode, 1);
    ASSERT_TRUE(Stored().IsFlashFailedMarked());
    Faults([](TSimFaults& f) { f.stopAfterFrames = 0; });
    // Another adapter's kept settings for an ESC of the same kind.
    const QString folder = SettingsDir() + QStringLiteral("/FlashRescue/");
    const QStringList kept = QDir(folder).entryList({QStringLiteral("*.cfg")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
    QString other = QString::fromUtf8(readAll(folder + kept.first()));
    other.replace(QStringLiteral("My Quad"), QStringLiteral("Other Quad"));
    TOndrel otherSettings = OwnSettings(Demo("DemoCopter_35A_32.4.hex").Settings().StoredBlock(),
                                        QStringLiteral("Other Quad"), 2);
    const int imageLine = int(other.indexOf(QStringLiteral("Image=")));
    ASSERT_GE(imageLine, 0);
    other = other.left(imageLine) + QStringLiteral("Image=") +
            QString::fromLatin1(otherSettings.SaveToImage().toHex()) + QLatin1Char('\n');
    const QString otherFile = folder + QStringLiteral("4way__dev_ttyUSB7_ESC1.cfg");
    ASSERT_TRUE(writeAll(otherFile, other.toUtf8()));

    const CliResult asked = Flash(RenamedPort());
    EXPECT_EQ(asked.exitCode, 1) << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains(QStringLiteral("Several kept settings could belong to ESC#1")))
        << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains(otherFile)) << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains(QStringLiteral("--restore-from"))) << asked.err.toStdString();
    EXPECT_TRUE(Stored().IsFlashFailedMarked()) << "nothing was written";

    const CliResult taken = Flash(RenamedPort(), {QStringLiteral("--restore-from"), otherFile});
    ASSERT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    EXPECT_TRUE(taken.out.contains(QStringLiteral("Previous settings restored."))) << taken.out.toStdString();
    const TOndrel after = Stored();
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Other Quad"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 2);
    EXPECT_FALSE(QFileInfo::exists(otherFile)) << "written back, so no longer kept";
}

// A marked ESC whose kept settings are gone: the tool does not claim that
// its settings came back, and names what to do.
TEST_F(CliFlashFaults, MarkedEscWithoutKeptSettingsIsNotReportedRestored) {
    m_bench.Esc(1, [&](TSimEsc& e) { e.SetSettingsBlock(FlashFailedSetupBlock(e.SettingsBlock())); });
    ASSERT_TRUE(Stored().IsFlashFailedMarked());
    const CliResult r = Flash();
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Previous settings kept."))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("settings load --esc 1"))) << r.err.toStdString();
    EXPECT_EQ(Stored().RevisionText(), QStringLiteral("32.66"));
}

} // namespace
