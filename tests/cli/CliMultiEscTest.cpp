// ondrel-cli on several ESCs in one run (--esc lists, ranges, all) and the
// named settings (get, set, diff) against the bench's flight controller.
#include "CliRun.h"
#include "devices/FcBench.h"
#include "devices/FourWayBench.h"

#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "sim/DemoFirmware.h"
#include "support/RunProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Every run here uses the "fc" interface on the flight controller bench.
CliResult RunCli(FcBench& bench, const QStringList& rest) {
    return RunCliOn(QStringLiteral("fc"), bench.Link(), rest);
}

// A parse failure is reported, and an empty object is returned so the checks that follow fail on
// missing values.
QJsonObject Json(const CliResult& r) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    return doc.object();
}

TOndrel SettingsOf(FcBench& bench, int esc) {
    TOndrel s;
    s.LoadFromImage(bench.Esc(esc, [](TSimEsc& e) { return e.SettingsBlock(); }));
    return s;
}

// Returns the raw settings block, so a test can check that a refused or skipped ESC kept every
// byte.
QByteArray BlockOf(FcBench& bench, int esc) {
    return bench.Esc(esc, [](TSimEsc& e) { return e.SettingsBlock(); });
}

// Counts the MSP pass-through requests the bench recorded. One flash of several ESCs should enter
// pass-through only once.
int PassThroughEntries(FcBench& bench) {
    return int(bench.MspRequests().count(QStringLiteral("MSP_SET_4WAY_PASSTHROUGH")));
}

