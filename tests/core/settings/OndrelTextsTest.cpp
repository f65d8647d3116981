/*
 * Checks the texts TOndrel builds for display: value texts per id, hints, the music help, the
 * description of available parameters, titles, and the question asked when a merge must adapt
 * values. Decimal numbers follow the default QLocale, so the CLocale fixture pins the C locale
 * before each test and restores the saved one afterwards. A test that needs another separator sets
 * it inside that fixture. Each test decodes a TTestImage variant first, because the texts depend
 * on layout revision, non-damped capability and capability bytes.
 */
#include "core/settings/OndrelTestImages.h"
#include "support/CaseName.h"
#include "support/DecodedSettings.h"

#include "core/settings/Ondrel.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Value texts use the system's decimal separator; the tests pin the C locale.
class CLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // The current default is saved before it is overridden, so TearDown can restore it and
        // later tests see an unchanged locale.
        m_saved = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { QLocale::setDefault(m_saved); }
    QLocale m_saved;
};

enum class TBoard { Standard, NotNonDamped, Layout41, TwoLeds };

// NotNonDamped clears byte 63 and Layout41 lowers the layout revision. Any other board, TwoLeds
// included, gives the standard image.
QByteArray Board(TBoard board) {
    switch (board) {
    case TBoard::NotNonDamped:
        return TTestImage::Standard().Byte(63, 0);
    case TBoard::Layout41:
        return TTestImage::Standard().Rev(32, 60, 41);
    default:
        return TTestImage::Standard();
    }
}

struct ValueTextCase {
    TBoard board;
    quint8 id;
    quint16 value;
    const char* text;
};

class ValueTexts : public CLocale, public ::testing::WithParamInterface<ValueTextCase> {};

TEST_P(ValueTexts, Text) {
    const ValueTextCase& c = GetParam();
    const TOndrel esc = ExpectDecoded(Board(c.board));
    // Comparing as std::string makes failures print the actual text.
    EXPECT_EQ(esc.ValueText(c.id, c.value).toStdString(), c.text)
        << "id " << int(c.id) << " value " << c.value;
}

// Beacon delay 600 reads "10:00 min" and 90 reads "1:30 min", under a minute "05 sec", and 3601 is
// "Unknown". Current calibration 100 means no offset. Acceleration 25 shows as 2.5%. Music byte
// 0x35 splits into nibbles 3 and 5. LED 0x0D has bits 0 and 1 = 01 (Off) and bits 2 and 3 = 11
// (On). Voltage steps are 2.4 V + 0.1 V each.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueTexts,
    ::testing::Values(
        ValueTextCase{TBoard::Standard, 20, 600, "10:00 min"},
        ValueTextCase{TBoard::Standard, 20, 90, "1:30 min"}, ValueTextCase{TBoard::Standard, 20, 5, "05 sec"},
        ValueTextCase{TBoard::Standard, 20, 0, "Off"}, ValueTextCase{TBoard::Standard, 20, 3601, "Unknown"},
        ValueTextCase{TBoard::Standard, 24, 100, "+/- 0%"}, ValueTextCase{TBoard::Standard, 24, 105, "+5%"},
        ValueTextCase{TBoard::Standard, 24, 95, "-5%"},
        ValueTextCase{TBoard::Standard, 22, 25, "2.5% per millisecond"},
        ValueTextCase{TBoard::Standard, 22, 0, "Maximum"},
        ValueTextCase{TBoard::NotNonDamped, 17, 1, "100 %"}, ValueTextCase{TBoard::Standard, 17, 60, "60 %"},
        ValueTextCase{TBoard::NotNonDamped, 17, 60, "Unknown"},
        ValueTextCase{TBoard::Standard, 25, 0x35, "Length 03 Interval 05"},
        ValueTextCase{TBoard::Standard, 25, 255, "Music Off"},
        ValueTextCase{TBoard::Layout41, 4, 5, "Unknown"},
        ValueTextCase{TBoard::Standard, 4, 5, "Bidirectional Soft"},
        ValueTextCase{TBoard::Standard, 4, 4, "Bidirectional 3D Rev."},
        ValueTextCase{TBoard::Standard, 21, 0x0F, "On  On  "},
        ValueTextCase{TBoard::Standard, 21, 0x0D, "Off On  "},
        ValueTextCase{TBoard::Standard, 14, 1, "2.50 V"}, ValueTextCase{TBoard::Standard, 14, 16, "4.00 V"},
        ValueTextCase{TBoard::Standard, 14, 0, "Off"}, ValueTextCase{TBoard::Standard, 13, 140, "140 C"},
        ValueTextCase{TBoard::Standard, 15, 40, "40 A"}, ValueTextCase{TBoard::Standard, 5, 50, "50 %"},
        ValueTextCase{TBoard::Standard, 6, 24, "24 kHz"}, ValueTextCase{TBoard::Standard, 7, 0, "Auto"},
        ValueTextCase{TBoard::Standard, 7, 16, "16 deg"}, ValueTextCase{TBoard::Standard, 8, 1, "Off"},
        ValueTextCase{TBoard::Standard, 8, 3, "High"}, ValueTextCase{TBoard::Standard, 9, 1040, "1040"},
        ValueTextCase{TBoard::Standard, 9, 899, "Unknown"}, ValueTextCase{TBoard::Standard, 12, 1, "On"},
        ValueTextCase{TBoard::Standard, 18, 0, "Off"}, ValueTextCase{TBoard::Standard, 19, 200, "200"},
        ValueTextCase{TBoard::Standard, 1, 32, "32"}, ValueTextCase{TBoard::Standard, 38, 1, "Unknown"}),
    CaseName());

