/*
 * Tests TOndrel, the codec for the ESC settings section, through its public calls. It covers the
 * parameter catalogue, the reset state, and decoding of plain, enciphered, flash-sized, short and
 * erased images. It also covers saving back to a 192-byte plain image, value rules and defaults,
 * revision texts, the layout, name and MCU fields, and copying between objects. Most tests build
 * an image with TTestImage, decode it with ExpectDecoded and the status it should give, then read
 * values or save again. TLogCapture and TScriptedPrompt watch logging and prompting. The expected
 * numbers act as the specification: fields sit at fixed offsets, ids 9, 10, 11 and 20 are
 * little-endian words, and ids 29 to 35 hold capability bytes.
 */
#include "core/settings/OndrelTestImages.h"
#include "support/CaseName.h"
#include <ostream>

#include "core/base/UserPrompt.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"

#include "support/DecodedSettings.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace {

// --- catalogue

TEST(OndrelCatalogue, NamesOffsetsWidths) {
    // ParamName gives the identifier spelling and ParamCaption the display caption, so the two
    // texts differ for one id.
    EXPECT_EQ(ParamName(Eep_Pgm_Direction), QStringLiteral("Eep_Pgm_Direction"));
    EXPECT_EQ(ParamCaption(Eep_Pgm_Beacon_Strength), QStringLiteral("Beacon/Signal Volume"));
    // Offsets are byte positions in the plain image. The non-damped capability sits apart at 63,
    // and an id without a field answers ParamNoOffset rather than a number.
    EXPECT_EQ(ParamOffset(Eep_Nondamped_Capable), 63);
    EXPECT_EQ(ParamOffset(Eep_Invalid), ParamNoOffset);
    // Only ids 9, 10, 11 and 20 are two bytes wide: the minimum and maximum throttle, id 10 and
    // the beacon delay. Every other id from 1 to 35 is one byte.
    for (quint8 id = 1; id <= 35; ++id) {
        const bool wide = id == 9 || id == 10 || id == 11 || id == 20;
        EXPECT_EQ(ParamWidth(id), wide ? 2 : 1) << int(id);
    }
    // Fields of ids 1..27 lie inside 0..30 and do not overlap.
    QByteArray used(31, 0);
    // Each covered byte is marked in a 31-byte map, and a second mark at the same byte means two
    // fields overlap. ASSERT_LT stops the test before the map would be indexed past its end.
    for (quint8 id = 1; id <= 27; ++id)
        for (int i = 0; i < ParamWidth(id); ++i) {
            const int at = ParamOffset(id) + i;
            ASSERT_LT(at, 31);
            EXPECT_EQ(used[at], 0) << "overlap at " << at;
            used[at] = 1;
        }
}

// One lookup case: the text to search and the id it should give, where 0 means not found.
struct NameCase {
    const char* name;
    quint8 id;
};

class ParamByNameTest : public ::testing::TestWithParam<NameCase> {};

// The lookup ignores case, so "eep_pgm_direction" and "EEP_NOTE_ARRAY" both match, while an
// unknown name and an empty string both give 0.
TEST_P(ParamByNameTest, FindsCaseInsensitively) {
    EXPECT_EQ(ParamByName(QString::fromLatin1(GetParam().name)), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Names, ParamByNameTest,
                         ::testing::Values(NameCase{"Eep_Pgm_Direction", 4}, NameCase{"eep_pgm_direction", 4},
                                           NameCase{"EEP_NOTE_ARRAY", 39}, NameCase{"Eep_Name", 38},
                                           NameCase{"Eep_Pgm_Nothing", 0}, NameCase{"", 0}),
                         CaseName());

// An MCU id outside the table maps to family 0, and a protocol number past the table, such as 99,
// gives "Unknown" rather than failing.
TEST(OndrelCatalogue, McuTableAndTexts) {
    EXPECT_EQ(McuFamilyOf(0x3306), 1);
    EXPECT_EQ(McuFamilyOf(0x3506), 2);
    EXPECT_EQ(McuFamilyOf(0x1234), 0);
    EXPECT_EQ(EscModeText(2), QStringLiteral("Multi"));
    EXPECT_EQ(InputProtocolText(5), QStringLiteral("DShot"));
    EXPECT_EQ(InputProtocolText(99), QStringLiteral("Unknown"));
}

// --- reset state

TEST(Ondrel, ResetIsRevision3260WithDefaultsAndNoHardware) {
    // A freshly built object acts as an unread ESC at revision 32.60 with layout revision 42. Its
    // status is ReadFailed, the name is blank, the layout field is erased, and the throttle and
    // beacon defaults are already in place.
    TOndrel esc;
    EXPECT_EQ(esc.ReadStatus(), TReadStatus::ReadFailed);
    EXPECT_EQ(esc.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(esc.LayoutRevision(), 42);
    EXPECT_EQ(esc.LayoutName(), QString());
    EXPECT_EQ(esc.NameBytes(), QByteArray(16, ' '));
    EXPECT_EQ(esc.LayoutBytes(), QByteArray(32, char(0xFF)));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Ppm_Min_Throttle), 1040);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Ppm_Max_Throttle), 1960);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Beacon_Delay), 600);
    // The capability ids 29 to 35 read 0xFF until an image supplies them, which is why voltage
    // protection and LED control report not available on a reset object.
    for (quint8 id = 29; id <= 35; ++id)
        EXPECT_EQ(esc.GetValue(id), 0xFF) << int(id);
    EXPECT_FALSE(esc.IsAvailable(Eep_Pgm_Volt_Prot));
    EXPECT_FALSE(esc.IsAvailable(Eep_Pgm_LED_Control));
    EXPECT_TRUE(esc.IsDefault(Eep_Name));
    EXPECT_TRUE(esc.IsDefault(Eep_Note_Array));
    EXPECT_TRUE(esc.IsDefault(Eep_Pgm_Comm_Timing));
}

