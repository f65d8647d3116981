// ondrel-cli flash against a bench that fails: the link lost at every step
// of a flash on each interface kind, spoilt reply checksums, an upgrade that
// adds parameters. The exit code and the message must tell what the ESC
// holds.
#include "CliBench.h"
#include "support/OwnSettings.h"

#include "core/firmware/FirmwareImageParts.h"
#include "core/firmware/HexFile.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"
#include "support/TerminalRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>

#include <signal.h>

namespace {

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
    explicit CliFlashFaults(TCliKind kind = TCliKind::FourWay, char revision = 'f')
        : m_bench(kind, revision) {}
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
        m_bench.Esc([&](TSimEsc& e) {
            e.LoadImage(m_oldImage);
            e.FillBootloaderArea();
            e.SetSettingsBlock(block);
        });
    }
    // port empty: the bench's own link. Settings files of this test only.
    // A run against a device that falls silent waits out its reply windows
    // on a quarter of the clock.
    enum class TWaits { Full, Shortened };
    CliResult Flash(const QString& port = QString(), const QStringList& more = {},
                    TWaits waits = TWaits::Full) {
        return m_bench.Run(QStringList{QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"),
                                       m_file, QStringLiteral("--restore-settings")} +
                               more,
                           SettingsDir(), port, waits == TWaits::Shortened);
    }
    QString SettingsDir() const { return m_dir.filePath(QStringLiteral("Settings")); }
    // The same box under another device name, as an adapter plugged in
    // again comes back as ttyUSB1 instead of ttyUSB0.
    QString RenamedPort() { return m_bench.RenamedPort(m_dir.path()); }
    TOndrel Stored() {
        return Decoded(m_bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); }));
    }
    QByteArray Code() {
        return m_bench.Esc([](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); });
    }
    void Faults(const std::function<void(TSimFaults&)>& set) { m_bench.Faults(set); }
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
    CliBench m_bench;
};

bool IsCodeWrite(const TCliFlashOp& op) {
    return op.what == TCliFlashOp::Write && op.address >= 0x2400 && op.address < 0x7C00;
}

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

// Every 40th reply lost after the device did the work: the host sends the
// request again, and the flash completes and keeps the ESC's own settings,
// on the 4-way box and behind the flight controller.
class CliFlashLostReplies : public CliFlashFaults, public ::testing::WithParamInterface<TCliKind> {
protected:
    CliFlashLostReplies() : CliFlashFaults(GetParam()) {}
};

TEST_P(CliFlashLostReplies, RequestsGoAgainAndTheFlashSucceeds) {
    Faults([](TSimFaults& f) { f.dropEveryNth = 40; });
    // Each lost reply is waited out: on the quarter clock, which is still
    // far longer than the bench takes to answer.
    const CliResult r = Flash(QString(), {}, TWaits::Shortened);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ExpectNewFirmwareWithOwnSettings();
    EXPECT_GT(m_bench.LostReplies(), 0);
    EXPECT_TRUE(m_bench.Mistakes().isEmpty()) << m_bench.Mistakes().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliFlashLostReplies,
                         ::testing::Values(TCliKind::FourWay, TCliKind::FlightCtrl),
                         [](const ::testing::TestParamInfo<TCliKind>& info) {
                             return std::string(info.param == TCliKind::FourWay ? "FourWay" : "FlightCtrl");
                         });

TEST_F(CliFlashFaults, DirectoryAsFlashFileIsNamedAsSuch) {
    const CliResult r =
        m_bench.Run({QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), m_dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is a directory"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("no such file")));
    const CliResult json = m_bench.Run({QStringLiteral("--json"), QStringLiteral("flash"),
                                        QStringLiteral("--esc"), QStringLiteral("1"), m_dir.path()});
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"code\": \"bad-file\""))) << json.out.toStdString();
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
        m_bench.ClearRecorder();
        const CliResult r = m_bench.Run(
            {QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), file}, SettingsDir());
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains(QStringLiteral("Either the Flash file is wrong or corrupted")))
            << c.name << "\n"
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.cause))) << c.name << "\n" << r.err.toStdString();
        for (const TCliFlashOp& op : m_bench.Ops())
            EXPECT_TRUE(op.what != TCliFlashOp::Write && op.what != TCliFlashOp::Erase) << c.name;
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
            const std::vector<TCliFlashOp> ops = m_bench.Ops();
            return std::any_of(ops.begin(), ops.end(), IsCodeWrite);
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
        const std::vector<TFourWayRequest> r = m_bench.FourWayRequests();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().code, cmd_InterfaceExit) << "the box was left as after a command";

        m_bench.Server().SetWireTime(false);
        const CliResult again = Flash();
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        ExpectNewFirmwareWithOwnSettings();
    }
}

// --- the link lost after N frames, N spread over a whole flash, on each
// interface kind