TEST_F(CLocale, DecimalSeparatorFollowsTheSystem) {
    // Set inside the fixture so TearDown still restores the saved locale. This locale uses a
    // comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    EXPECT_EQ(esc.ValueText(Eep_Pgm_Volt_Prot, 1), QStringLiteral("2,50 V"));
    EXPECT_EQ(esc.ValueText(Eep_Pgm_Max_Acceleration, 25), QStringLiteral("2,5% per millisecond"));
}

TEST_F(CLocale, HintOfTimingSetsAutoApart) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    // Auto (0) is listed apart, then the numeric range 1 to 31. The default is shown with its
    // unit.
    EXPECT_EQ(esc.HintText(Eep_Pgm_Comm_Timing),
              QStringLiteral("Motor Timing:\r\nValue Range: Auto, 1 deg .. 31 deg\r\nDefault: 16 deg"));
}

TEST_F(CLocale, HintOfDemagIsAChoiceList) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    // Demag has named choices, so the hint lists them one per line and uses "Default = " instead
    // of a range.
    EXPECT_EQ(esc.HintText(Eep_Pgm_Demag_Comp),
              QStringLiteral("Demag Compensation:\r\nOff\r\nLow\r\nHigh\r\n\r\nDefault = Low"));
}

struct HintCase {
    quint8 id;
    const char* text;
};

class Hints : public CLocale, public ::testing::WithParamInterface<HintCase> {};

TEST_P(Hints, Text) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    EXPECT_EQ(esc.HintText(GetParam().id).toStdString(), GetParam().text);
}

// Most hints read "Caption:", then "Value Range: min .. max", then "Default: value", with extra
// lines for some ids. Revision and capability ids give only the caption, and id 28 gives an empty
// hint.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hints,
    ::testing::Values(
        HintCase{
            12,
            "Throttle Cal Enable:\r\nOff\r\nOn\r\n\r\nDefault = On\r\nRemove checkmark here if throttle "
            "calibration by transmitter/FC is not needed.\r\nThis prevents the ESC from entering throttle "
            "calibration mode unintentionally."},
        HintCase{16, "Low RPM Power Protect:\r\nValue Range: Off .. On\r\nDefault: On"},
        HintCase{14, "Low Voltage Protection:\r\nValue Range: Off, 2.50 V .. 4.00 V\r\nDefault: 3.40 V"},
        HintCase{
            9, "Minimum Throttle:\r\nValue Range: 900 .. 2100\r\nDefault: 1040\r\n>= 1000 (us)\r\nDifference "
               "between MIN and MAX must not fall below 140 (us)"},
        HintCase{
            11,
            "Maximum Throttle:\r\nValue Range: 900 .. 2100\r\nDefault: 1960\r\n<= 2200 (us)\r\nDifference "
            "between MIN and MAX must not fall below 140 (us)"},
        HintCase{
            18,
            "Startup Beep Volume:\r\nValue Range: Off, 1 .. 254\r\nDefault: 40\r\n\r\nDetermines the volume "
            "of the ESC startup beep tones."},
        HintCase{19,
                 "Beacon/Signal Volume:\r\nValue Range: Off, 1 .. 255\r\nDefault: 80\r\n\r\nDetermines the "
                 "volume of the ESC beacon and\r\nDShot initiated signal tones."},
        HintCase{
            21,
            "LED Control:\r\nValue Range: Off Off  .. On  On  \r\nDefault: Off Off \r\n0 = All Off\r\n255 = "
            "All On\r\nLED1 = Bits 0,1\r\nLED2 = Bits 2,3"},
        HintCase{24, "Current Sense Calibration:\r\nValue Range: -99% .. +154%\r\nDefault: +/- 0%"},
        HintCase{1, "Main Revision"}, HintCase{29, "Voltage Sense Capable"}, HintCase{28, ""}),
    CaseName());

TEST_F(CLocale, HintIsEmptyWhereTheIdDoesNotExist) {
    // Layout revision 41 lacks sine mode, so its hint is empty, while note config still has one.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 60, 41));
    EXPECT_EQ(esc.HintText(Eep_Pgm_Sine_Mode), QString());
    EXPECT_FALSE(esc.HintText(Eep_Note_Config).isEmpty());
}