// Layout, MCU and name have no default value: asking for one throws EAbortSilent instead of
// returning. The note array and Eep_Dummy answer NoValue instead, so callers must keep the first
// three away from DefaultValue.
TEST(Ondrel, DefaultOfLayoutMcuAndNameAborts) {
    TOndrel esc;
    for (quint8 id : {Eep_ESC_Layout, Eep_ESC_MCU, Eep_Name})
        EXPECT_THROW(esc.DefaultValue(id), EAbortSilent);
    EXPECT_EQ(esc.DefaultValue(Eep_Note_Array), NoValue);
    EXPECT_EQ(esc.DefaultValue(Eep_Dummy), NoValue);
}

// --- decoding

TEST(OndrelDecode, StandardImageValues) {
    // The standard image must decode as plain settings with MCU id 0x3306 in family 1 and an empty
    // status text.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    EXPECT_FALSE(esc.Enciphered());
    EXPECT_EQ(esc.McuId(), 0x3306);
    EXPECT_EQ(esc.McuFamily(), 1);
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("Test_Board"));
    EXPECT_EQ(esc.NameText(), QStringLiteral("Front Left"));
    EXPECT_EQ(esc.McuDisplayText(), QStringLiteral("STM32F051x6"));
    EXPECT_EQ(esc.StatusText(), QString());
    // Pairs of id and decoded value. Ids 4 to 9 sit at offset id - 1, 10 at 10, 11 at 12, ids 12
    // to 20 at id + 2 and ids 21 to 27 at id + 3. Id 14 reads 8 although its byte 16 holds 32,
    // because voltage protection is stored plus 24. Id 34 reads 0 where byte 53 holds 255.
    const std::pair<quint8, quint16> expected[] = {
        {4, 2},    {5, 60},   {6, 24},  {7, 20},  {8, 3},    {9, 1040},  {10, 1500}, {11, 1960},
        {12, 0},   {13, 120}, {14, 8},  {15, 80}, {16, 1},   {17, 70},   {18, 40},   {19, 90},
        {20, 300}, {21, 5},   {22, 12}, {23, 1},  {24, 105}, {25, 0x35}, {26, 1},    {27, 0},
        {29, 34},  {30, 90},  {31, 1},  {32, 2},  {33, 0},   {34, 0},    {35, 1}};
    for (const auto& [id, value] : expected)
        EXPECT_EQ(esc.GetValue(id), value) << "id " << int(id);
    // Note 0 is byte 144 of the image (0x10). Note 3 was never written and reads 0xFF.
    EXPECT_EQ(esc.LedCount(), 2);
    EXPECT_EQ(esc.NoteArray()[0], 0x10);
    EXPECT_EQ(esc.NoteArray()[3], 0xFF);
}

TEST(OndrelDecode, ShortSectionIsStatus6LoggedAndReset) {
    TLogCapture log;
    TScriptedPrompt prompt; // the decoder asks nothing: its caller shows the message
    TOndrel esc;
    QString failure;
    // 143 bytes is one below the 144 bytes that already count as a section (see the erased
    // 144-byte case). The status is SectionTooShort, and the same message reaches both the log and
    // the failure out-parameter.
    EXPECT_EQ(esc.LoadFromImage(QByteArray(TTestImage::Standard()).left(143), &failure),
              TReadStatus::SectionTooShort);
    EXPECT_TRUE(log.Contains(QStringLiteral("Setup section size too small: 143")));
    EXPECT_EQ(failure, QStringLiteral("Setup section size too small: 143"));
    EXPECT_TRUE(prompt.Records().isEmpty());
    // A failed load resets the object, so status text, layout and MCU id are emptied rather than
    // left from a partial decode.
    EXPECT_EQ(esc.StatusText(), QString()) << "the reset empties the text";
    EXPECT_EQ(esc.LayoutName(), QString());
    EXPECT_EQ(esc.McuId(), 0);
}

TEST(OndrelDecode, NoDialogAndNoLogWhenClosed) {
    TScriptedPrompt prompt; // any prompt would fail the test
    TOndrel esc;
    // Without a failure pointer the load still just returns its status. Neither the erased nor the
    // short section may open a prompt.
    EXPECT_EQ(esc.LoadFromImage(QByteArray(192, char(0xFF))), TReadStatus::SectionErased);
    EXPECT_EQ(esc.LoadFromImage(QByteArray(10, 0)), TReadStatus::SectionTooShort);
}

