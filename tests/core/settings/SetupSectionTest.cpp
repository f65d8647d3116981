/*
 * Tests how one ESC's settings map to an INI section. It covers which keys SetupSectionKeys lists
 * and in what order, the decimal and script text SetupSectionEntries gives, and how
 * ReadSetupSection rebuilds a TOndrel from a section, including legacy key names, defaults and
 * missing data. WriteSetupSection and ReadSetupSection are checked as a pair by comparing the
 * saved images byte for byte.
 */
#include "core/settings/OndrelTestImages.h"

#include "core/base/IniFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupSection.h"
#include "support/DecodedSettings.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>

namespace {

// Lists ParamName for each id from from to to inclusive, leaving out the ids in skip, to build an
// expected key order.
QStringList Names(quint8 from, quint8 to, std::initializer_list<quint8> skip = {}) {
    QStringList out;
    for (quint8 id = from; id <= to; ++id)
        if (std::find(skip.begin(), skip.end(), id) == skip.end()) out << ParamName(id);
    return out;
}

TEST(SetupSection, KeysInWrittenOrder) {
    // A standard image lists name, layout and mode first, then ids 1 to 35 except 28, and the
    // music last.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    QStringList expected{QStringLiteral("Eep_Name"), QStringLiteral("Eep_ESC_Layout"),
                         QStringLiteral("Eep_ESC_Mode")};
    expected << Names(1, 27) << Names(29, 35) << QStringLiteral("Eep_Note_Array");
    EXPECT_EQ(SetupSectionKeys(esc), expected);
}

TEST(SetupSection, OnlyAvailableAndExistingIdsAreWritten) {
    // Layout 40, no voltage sense, no LEDs.
    const TOndrel esc =
        ExpectDecoded(TTestImage::Standard().Rev(32, 30, 40).Byte(48, 255).Byte(50, 0).Byte(51, 0));
    QStringList expected{QStringLiteral("Eep_Name"), QStringLiteral("Eep_ESC_Layout"),
                         QStringLiteral("Eep_ESC_Mode")};
    // For this image ids 14 and 21 drop out, the list ends at 22 and 34, and there is no music
    // key.
    expected << Names(1, 22, {14, 21}) << Names(29, 34);
    EXPECT_EQ(SetupSectionKeys(esc), expected);
}

TEST(SetupSection, ValuesAreDecodedAndMusicIsAScript) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    QMap<QString, QString> values;
    // Collects the entries into a map so single values can be checked by key.
    for (const TSetupEntry& e : SetupSectionEntries(esc))
        values[e.Key] = e.Value;
    EXPECT_EQ(values[QStringLiteral("Eep_Name")], QStringLiteral("Front Left"));
    EXPECT_EQ(values[QStringLiteral("Eep_ESC_Layout")], QStringLiteral("Test_Board"));
    EXPECT_EQ(values[QStringLiteral("Eep_ESC_Mode")], QStringLiteral("2"));
    EXPECT_EQ(values[QStringLiteral("Eep_Pgm_Volt_Prot")], QStringLiteral("8"));
    // Values are plain decimal text, so the 16-bit throttle reads 1960.
    EXPECT_EQ(values[QStringLiteral("Eep_Pgm_Ppm_Max_Throttle")], QStringLiteral("1960"));
    EXPECT_EQ(values[QStringLiteral("Eep_Hw_LED_Capable_3")], QStringLiteral("0"));
    EXPECT_FALSE(values[QStringLiteral("Eep_Note_Array")].isEmpty());
}

TEST(SetupSection, FlashFailedNameIsWrittenEmpty) {
    // The failed-flash name is kept in the object but written as an empty Eep_Name, the first
    // entry.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Name("**FLASH*FAILED**"));
    ASSERT_TRUE(esc.IsFlashFailedMarked());
    const QList<TSetupEntry> entries = SetupSectionEntries(esc);
    EXPECT_EQ(entries[0].Key, QStringLiteral("Eep_Name"));
    EXPECT_EQ(entries[0].Value, QString());
}

TEST(SetupSection, WriteThenReadGivesTheSameSettings) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    TIniFile ini;
    WriteSetupSection(ini, SetupSectionName(3), esc);
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("ESC3")));
    TOndrel read;
    // Section names match regardless of case, so esc3 finds ESC3.
    const TSetupSectionRead r = ReadSetupSection(ini, QStringLiteral("esc3"), read);
    EXPECT_TRUE(r.SectionFound);
    EXPECT_TRUE(r.LayoutRead);
    QByteArray expected = esc.SaveToImage();
    QByteArray actual = read.SaveToImage();
    // The MCU tag is not part of a setup file.
    expected.replace(96, 32, QByteArray(32, char(0xFF)));
    EXPECT_EQ(actual.toHex(), expected.toHex());
    EXPECT_TRUE(esc.IsSameSetup(&read, AllSyncGroups()));
}

