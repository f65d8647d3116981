/*
 * Tests the setup-file layer around TOndrel: proposing file names and dialog filters, saving one
 * ESC to an INI file, refusing files or sections that are no usable setup, and merging a section
 * into an existing setup. The path runs from SaveEscToIni to ReadSetupFile, which loads and
 * screens the file. CheckSetupSection then collects errors and notes for one ESC index, and
 * LoadEscFromIni merges. Test images come from TTestImage and are decoded by a helper that expects
 * them valid, and prompts are answered by TScriptedPrompt.
 */
#include "core/settings/OndrelTestImages.h"

#include "core/base/IniFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupFile.h"
#include "core/settings/SetupSection.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Decodes a built test image. A status other than Valid is reported with its text, but the object
// is still returned so the test goes on.
TOndrel Decoded(const TTestImage& image) {
    TOndrel esc;
    EXPECT_EQ(esc.LoadFromImage(image.Bytes()), TReadStatus::Valid) << esc.StatusText().toStdString();
    return esc;
}

// Writes raw bytes to a file in dir and returns its path. A failed open is recorded as a test
// failure.
QString WriteText(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// Builds an INI from text in memory, with no file behind it.
TIniFile IniOf(const QString& text) {
    TIniFile ini;
    ini.SetText(text);
    return ini;
}

} // namespace

TEST(SetupFile, ProposedNameDropsForbiddenCharactersAndCarriesTheDate) {
    // Quote, star, slash, colon, angle brackets, question mark, backslash and bar are dropped from
    // the name, leaving AB. The date closes the name as two-digit year, month and day.
    TOndrel esc = Decoded(TTestImage::Standard().Name("A\"*/:<>?\\|B"));
    const QString name = ProposedSetupFileName(esc, QDate(2026, 3, 7));
    EXPECT_EQ(name, QStringLiteral("Ondrel32_AB - Test_Board - Rev. 32.6 - Multi_260307"));
    // true asks for the multiple-ESC .ixi filter, false for the single .ini one.
    EXPECT_EQ(SetupFileSaveFilter(true), QStringLiteral("Ondrel32 Multiple-ESC Setup file (*.ixi)|*.ixi"));
    EXPECT_EQ(SetupFileOpenFilter(false), QStringLiteral("Ondrel Setup file (*.ini)|*.ini"));
}

TEST(SetupFile, SaveThenLoadIntoAnotherLayoutKeepsTheHardwareValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.ini"));
    // An older file with another section: the save replaces the whole file.
    WriteText(dir, QStringLiteral("one.ini"), "[ESC5]\nEep_Name=old\n");
    TOndrel saved = Decoded(TTestImage::Standard());
    // Two changed values mark what must survive the round trip: calibration 111 and rampup 33.
    saved.SetValue(Eep_Pgm_Curr_Sense_Cal, 111);
    saved.SetValue(Eep_Pgm_Rampup_Pwr, 33);
    TIniFile out;
    out.SetFileName(path);
    QString error;
    ASSERT_TRUE(SaveEscToIni(out, saved, 0, &error)) << error.toStdString();

    TIniFile in;
    ASSERT_TRUE(ReadSetupFile(path, in, error)) << error.toStdString();
    EXPECT_EQ(in.ReadSections(), QStringList{QStringLiteral("ESC0")});

    // The target differs in layout, name and byte 48 and carries its own calibration 90. before
    // keeps its image so the hardware byte can be compared afterwards.
    TOndrel target = Decoded(TTestImage::Standard().Layout("Other_Board").Name("Rear").Byte(48, 24 + 6));
    target.SetValue(Eep_Pgm_Curr_Sense_Cal, 90);
    const QByteArray before = target.SaveToImage();
    const TSetupSectionCheck check = CheckSetupSection(in, 0, target);
    EXPECT_FALSE(check.Refused()) << check.Errors.join(QStringLiteral("; ")).toStdString();
    // Another layout yields no errors and a single note, about the current sense calibration.
    ASSERT_EQ(check.Notes.size(), 1);
    EXPECT_TRUE(check.Notes[0].contains(QStringLiteral("current sense calibration")));

    bool found = false;
    // found reports that section 0 existed. Name, rampup and music come from the file, while the
    // layout name, hardware byte 48 and the target's calibration stay.
    ASSERT_TRUE(LoadEscFromIni(in, target, found, 0));
    EXPECT_TRUE(found);
    EXPECT_EQ(target.NameText(), QStringLiteral("Front Left"));
    EXPECT_EQ(target.GetValue(Eep_Pgm_Rampup_Pwr), 33);
    EXPECT_EQ(target.GetValue(Eep_Pgm_Curr_Sense_Cal), 90) << "taken only between ESCs of one layout";
    EXPECT_EQ(target.LayoutName(), QStringLiteral("Other_Board"));
    EXPECT_EQ(target.GetValue(Eep_Hw_Voltage_Sense_Capable), quint8(before[48]));
    EXPECT_EQ(target.NoteArray(), saved.NoteArray());

    // The same layout takes the calibration too.
    TOndrel same = Decoded(TTestImage::Standard().Name("Rear"));
    // A target of the saved layout receives calibration 111 as well and ends in the same setup as
    // the source over all sync groups.
    ASSERT_TRUE(LoadEscFromIni(in, same, found, 0));
    EXPECT_EQ(same.GetValue(Eep_Pgm_Curr_Sense_Cal), 111);
    EXPECT_TRUE(same.IsSameSetup(&saved, AllSyncGroups()));
}