enum class TPhase { BeforeMarker, Marker, Erase, CodeWrite, Verify, SettingsPage, ReadBack, Restore };

struct TDropCase {
    TCliKind kind;
    TPhase phase;
    std::string name;
    int exitCode;
    const char* message; // in what the tool prints on standard error
    bool renamed = false; // the repair runs on the port under another name
};

void PrintTo(const TDropCase& c, std::ostream* os) { *os << c.name; }

// The operations, one "R2000" (read, write, erase, verify and the address)
// each, to show why a phase was not found.
std::string OpsText(const std::vector<TCliFlashOp>& ops) {
    std::string text;
    for (const TCliFlashOp& op : ops)
        text += "RWEV"[op.what] + QString::number(op.address, 16).toStdString() + ' ';
    return text;
}

// How many frames the device answers, in a flash without faults, before
// the first block of the phase.
int PhaseStart(const std::vector<TCliFlashOp>& ops, TPhase phase) {
    const auto find = [&](int from, const std::function<bool(const TCliFlashOp&)>& what) {
        for (int i = qMax(from, 0); i < int(ops.size()); ++i)
            if (what(ops[size_t(i)])) return i;
        return -1;
    };
    const auto is = [](TCliFlashOp::TWhat what, quint32 from, quint32 to) {
        return
            [=](const TCliFlashOp& op) { return op.what == what && op.address >= from && op.address < to; };
    };
    const int firstWrite = find(0, [](const TCliFlashOp& op) {
        return op.what == TCliFlashOp::Write || op.what == TCliFlashOp::Erase;
    });
    const int erase = find(0, is(TCliFlashOp::Erase, 0x2000, 0x2001));
    const int code = find(erase, IsCodeWrite);
    const int verify = find(code, is(TCliFlashOp::Verify, 0x2000, 0x7C00));
    const int settings = find(verify, is(TCliFlashOp::Write, 0x7C00, 0x7C01));
    const int readBack = find(settings, is(TCliFlashOp::Read, 0, 0x10000));
    int restore = -1;
    for (int i = int(ops.size()) - 1; i > readBack && restore < 0; --i)
        if (is(TCliFlashOp::Write, 0x7C00, 0x7C01)(ops[size_t(i)])) restore = i;
    int index = -1;
    switch (phase) {
    case TPhase::BeforeMarker:
        for (int i = 0; i < firstWrite; ++i)
            if (ops[size_t(i)].what == TCliFlashOp::Read) index = i;
        break;
    case TPhase::Marker:
        index = firstWrite;
        break;
    case TPhase::Erase:
        index = erase;
        break;
    case TPhase::CodeWrite:
        index = code;
        break;
    case TPhase::Verify:
        index = verify;
        break;
    case TPhase::SettingsPage:
        index = settings;
        break;
    case TPhase::ReadBack:
        index = readBack;
        break;
    case TPhase::Restore:
        index = restore;
        break;
    }
    return index < 0 ? -1 : ops[size_t(index)].repliesBefore;
}

class CliFlashLinkDrop : public CliFlashFaults, public ::testing::WithParamInterface<TDropCase> {
protected:
    CliFlashLinkDrop() : CliFlashFaults(GetParam().kind) {}
};

