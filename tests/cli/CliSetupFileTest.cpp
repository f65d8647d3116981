// ondrel-cli's setup-file commands against a box of the bench with four ESCs.
#include "devices/FourWayBench.h"

#include "core/base/IniFile.h"
#include "core/settings/SetupCipher.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using CliResult = TProcessResult<QString>;

// Each test gets a FourWayBench with four default ESCs and a temporary folder; Cli runs the tool's
// settings command on that bench over the 4way interface, while Stored and Store read and write
// the ESCs directly on the bench.
class CliSetupFile : public ::testing::Test {
protected:
    // If the temporary folder cannot be made, each test stops here before it writes any file.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // rest follows "settings", e.g. save --all FILE; the waits are shortened by ShortenWaits and
    // the run may take up to 120000 ms.
    CliResult Cli(const QStringList& rest) {
        TProcessRun run;
        run.timeoutMs = 120000;
        run.ShortenWaits();
        return RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                                   QStringList{QStringLiteral("--interface"), QStringLiteral("4way"),
                                               QStringLiteral("--port"), m_bench.Link(),
                                               QStringLiteral("settings")} +
                                       rest,
                                   run);
    }
    // Reads ESC n's settings block from the simulated ESC and decodes it, so checks do not depend
    // on the tool's own reading.
    TOndrel Stored(int n) {
        return Decoded(m_bench.Esc(n, [](TSimEsc& e) { return e.SettingsBlock(); }));
    }
    // SaveToImage builds the block, EncipherSetup turns it in place with 0x7C00, and the result
    // replaces ESC n's block.
    void Store(int n, const TOndrel& o) {
        QByteArray block = o.SaveToImage();
        EncipherSetup(block, 0x7C00);
        m_bench.Esc(n, [&](TSimEsc& e) { e.SetSettingsBlock(block); });
    }
    // The values depend on n so the four ESCs differ from each other and from what was saved: for
    // n = 3 the beep strength is 23 and the rampup power 13.
    void Change(int n, const QString& name) {
        TOndrel o = Stored(n);
        o.SetName(name);
        o.SetValue(Eep_Pgm_Beep_Strength, quint16(20 + n));
        o.SetValue(Eep_Pgm_Rampup_Pwr, quint16(10 + n));
        Store(n, o);
    }
    // True as soon as one recorded request is a write, a page erase or an erase-all; reads do not
    // count.
    bool WritesSeen() {
        for (const TFourWayRequest& r : m_bench.Requests())
            if (r.code == cmd_DeviceWrite || r.code == cmd_DevicePageErase || r.code == cmd_DeviceEraseAll)
                return true;
        return false;
    }
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
    // Four default bench ESCs, so --all covers ESC 1 to 4.
    FourWayBench m_bench{{TBenchEsc(), TBenchEsc(), TBenchEsc(), TBenchEsc()}};
};

