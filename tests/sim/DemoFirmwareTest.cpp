/*
 * Checks the simulator's demo material. WriteDemoFirmware writes HEX files that must decode
 * through TOndrel with the status, revision and layout named in a table. Each row of
 * DemoFirmwareTable must give settings that decode with their capabilities, and the ondrel-sim
 * program, started as a process from ONDREL_SIM_PATH, must print its version lines, create and
 * remove its links, save flash files on a signal, and reject bad options with exit code 2.
 */
#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "sim/DemoFirmware.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(DemoFirmware, FilesDecodeAsTheCatalogueExpects) {
    QTemporaryDir dir;
    QStringList written;
    QString error;
    // written receives the full path of each file, so the loop below compares against
    // dir.filePath.
    ASSERT_TRUE(WriteDemoFirmware(dir.path(), &written, &error)) << error.toStdString();
    // The revision column follows the file name: 32.6 gives 3260 and 32.66 gives 3266. The Older/
    // row checks a file written in a subfolder.
    const struct {
        const char* file;
        TReadStatus status;
        int revision;
        const char* layout;
        bool prototype;
        bool disabled;
    } cases[] = {
        {"DemoCopter_35A_32.6.hex", TReadStatus::Valid, 3260, "DemoCopter_35A", false, false},
        {"DemoCopter_35A_32.4.hex", TReadStatus::Valid, 3240, "DemoCopter_35A", false, false},
        {"DemoCopter_35A_32.66.hex", TReadStatus::Valid, 3266, "DemoCopter_35A", false, false},
        {"FrESC_80A_32.6.hex", TReadStatus::Valid, 3260, "FrESC_80A", false, false},
        {"Empire_GD_32.6.hex", TReadStatus::Valid, 3260, "Empire_GD", false, false},
        {"Wraith_50A_32.4.hex", TReadStatus::Valid, 3240, "Wraith_50A", false, false},
        {"DemoCopter_35A_32.7.hex", TReadStatus::FirmwareTooNew, 3270, "DemoCopter_35A", false, false},
        {"DemoCopter_35A_32.5.hex", TReadStatus::Valid, 3250, "DemoCopter_35A", false, true},
        {"Wraith_50A_32.61_sample.hex", TReadStatus::PrototypeSample, 3261, "Wraith_50A", true, false},
        {"Older/DemoCopter_35A_32.6.hex", TReadStatus::Valid, 3260, "DemoCopter_35A", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(written.contains(path));
        const QByteArray image = LoadHexImage(path);
        // Every file must fill the full 0x8000-byte image after LoadHexImage.
        ASSERT_EQ(image.size(), 0x8000);
        // Bootloader area left out, code of 20..24 KB with trailing 0xFF.
        EXPECT_EQ(image.left(0x2000), QByteArray(0x2000, char(0xFF)));
        // The body runs from 0x2000 for 0x5C00 bytes, up to 0x7C00. Trailing 0xFF is trimmed so
        // that only the code's length is measured against the 20 to 24 KB range.
        QByteArray body = image.mid(0x2000, 0x5C00);
        while (!body.isEmpty() && quint8(body.back()) == 0xFF) body.chop(1);
        EXPECT_GE(body.size(), 20 * 1024);
        EXPECT_LE(body.size(), 24 * 1024);
        TOndrel o;
        // The status comes from LoadFromImage; the revision, layout and flags are read from the
        // same object afterwards.
        EXPECT_EQ(o.LoadFromImage(image), c.status);
        EXPECT_EQ(o.RevisionNumber(), c.revision);
        EXPECT_EQ(o.LayoutName(), c.layout);
        EXPECT_EQ(o.IsPrototype(), c.prototype);
        EXPECT_EQ(o.IsFlashDisabledRevision(), c.disabled);
    }
    // Only the presence of the boot file is checked; it is not decoded.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("DemoCopter_35A_BOOT.hex")));
}