TEST(OndrelDecode, ErasedAndUnreadableSections) {
    TLogCapture log;
    // Both 192 and 144 bytes of 0xFF count as erased, so the erased check does not need the full
    // image size.
    ExpectDecoded(QByteArray(192, char(0xFF)), TReadStatus::SectionErased);
    EXPECT_TRUE(log.Contains(QStringLiteral("Setup section seems to be erased")));
    ExpectDecoded(QByteArray(144, char(0xFF)), TReadStatus::SectionErased);
    // No tag and too short to be enciphered.
    ExpectDecoded(QByteArray(150, 0x11), TReadStatus::ReadFailed);
    // No tag, long enough, but neither key opens it.
    ExpectDecoded(QByteArray(192, 0x11), TReadStatus::ReadFailed);
    // Only the unreadable cases write this line.
    EXPECT_TRUE(log.Contains(QStringLiteral("Setup read failed for unknown reason")));
}

TEST(OndrelDecode, PlainSectionShorterThanImageReadsAsUnwritten) {
    // 150 bytes with a tag: the missing music bytes read as 0xFF.
    const TOndrel esc = ExpectDecoded(QByteArray(TTestImage::Standard()).left(150));
    EXPECT_EQ(esc.NoteArray()[0], 0x10);
    // Note 10 would be byte 144 + 10 = 154, beyond the 150 bytes given, so it reads 0xFF. Note 0
    // at byte 144 is still inside and keeps 0x10.
    EXPECT_EQ(esc.NoteArray()[10], 0xFF);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Rampup_Pwr), 60);
}

TEST(OndrelDecode, EncipheredWithKeyA) {
    QByteArray block = TTestImage::Standard();
    // EncipherSetup turns the 192-byte plain image into 256 bytes, using 0x7C00, the same offset
    // the flash case below places the block at. No key is passed to ExpectDecoded, so the decoder
    // must find it.
    EncipherSetup(block, 0x7C00);
    ASSERT_EQ(block.size(), 256);
    const TOndrel esc = ExpectDecoded(block);
    EXPECT_TRUE(esc.Enciphered());
    EXPECT_EQ(esc.McuId(), 0x3306);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Comm_Timing), 20);
    // An image that opens with the default key is not a prototype, even though it is enciphered.
    EXPECT_FALSE(esc.IsPrototype());
}

TEST(OndrelDecode, KeyBOnlyIsAPrototypeImage) {
    // Revision 32.45, layout 42, sealed with key B, decodes as PrototypeSample. Only revisions and
    // layout are taken, so timing keeps its reset default 16 and the status text stays empty.
    QByteArray block = TTestImage::Standard().Rev(32, 45, 42);
    EncipherSetupWithKey(block, 0x7C00, SetupKeyB());
    TOndrel esc = ExpectDecoded(block, TReadStatus::PrototypeSample);
    EXPECT_TRUE(esc.Enciphered());
    EXPECT_TRUE(esc.PrototypeImage());
    EXPECT_TRUE(esc.IsPrototype());
    EXPECT_FALSE(esc.IsBeta());
    EXPECT_EQ(esc.RevisionText(), QStringLiteral("32.45"));
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("Test_Board"));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Comm_Timing), 16) << "nothing else is decoded";
    EXPECT_EQ(esc.StatusText(), QString());
}

// A 32768-byte flash dump holds the section at 0x7C00, enciphered or plain. The byte just before
// it is set to 0 to show that nothing ahead of the section is read.
TEST(OndrelDecode, FlashImageIsDecodedFromOffset7C00) {
    QByteArray block = TTestImage::Standard();
    EncipherSetup(block, 0x7C00);
    QByteArray flash(32768, char(0xFF));
    flash.replace(0x7C00, block.size(), block);
    flash[0x7BFF] = 0x00; // code before the settings does not matter
    TOndrel esc = ExpectDecoded(flash);
    EXPECT_TRUE(esc.Enciphered());
    EXPECT_EQ(esc.NameText(), QStringLiteral("Front Left"));

    QByteArray plainFlash(32768, char(0xFF));
    const QByteArray image = TTestImage::Standard();
    plainFlash.replace(0x7C00, image.size(), image);
    esc = ExpectDecoded(plainFlash);
    EXPECT_FALSE(esc.Enciphered());
    // Exactly 0x7C00 bytes are a section, not a flash image.
    ExpectDecoded(QByteArray(0x7C00, char(0xFF)), TReadStatus::SectionErased);
}

TEST(OndrelDecode, UnknownMcuIsStatus3AndKeepsLayout) {
    // An unknown MCU tag gives UnknownMcu. The layout is still decoded, the MCU id is 0 and
    // parameters keep reset defaults (timing 16). The status text quotes the raw tag between line
    // breaks.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Mcu("STM32F999"), TReadStatus::UnknownMcu);
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("Test_Board"));
    EXPECT_EQ(esc.McuId(), 0);
    EXPECT_EQ(esc.StatusText(),
              QStringLiteral(
                  "MCU ID error!\r\n\"#Ondrel_32*STM32F999#\"\r\n\r\nUnflashed, erased or invald ESC type?"));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Comm_Timing), 16);
}

// One bound case: main, sub and layout revision for bytes 0 to 2, and the status the load should
// report.
struct RevisionCase {
    quint8 main, sub, layout;
    TReadStatus status;
};