TEST(SetupFile, FilesThatAreNoSetupFilesAreRefusedWithTheReason) {
    QTemporaryDir dir;
    // Creates a directory under a setup file's name, to reach the regular-file check.
    QDir(dir.path()).mkdir(QStringLiteral("folder.ini"));
    struct TCase {
        const char* name;
        QByteArray data;
        const char* reason;
    };
    // Each case gives a file, its bytes and a phrase the error must contain. The cases are empty
    // or blank text, control bytes, text without [ESC0], and a file larger than SetupFileMaxSize
    // by its header. The binary case passes its length of 11 so the NUL byte and the byte after it
    // are kept.
    const TCase cases[] = {
        {"empty.ini", "", "is empty"},
        {"blank.ini", "  \n\n", "is empty"},
        {"binary.ini", QByteArray("[ESC0]\n\x01\x02\x00\x7F", 11), "not text"},
        {"prose.ini", "Dear user,\nthis is a letter.\n", "no section [ESC0]"},
        {"other.ini", "[Diverse]\nInterface=12\n", "no section [ESC0]"},
        {"huge.ini", QByteArray("[ESC0]\n") + QByteArray(SetupFileMaxSize, 'x'), "too large"},
    };
    // Every file must be refused, and the error must name its reason.
    for (const TCase& c : cases) {
        const QString path = WriteText(dir, QLatin1String(c.name), c.data);
        TIniFile ini;
        QString error;
        EXPECT_FALSE(ReadSetupFile(path, ini, error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
    }
    TIniFile ini;
    QString error;
    // The directory fails as not a regular file, and a path never written fails as not existing.
    EXPECT_FALSE(ReadSetupFile(dir.filePath(QStringLiteral("folder.ini")), ini, error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    EXPECT_FALSE(ReadSetupFile(dir.filePath(QStringLiteral("missing.ini")), ini, error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
}

TEST(SetupFile, BadSectionsAreRefusedAndNothingIsMerged) {
    // Building blocks for the cases: the section head, a valid name line and a valid layout line.
    const QString head = QStringLiteral("[ESC0]\n");
    const QString name = QStringLiteral("Eep_Name=N\n");
    const QString layout = QStringLiteral("Eep_ESC_Layout=Test_Board\n");
    struct TCase {
        QString lines;
        const char* reason;
    };
    const QString both = name + layout;
    // Each case breaks one rule: an unknown key, a non-number, a value past 8 or 16 bits, a
    // negative value, a bad music script, a name over 16 characters or with the failed-flash mark,
    // or an empty or missing layout. For the 11-digit throttle, only the key name is looked for in
    // the text.
    const TCase cases[] = {
        {both + QStringLiteral("Eep_Secret_Boost=1\n"), "unknown key \"Eep_Secret_Boost\""},
        {both + QStringLiteral("Eep_Pgm_Rampup_Pwr=fast\n"), "Eep_Pgm_Rampup_Pwr=\"fast\" is no number"},
        {both + QStringLiteral("Eep_Pgm_Rampup_Pwr=256\n"), "does not fit its field (0..255)"},
        {both + QStringLiteral("Eep_Pgm_Ppm_Max_Throttle=99999999999\n"), "Eep_Pgm_Ppm_Max_Throttle"},
        {both + QStringLiteral("Eep_Pgm_Ppm_Min_Throttle=-5\n"), "does not fit its field (0..65535)"},
        {both + QStringLiteral("Eep_Note_Array=C5 1/4 X9\n"), "Wrong Note"},
        {layout + QStringLiteral("Eep_Name=") + QString(40, QLatin1Char('n')) + QStringLiteral("\n"),
         "longer than 16"},
        {layout + QStringLiteral("Eep_Name=**FLASH*FAILED**\n"), "mark of a failed flash"},
        {name + QStringLiteral("Eep_ESC_Layout=\n"), "no ESC layout"},
        {name, "no ESC layout"},
    };
    const TOndrel original = Decoded(TTestImage::Standard().Name("Keep"));
    for (const TCase& c : cases) {
        const TIniFile ini = IniOf(head + c.lines);
        // The section is found yet refused. SetupRefusalText, given a file name and index, must
        // carry the reason.
        const TSetupSectionCheck check = CheckSetupSection(ini, 0, original);
        EXPECT_TRUE(check.SectionFound);
        ASSERT_TRUE(check.Refused()) << c.lines.toStdString();
        const QString text = SetupRefusalText(QStringLiteral("f.ini"), 0, check);
        EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
    }
    // A file holding only ESC0 has no section for index 3.
    EXPECT_FALSE(CheckSetupSection(IniOf(head + name + layout), 3, original).SectionFound);
}

TEST(SetupFile, ValuesOutOfRangeAndMissingKeysAreReportedNotRefused) {
    const TOndrel target = Decoded(TTestImage::Standard());
    TIniFile ini;
    // Start from a complete section written from the target, then spoil one value and remove one
    // key.
    WriteSetupSection(ini, SetupSectionName(0), target);
    ini.WriteString(QStringLiteral("ESC0"), QStringLiteral("Eep_Pgm_Direction"), QStringLiteral("9"));
    ini.DeleteKey(QStringLiteral("ESC0"), QStringLiteral("Eep_Pgm_Sine_Mode"));
    // Neither the out-of-range 9 nor the missing key refuses the section. Both only show up as
    // notes.
    const TSetupSectionCheck check = CheckSetupSection(ini, 0, target);
    EXPECT_FALSE(check.Refused()) << check.Errors.join(QStringLiteral("; ")).toStdString();
    const QString notes = check.Notes.join(QStringLiteral("\n"));
    EXPECT_TRUE(notes.contains(QStringLiteral("Eep_Pgm_Direction=9 is outside its range")))
        << notes.toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral("missing, the default is taken: Eep_Pgm_Sine_Mode")))
        << notes.toStdString();
}

TEST(SetupFile, LoadOnlyIntoAValidSetupAndAskBeforeAdaptingRevisions) {
    const TOndrel source = Decoded(TTestImage::Standard());
    TIniFile ini;
    WriteSetupSection(ini, SetupSectionName(2), source);
    bool found = true;

    // A default-constructed TOndrel is not valid, so the load fails and clears found although it
    // started true. The object keeps its non-valid status.
    TOndrel invalid;
    EXPECT_FALSE(LoadEscFromIni(ini, invalid, found, 2));
    EXPECT_FALSE(found);
    EXPECT_NE(invalid.ReadStatus(), TReadStatus::Valid);

    // Direction 5 of layout 42 has no equal in layout 40: the merge adapts.
    TOndrel newer = Decoded(TTestImage::Standard().Byte(3, 5));
    TIniFile fromNewer;
    WriteSetupSection(fromNewer, SetupSectionName(2), newer);
    // An older revision with layout revision 40 and another name. Loading the newer section into
    // it triggers one question.
    TOndrel older = Decoded(TTestImage::Standard().Rev(32, 30, 40).Name("Old"));
    const QByteArray olderBefore = older.SaveToImage();
    {
        // The prompt answers by matching text and records each question. Its scope ends after the
        // call, so each block scripts its own answer.
        TScriptedPrompt prompt;
        prompt.Answer("Found different version of Ondrel.", mbNo);
        // Answering No still returns true, with exactly one question asked, but changes nothing.
        EXPECT_TRUE(LoadEscFromIni(fromNewer, older, found, 2));
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(
            prompt.Records()[0].Text.startsWith(QStringLiteral("Found different version of Ondrel.")));
    }
    EXPECT_EQ(older.SaveToImage(), olderBefore) << "No leaves the setup as it was";
    {
        TScriptedPrompt prompt;
        prompt.Answer("Found different version of Ondrel.", mbYes);
        // Answering Yes merges the file's name and adapts direction 5 to 3, while the target keeps
        // layout revision 40.
        EXPECT_TRUE(LoadEscFromIni(fromNewer, older, found, 2));
    }
    EXPECT_EQ(older.NameText(), QStringLiteral("Front Left"));
    EXPECT_EQ(older.GetValue(Eep_Pgm_Direction), 3);
    EXPECT_EQ(older.LayoutRevision(), 40);
}

TEST(SetupFile, SaveRefusesWhatIsNoRegularFile) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub.ini"));
    const TOndrel esc = Decoded(TTestImage::Standard());
    TIniFile ini;
    QString error;
    // Without a file name the save fails. With a directory's path it fails as not a regular file,
    // and the directory is left in place.
    EXPECT_FALSE(SaveEscToIni(ini, esc, 0, &error));
    ini.SetFileName(dir.filePath(QStringLiteral("sub.ini")));
    EXPECT_FALSE(SaveEscToIni(ini, esc, 0, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub.ini"))).isDir());
}