TEST(DemoFirmware, SettingsOfTheTableDecodeWithTheirCapabilities) {
    for (const TDemoFirmware& f : DemoFirmwareTable()) {
        SCOPED_TRACE(f.fileName);
        const TSimSettings s = f.Settings();
        EXPECT_NE(s.Signature(), 0);
        TOndrel o;
        o.LoadFromImage(s.StoredBlock());
        // Prototype samples open with key B only, firmware above the supported
        // revision is too new; every other row decodes cleanly.
        const TReadStatus expected =
            f.prototype ? TReadStatus::PrototypeSample
                        : (f.subRevision / 10 > SupportedSubRevision / 10 ? TReadStatus::FirmwareTooNew
                                                                          : TReadStatus::Valid);
        ASSERT_EQ(o.ReadStatus(), expected);
        // Capabilities are checked only for rows that decode as Valid.
        if (expected != TReadStatus::Valid) continue;
        EXPECT_TRUE(o.Enciphered());
        EXPECT_EQ(o.McuId(), s.Signature());
        EXPECT_EQ(o.GetValue(Eep_Hw_Current_Sense_Capable), f.currentSense);
        int leds = 0;
        // The LED count is the number of non-zero entries in the row's leds.
        for (quint8 led : f.leds) leds += led != 0 ? 1 : 0;
        EXPECT_EQ(o.LedCount(), leds);
    }
    TSimSettings plain;
    plain.enciphered = false;
    TOndrel o;
    // A block with enciphered turned off must still load as Valid and report itself as not
    // enciphered.
    EXPECT_EQ(o.LoadFromImage(plain.StoredBlock()), TReadStatus::Valid);
    EXPECT_FALSE(o.Enciphered());
}

TEST(OndrelSimTool, VersionNamesTheLicence) {
    QProcess sim;
    sim.start(QStringLiteral(ONDREL_SIM_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(sim.readAllStandardOutput()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    // The first line must be the program name and ONDREL_VERSION_TEXT; the third line must carry
    // the licence text.
    EXPECT_EQ(lines[0].toStdString(), "ondrel-sim " ONDREL_VERSION_TEXT);
    EXPECT_EQ(
        lines[2].toStdString(),
        "License GPLv3+: GNU GPL version 3 or later (GPL-3.0-or-later) <https://gnu.org/licenses/gpl.html>");
}

TEST(OndrelSimTool, DemoPrintsItsLinksAndRemovesThemOnStop) {
    QTemporaryDir dir;
    QProcess sim;
    sim.start(QStringLiteral(ONDREL_SIM_PATH), {"demo", "--link-dir", dir.filePath("links"), "--program-dir",
                                                dir.filePath("prog")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray out;
    while (!out.contains("running") && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
    ASSERT_TRUE(out.contains("running")) << out.constData();
    for (const char* link : {"ttyOndrelFC", "ttyOndrelBox", "ttyOndrelBoot"}) {
        EXPECT_TRUE(out.contains(link)) << link;
        // Each link must be named in the output and exist as a symbolic link in the chosen folder.
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("links/") + link)).isSymLink()) << link;
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("prog/Ondrel_HexFiles/Ondrel32/DemoCopter_35A_32.6.hex")));
    ::kill(pid_t(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    // QDir::System is included so that links whose target is gone are listed too.
    EXPECT_TRUE(QDir(dir.filePath("links")).entryList(QDir::System | QDir::Files).isEmpty());
}

TEST(OndrelSimTool, FourWaySavesFlashFilesOnStopAndRejectsBadOptions) {
    QTemporaryDir dir;
    QProcess sim;
    sim.start(QStringLiteral(ONDREL_SIM_PATH),
              {"fourway", "--link", dir.filePath("box"), "--escs", "2", "--flash-dir", dir.filePath("flash")});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray out;
    while (!out.contains("Ctrl+C") && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
    ASSERT_TRUE(out.contains("2 ESCs")) << out.constData();
    ::kill(pid_t(sim.processId()), SIGINT);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(QFileInfo(dir.filePath("flash/esc1.bin")).size(), 0x8000);
    EXPECT_EQ(QFileInfo(dir.filePath("flash/esc2.bin")).size(), 0x8000);
    EXPECT_FALSE(QFileInfo(dir.filePath("box")).isSymLink());

    // The rejected calls are: fourway without a link, nine ESCs, a two-letter revision and an
    // unknown command. Each must end with exit code 2 within 5 s.
    const QStringList bad[] = {{"fourway"}, {"fourway", "--link", dir.filePath("x"), "--escs", "9"},
                               {"bootloader", "--link", dir.filePath("y"), "--rev", "ef"}, {"nonsense"}};
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(QStringLiteral(ONDREL_SIM_PATH), args);
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    }
}

}  // namespace
