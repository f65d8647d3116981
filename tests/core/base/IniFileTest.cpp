/*
 * Tests TIniFile, which parses INI text into sections and keys and writes changes back into that
 * same text. A shared sample feeds the read tests. Sections and keys match without regard to
 * letter case, and lines the parser cannot use are kept. Table-driven suites pin down how boolean
 * and integer values are parsed and when the caller's default comes back instead. The later tests
 * show that writes and deletes change only the lines they touch, and that a file path is loaded at
 * construction and saved by UpdateFile.
 */
#include "core/base/IniFile.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// CRLF line ends, a comment before any section, spaces around key and value, and a line with no
// '=' all appear here, so the reads below must cope with each of them.
const char* const Sample = "; comment before any section\r\n"
                           "[Main]\r\n"
                           "Width=640\r\n"
                           "  Height = 480  \r\n"
                           "# a comment\r\n"
                           "garbage line\r\n"
                           "\r\n"
                           "[Options]\r\n"
                           "Flag=yes\r\n"
                           "Name=Left = Front\r\n";

// Each test gets its own parsed copy, so a write in one test cannot change what another test
// reads.
TIniFile SampleIni() {
    TIniFile ini;
    ini.SetText(QString::fromLatin1(Sample));
    return ini;
}

TEST(IniFile, CaseInsensitiveSectionsAndKeys) {
    const TIniFile ini = SampleIni();
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("main")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Mains")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MAIN"), QStringLiteral("width"), 0), 640);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Height"), 0), 480);
    // The value is split at the first '=' only, so the second '=' stays inside the value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("options"), QStringLiteral("NAME"), QString()),
              QStringLiteral("Left = Front"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Options"), QStringLiteral("Missing"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    // ReadSection returns the key names in file order and with their stored case, whatever case
    // the query used.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Main")),
              QStringList({QStringLiteral("Width"), QStringLiteral("Height")}));
    EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("Main"), QStringLiteral("Options")}));
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("None")).isEmpty());
}

// The default differs from the expected value in every recognised case, so a passing case shows
// the text was parsed and the default was not simply returned.
struct BoolCase {
    const char* text;
    bool defaultValue;
    bool expected;
};

class IniBools : public ::testing::TestWithParam<BoolCase> {};

TEST_P(IniBools, Read) {
    TIniFile ini;
    ini.SetText(QStringLiteral("[S]\nB=") + QString::fromLatin1(GetParam().text) + QLatin1Char('\n'));
    EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), QStringLiteral("B"), GetParam().defaultValue),
              GetParam().expected)
        << GetParam().text;
}

// "maybe" appears with both defaults: unknown text gives back whatever default was passed in.
// Empty text does the same.
INSTANTIATE_TEST_SUITE_P(Texts, IniBools,
                         ::testing::Values(BoolCase{"TRUE", false, true}, BoolCase{"yes", false, true},
                                           BoolCase{"Y", false, true}, BoolCase{"1", false, true},
                                           BoolCase{"false", true, false}, BoolCase{"No", true, false},
                                           BoolCase{"n", true, false}, BoolCase{"0", true, false},
                                           BoolCase{"maybe", true, true}, BoolCase{"maybe", false, false},
                                           BoolCase{"", true, true}),
                         CaseName());

struct IntCase {
    const char* text;
    int expected;
};

class IniIntegers : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniIntegers, Read) {
    TIniFile ini;
    ini.SetText(QStringLiteral("[S]\nI=") + QString::fromLatin1(GetParam().text) + QLatin1Char('\n'));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("I"), -99), GetParam().expected)
        << GetParam().text;
}

// The default -99 marks each rejected text. "$FF" and "0x1F" are both read as hex, a doubled sign
// fails, and trailing letters fail. 99999999999 is larger than an int can hold, so it falls back
// to the default.
INSTANTIATE_TEST_SUITE_P(Texts, IniIntegers,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"-7", -7}, IntCase{"+7", 7},
                                           IntCase{"--7", -99}, IntCase{"0x1F", 31}, IntCase{"$FF", 255},
                                           IntCase{"12abc", -99}, IntCase{"", -99}, IntCase{"abc", -99},
                                           IntCase{"99999999999", -99}),
                         CaseName());

TEST(IniFile, WritesKeepUnknownContentAndOrder) {
    TIniFile ini = SampleIni();
    ini.WriteInteger(QStringLiteral("main"), QStringLiteral("WIDTH"), 800);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Depth"), QStringLiteral("two\r\nlines"));
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("On"), true);
    // Text() writes LF line ends, and untouched lines keep their spaces. Depth goes after the
    // section's last non-blank line, ahead of the blank line. Each of the value's CR and LF
    // becomes one space, so "two\r\nlines" turns into "two  lines". A bool is written as "1". The
    // new section is appended at the end with no blank line before it.
    EXPECT_EQ(ini.Text(), QStringLiteral("; comment before any section\n"
                                         "[Main]\n"
                                         "Width=800\n"
                                         "  Height = 480  \n"
                                         "# a comment\n"
                                         "garbage line\n"
                                         "Depth=two  lines\n"
                                         "\n"
                                         "[Options]\n"
                                         "Flag=yes\n"
                                         "Name=Left = Front\n"
                                         "[New]\n"
                                         "On=1\n"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("new"), QStringLiteral("on"), false));
}

TEST(IniFile, DeleteKeyAndEraseSection) {
    TIniFile ini = SampleIni();
    ini.DeleteKey(QStringLiteral("main"), QStringLiteral("width"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Width")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Height")));
    ini.EraseSection(QStringLiteral("OPTIONS"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Options")));
    // Erasing a section also removes its key lines from the text, not only its header.
    EXPECT_FALSE(ini.Text().contains(QStringLiteral("Flag")));
}

TEST(IniFile, FileRoundTrip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sub/folder/test.cfg"));
    // A path whose file and folders do not exist still counts as loaded, with no sections.
    TIniFile missing(path);
    EXPECT_TRUE(missing.LoadedOk());
    EXPECT_TRUE(missing.ReadSections().isEmpty());
    missing.WriteString(QStringLiteral("A"), QStringLiteral("Key"), QStringLiteral("Wert \u00E4"));
    QString error;
    // The write succeeds even though "sub/folder" did not exist beforehand.
    ASSERT_TRUE(missing.UpdateFile(&error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes on disk are the UTF-8 form of the stored text, with LF line ends.
    EXPECT_EQ(file.readAll(), QByteArray("[A]\nKey=Wert \xC3\xA4\n"));
    file.close();
    const TIniFile again(path);
    EXPECT_EQ(again.ReadString(QStringLiteral("a"), QStringLiteral("key"), QString()),
              QStringLiteral("Wert \u00E4"));

    TIniFile nowhere;
    // An object built without a path cannot be saved, and UpdateFile reports why through the error
    // string.
    EXPECT_FALSE(nowhere.UpdateFile(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