// Gives each case a readable name in test output instead of a byte dump.
void PrintTo(const RevisionCase& c, std::ostream* os) {
    *os << "rev_" << int(c.main) << "_" << int(c.sub) << "_layout_" << int(c.layout);
}

class RevisionBounds : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(RevisionBounds, Status) {
    const RevisionCase& c = GetParam();
    TOndrel esc;
    EXPECT_EQ(esc.LoadFromImage(TTestImage::Standard().Rev(c.main, c.sub, c.layout)), c.status)
        << int(c.main) << "." << int(c.sub) << " layout " << int(c.layout);
}

// The table fixes the bounds. 32.69 on layout 42 and 31.50 are valid. 32.70, layout 43, 33.0 and
// 40.0 are too new. 30.0, 41.0 and a sub revision of 100 fail to read.
INSTANTIATE_TEST_SUITE_P(Revisions, RevisionBounds,
                         ::testing::Values(RevisionCase{32, 69, 42, TReadStatus::Valid},
                                           RevisionCase{32, 70, 42, TReadStatus::FirmwareTooNew},
                                           RevisionCase{32, 60, 43, TReadStatus::FirmwareTooNew},
                                           RevisionCase{33, 0, 42, TReadStatus::FirmwareTooNew},
                                           RevisionCase{41, 0, 42, TReadStatus::ReadFailed},
                                           RevisionCase{30, 0, 42, TReadStatus::ReadFailed},
                                           RevisionCase{32, 100, 42, TReadStatus::ReadFailed},
                                           RevisionCase{31, 50, 42, TReadStatus::Valid},
                                           RevisionCase{40, 0, 42, TReadStatus::FirmwareTooNew}),
                         CaseName());

TEST(OndrelDecode, TooNewKeepsRevisionsAndExplains) {
    // Too-new firmware keeps the revisions and layout so the message can show the found revision
    // in short form ("32.7"). Name and parameters are left undecoded.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 70, 42), TReadStatus::FirmwareTooNew);
    EXPECT_EQ(
        esc.StatusText(),
        QStringLiteral(
            "This application supports firmware up to revision 32.60.\r\nFound firmware revision: 32.7"));
    EXPECT_EQ(esc.RevisionText(), QStringLiteral("32.7"));
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("Test_Board"));
    EXPECT_EQ(esc.NameText(), QString()) << "nothing beyond the revisions is decoded";
}

TEST(OndrelDecode, Layout40HasNoNewerParameters) {
    // Layout revision 40 lacks ids 23 to 27, 35 and 39. The non-damped byte reads 0xFF, and saving
    // writes 0xFF to bytes 26 to 30 and 63 and to all 48 note bytes from 144.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 30, 40));
    for (quint8 id : {23, 24, 25, 26, 27, 35, 39})
        EXPECT_FALSE(esc.ExistsInLayout(id)) << int(id);
    EXPECT_EQ(esc.GetValue(Eep_Nondamped_Capable), 0xFF);
    EXPECT_TRUE(esc.IsDefault(Eep_Note_Array));
    const QByteArray out = esc.SaveToImage();
    for (int at : {26, 27, 28, 29, 30, 63})
        EXPECT_EQ(quint8(out[at]), 0xFF) << at;
    EXPECT_EQ(out.mid(144), QByteArray(48, char(0xFF)));
}

// One single-byte case: the byte written at offset over the standard image, the layout revision to
// use, and what id should then read.
struct ValueCase {
    const char* what;
    int offset;
    quint8 stored;
    quint8 layout;
    quint8 id;
    quint16 decoded;
};

class DecodeValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DecodeValue, Decodes) {
    const ValueCase& c = GetParam();
    // Revision 32.60 is kept in every case and only the layout revision changes.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 60, c.layout).Byte(c.offset, c.stored));
    EXPECT_EQ(esc.GetValue(c.id), c.decoded) << c.what;
}

// Bytes outside an id's range are replaced rather than passed through. Low voltage byte 20 is
// below the 25 (2.5 V) floor and gives 10, the value derived from capability 34 as 34 - 24. Byte
// 40 gives 40 - 24 = 16. Direction 5 is accepted only from layout 42.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodeValue,
    ::testing::Values(ValueCase{"direction 5 on layout 41 is out of range", 3, 5, 41, 4, 1},
                      ValueCase{"direction 5 on layout 42", 3, 5, 42, 4, 5},
                      ValueCase{"direction 0 is out of range", 3, 0, 42, 4, 1},
                      ValueCase{"low voltage 25 is 2.5 V", 16, 25, 42, 14, 1},
                      ValueCase{"low voltage 0 is off", 16, 0, 42, 14, 0},
                      ValueCase{"low voltage 20 is out of range: default from capability 34", 16, 20, 42, 14,
                                10},
                      ValueCase{"low voltage 41 (4.1 V) is out of range", 16, 41, 42, 14, 10},
                      ValueCase{"low voltage 40 is 4.0 V", 16, 40, 42, 14, 16},
                      ValueCase{"brake 50 on a non-damped capable ESC", 19, 50, 42, 17, 50},
                      ValueCase{"rampup below range", 4, 2, 42, 5, 50},
                      ValueCase{"beep 255 out of range", 20, 255, 42, 18, 40},
                      ValueCase{"current calibration 0 out of range", 27, 0, 42, 24, 100}),
    CaseName());