TEST_P(CliFlashLinkDrop, ExitCodeAndMessageTellTheEscStateAndASecondFlashRepairs) {
    const TDropCase& c = GetParam();
    // A flash without faults shows where each phase begins.
    m_bench.ClearRecorder();
    ASSERT_EQ(Flash().exitCode, 0);
    const std::vector<TCliFlashOp> ops = m_bench.Ops();
    const int n = PhaseStart(ops, c.phase);
    ASSERT_GT(n, 0) << OpsText(ops);
    Prepare();

    Faults([n](TSimFaults& f) { f.stopAfterFrames = n; });
    const CliResult r = Flash(QString(), {}, TWaits::Shortened);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    const TOndrel left = Stored();
    switch (c.phase) {
    case TPhase::BeforeMarker:
    case TPhase::Marker: // the device took nothing after its last answer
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

// A row per interface kind and phase.
std::vector<TDropCase> DropCases(bool renamed) {
    const TDropCase phases[] = {
        {TCliKind::FourWay, TPhase::BeforeMarker, "BeforeMarker", 1,
         "before anything was written: the ESC is unchanged"},
        {TCliKind::FourWay, TPhase::Marker, "Marker", 1, "may now hold the mark"},
        {TCliKind::FourWay, TPhase::Erase, "Erase", 1,
         "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        {TCliKind::FourWay, TPhase::CodeWrite, "CodeWrite", 1,
         "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        {TCliKind::FourWay, TPhase::Verify, "Verify", 1,
         "marked \"**FLASH*FAILED**\" and its firmware code is incomplete"},
        {TCliKind::FourWay, TPhase::SettingsPage, "SettingsPage", 1,
         "writing the firmware's settings page failed"},
        {TCliKind::FourWay, TPhase::ReadBack, "ReadBack", 2, "reading the ESC back afterwards failed"},
        {TCliKind::FourWay, TPhase::Restore, "Restore", 2, "writing its previous settings back failed"}};
    const std::pair<TCliKind, const char*> kinds[] = {
        {TCliKind::FourWay, ""}, {TCliKind::Bootloader, "Bootloader"}, {TCliKind::FlightCtrl, "FlightCtrl"}};
    std::vector<TDropCase> cases;
    for (const auto& [kind, prefix] : kinds)
        for (TDropCase c : phases) {
            c.kind = kind;
            c.name = prefix + c.name;
            c.renamed = renamed;
            cases.push_back(c);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Phases, CliFlashLinkDrop, ::testing::ValuesIn(DropCases(false)),
                         [](const ::testing::TestParamInfo<TDropCase>& info) { return info.param.name; });
// The adapter comes back under another device name: the kept settings are
// found by the ESC they belong to.
INSTANTIATE_TEST_SUITE_P(PortRenamed, CliFlashLinkDrop, ::testing::ValuesIn(DropCases(true)),
                         [](const ::testing::TestParamInfo<TDropCase>& info) { return info.param.name; });

// Kept settings of two adapters that both fit: the tool names them and
// writes nothing until one is named; --restore-from takes it.
TEST_F(CliFlashFaults, SeveralKeptSettingsAreNamedAndOneIsTakenByRestoreFrom) {
    // A flash cut in the code leaves the ESC marked and its settings kept
    // under the bench's port.
    m_bench.ClearRecorder();
    ASSERT_EQ(Flash().exitCode, 0);
    Prepare();
    const std::vector<TCliFlashOp> ops = m_bench.Ops();
    const auto first = std::find_if(ops.begin(), ops.end(), IsCodeWrite);
    ASSERT_NE(first, ops.end());
    const int code = first->repliesBefore;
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
    m_bench.Esc([&](TSimEsc& e) { e.SetSettingsBlock(FlashFailedSetupBlock(e.SettingsBlock())); });
    ASSERT_TRUE(Stored().IsFlashFailedMarked());
    const CliResult r = Flash();
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Previous settings kept."))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("settings load --esc 1"))) << r.err.toStdString();
    EXPECT_EQ(Stored().RevisionText(), QStringLiteral("32.66"));
}

// A settings write cut on a bootloader up to revision "e" leaves the
// settings page erased and the settings kept. On a terminal the flash asks
// whether the file's layout is the ESC's: "y" flashes and writes the kept
// settings back; "n" or an empty answer writes nothing and names the command
// that flashes it.
class CliFlashOnTerminal : public CliFlashFaults {
protected:
    CliFlashOnTerminal() : CliFlashFaults(TCliKind::Bootloader, 'e') {}
};

TEST_F(CliFlashOnTerminal, EscWithoutSettingsBlockIsFlashedOnlyWhenTheUserSaysYes) {
    m_bench.ClearRecorder();
    ASSERT_EQ(Flash().exitCode, 0);
    const int n = PhaseStart(m_bench.Ops(), TPhase::SettingsPage);
    ASSERT_GT(n, 0);
    Prepare();
    Faults([n](TSimFaults& f) { f.stopAfterFrames = n; });
    ASSERT_EQ(Flash(QString(), {}, TWaits::Shortened).exitCode, 1);
    Faults([](TSimFaults& f) { f.stopAfterFrames = 0; });
    const QByteArray erased = m_bench.Esc([](TSimEsc& e) { return e.SettingsBlock(); });
    ASSERT_EQ(erased.count(char(0xFF)), erased.size()) << "the settings page is left erased";
    const QByteArray before = m_bench.Esc([](TSimEsc& e) { return e.FlashBytes(0, 0x8000); });

    struct TCase {
        const char* answer;
        int exitCode;
    };
    for (const TCase& c : {TCase{"n", 1}, TCase{"", 1}, TCase{"y", 0}}) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
        const CliResult r = RunOnTerminal(
            QStringLiteral(ONDREL_CLI_PATH),
            m_bench.CliArgs({QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("1"), m_file,
                             QStringLiteral("--restore-settings")}),
            CliEnvironment(SettingsDir()), "Flash it? [y/N]", c.answer);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("holds no readable settings block")))
            << r.out.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(
                r.out.contains(QStringLiteral("flash --esc 1 %1 --restore-settings --yes").arg(m_file)))
                << r.out.toStdString();
            EXPECT_EQ(m_bench.Esc([](TSimEsc& e) { return e.FlashBytes(0, 0x8000); }), before)
                << "nothing written";
        } else {
            EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
            ExpectNewFirmwareWithOwnSettings();
        }
    }
    EXPECT_TRUE(m_bench.Mistakes().isEmpty()) << m_bench.Mistakes().join(QLatin1Char('\n')).toStdString();
}

} // namespace