TEST(SetupSection, LegacyKeysAndDefaults) {
    TIniFile ini;
    // An old-style section uses Name and Eep_BESC_Layout instead of the new keys and gives
    // revisions as separate keys. It also holds an unreadable value, an out-of-range value, and a
    // capability byte from which a default is derived.
    ini.SetText(QStringLiteral("[ESC0]\nName=Old Style\nEep_BESC_Layout=Old_Board\nEep_FW_Main_Revision=32\n"
                               "Eep_FW_Sub_Revision=30\nEep_Layout_Revision=40\nEep_Pgm_Rampup_Pwr=abc\n"
                               "Eep_Pgm_Pwm_Freq=200\nEep_Hw_Voltage_Sense_Capable=30\n"));
    TOndrel esc;
    const TSetupSectionRead r = ReadSetupSection(ini, QStringLiteral("ESC0"), esc);
    ASSERT_TRUE(r.LayoutRead);
    EXPECT_EQ(esc.NameText(), QStringLiteral("Old Style"));
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("Old_Board"));
    EXPECT_EQ(esc.RevisionText(), QStringLiteral("32.3"));
    EXPECT_EQ(esc.LayoutRevision(), 40);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Rampup_Pwr), 50) << "an unreadable value gives the default";
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Pwm_Freq), 200) << "out of range is stored as read";
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Volt_Prot), 6) << "missing: the default from the capability byte";
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Ppm_Min_Throttle), 1000) << "default of revision 32.30";
    EXPECT_TRUE(esc.IsDefault(Eep_Note_Array));
}

TEST(SetupSection, NewKeysWinOverLegacyKeys) {
    TIniFile ini;
    // Both key generations are present, and the Eep_ keys are taken.
    ini.SetText(QStringLiteral(
        "[ESC1]\nName=Old\nEep_Name=New\nEep_BESC_Layout=Old_Board\nEep_ESC_Layout=New_Board\n"));
    TOndrel esc;
    ReadSetupSection(ini, QStringLiteral("ESC1"), esc);
    EXPECT_EQ(esc.NameText(), QStringLiteral("New"));
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("New_Board"));
}

TEST(SetupSection, MissingSectionOrLayout) {
    TIniFile ini;
    ini.SetText(QStringLiteral("[ESC0]\nEep_Name=Only a name\nEep_Pgm_Rampup_Pwr=99\n"));
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    // A missing section resets the object, even one that was valid before, and reports neither
    // section nor layout.
    TSetupSectionRead r = ReadSetupSection(ini, QStringLiteral("ESC5"), esc);
    EXPECT_FALSE(r.SectionFound);
    EXPECT_FALSE(r.LayoutRead);
    EXPECT_EQ(esc.ReadStatus(), TReadStatus::ReadFailed) << "the object is reset";
    // A section without a layout is found and its name is read, but LayoutRead stays false and
    // rampup reads 50 although the section says 99.
    r = ReadSetupSection(ini, QStringLiteral("ESC0"), esc);
    EXPECT_TRUE(r.SectionFound);
    EXPECT_FALSE(r.LayoutRead);
    EXPECT_EQ(esc.NameText(), QStringLiteral("Only a name"));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Rampup_Pwr), 50);
}

TEST(SetupSection, MusicScriptIsRead) {
    TIniFile ini;
    // A script that parses is stored and written back unchanged as the last entry.
    ini.SetText(QStringLiteral("[ESC0]\nEep_ESC_Layout=B\nEep_Note_Array=C5 1/4 E5 1/4 G5 1/2\n"));
    TOndrel esc;
    ASSERT_TRUE(ReadSetupSection(ini, QStringLiteral("ESC0"), esc).LayoutRead);
    EXPECT_FALSE(esc.IsDefault(Eep_Note_Array));
    const QList<TSetupEntry> entries = SetupSectionEntries(esc);
    EXPECT_EQ(entries.last().Key, QStringLiteral("Eep_Note_Array"));
    EXPECT_EQ(entries.last().Value, QStringLiteral("C5 1/4 E5 1/4 G5 1/2"));

    // Reading again into the same object with an unparsable script leaves the music at its
    // default.
    ini.SetText(QStringLiteral("[ESC0]\nEep_ESC_Layout=B\nEep_Note_Array=not music at all\n"));
    ASSERT_TRUE(ReadSetupSection(ini, QStringLiteral("ESC0"), esc).LayoutRead);
    EXPECT_TRUE(esc.IsDefault(Eep_Note_Array)) << "a script that does not parse leaves no music";
}

} // namespace