TEST(OndrelDecode, BrakeOnNotNonDampedCapableEscBecomesOn) {
    // Byte 63 = 0 marks an ESC that is not non-damped capable. A brake byte of 50 then reads as 1
    // (on), and non-damped mode becomes unavailable and 0xFF.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Byte(63, 0).Byte(19, 50));
    EXPECT_FALSE(esc.IsNonDampedCapable());
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Brake_On_Stop), 1);
    EXPECT_FALSE(esc.IsAvailable(Eep_Pgm_Nondamped_Mode));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Nondamped_Mode), 0xFF);
}

TEST(OndrelDecode, EscWithoutLeds) {
    // With bytes 50 to 53 cleared (51 as 255), the LED count is 0 and LED control reads 0xFF. On
    // save, byte 24 becomes 0 and all four capability bytes come back as 0.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Byte(50, 0).Byte(51, 255).Byte(52, 0).Byte(53, 0));
    EXPECT_EQ(esc.LedCount(), 0);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_LED_Control), 0xFF);
    const QByteArray out = esc.SaveToImage();
    EXPECT_EQ(quint8(out[24]), 0);
    EXPECT_EQ(out.mid(50, 4), QByteArray(4, 0));
}

TEST(OndrelDecode, FalseCurrentSensorBoard) {
    // On this layout the current sensor counts as false, so current protection and calibration are
    // unavailable. A stored 120 still reads as 50, the value of capability byte 49. Saving writes
    // 0 to byte 17 and 0xFF to calibration byte 27.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Layout("KS_Ondrel_32_30A").Byte(49, 50).Byte(17, 120));
    EXPECT_TRUE(esc.HasFalseCurrentSensor());
    EXPECT_FALSE(esc.IsAvailable(Eep_Pgm_Curr_Prot));
    EXPECT_FALSE(esc.IsAvailable(Eep_Pgm_Curr_Sense_Cal));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Curr_Prot), 50);
    const QByteArray out = esc.SaveToImage();
    EXPECT_EQ(quint8(out[17]), 0);
    EXPECT_EQ(quint8(out[27]), 0xFF);
}

TEST(OndrelDecode, NoVoltageOrCurrentSensing) {
    // Capability 255 in bytes 48 and 49 means no voltage and no current sensing. The dependent ids
    // read 0xFF and are saved back as 0xFF.
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Byte(48, 255).Byte(49, 255));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Volt_Prot), 0xFF);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Curr_Prot), 0xFF);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Curr_Sense_Cal), 0xFF);
    const QByteArray out = esc.SaveToImage();
    EXPECT_EQ(quint8(out[16]), 0xFF);
    EXPECT_EQ(quint8(out[17]), 0xFF);
}

// --- encoding

TEST(OndrelEncode, RoundTripGivesTheImageBackWithCleanedBytes) {
    // Bytes 31 to 47 and 54 to 62 get junk where the standard image has 0xFF. The round trip must
    // restore 0xFF there, so saving rewrites unused bytes instead of copying them through.
    QByteArray in = TTestImage::Standard();
    for (int at = 31; at <= 47; ++at)
        in[at] = char(at);
    for (int at = 54; at <= 62; ++at)
        in[at] = 0x00;
    const QByteArray out = ExpectDecoded(in).SaveToImage();
    ASSERT_EQ(out.size(), 192);
    QByteArray expected = TTestImage::Standard();
    expected[53] = 0; // an LED capability of 255 comes back as 0
    // Hex strings make a failing comparison show which byte differs.
    EXPECT_EQ(out.toHex(), expected.toHex());
}

TEST(OndrelEncode, VoltageProtectionIsStoredPlus24) {
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    // Value 1 (2.5 V) is stored as 1 + 24 = 25, while 0 (off) is stored as 0 without the offset.
    ASSERT_TRUE(esc.SetValue(Eep_Pgm_Volt_Prot, 1));
    EXPECT_EQ(quint8(esc.SaveToImage()[16]), 25);
    esc.SetValue(Eep_Pgm_Volt_Prot, 0);
    EXPECT_EQ(quint8(esc.SaveToImage()[16]), 0);
}

TEST(OndrelEncode, ResetObjectImage) {
    // The reset object saves revision bytes 32, 60, 42, a blank 16-byte name at 128 and an erased
    // 32-byte layout field at 96. Min throttle 1040 is stored at 8 little-endian: 0x10 + 256 *
    // 0x04.
    const QByteArray out = TOndrel().SaveToImage();
    EXPECT_EQ(quint8(out[0]), 32);
    EXPECT_EQ(quint8(out[1]), 60);
    EXPECT_EQ(quint8(out[2]), 42);
    EXPECT_EQ(out.mid(128, 16), QByteArray(16, ' '));
    EXPECT_EQ(out.mid(96, 32), QByteArray(32, char(0xFF)));
    EXPECT_EQ(quint8(out[8]) + 256 * quint8(out[9]), 1040);
}

// --- values and rules

