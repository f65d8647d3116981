/*
 * Tests TFirmwareCatalogue, which scans folders for hex firmware files and lists them by the
 * settings stored inside each image. Write builds an image from TFwFile fields and saves it, and
 * Describe turns the list into "layout revision" lines for comparison. The tests cover
 * identification by content, skipped and rejected files and their log lines, duplicates, which
 * folder wins, sorting and natural comparison. They also cover a damaged file, which stops the
 * scan, and reading an entry's image back from disk.
 */
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FirmwareFixtures.h"
#include "core/settings/Ondrel.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Returns the full path of the written file, so tests can compare it with an entry's FilePath.
QString Write(const QTemporaryDir& dir, const QString& relative, const TFwFile& fw) {
    return WriteFirmwareFile(dir.path(), relative, FirmwareImage(fw));
}

// Keeps the catalogue's own order, so comparisons also check the sorting.
QStringList Describe(const TFirmwareCatalogue& c) {
    QStringList out;
    for (const TOndrelResource& e : c.Entries())
        out << e.LayoutName + QLatin1Char(' ') + e.RevisionText;
    return out;
}

// Load discards earlier entries, and a missing folder still counts as success.
TEST(FirmwareCatalogue, MissingFolderGivesEmptyCatalogue) {
    TFirmwareCatalogue c;
    c.Add(TOndrelResource{});
    EXPECT_TRUE(c.Load(QStringLiteral("/nonexistent/folder/for/sure")));
    EXPECT_EQ(c.Count(), 0);
}

// Main revision 32 and minor 40 give RevisionNumber 3240 and the text "32.4", with the trailing
// zero dropped. Entries read from files have ResourceNumber -1. Find compares the layout name with
// its case, so "board_a" is not found.
TEST(FirmwareCatalogue, EntriesCarryTheDecodedSettings) {
    QTemporaryDir dir;
    const QString path = Write(dir, QStringLiteral("a.hex"), {"Board_A", "GD32F350x6", 32, 40, 41});
    TFirmwareCatalogue c;
    c.Load(dir.path());
    ASSERT_EQ(c.Count(), 1);
    const TOndrelResource& e = c.Entry(0);
    EXPECT_EQ(e.ResourceNumber, -1);
    EXPECT_EQ(e.McuId, 0x3506);
    EXPECT_EQ(e.ModeIndex, 2);
    EXPECT_EQ(e.RevisionNumber, 3240);
    EXPECT_EQ(e.LayoutRevision, 41);
    EXPECT_EQ(e.RevisionText, QStringLiteral("32.4"));
    EXPECT_EQ(e.LayoutName, QStringLiteral("Board_A"));
    EXPECT_EQ(e.FilePath, path);
    EXPECT_EQ(c.Find(3240, QStringLiteral("Board_A"), 2), 0);
    EXPECT_EQ(c.Find(3240, QStringLiteral("board_a"), 2), -1);
    EXPECT_EQ(c.Find(3260, QStringLiteral("Board_A"), 2), -1);
}