// Every ESC of the board gets a different beep strength, so that a flash
// that wrote one ESC's settings onto another shows.
void GiveEachEscItsOwnSettings(FcBench& bench) {
    // ESCs 1 to 4 get beep strengths 30, 50, 70 and 90.
    for (int esc = 1; esc <= 4; ++esc) {
        const CliResult r = RunCli(bench, {QStringLiteral("set"), QStringLiteral("--esc"), QString::number(esc),
                                           QStringLiteral("Eep_Pgm_Beep_Strength=%1").arg(10 + 20 * esc)});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
}

TEST(CliMultiEsc, FlashAllEntersPassThroughOnceKeepsEachEscsSettingsAndReportsTheSilentEsc) {
    FcBench bench;
    GiveEachEscItsOwnSettings(bench);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo_32.66.hex"));
    const QByteArray image = WriteNewerFirmware(file);
    ASSERT_FALSE(image.isEmpty());
    // ESC 3's block is captured while it is still powered, then the ESC is switched off. That
    // proves the failed ESC's block stays exactly as it was.
    const QByteArray silentBefore = BlockOf(bench, 3);
    bench.Esc(3, [](TSimEsc& e) {
        e.SetPowered(false);
        return 0;
    });
    // Clearing after the set commands leaves only the flash run's MSP requests to count.
    bench.ClearRecorders();

    const CliResult r = RunCli(bench, {QStringLiteral("--json"), QStringLiteral("flash"), QStringLiteral("--esc"),
                                       QStringLiteral("all"), file, QStringLiteral("--restore-settings")});
    // One silent ESC makes the whole run exit 1 and "ok" false, even though the other three
    // succeed.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(PassThroughEntries(bench), 1);
    const QJsonObject doc = Json(r);
    EXPECT_FALSE(doc.value(QLatin1String("ok")).toBool());
    const QJsonArray escs = doc.value(QLatin1String("escs")).toArray();
    ASSERT_EQ(escs.size(), 4) << r.out.toStdString();
    for (int esc = 1; esc <= 4; ++esc) {
        // The "escs" array holds one entry per ESC, in ESC order, so entry esc - 1 belongs to ESC
        // esc.
        const QJsonObject e = escs[esc - 1].toObject();
        EXPECT_EQ(e.value(QLatin1String("esc")).toInt(), esc);
        if (esc == 3) {
            EXPECT_FALSE(e.value(QLatin1String("ok")).toBool());
            EXPECT_EQ(e.value(QLatin1String("state")).toString(), QStringLiteral("not reached"));
            EXPECT_EQ(e.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toString(),
                      QStringLiteral("esc-not-responding"));
            EXPECT_EQ(BlockOf(bench, 3), silentBefore);
            continue;
        }
        EXPECT_TRUE(e.value(QLatin1String("ok")).toBool()) << esc;
        EXPECT_EQ(e.value(QLatin1String("state")).toString(), QStringLiteral("flashed and verified, settings kept"));
        EXPECT_EQ(bench.Esc(esc, [](TSimEsc& s) { return s.Flash().mid(0x2000, 21 * 1024); }),
                  image.mid(0x2000, 21 * 1024))
            << esc;
        const TOndrel now = SettingsOf(bench, esc);
        EXPECT_EQ(now.FwSubRevision(), 66) << esc;
        // Each flashed ESC keeps its own name "Quad N" and its own beep strength, 10 + 20 * N. So
        // no ESC received another's settings.
        EXPECT_EQ(now.NameText(), QStringLiteral("Quad %1").arg(esc));
        EXPECT_EQ(now.GetValue(Eep_Pgm_Beep_Strength), 10 + 20 * esc);
    }
}

TEST(CliMultiEsc, TextSummaryAndStopOnError) {
    FcBench bench;
    bench.Esc(2, [](TSimEsc& e) {
        e.SetPowered(false);
        return 0;
    });
    // Without --stop-on-error, the range 1-3 goes on past the silent ESC 2. ESC 3 is still read,
    // and the summary lists 2 as FAILED and 3 as OK.
    CliResult r = RunCli(bench, {QStringLiteral("read-setup"), QStringLiteral("--esc"), QStringLiteral("1-3")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("[ESC#3]\nReadStatus=0"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2    FAILED"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("3    OK"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ESC#2 does not answer"))) << r.err.toStdString();

    // With --stop-on-error, ESC 3 is not read after ESC 2 fails, and the summary marks it
    // "skipped, unchanged".
    r = RunCli(bench, {QStringLiteral("read-setup"), QStringLiteral("--esc"), QStringLiteral("1,2,3"),
                       QStringLiteral("--stop-on-error")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.out.contains(QStringLiteral("[ESC#3]\nReadStatus"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("skipped, unchanged"))) << r.out.toStdString();
}

TEST(CliMultiEsc, AllOnAFourWayBoxLeavesOutTheChannelsWhereNothingAnswers) {
    std::vector<TBenchEsc> escs(4);
    // Channel 2 of the four-channel box has no powered ESC.
    escs[1].powered = false;
    FourWayBench bench(escs);
    const CliResult r = RunCliOn(
        QStringLiteral("4way"), bench.Link(),
        {QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("all")});
    // With "all", a silent channel is left out with a note on stderr rather than failing the run.
    // So the exit code is 0 and only ESCs 1, 3 and 4 are listed.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QList<int> listed;
    for (const QJsonValue& v : Json(r).value(QLatin1String("escs")).toArray()) {
        listed << v.toObject().value(QLatin1String("esc")).toInt();
        EXPECT_EQ(v.toObject().value(QLatin1String("fields")).toObject().value(QLatin1String("Device")).toString(),
                  QStringLiteral("STM32F051x6"));
    }
    EXPECT_EQ(listed, (QList<int>{1, 3, 4}));
    EXPECT_TRUE(r.err.contains(QStringLiteral("ESC#2: no ESC answers on this channel; left out"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("ESC#5"))) << "the box has four channels: " << r.err.toStdString();

    // Named one by one, a channel beyond the box is no silent ESC.
    const CliResult beyond = RunCliOn(
        QStringLiteral("4way"), bench.Link(),
        {QStringLiteral("--json"), QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("2,5")});
    // Named one by one, each ESC that cannot be reached is an error and exit is 1. The codes tell
    // a silent channel (2) apart from one the box lacks (5).
    EXPECT_EQ(beyond.exitCode, 1);
    const QJsonArray entries = Json(beyond).value(QLatin1String("escs")).toArray();
    ASSERT_EQ(entries.size(), 2) << beyond.out.toStdString();
    EXPECT_EQ(entries[0].toObject().value(QLatin1String("error")).toObject().value(QLatin1String("code")).toString(),
              QStringLiteral("esc-not-responding"));
    const QJsonObject fifth = entries[1].toObject().value(QLatin1String("error")).toObject();
    EXPECT_EQ(fifth.value(QLatin1String("code")).toString(), QStringLiteral("no-such-channel"));
    EXPECT_EQ(fifth.value(QLatin1String("message")).toString(), QStringLiteral("ESC#5: the interface has 4 ESC channels only"));
}

TEST(CliMultiEsc, SetupFileOfAListOfEscs) {
    FcBench bench;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pair.ixi"));
    CliResult r = RunCli(bench, {QStringLiteral("settings"), QStringLiteral("save"), QStringLiteral("--esc"),
                                 QStringLiteral("1,3"), file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[ESC1]")) && text.contains(QStringLiteral("[ESC3]"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[ESC2]")));
    EXPECT_TRUE(text.contains(QStringLiteral("Eep_Name=Quad 3")));

    // An ESC named in the list must answer; with --all it is left out.
    bench.Esc(3, [](TSimEsc& e) {
        e.SetPowered(false);
        return 0;
    });
    // With ESC 3 unpowered, the list run fails, and its message says the file holds only the ESCs
    // saved before the failure.
    r = RunCli(bench, {QStringLiteral("settings"), QStringLiteral("save"), QStringLiteral("--esc"), QStringLiteral("1,3"),
                       dir.filePath(QStringLiteral("list.ixi"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("holds only the ESCs saved above: ESC#3: no ESC answers")))
        << r.err.toStdString();
    // With --all, the same save succeeds and leaves the silent ESC 3 out.
    r = RunCli(bench, {QStringLiteral("settings"), QStringLiteral("save"), QStringLiteral("--all"),
                       dir.filePath(QStringLiteral("all.ixi"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST(CliMultiEsc, EscSelectionsThatAreRefusedBeforeConnecting) {
    FcBench bench;
    // The cases are 0 and 9 (outside 1..8), a descending range, a range with no end, a list with a
    // non-number, and "all" mixed with a number. Each must give the usage text.
    for (const char* selection : {"0", "9", "4-2", "1-", "1,x", "all,1"}) {
        const CliResult r = RunCli(bench, {QStringLiteral("info"), QStringLiteral("--esc"), QString::fromLatin1(selection)});
        EXPECT_EQ(r.exitCode, 1) << selection;
        EXPECT_TRUE(r.err.contains(QStringLiteral("--esc takes an ESC number 1..8, a list (1,3), a range (1-4) or all")))
            << selection << r.err.toStdString();
    }
    // No MSP request at all shows that every selection was refused before the board was contacted.
    EXPECT_TRUE(bench.MspRequests().isEmpty());
}

TEST(CliMultiEsc, SetRefusalsWriteNothingAndSayWhy) {
    FcBench bench;
    const QByteArray before = BlockOf(bench, 1);
    struct TCase {
        const char* request;
        const char* code;
        const char* text;
    };
    // Each case pairs the error code and a piece of message text the JSON answer must carry.
    const TCase cases[] = {
        {"Eep_Pgm_Direction=7", "out-of-range", "allowed: 1..6: 1 = Normal, 2 = Reversed"},
        {"Eep_Pgm_Beep_Strength=256", "out-of-range", "allowed: 0..254"},
        {"Eep_Pgm_Rampup_Pwr=fast", "out-of-range", "the value is not a number"},
        {"Eep_Pgm_Wobble=1", "unknown-setting", "no setting is named Eep_Pgm_Wobble"},
        {"Eep_Layout_Revision=43", "read-only-setting", "Eep_Layout_Revision is not programmable"},
        {"Eep_Pgm_Direction", "usage", "is not NAME=VALUE"},
    };
    for (const TCase& c : cases) {
        // A good change beside the bad one is not written either.
        const CliResult r = RunCli(bench, {QStringLiteral("--json"), QStringLiteral("set"), QStringLiteral("--esc"),
                                           QStringLiteral("1"), QStringLiteral("Eep_Pgm_Beacon_Delay=5"),
                                           QString::fromLatin1(c.request)});
        EXPECT_EQ(r.exitCode, 1) << c.request;
        const QJsonObject doc = Json(r);
        QJsonObject error = doc.value(QLatin1String("error")).toObject();
        // Some refusals come as a top-level error and others inside the first ESC's entry, so both
        // places are looked at.
        if (error.isEmpty())
            error = doc.value(QLatin1String("escs")).toArray().first().toObject().value(QLatin1String("error")).toObject();
        EXPECT_EQ(error.value(QLatin1String("code")).toString(), QString::fromLatin1(c.code)) << c.request;
        EXPECT_TRUE(error.value(QLatin1String("message")).toString().contains(QString::fromLatin1(c.text)))
            << c.request << " " << error.value(QLatin1String("message")).toString().toStdString();
        EXPECT_TRUE(error.value(QLatin1String("message")).toString().contains(QStringLiteral("nothing was written")));
        EXPECT_EQ(BlockOf(bench, 1), before) << c.request;
    }
}

TEST(CliMultiEsc, DryRunPrintsTheChangeAndWritesNothing) {
    FcBench bench;
    const QByteArray before = BlockOf(bench, 2);
    // The lower-case name is accepted and printed in its usual case, with the old and new value:
    // "Eep_Pgm_Direction: 1 -> 2".
    const CliResult r = RunCli(bench, {QStringLiteral("set"), QStringLiteral("--esc"), QStringLiteral("2"),
                                       QStringLiteral("--dry-run"), QStringLiteral("eep_pgm_direction=2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Eep_Pgm_Direction: 1 -> 2"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Dry run: nothing was written.")));
    EXPECT_EQ(BlockOf(bench, 2), before);
}

QStringList DiffLines(FcBench& bench, int esc) {
    const CliResult r = RunCli(bench, {QStringLiteral("diff"), QStringLiteral("--esc"), QString::number(esc)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Empty lines are dropped, so a diff with no changed settings gives an empty list.
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(CliMultiEsc, DiffOfOneEscReplayedWithSetMakesTheDiffsEqual) {
    FcBench bench;
    EXPECT_TRUE(DiffLines(bench, 1).isEmpty()) << "a fresh ESC holds its defaults";
    // Direction, beep strength, max throttle and name are set in one run.
    CliResult r = RunCli(bench, {QStringLiteral("set"), QStringLiteral("--esc"), QStringLiteral("1"),
                                 QStringLiteral("Eep_Pgm_Direction=2"), QStringLiteral("Eep_Pgm_Beep_Strength=77"),
                                 QStringLiteral("Eep_Pgm_Ppm_Max_Throttle=1880"), QStringLiteral("Eep_Name=Front L")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Write OK."))) << r.out.toStdString();
    const QStringList diff1 = DiffLines(bench, 1);
    // The diff lists max throttle before beep strength, unlike the order of the set arguments, and
    // leaves out Eep_Name.
    EXPECT_EQ(diff1, (QStringList{QStringLiteral("Eep_Pgm_Direction=2"), QStringLiteral("Eep_Pgm_Ppm_Max_Throttle=1880"),
                                  QStringLiteral("Eep_Pgm_Beep_Strength=77")}));

    // The diff lines are replayed as NAME=VALUE arguments to set, on the range 3-4.
    r = RunCli(bench, QStringList{QStringLiteral("set"), QStringLiteral("--esc"), QStringLiteral("3-4")} + diff1);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(DiffLines(bench, 3), diff1);
    EXPECT_EQ(DiffLines(bench, 4), diff1);
    const TOndrel three = SettingsOf(bench, 3);
    EXPECT_EQ(three.GetValue(Eep_Pgm_Ppm_Max_Throttle), 1880);
    // ESC 3 keeps its own name, since the replayed diff carries no Eep_Name. ESC 1 keeps the name
    // set earlier.
    EXPECT_EQ(three.NameText(), QStringLiteral("Quad 3")) << "the name is not part of a diff";
    EXPECT_EQ(SettingsOf(bench, 1).NameText(), QStringLiteral("Front L"));
    EXPECT_TRUE(DiffLines(bench, 2).isEmpty()) << "ESC 2 was not named";

    r = RunCli(bench, {QStringLiteral("get"), QStringLiteral("--esc"), QStringLiteral("3"),
                       QStringLiteral("eep_pgm_beep_strength"), QStringLiteral("Eep_Name")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // get takes a lower-case name and prints each value as Name=value, one per line, in the order
    // asked.
    EXPECT_EQ(r.out, QStringLiteral("Eep_Pgm_Beep_Strength=77\nEep_Name=Quad 3\n"));
}

} // namespace