TEST(OndrelValues, SetValueRules) {
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    EXPECT_TRUE(esc.SetValue(Eep_Pgm_Rampup_Pwr, 0x1234));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Rampup_Pwr), 0x34) << "one-byte ids keep the low byte";
    // The two-byte beacon delay keeps all of 3000, unlike the one-byte case above.
    EXPECT_TRUE(esc.SetValue(Eep_Pgm_Beacon_Delay, 3000));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Beacon_Delay), 3000);
    // SetValue refuses ids 0, 28, 36, 39 and 40 by returning false and stores nothing.
    for (quint8 id : {0, 28, 36, 39, 40})
        EXPECT_FALSE(esc.SetValue(id, 1)) << int(id);
    // SetValueChecked applies more than SetValue: 49 for PWM frequency ends up as 24.
    esc.SetValueChecked(Eep_Pgm_Pwm_Freq, 49);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Pwm_Freq), 24);
    // Without non-damped capability, brake takes only 0 or 1: 80 is stored as 1 and MaxValue
    // reports 1.
    TOndrel plain = ExpectDecoded(TTestImage::Standard().Byte(63, 0));
    plain.SetValue(Eep_Pgm_Brake_On_Stop, 80);
    EXPECT_EQ(plain.GetValue(Eep_Pgm_Brake_On_Stop), 1);
    EXPECT_EQ(plain.MaxValue(Eep_Pgm_Brake_On_Stop), 1);
}

struct DefaultCase {
    const char* what;
    const char* layout;
    quint8 sub;
    quint8 id;
    quint16 expected;
};

class Defaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(Defaults, ByBoardAndRevision) {
    const DefaultCase& c = GetParam();
    // Each case sets the layout name and sub revision 32.<sub> on layout revision 42 before asking
    // for the default.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Layout(c.layout).Rev(32, c.sub, 42));
    EXPECT_EQ(esc.DefaultValue(c.id), c.expected) << c.what;
}

// Throttle defaults switch at 32.40: 1000 and 2000 before, 1040 and 1960 from then on. Power
// protection and non-damped mode defaults depend on the layout name. Low voltage and current
// protection defaults come from capability bytes 48 and 49 (34 - 24 = 10, and 90).
INSTANTIATE_TEST_SUITE_P(
    Cases, Defaults,
    ::testing::Values(DefaultCase{"min throttle before 32.40", "X", 30, 9, 1000},
                      DefaultCase{"min throttle from 32.40", "X", 40, 9, 1040},
                      DefaultCase{"max throttle before 32.40", "X", 39, 11, 2000},
                      DefaultCase{"max throttle from 32.40", "X", 40, 11, 1960},
                      DefaultCase{"power protection", "X", 60, 16, 1},
                      DefaultCase{"power protection off on Empire", "Empire_ST", 60, 16, 0},
                      DefaultCase{"power protection off on Sunrise", "Sunrise_DHCrop_GD", 60, 16, 0},
                      DefaultCase{"non-damped mode on Empire", "Empire_GD", 60, 23, 1},
                      DefaultCase{"non-damped mode elsewhere", "X", 60, 23, 0},
                      DefaultCase{"low voltage from capability 34", "X", 60, 14, 10},
                      DefaultCase{"current protection from capability", "X", 60, 15, 90},
                      DefaultCase{"capability bytes have none", "X", 60, 30, NoValue}),
    CaseName());

TEST(OndrelValues, DefaultIsNoValueWhenTheIdDoesNotExist) {
    // Layout revision 40 has no sine mode, so it has no default. Direction tops out at 4 because 5
    // needs layout 42.
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 30, 40));
    EXPECT_EQ(esc.DefaultValue(Eep_Pgm_Sine_Mode), NoValue);
    EXPECT_EQ(esc.MaxValue(Eep_Pgm_Direction), 4);
}

// Expected visibility of center throttle, TX setup and beacon delay for one direction byte and one
// beacon strength byte.
struct ShownCase {
    quint8 direction;
    quint8 beacon;
    bool center, txSetup, delay;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << "direction_" << int(c.direction) << "_beacon_" << int(c.beacon);
}

class Shown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Shown, DependsOnDirectionAndBeacon) {
    const ShownCase& c = GetParam();
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Byte(3, c.direction).Byte(21, c.beacon));
    EXPECT_EQ(esc.IsShown(Eep_Pgm_Ppm_Center_Throttle), c.center);
    EXPECT_EQ(esc.IsShown(Eep_Enable_TX_Setup), c.txSetup);
    EXPECT_EQ(esc.IsShown(Eep_Pgm_Beacon_Delay), c.delay);
    EXPECT_TRUE(esc.IsShown(Eep_Pgm_Rampup_Pwr));
}

// Directions 1 and 2 show TX setup and hide center throttle, while 3 and 6 do the reverse. Beacon
// delay hides only when beacon strength is 0.
INSTANTIATE_TEST_SUITE_P(Cases, Shown,
                         ::testing::Values(ShownCase{1, 80, false, true, true},
                                           ShownCase{2, 0, false, true, false},
                                           ShownCase{3, 1, true, false, true},
                                           ShownCase{6, 0, true, false, false}),
                         CaseName());