// Four changed ESCs are saved to one file, changed again, and ESC 3 is replaced by a board of
// another layout before the load. ESCs 1, 2 and 4 must equal what was saved, while ESC 3 takes
// name and values from the file but keeps its own layout and current calibration, with a warning
// naming the file's layout.
TEST_F(CliSetupFile, FourEscsSavedChangedAndLoadedBack) {
    std::vector<TOndrel> saved;
    for (int n = 1; n <= 4; ++n) {
        Change(n, QStringLiteral("Saved %1").arg(n));
        saved.push_back(Stored(n));
    }
    CliResult r = Cli({QStringLiteral("save"), QStringLiteral("--all"), Path("four.ixi")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ESC#4: saved \"Saved 4 - ")));
    // The .ixi file holds one section per ESC, four here.
    EXPECT_EQ(TIniFile(Path("four.ixi")).ReadSections().size(), 4);

    for (int n = 1; n <= 4; ++n)
        Change(n, QStringLiteral("Changed %1").arg(n));
    // ESC 3 is now a board of another layout with a calibration of its own.
    TSimSettings other;
    other.layout = QStringLiteral("Other_Demo_F051");
    other.currentSense = 100;
    // Decoded(other.StoredBlock()) gives a setup of the other layout; the calibration 77 is set
    // afterwards so the test can see that the load leaves it alone.
    TOndrel swapped = Decoded(other.StoredBlock());
    swapped.SetValue(Eep_Pgm_Curr_Sense_Cal, 77);
    Store(3, swapped);

    r = Cli({QStringLiteral("load"), QStringLiteral("--all"), Path("four.ixi")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ESC#3: the file is of layout \"Ondrel_Demo_F051\"")))
        << r.err.toStdString();
    for (int n : {1, 2, 4})
        EXPECT_TRUE(Stored(n).IsSameSetup(&saved[size_t(n - 1)], AllSyncGroups())) << n;
    const TOndrel third = Stored(3);
    EXPECT_EQ(third.NameText(), QStringLiteral("Saved 3"));
    // 23 is 20 + 3, the value the save-time Change gave ESC 3.
    EXPECT_EQ(third.GetValue(Eep_Pgm_Beep_Strength), 23);
    EXPECT_EQ(third.LayoutName(), QStringLiteral("Other_Demo_F051"));
    EXPECT_EQ(third.GetValue(Eep_Pgm_Curr_Sense_Cal), 77);
}

// A fresh save gives a valid file, and each bad variant must be refused with exit code 1, its
// reason and "Nothing was written" on standard error, and no write or erase request on the bench.
TEST_F(CliSetupFile, RefusedFilesWriteNothing) {
    ASSERT_EQ(Cli({QStringLiteral("save"), QStringLiteral("--all"), Path("good.ixi")}).exitCode, 0);
    QFile in(Path("good.ixi"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray good = in.readAll();
    struct TCase {
        const char* name;
        QByteArray data;
        const char* reason;
    };
    // Each variant is the good file with one line added right after a section header: an unknown
    // key in ESC3, a value above 65535 in ESC2, and a music script whose octave is refused in
    // ESC4.
    QByteArray unknown = good;
    unknown.replace("[ESC3]\n", "[ESC3]\nEep_Turbo=1\n");
    QByteArray huge = good;
    huge.replace("[ESC2]\n", "[ESC2]\nEep_Pgm_Ppm_Min_Throttle=123456789\n");
    QByteArray music = good;
    music.replace("[ESC4]\n", "[ESC4]\nEep_Note_Array=C9 1/4\n");
    // reason is a text that must appear somewhere in standard error.
    const TCase cases[] = {
        {"empty.ixi", "", "is empty"},
        {"text.ixi", "just some words\n", "holds no section"},
        {"unknown.ixi", unknown, "unknown key \"Eep_Turbo\""},
        {"huge.ixi", huge, "does not fit its field (0..65535)"},
        {"music.ixi", music, "Wrong Octave"},
    };
    for (const TCase& c : cases) {
        QFile out(Path(c.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.data);
        out.close();
        // The recorder is cleared before each load so WritesSeen sees only that run's requests.
        m_bench.ClearRecorder();
        const CliResult r = Cli({QStringLiteral("load"), QStringLiteral("--all"), Path(c.name)});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Nothing was written"))) << r.err.toStdString();
        EXPECT_FALSE(WritesSeen()) << c.name;
    }
    // A .ixi file with a single --esc is refused; one ESC takes a .ini file.
    const CliResult wrong =
        Cli({QStringLiteral("load"), QStringLiteral("--esc"), QStringLiteral("1"), Path("good.ixi")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("takes a .ini file"))) << wrong.err.toStdString();
}

TEST_F(CliSetupFile, OneEscToAnotherAndAValueThatDoesNotArrive) {
    Change(2, QStringLiteral("Second"));
    CliResult r =
        Cli({QStringLiteral("save"), QStringLiteral("--esc"), QStringLiteral("2"), Path("one.ini")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A single-ESC save writes one section, named ESC0, whichever ESC it came from, so it can be
    // loaded into another one.
    EXPECT_EQ(TIniFile(Path("one.ini")).ReadSections(), QStringList{QStringLiteral("ESC0")});
    r = Cli({QStringLiteral("load"), QStringLiteral("--esc"), QStringLiteral("1"), Path("one.ini")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Stored(1).NameText(), QStringLiteral("Second"));
    // 12 is 10 + 2, the rampup power that Change gave ESC 2.
    EXPECT_EQ(Stored(1).GetValue(Eep_Pgm_Rampup_Pwr), 12);

    // In range of the field, not of the parameter: written, but the ESC
    // does not keep it.
    TIniFile ini(Path("one.ini"));
    ini.WriteString(QStringLiteral("ESC0"), QStringLiteral("Eep_Pgm_Direction"), QStringLiteral("9"));
    ASSERT_TRUE(ini.UpdateFile());
    r = Cli({QStringLiteral("load"), QStringLiteral("--esc"), QStringLiteral("3"), Path("one.ini")});
    // The value is written to ESC 3, but the load ends with exit code 1 and reports both the range
    // problem and the wanted value that was not kept.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Eep_Pgm_Direction=9 is outside its range")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Values that did not arrive: Eep_Pgm_Direction wanted 9")))
        << r.err.toStdString();
}

// The write arrives, but the read that checks it against the file gets no
// answer: the tool says that the settings were written and not checked,
// not "Write OK." beside a failure.
TEST_F(CliSetupFile, WrittenButUncheckedSettingsAreReportedAsSuch) {
    // A first, fault-free load is recorded only to learn the index of its last read, which the
    // fault below is aimed at.
    const QString file = Path("one.ini");
    ASSERT_EQ(Cli({QStringLiteral("save"), QStringLiteral("--esc"), QStringLiteral("1"), file}).exitCode, 0);
    const TOndrel saved = Stored(1);
    Change(1, QStringLiteral("Changed"));
    // A load without faults shows where its last read begins.
    m_bench.ClearRecorder();
    ASSERT_EQ(Cli({QStringLiteral("load"), QStringLiteral("--esc"), QStringLiteral("1"), file}).exitCode, 0);
    const std::vector<TFourWayRequest> r = m_bench.Requests();
    int lastRead = -1;
    // lastRead ends at the index of the last cmd_DeviceRead; it must be above 0 so the frames
    // before it, the write among them, still get through.
    for (int i = 0; i < int(r.size()); ++i)
        if (r[size_t(i)].code == cmd_DeviceRead) lastRead = i;
    ASSERT_GT(lastRead, 0);

    Change(1, QStringLiteral("Changed"));
    m_bench.Box([&](TFourWayBox& box) {
        // stopAfterFrames is set to lastRead, and the counters are reset so the count starts again
        // with the next run.
        box.Faults().stopAfterFrames = lastRead;
        box.Faults().ResetCounters();
    });
    const CliResult res = Cli({QStringLiteral("load"), QStringLiteral("--esc"), QStringLiteral("1"), file});
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_TRUE(res.err.contains(QStringLiteral("the settings were written, but they could not be checked")))
        << res.err.toStdString();
    EXPECT_TRUE(res.err.contains(QStringLiteral("read-setup --esc 1"))) << res.err.toStdString();
    EXPECT_FALSE(res.err.contains(QStringLiteral("Write OK."))) << res.err.toStdString();
    // The name on the ESC is the saved one again, so the write did arrive even though its check
    // failed.
    EXPECT_EQ(Stored(1).NameText(), saved.NameText());
    // The fault is taken off the box before the test ends.
    m_bench.Box([](TFourWayBox& box) { box.Faults().stopAfterFrames = 0; });
}

// The file would go in a folder that does not exist: exit code 1, a message naming that folder,
// and not even its first part "no" is created.
TEST_F(CliSetupFile, SaveIntoAMissingFolderFailsWithoutCreatingIt) {
    const QString folder = m_dir.filePath(QStringLiteral("no/such"));
    const CliResult r = Cli({QStringLiteral("save"), QStringLiteral("--esc"), QStringLiteral("1"),
                             folder + QStringLiteral("/one.ini")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("does not exist"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(folder)) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("no"))));
}

} // namespace