TEST_F(CLocale, MusicHelp) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    // The music help is checked in three parts: its start, the pause lengths and its end.
    const QString hint = esc.HintText(Eep_Note_Array);
    EXPECT_TRUE(
        hint.startsWith(QStringLiteral("Startup Music Data:Music Note format = [Note][Octave][Length]\r\n\r\n"
                                       "Valid Music Notes:\r\nC, C#(Db), D, D#(Eb), E, F, F#(Gb), G, G#(Ab), "
                                       "A, A#(Bb), B\r\n\r\nValid Octaves:\r\n4, 5, 6, 7, \r\n\r\n"
                                       "Valid Note length:\r\n1/1, 1/2, 1/4, 1/8, \r\n\r\n")))
        << hint.toStdString();
    EXPECT_TRUE(
        hint.contains(QStringLiteral("Valid Pause length:\r\nP 1/1, P 1/2, P 1/4, P 1/8, P 1/16, P 1/32, "
                                     "P 1/64, P 1/128, \r\n\r\n\"1/\" for length values")))
        << hint.toStdString();
    EXPECT_TRUE(hint.endsWith(QStringLiteral("\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\"."
                                             "\r\n\r\nA Script may consist of up to 48 Music Notes.")));
}

TEST_F(CLocale, DescriptionListsAvailableParameters) {
    // Capability 255 in byte 48 leaves voltage protection out of the description. The expected
    // count is 5 header lines (name, revision, layout, mode, MCU) plus 23 parameter lines, each
    // ending in CRLF.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Byte(48, 255));
    const QString d = esc.Description();
    EXPECT_TRUE(
        d.startsWith(QStringLiteral("Name: Front Left\r\nOndrel Rev.: 32.6\r\nESC Layout: Test_Board\r\n"
                                    "ESC Mode: Multi\r\nESC MCU: STM32F051x6\r\nMotor Direction: Reversed\r\n"
                                    "Rampup Power: 60 %\r\n")))
        << d.toStdString();
    EXPECT_FALSE(d.contains(QStringLiteral("Low Voltage Protection")))
        << "not available without voltage sense";
    EXPECT_TRUE(d.endsWith(QStringLiteral("Auto Telemetry: Off\r\n")));
    EXPECT_EQ(d.count(QStringLiteral("\r\n")), 5 + 23);
    esc.Invalidate();
    // An invalidated object describes nothing.
    EXPECT_EQ(esc.Description(), QString());
}

TEST(OndrelTitles, WithAndWithoutName) {
    // TitleWithName puts "Noname" for an empty name, while Title drops the name part.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 45, 42));
    EXPECT_EQ(esc.TitleWithName(), QStringLiteral("Front Left - Test_Board - Rev. 32.45 - Multi"));
    EXPECT_EQ(esc.Title(), QStringLiteral("Front Left - Test_Board - Rev. 32.45 - Multi"));
    esc.SetName(QString());
    EXPECT_EQ(esc.TitleWithName(), QStringLiteral("Noname - Test_Board - Rev. 32.45 - Multi"));
    EXPECT_EQ(esc.Title(), QStringLiteral("Test_Board - Rev. 32.45 - Multi"));
}

} // namespace

namespace {

// The transform question of a merge that has to adapt values (status 2).
// Revisions that print alike are told apart by what does differ: the layout
// revision, else the non-damped capability, which alone makes the brake
// value adapt between two ESCs of one firmware revision.
struct TTransformTextCase {
    const char* name;
    TTestImage source;
    TTestImage destination;
    const char* revisions;
};

class TransformQuestion : public ::testing::TestWithParam<TTransformTextCase> {};

TEST_P(TransformQuestion, NamesWhatDiffers) {
    const TTransformTextCase& c = GetParam();
    const TOndrel source = ExpectDecoded(c.source.Bytes());
    TOndrel destination = ExpectDecoded(c.destination.Bytes());
    // Each source holds a value the destination cannot take as is, so the merge with all sync
    // groups must report Adapted before the question is asked.
    EXPECT_EQ(destination.MergeFromMaster(source, AllSyncGroups(), true), TOndrel::TMerge::Adapted);
    // Sub revisions print short here, so 32.60 shows as "32.6" and 32.40 as "32.4".
    EXPECT_EQ(destination.TransformQuestion(source),
              QStringLiteral("Found different version of Ondrel.\r\nSource: ") + QLatin1String(c.revisions) +
                  QStringLiteral("\r\nDo you want to transform the parameters to the best match?"));
}

// Direction 5 (layout 42) meets a layout-41 ESC; brake 70 meets an ESC that
// is not non-damped capable.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransformQuestion,
    ::testing::Values(
        TTransformTextCase{"other_revision", TTestImage::Standard().Byte(3, 5),
                           TTestImage::Standard().Rev(32, 40, 41), "Rev.32.6 vs. destination: Rev.32.4"},
        TTransformTextCase{"layout_revision", TTestImage::Standard().Byte(3, 5),
                           TTestImage::Standard().Rev(32, 60, 41),
                           "Rev.32.6 (layout rev. 42) vs. destination: Rev.32.6 (layout rev. 41)"},
        TTransformTextCase{
            "non_damped", TTestImage::Standard(), TTestImage::Standard().Byte(63, 0),
            "Rev.32.6 (non-damped capable) vs. destination: Rev.32.6 (not non-damped capable)"}),
    CaseName());

} // namespace