TEST(OndrelValues, LayoutRules) {
    // On layout revision 40 one layout name turns non-damped capability off while other layouts
    // stay capable. One layout swaps LED colours 1 and 3 for display and keeps 2. LED capabilities
    // still compare equal across the two boards.
    TOndrel old = ExpectDecoded(TTestImage::Standard().Rev(32, 30, 40).Layout("Gemfan_Maverick"));
    EXPECT_FALSE(old.IsNonDampedCapable());
    old = ExpectDecoded(TTestImage::Standard().Rev(32, 30, 40));
    EXPECT_TRUE(old.IsNonDampedCapable());
    const TOndrel fresc = ExpectDecoded(TTestImage::Standard().Layout("FrESC_80A"));
    EXPECT_EQ(fresc.LedColorForDisplay(1), 3);
    EXPECT_EQ(fresc.LedColorForDisplay(3), 1);
    EXPECT_EQ(fresc.LedColorForDisplay(2), 2);
    EXPECT_EQ(old.LedColorForDisplay(1), 1);
    EXPECT_TRUE(fresc.SameLedCapabilities(old));
}

// --- revisions

struct RevTextCase {
    // Revision pair, its expected text and the beta, too-new, flash-disabled and prototype flags.
    quint8 main, sub;
    const char* text;
    bool beta, tooNew, flashDisabled, prototype;
};

class Revisions : public ::testing::TestWithParam<RevTextCase> {};

TEST_P(Revisions, TextAndFlags) {
    const RevTextCase& c = GetParam();
    // On a reset object SetValue can overwrite ids 1 and 2, the main and sub revision that the
    // text and flags are computed from.
    TOndrel esc;
    esc.SetValue(Eep_FW_Main_Revision, c.main);
    esc.SetValue(Eep_FW_Sub_Revision, c.sub);
    EXPECT_EQ(esc.RevisionText(), QString::fromLatin1(c.text));
    EXPECT_EQ(esc.IsBeta(), c.beta) << c.text;
    EXPECT_EQ(esc.IsTooNew(), c.tooNew) << c.text;
    EXPECT_EQ(esc.IsFlashDisabledRevision(), c.flashDisabled) << c.text;
    EXPECT_EQ(esc.IsPrototype(), c.prototype) << c.text;
}

// A sub revision that is a multiple of 10 prints with one digit (32.70 as "32.7"), others with two
// ("32.05"). With main 32, every non-multiple here is beta. 32.70 and 33.0 are too new, and only
// 31.03 is a prototype.
INSTANTIATE_TEST_SUITE_P(Cases, Revisions,
                         ::testing::Values(RevTextCase{32, 5, "32.05", true, false, true, false},
                                           RevTextCase{32, 70, "32.7", false, true, false, false},
                                           RevTextCase{32, 45, "32.45", true, false, false, false},
                                           RevTextCase{32, 2, "32.02", true, false, true, false},
                                           RevTextCase{32, 20, "32.2", false, false, true, false},
                                           RevTextCase{32, 29, "32.29", true, false, true, false},
                                           RevTextCase{32, 50, "32.5", false, false, true, false},
                                           RevTextCase{32, 69, "32.69", true, false, false, false},
                                           RevTextCase{31, 3, "31.03", false, false, false, true},
                                           RevTextCase{33, 0, "33.0", false, true, false, false}),
                         CaseName());

// --- texts and fields

TEST(OndrelFields, LayoutAndName) {
    TOndrel esc;
    // Empty text is rejected. Other text is wrapped in '#' unless already wrapped and padded with
    // spaces to 32 bytes. 40 characters therefore keep '#' plus 31 of them, and LayoutName returns
    // those 31.
    EXPECT_FALSE(esc.SetLayoutFromText(QString()));
    ASSERT_TRUE(esc.SetLayoutFromText(QStringLiteral("Empire_ST")));
    EXPECT_EQ(esc.LayoutBytes(), QByteArray("#Empire_ST#").append(QByteArray(21, ' ')));
    EXPECT_EQ(esc.LayoutName(), QStringLiteral("Empire_ST"));
    ASSERT_TRUE(esc.SetLayoutFromText(QStringLiteral("#A#")));
    EXPECT_EQ(esc.LayoutBytes().left(4), QByteArray("#A# "));
    ASSERT_TRUE(esc.SetLayoutFromText(QString(40, QLatin1Char('L'))));
    EXPECT_EQ(esc.LayoutBytes().size(), 32);
    EXPECT_EQ(esc.LayoutName(), QString(31, QLatin1Char('L')));

    // SetName trims outer spaces, drops the 0xFF character, pads to 16 bytes and truncates longer
    // names. NameText returns the trimmed text. The two marker names are recognised by their exact
    // text.
    esc.SetName(QStringLiteral("  Motor\u00FF 1  "));
    EXPECT_EQ(esc.NameBytes(), QByteArray("Motor 1         "));
    EXPECT_EQ(esc.NameText(), QStringLiteral("Motor 1"));
    esc.SetName(QString(20, QLatin1Char('n')));
    EXPECT_EQ(esc.NameBytes(), QByteArray(16, 'n'));
    EXPECT_FALSE(esc.IsFlashFailedMarked());
    esc.SetName(QStringLiteral("**FLASH*FAILED**"));
    EXPECT_TRUE(esc.IsFlashFailedMarked());
    esc.SetName(QStringLiteral("*****INVALID****"));
    EXPECT_TRUE(esc.IsInvalidMarked());
    EXPECT_FALSE(esc.IsFlashFailedMarked());
}

