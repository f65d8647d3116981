/*
 * Checks the backups of one ESC's setup: their folder, their names built from time, label and
 * layout, that a backup loads back into an ESC, and that only the newest are kept. SetUp makes the
 * temporary folder the program folder, so SetupBackupFolder points below it, and TearDown clears
 * it again.
 */
#include "core/settings/OndrelTestImages.h"

#include "core/base/IniFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupFile.h"
#include "core/state/AppPaths.h"
#include "core/state/SetupBackups.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class SetupBackups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolder(m_dir.path());
    }
    void TearDown() override { SetProgramFolder(QString()); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The layout
    // holds ':' and '/', which the file name drops: "Bad:Name/x" becomes BadNamex.
    static TOndrel Esc() {
        TOndrel esc;
        EXPECT_EQ(esc.LoadFromImage(TTestImage::Standard().Layout("Bad:Name/x").Bytes()), TReadStatus::Valid);
        return esc;
    }
    QTemporaryDir m_dir;
};

TEST_F(SetupBackups, ABackupIsASingleEscSetupFileNamedByTimeLabelAndLayout) {
    const QDateTime when(QDate(2026, 12, 13), QTime(1, 59, 30));
    QString error;
    const QString path = WriteSetupBackup(Esc(), QStringLiteral("ESC#2"), when, &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    // The name is date_time_label_layout.ini, with '-' inside the date and the time.
    EXPECT_EQ(path, SetupBackupFolder() + QStringLiteral("2026-12-13_01-59-30_ESC#2_BadNamex.ini"));
    EXPECT_TRUE(path.startsWith(m_dir.path()));

    TIniFile ini;
    ASSERT_TRUE(ReadSetupFile(path, ini, error)) << error.toStdString();
    TOndrel restored;
    // The target starts with another name, so reading back the stored one proves the file was
    // applied.
    ASSERT_EQ(restored.LoadFromImage(TTestImage::Standard().Name("Other").Bytes()), TReadStatus::Valid);
    bool found = false;
    ASSERT_TRUE(LoadEscFromIni(ini, restored, found, 0));
    EXPECT_EQ(restored.NameText(), QStringLiteral("Front Left"));

    // A second flash in the same second keeps both.
    const QString second = WriteSetupBackup(Esc(), QStringLiteral("ESC#2"), when, &error);
    // A backup in the same second gets -2 after the time instead of overwriting the first.
    EXPECT_EQ(second, SetupBackupFolder() + QStringLiteral("2026-12-13_01-59-30-2_ESC#2_BadNamex.ini"));
    EXPECT_EQ(SetupBackupFiles().size(), 2);

    TOndrel invalid;
    // An ESC that was never loaded gives no file and an error text.
    EXPECT_TRUE(WriteSetupBackup(invalid, QStringLiteral("ESC#1"), when, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SetupBackups, OnlyTheNewestAreKeptAndForeignFilesStay) {
    ASSERT_TRUE(QDir().mkpath(SetupBackupFolder()));
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0, 0));
    // Names 61 seconds apart are distinct and sort by time. With SetupBackupsKept + 4 of them plus
    // the new one, five are too many, so i = 0 to 4 are removed and i = 5 is the oldest kept.
    for (int i = 0; i < SetupBackupsKept + 4; ++i) {
        QFile f(SetupBackupFolder() +
                SetupBackupFileName(QStringLiteral("ESC#1"), QStringLiteral("L"), start.addSecs(i * 61)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile mine(SetupBackupFolder() + QStringLiteral("my tuning.ini"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    QString error;
    const QString newest = WriteSetupBackup(Esc(), QStringLiteral("ESC#1"), start.addDays(30), &error);
    ASSERT_FALSE(newest.isEmpty()) << error.toStdString();
    const QStringList files = SetupBackupFiles();
    ASSERT_EQ(files.size(), SetupBackupsKept);
    // The list runs oldest first and counts only backup names, not my tuning.ini.
    EXPECT_EQ(files.last(), newest);
    EXPECT_FALSE(QFileInfo::exists(SetupBackupFolder() + SetupBackupFileName(QStringLiteral("ESC#1"),
                                                                             QStringLiteral("L"),
                                                                             start.addSecs(4 * 61))));
    EXPECT_TRUE(QFileInfo::exists(SetupBackupFolder() + SetupBackupFileName(QStringLiteral("ESC#1"),
                                                                            QStringLiteral("L"),
                                                                            start.addSecs(5 * 61))));
    EXPECT_TRUE(mine.exists());
}

} // namespace