// Only "Real_Layout 32.6" survives. Its name is misleading, but the settings decide what it is.
// The boot files are dropped whatever their case or folder, and they are not logged. Revision
// 32.70 is newer than 32.60, so it is skipped and counted. The main revision 31 file is dropped
// without being counted. The data-free file is named in the log.
TEST(FirmwareCatalogue, IdentifiesByContentAndSkipsBootAndUnfit) {
    QTemporaryDir dir;
    // Named like something else: the settings decide.
    Write(dir, QStringLiteral("misleading_X9_32.7.hex"), {"Real_Layout"});
    // Bootloader rule, any letter case, whatever the content.
    Write(dir, QStringLiteral("Real_Layout_boot.hex"), {"Real_Layout", "STM32F051x6", 32, 40});
    Write(dir, QStringLiteral("sub/Other_BOOT.hex"), {"Other"});
    // Too new (status 2), prototype (main revision 31): never listed.
    Write(dir, QStringLiteral("new.hex"), {"Real_Layout", "STM32F051x6", 32, 70});
    Write(dir, QStringLiteral("proto.hex"), {"Real_Layout", "STM32F051x6", 31, 60});
    // A file with no data at all.
    QFile empty(dir.filePath(QStringLiteral("empty.hex")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(":00000001FF\r\n");
    empty.close();

    // Level 2 logs per-file lines, which the next test shows are missing at level 1.
    TLogCapture log(2);
    TFirmwareCatalogue c;
    EXPECT_TRUE(c.Load(dir.path()));
    EXPECT_EQ(Describe(c), QStringList{QStringLiteral("Real_Layout 32.6")});
    EXPECT_TRUE(log.Contains(QStringLiteral("Check Ondrel32 ext. Hex files: ")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Found new: 1")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Skipped: 1"))); // the too-new file only
    EXPECT_FALSE(log.Contains(QStringLiteral("Replaced: ")));
    EXPECT_FALSE(log.Contains(QStringLiteral("boot.hex")));
    EXPECT_FALSE(log.Contains(QStringLiteral("proto.hex")));
    EXPECT_TRUE(log.Contains(QStringLiteral("empty.hex")));
    EXPECT_TRUE(log.Contains(QStringLiteral("This application supports firmware up to revision 32.60")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Time elapsed (ms): ")));
}

TEST(FirmwareCatalogue, DuplicateFromSubfolderReplacesTheEarlierCopy) {
    QTemporaryDir dir;
    // Both files carry the same settings. The copy in the subfolder, found later, takes the place
    // of the first and is counted as "Replaced".
    Write(dir, QStringLiteral("Board_32.6.hex"), {"Board"});
    const QString later = Write(dir, QStringLiteral("Older/Board_32.6.hex"), {"Board"});
    TLogCapture log(1);
    TFirmwareCatalogue c;
    c.Load(dir.path());
    ASSERT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Entry(0).FilePath, later);
    EXPECT_TRUE(log.Contains(QStringLiteral("Replaced: 1")));
    EXPECT_FALSE(log.Contains(QStringLiteral("Found: "))); // level 1: no per-file lines
}

TEST(FirmwareCatalogue, ReadsTheSharedFolderAndTheUsersOwnWithTheUsersCopyWinning) {
    QTemporaryDir shared;
    QTemporaryDir own;
    Write(shared, QStringLiteral("OnlyShared_32.6.hex"), {"OnlyShared"});
    Write(shared, QStringLiteral("Board_32.6.hex"), {"Board"});
    const QString mine = Write(own, QStringLiteral("Board_32.6.hex"), {"Board"});
    Write(own, QStringLiteral("OnlyMine_32.6.hex"), {"OnlyMine"});
    TFirmwareCatalogue c;
    // Folders are read in the order given and a missing one is passed over. Both copies of Board
    // match, and the user's folder, read last, supplies it.
    ASSERT_TRUE(c.Load(QStringList{shared.path(), QStringLiteral("/nonexistent/folder/for/sure"), own.path()}));
    ASSERT_EQ(c.Count(), 3);
    QStringList layouts;
    for (const TOndrelResource& e : c.Entries()) {
        layouts << e.FilePath.section(QLatin1Char('/'), -1);
        if (e.FilePath.endsWith(QStringLiteral("Board_32.6.hex"))) {
            EXPECT_EQ(e.FilePath, mine);
        }
    }
    layouts.sort();
    EXPECT_EQ(layouts, (QStringList{QStringLiteral("Board_32.6.hex"), QStringLiteral("OnlyMine_32.6.hex"),
                                    QStringLiteral("OnlyShared_32.6.hex")}));
}

TEST(FirmwareCatalogue, SortsNewestFirstThenLayoutsInNaturalOrder) {
    QTemporaryDir dir;
    Write(dir, QStringLiteral("1.hex"), {"X10", "STM32F051x6", 32, 60});
    Write(dir, QStringLiteral("2.hex"), {"X9", "STM32F051x6", 32, 60});
    Write(dir, QStringLiteral("3.hex"), {"x9b", "STM32F051x6", 32, 60});
    Write(dir, QStringLiteral("4.hex"), {"X9", "STM32F051x6", 32, 40});
    Write(dir, QStringLiteral("5.hex"), {"X9", "STM32F051x6", 32, 6});
    Write(dir, QStringLiteral("6.hex"), {"X9", "STM32F051x6", 32, 66});
    TFirmwareCatalogue c;
    c.Load(dir.path());
    // Newer revisions come first. Within one revision, layouts follow natural order with no regard
    // to case, so X9 comes before x9b, which comes before X10. Minor 6 prints as "32.06".
    EXPECT_EQ(Describe(c),
              (QStringList{"X9 32.66", "X9 32.6", "x9b 32.6", "X10 32.6", "X9 32.4", "X9 32.06"}));
}

// Digit runs compare as numbers: leading zeros count for nothing, and 30 is larger than 4. Letter
// case is ignored. A prefix sorts first, and a digit sorts before a letter. Runs longer than 64
// bits still compare correctly.
TEST(FirmwareCatalogue, NaturalCompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"X9", "X10", -1},  {"X10", "X9", 1}, {"abc", "ABC", 0},
        {"a2b", "a02b", 0}, {"a", "ab", -1},  {"A_30A", "a_4A", 1},
        {"B", "a", 1},      {"9", "a", -1},   {"x99999999999999999999", "x100000000000000000000", -1},
    };
    for (const Case& c : cases) {
        const int r = TFirmwareCatalogue::NaturalCompare(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(FirmwareCatalogue, DamagedHexStopsTheScanKeepingEarlierEntries) {
    QTemporaryDir dir;
    Write(dir, QStringLiteral("a_good.hex"), {"Board"});
    QFile bad(dir.filePath(QStringLiteral("b_bad.hex")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not intel hex\r\n");
    bad.close();
    Write(dir, QStringLiteral("c_late.hex"), {"Late"});
    TScriptedPrompt prompt;
    // The scripted answer closes the error prompt. The test then checks that the prompt came
    // exactly once and as an error.
    prompt.Answer("Hex File Read Error.", mbOK);
    TFirmwareCatalogue c;
    EXPECT_THROW(c.Load(dir.path()), EAbortSilent);
    // Files are taken in name order: a_good was listed before the damaged file stopped the scan,
    // and c_late was never read.
    EXPECT_EQ(Describe(c), QStringList{QStringLiteral("Board 32.6")});
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records().at(0).Kind, TMsgKind::Error);
}

TEST(FirmwareCatalogue, ImageOfAnEntry) {
    QTemporaryDir dir;
    const QByteArray image = FirmwareImage({"Board"});
    const QString path = WriteFirmwareFile(dir.path(), QStringLiteral("Board.hex"), image);
    TFirmwareCatalogue c;
    c.Load(dir.path());
    ASSERT_EQ(c.Count(), 1);
    // Kind 0 reads the entry's hex file again. Only the bytes from 0x2000 on are compared, since
    // the lower part of the loaded image is not checked here.
    const QByteArray loaded = c.Image(0, 0);
    ASSERT_EQ(loaded.size(), image.size());
    EXPECT_EQ(loaded.mid(0x2000), image.mid(0x2000));
    EXPECT_TRUE(c.Image(1, 0).isEmpty());
    EXPECT_TRUE(c.Image(-1, 0).isEmpty());
    EXPECT_TRUE(c.Image(0, 1).isEmpty()); // no .eep beside it
    // An EEPROM file beside it is found by kind 1.
    ASSERT_TRUE(SaveHexImage(QByteArray(16, 'E'), 0, dir.filePath(QStringLiteral("Board.eep")), false));
    EXPECT_EQ(c.Image(0, 1), QByteArray(16, 'E'));
    // The file gone: empty.
    QFile::remove(path);
    // The image is read from disk on each call, so once the file is deleted the result is empty.
    EXPECT_TRUE(c.Image(0, 0).isEmpty());
}

} // namespace