// A raw MCU tag, the status ParseMcuTag should give and the MCU id it should leave.
struct McuCase {
    QByteArray tag;
    TReadStatus result;
    int mcuId;
};

void PrintTo(const McuCase& c, std::ostream* os) {
    *os << "tag_" << c.tag.toHex().toStdString();
}

class McuTags : public ::testing::TestWithParam<McuCase> {};

TEST_P(McuTags, Parse) {
    TOndrel esc;
    QByteArray bytes = GetParam().tag;
    // Pads the tag with 0xFF to the 32-byte field, as TTestImage::Mcu does.
    bytes.append(QByteArray(32 - bytes.size(), char(0xFF)));
    EXPECT_EQ(esc.ParseMcuTag(bytes), GetParam().result) << GetParam().tag.constData();
    EXPECT_EQ(esc.McuId(), GetParam().mcuId);
    // McuBytes keeps the raw field even when the tag is rejected.
    EXPECT_EQ(esc.McuBytes(), bytes);
}

// Surrounding spaces and missing '#' are accepted. The MCU name is case sensitive, and an empty
// one gives UnknownMcu. A tag without the Ondrel_32 prefix, or an empty field, fails to read.
INSTANTIATE_TEST_SUITE_P(Tags, McuTags,
                         ::testing::Values(McuCase{"#Ondrel_32*STM32F051x6#", TReadStatus::Valid, 0x3306},
                                           McuCase{"  #Ondrel_32*GD32F350x6#  ", TReadStatus::Valid, 0x3506},
                                           McuCase{"Ondrel_32*STM32F031x6", TReadStatus::Valid, 0x1F06},
                                           McuCase{"#Ondrel_32*GD32F150x6#", TReadStatus::Valid, 0x3406},
                                           McuCase{"#Ondrel_32*gd32f150x6#", TReadStatus::UnknownMcu, 0},
                                           McuCase{"#Ondrel_32*#", TReadStatus::UnknownMcu, 0},
                                           McuCase{"#Other*STM32F051x6#", TReadStatus::ReadFailed, 0},
                                           McuCase{"", TReadStatus::ReadFailed, 0}),
                         CaseName());

// --- copy and invalidate

TEST(OndrelCopy, CopyTakesValuesAndOptionallyTheInputStatus) {
    TOndrel source = ExpectDecoded(TTestImage::Standard());
    // Protocol 5 with 1000 good and 3 bad frames, so the copy can show whether the counters
    // travel.
    source.SetInputStatus(5, 1000, 3);
    source.SetValue(Eep_Pgm_Rampup_Pwr, 99);
    TOndrel target;
    // Copying without input status takes status and every value, so both saved images match, but
    // the counters stay 0. Passing true copies them too, and a null target is ignored.
    source.CopyTo(&target, false);
    EXPECT_EQ(target.ReadStatus(), TReadStatus::Valid);
    EXPECT_EQ(target.GetValue(Eep_Pgm_Rampup_Pwr), 99);
    EXPECT_EQ(target.SaveToImage(), source.SaveToImage());
    EXPECT_EQ(target.InputFramesGood(), 0u);
    source.CopyTo(&target, true);
    EXPECT_EQ(target.InputProtocol(), 5);
    EXPECT_EQ(target.InputFramesGood(), 1000u);
    EXPECT_EQ(target.InputFramesBad(), 3u);
    source.CopyTo(nullptr, true); // nothing happens
}

TEST(OndrelCopy, InvalidSourceResetsTheTargetWithoutLogging) {
    TLogCapture log;
    TOndrel source = ExpectDecoded(TTestImage::Standard().Rev(32, 70, 42), TReadStatus::FirmwareTooNew);
    TOndrel target = ExpectDecoded(TTestImage::Standard());
    const int lines = log.Lines().size();
    // A source that is not Valid resets the target to ReadFailed with an empty layout.
    source.CopyTo(&target, true);
    EXPECT_EQ(target.ReadStatus(), TReadStatus::ReadFailed);
    EXPECT_EQ(target.LayoutName(), QString());
    // A valid source whose image fails to decode in the target logs nothing either.
    TOndrel broken = ExpectDecoded(TTestImage::Standard());
    // Main revision 50 is outside the readable range, so decoding the copied image in the target
    // fails. Neither failure path adds log lines.
    broken.SetValue(Eep_FW_Main_Revision, 50);
    broken.CopyTo(&target, false);
    EXPECT_EQ(target.ReadStatus(), TReadStatus::ReadFailed);
    EXPECT_EQ(log.Lines().size(), lines);
}

TEST(OndrelCopy, Invalidate) {
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    // Invalidate turns Valid into ReadFailed but leaves an already failed status such as
    // SectionTooShort unchanged.
    esc.Invalidate();
    EXPECT_EQ(esc.ReadStatus(), TReadStatus::ReadFailed);
    esc.LoadFromImage(QByteArray(1, 0));
    esc.Invalidate();
    EXPECT_EQ(esc.ReadStatus(), TReadStatus::SectionTooShort);
}

} // namespace
