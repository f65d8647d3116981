/*
 * Tests the Intel HEX reader and writer. ParseHexText turns text into records, HexRecordsToImage
 * lays them into a byte image with gaps filled by 0xFF, and ImageToHexRecords with
 * HexRecordsToText goes the other way. LoadHexImage and SaveHexImage wrap both directions with
 * file access. A read error shows up as one recorded TScriptedPrompt dialog followed by
 * EAbortSilent, except that a missing end record offers Cancel or Ignore. HexLine from the support
 * code builds each input line.
 */
#include "core/firmware/HexFile.h"

#include "support/HexLines.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace {

// A type 0 data record at a 16-bit address.
QByteArray dataLine(int address, const QByteArray& data, const char* eol = "\r\n") {
    return HexLine(0, address, data, eol);
}
// A type 4 record carrying the upper 16 address bits as two big-endian bytes. rightJustified pads
// to four digits, so 0x0800 gives bytes 08 00 and 0x1 gives 00 01.
QByteArray ela(int upper, const char* eol = "\r\n") {
    return HexLine(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')), eol);
}
// A type 2 record whose segment is shifted left by 4, so esa(0x1000) moves the following data to
// 0x10000.
QByteArray esa(int segment, const char* eol = "\r\n") {
    return HexLine(2, 0, QByteArray::fromHex(QByteArray::number(segment, 16).rightJustified(4, '0')), eol);
}
// The type 1 end record, with no data.
QByteArray endLine(const char* eol = "\r\n") {
    return HexLine(1, 0, {}, eol);
}

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}
// Copies the record's quint8 data into a QByteArray, so it compares with the helpers' byte arrays.
QByteArray dataOf(const THexFileRecord& r) {
    return QByteArray(reinterpret_cast<const char*>(r.Data.constData()), r.Data.size());
}
// A run of the erased-flash value that the image uses for gaps.
QByteArray ff(int count) {
    return QByteArray(count, char(0xFF));
}

// Covers every hex digit, in both nibbles.
const QByteArray d16 = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
const QByteArray d4 = bytesOf({1, 2, 3, 4});

// ---- reading: inputs that give an image ------------------------------------

struct ReadCase {
    const char* name;
    QByteArray text;
    QByteArray image;
    // Left empty when no dialog is expected for the case.
    std::optional<TMsgButton> answer; // a prompt is expected and answered so
};

class HexRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HexRead, GivesImage) {
    const ReadCase& c = GetParam();
    TScriptedPrompt prompt;
    if (c.answer) prompt.Answer("Hex File Read Error.", *c.answer);
    const THexFileRecords records = ParseHexText(c.text);
    // Compared as hex strings so a mismatch prints readably.
    EXPECT_EQ(HexRecordsToImage(records).toHex().toStdString(), c.image.toHex().toStdString());
    // The last record is expected to be type 1 even when the file had none and Ignore was chosen.
    if (!records.isEmpty()) {
        EXPECT_EQ(records.last().RecordType, 1);
    }
    if (c.answer) {
        ASSERT_EQ(prompt.Records().size(), 1);
        // Only the start of the text is fixed, because the line number differs between cases.
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(
            QStringLiteral("Hex File Read Error.\r\n\r\nMissing End Record.\r\n\r\nThe file ends after line ")))
            << prompt.Records()[0].Text.toStdString();
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
        EXPECT_EQ(prompt.Records()[0].Buttons, TMsgButtons(mbCancel | mbIgnore));
    }
}

// Also reused as the body of the NoRecordMark error case.
const QByteArray twoRecordsCrLf = dataLine(0, d16) + dataLine(16, d4) + endLine();

// Addresses are placed relative to the image start. A linear 0x0800 maps 0x08000000 to offset 0,
// so Stm32Base puts d4 at 0x20 after 16 fill bytes. In Stm32SecondPage, 0xFFFC + 4 meets the
// 0x0801 page exactly. A linear 0x0001 is not that base, so its data lands at 0x10000. The segment
// 0x1000 with address 2 gives 0x10002. Start records of types 3 and 5 add no bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexRead,
    ::testing::Values(
        ReadCase{"CrLf", twoRecordsCrLf, d16 + d4, {}},
        ReadCase{"LfOnly", dataLine(0, d16, "\n") + dataLine(16, d4, "\n") + endLine("\n"), d16 + d4, {}},
        ReadCase{"BlankLinesAndJunk",
                 dataLine(0, d16) + "\r\n\r\n  junk\n" + dataLine(16, d4, "") + endLine(""),
                 d16 + d4,
                 {}},
        ReadCase{"LowerCaseDigits", dataLine(0, d16).toLower() + endLine(), d16, {}},
        ReadCase{"NoLineEndsAtAll", dataLine(0, d4, "") + endLine(""), d4, {}},
        ReadCase{"TrailingGarbageAfterEnd", dataLine(0, d4) + endLine() + "not hex at all", d4, {}},
        ReadCase{"DataFrom0x1000", dataLine(0x1000, d4) + endLine(), ff(0x1000) + d4, {}},
        ReadCase{"Stm32Base",
                 ela(0x0800) + dataLine(0, d16) + dataLine(0x20, d4) + endLine(),
                 d16 + ff(16) + d4,
                 {}},
        ReadCase{"Stm32SecondPage",
                 ela(0x0800) + dataLine(0xFFFC, d4) + ela(0x0801) + dataLine(0, d4) + endLine(),
                 ff(0xFFFC) + d4 + d4,
                 {}},
        ReadCase{"LinearNotOnStm32Base", ela(0x0001) + dataLine(0, d4) + endLine(), ff(0x10000) + d4, {}},
        ReadCase{"SegmentAddress", esa(0x1000) + dataLine(2, d4) + endLine(), ff(0x10002) + d4, {}},
        ReadCase{"StartRecordsIgnored",
                 HexLine(3, 0, bytesOf({0, 0, 0x12, 0x34})) + dataLine(0, d4) +
                     HexLine(5, 0, bytesOf({8, 0, 1, 0x23})) + endLine(),
                 d4,
                 {}},
        // records that repeat bytes with the same values are harmless
        ReadCase{"OverlappingEqualDataAccepted",
                 dataLine(0, d4) + dataLine(2, bytesOf({3, 4, 5})) + endLine(),
                 bytesOf({1, 2, 3, 4, 5}),
                 {}},
        ReadCase{"NoDataRecords", ela(0x0800) + endLine(), {}, {}},
        ReadCase{"EmptyInput", QByteArray(), {}, {}},
        ReadCase{"MissingEndIgnored", dataLine(0, d16) + dataLine(16, d4), d16 + d4, mbIgnore},
        ReadCase{"MissingEndIgnoredLf", dataLine(0, d16, "\n") + "\n", d16, mbIgnore},
        // a record cut off before its checksum is dropped (never confirmed)
        ReadCase{"CutOffRecordDropped", dataLine(0, d4) + ":10000000\n", d4, mbIgnore}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reading: inputs that abort --------------------------------------------

struct ReadErrorCase {
    const char* name;
    QByteArray text;
    // Says which of the two calls should throw, so the test can tell an abort in the wrong step.
    bool parseFails;     // else the parse succeeds and the image step aborts
    const char* message; // text of the error dialog, before "Operation aborted"
    TMsgButtons buttons;
};

class HexReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(HexReadError, AbortsWithMessage) {
    const ReadErrorCase& c = GetParam();
    TScriptedPrompt prompt;
    // An error closes with OK; the missing end record asks Cancel or Ignore.
    prompt.Answer(QString::fromUtf8(c.message), (c.buttons & mbOK) ? mbOK : mbCancel);
    bool aborted = false;
    try {
        const THexFileRecords records = ParseHexText(c.text);
        // Reaching this line while the parse was expected to abort flags the case.
        EXPECT_FALSE(c.parseFails) << "parse should have aborted";
        (void)HexRecordsToImage(records);
    } catch (const EAbortSilent&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    ASSERT_EQ(prompt.Records().size(), 1);
    // "Operation aborted" is appended only to OK-only errors; the Cancel/Ignore prompt shows its
    // message as it is.
    const bool offersIgnore = c.buttons & mbIgnore;
    const QString expected = QString::fromUtf8(c.message) +
                             (offersIgnore ? QString() : QStringLiteral("\r\n\r\nOperation aborted"));
    EXPECT_EQ(prompt.Records()[0].Text.toStdString(), expected.toStdString());
    EXPECT_EQ(prompt.Records()[0].Buttons, c.buttons);
}

// In OverlapOnStm32Base, bytes 1..4 sit at 0x10..0x13, and the second record writes FF FF 07 at
// 0x0E..0x10. Only 0x10 was written before, so the clash is reported there with the full linear
// address 0x08000010. OutsideImage puts data at 0x10000, below the 0x08000000 base. HugeImage
// reaches 0xFFFFFFF0, past the 64 MB limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexReadError,
    ::testing::Values(
        ReadErrorCase{"NoRecordMark", " " + twoRecordsCrLf, true,
                      "Hex File Read Error.\r\n\r\nMissing RECORD_MARK at file start error.\r\n\r\nLine 1 "
                      "does not begin "
                      "with \":\": this is not an Intel HEX file. Choose the firmware's .hex file.",
                      mbOK},
        ReadErrorCase{
            "BadChecksum", dataLine(0, d16) + ":0400000001020304F1\r\n" + endLine(), true,
            "Hex File Read Error.\r\n\r\nChecksum error.\r\n\r\nLine 2: the record's checksum does not "
            "match its bytes, so the file is damaged. Get the file again.",
            mbOK},
        ReadErrorCase{
            "ChecksumNotHex", ":0400000001020304GG\r\n" + endLine(), true,
            "Hex File Read Error.\r\n\r\nChecksum error.\r\n\r\nLine 1: the record's checksum does not "
            "match its bytes, so the file is damaged. Get the file again.",
            mbOK},
        // an address record with a damaged checksum would move every
        // record after it: refused like a damaged data record
        ReadErrorCase{
            "BadChecksumOnLinearAddress", ":020000040800F3\r\n" + dataLine(0, d4) + endLine(), true,
            "Hex File Read Error.\r\n\r\nChecksum error.\r\n\r\nLine 1: the record's checksum does not "
            "match its bytes, so the file is damaged. Get the file again.",
            mbOK},
        ReadErrorCase{
            "BadChecksumOnSegmentAddress", ":020000021000ED\r\n" + dataLine(0, d4) + endLine(), true,
            "Hex File Read Error.\r\n\r\nChecksum error.\r\n\r\nLine 1: the record's checksum does not "
            "match its bytes, so the file is damaged. Get the file again.",
            mbOK},
        // two records giving one byte different values: a damaged file
        ReadErrorCase{
            "OverlapWithDifferentData", dataLine(0, d4) + dataLine(2, bytesOf({3, 9})) + endLine(), false,
            "Hex File Read Error.\r\n\r\nData records overlap with different data at address $00000003.",
            mbOK},
        ReadErrorCase{
            "OverlapOnStm32Base",
            ela(0x0800) + dataLine(0x10, d4) + dataLine(0x0E, bytesOf({0xFF, 0xFF, 7})) + endLine(), false,
            "Hex File Read Error.\r\n\r\nData records overlap with different data at address $08000010.",
            mbOK},
        ReadErrorCase{
            "CutInRecord", dataLine(0, d16) + ":10000000112233", true,
            "Hex File Read Error.\r\n\r\nUnexpected end of file error.\r\n\r\nLine 2: the file ends "
            "inside this record, so it is incomplete. Get the file again.",
            mbOK},
        ReadErrorCase{
            "CompleteButNoLineEnd", dataLine(0, d16, ""), true,
            "Hex File Read Error.\r\n\r\nUnexpected end of file error.\r\n\r\nLine 1: the file ends "
            "inside this record, so it is incomplete. Get the file again.",
            mbOK},
        ReadErrorCase{
            "MissingEndCancelled", dataLine(0, d16), true,
            "Hex File Read Error.\r\n\r\nMissing End Record.\r\n\r\nThe file ends after line 1 without its "
            "end record, so it may be incomplete. Ignore uses the records read so far; Cancel stops.",
            mbCancel | mbIgnore},
        ReadErrorCase{"DescendingLinear",
                      ela(0x0800) + dataLine(0, d4) + ela(0) + dataLine(0, d4) + endLine(), false,
                      "Unsupported descending Extended Linear Address Record (RECTYP = $04)", mbOK},
        // a segment address below an earlier linear address would point
        // outside the image: reported, never written
        ReadErrorCase{
            "OutsideImage", ela(0x0800) + dataLine(0, d4) + esa(0x1000) + dataLine(0, d4) + endLine(), false,
            "Hex File Read Error.\r\n\r\nData record at address $0000 lies outside the memory image.", mbOK},
        ReadErrorCase{
            "HugeImage", ela(0xFFFF) + dataLine(0xFFF0, d16) + endLine(), false,
            "Hex File Read Error.\r\n\r\nThe addresses exceed the largest supported memory image (64 MB).",
            mbOK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexRead, RecordFieldsAndCutOffKeepsNothingAfterCancel) {
    // The address field is kept as written (0x1234) even for a type 5 record, and the end record
    // follows it.
    const THexFileRecords records = ParseHexText(HexLine(5, 0x1234, bytesOf({8, 0, 1, 0x23})) + endLine());
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].RecordType, 5);
    EXPECT_EQ(records[0].Address, 0x1234);
    EXPECT_EQ(records[0].ByteCount, 4);
    EXPECT_EQ(dataOf(records[0]), bytesOf({8, 0, 1, 0x23}));
    EXPECT_EQ(records[1].RecordType, 1);
}

TEST(HexRead, MissingFileRaisesOpenError) {
    // A fresh temporary directory makes sure the file does not exist.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.hex"));
    try {
        (void)LoadHexImage(path);
        // Reached only when no exception was thrown.
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
}

// ---- checksum ----------------------------------------------------------------

TEST(HexChecksum, KnownRecords) {
    struct Case {
        int count, address, type;
        QByteArray data;
        int checksum;
    };
    // The checksum is the two's complement of the byte sum of count, both address bytes, type and
    // data. For example, 2+4+0x08 = 14 gives 0x100-14 = 0xF2, and the end record's 1 gives 0xFF.
    const Case cases[] = {
        {0x0B, 0x0010, 0, QByteArray("address gap"), 0xA7},
        {0, 0, 1, {}, 0xFF},
        {2, 0, 4, bytesOf({0x08, 0x00}), 0xF2},
        {2, 0, 2, bytesOf({0x10, 0x00}), 0xEC},
    };
    for (const Case& c : cases) {
        THexFileRecord r;
        r.ByteCount = quint8(c.count);
        r.Address = quint16(c.address);
        r.RecordType = quint8(c.type);
        r.Data.append(reinterpret_cast<const quint8*>(c.data.constData()), c.data.size());
        // Fills r.Checksum from the other fields set above.
        RecordChecksum(r);
        EXPECT_EQ(r.Checksum, c.checksum) << c.data.toStdString();
    }
}

// ---- writing -----------------------------------------------------------------

struct RecordShape {
    int type;
    int address;
    int count;
};

// Checks both ByteCount and the real Data size. The size ASSERT stops the loop from indexing past
// the records.
void expectShapes(const THexFileRecords& records, const std::vector<RecordShape>& shapes) {
    ASSERT_EQ(records.size(), qsizetype(shapes.size()));
    for (size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(records[i].RecordType, shapes[i].type) << i;
        EXPECT_EQ(records[i].Address, shapes[i].address) << i;
        EXPECT_EQ(records[i].ByteCount, shapes[i].count) << i;
        EXPECT_EQ(records[i].Data.size(), shapes[i].count) << i;
    }
}

// Values mod 251 stay at or below 250, so any 0xFF runs are only the ones a test inserts.
QByteArray pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) % 251); // never 0xFF
    return b;
}

TEST(HexWrite, SkipFillLeavesOutAFullFillRecord) {
    // Bytes 16..31 form a whole record of fill, which skipFill leaves out; the records at 0 and 32
    // remain.
    QByteArray image = pattern(40);
    image.replace(16, 16, ff(16));
    expectShapes(ImageToHexRecords(image, 0, true), {{0, 0, 16}, {0, 32, 8}, {1, 0, 0}});
}

TEST(HexWrite, SkipFillRunRule) {
    struct Case {
        QByteArray image;
        std::vector<RecordShape> shapes;
    };
    // Each record's address is where its first byte sits; in the second case that is 13, past the
    // five skipped fill bytes.
    const Case cases[] = {
        // a short run inside the record stays in it
        {pattern(8) + ff(4) + pattern(4), {{0, 0, 16}, {1, 0, 0}}},
        // a run longer than the room left closes the record without it
        {pattern(8) + ff(5) + pattern(3), {{0, 0, 8}, {0, 13, 3}, {1, 0, 0}}},
        // a record never ends in a fill byte when it is full
        {pattern(15) + ff(1) + pattern(1), {{0, 0, 15}, {0, 16, 1}, {1, 0, 0}}},
        // leading fill and an image of fill only
        {ff(20) + pattern(2), {{0, 20, 2}, {1, 0, 0}}},
        {ff(100), {{1, 0, 0}}},
    };
    for (const Case& c : cases)
        expectShapes(ImageToHexRecords(c.image, 0, true), c.shapes);
}

TEST(HexWrite, SixtyFiveKilobytesAndOneByte) {
    // 4096 full records cover 0..0xFFFF, then a segment record 0x1000 (0x10000) precedes one byte
    // at 0, and then the end record: 4096 + 3 records.
    const THexFileRecords records = ImageToHexRecords(pattern(65537), 0, false);
    ASSERT_EQ(records.size(), 4096 + 3);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(records[i].ByteCount, 16);
        ASSERT_EQ(records[i].Address, i * 16);
    }
    EXPECT_EQ(records[4096].RecordType, 2);
    EXPECT_EQ(dataOf(records[4096]), bytesOf({0x10, 0x00}));
    expectShapes(records.mid(4097), {{0, 0, 1}, {1, 0, 0}});
}

TEST(HexWrite, Stm32BaseStartsWithLinearAddress) {
    // The start's upper half goes into a leading type 4 record with bytes 08 00, and the data
    // addresses count from 0.
    const THexFileRecords records = ImageToHexRecords(pattern(20), 0x08000000, false);
    expectShapes(records, {{4, 0, 2}, {0, 0, 16}, {0, 16, 4}, {1, 0, 0}});
    EXPECT_EQ(dataOf(records[0]), bytesOf({0x08, 0x00}));
}

TEST(HexWrite, TextIsUpperCaseWithCrLf) {
    const QByteArray text =
        HexRecordsToText(ImageToHexRecords(QByteArray::fromHex("0aBCde"), 0x08000010, false));
    // Worked checksum: 3+0x10+0x0A+0xBC+0xDE = 0x1B7, whose low byte 0xB7 gives 0x100-0xB7 = 0x49.
    EXPECT_EQ(text.toStdString(), ":020000040800F2\r\n:030010000ABCDE49\r\n:00000001FF\r\n");
}

// Images and starts whose records must read back byte for byte, including
// images larger than one 64 KB page on the STM32 base and beyond 1 MB.
TEST(HexWrite, RoundTrips) {
    struct Case {
        int size;
        quint32 start;
        bool skipFill;
        int shift; // index of the image's first byte in the read-back image
    };
    // Starts off the 0x08000000 base land at their own address, so the read-back gets leading
    // fill. 0x1000 shifts the image by 0x1000, and 0x08004000 by 0x4000 from that base.
    const Case cases[] = {
        {1000, 0, false, 0},
        {1000, 0, true, 0},
        {0x18000, 0x08000000, false, 0},
        {0x18000, 0x08000000, true, 0},
        {0x120000, 0, false, 0},
        {100, 0x1000, false, 0x1000},
        {0x11000, 0x8000, false, 0x8000},
        {5000, 0x08004000, false, 0x4000},
    };
    for (const Case& c : cases) {
        QByteArray image = pattern(c.size);
        // A fill run a third of the way in makes the skipFill cases actually skip records.
        image.replace(c.size / 3, 40, ff(40));
        const QByteArray back =
            HexRecordsToImage(ParseHexText(HexRecordsToText(ImageToHexRecords(image, c.start, c.skipFill))));
        EXPECT_EQ(back.size(), c.shift + c.size) << c.size << " at " << c.start;
        EXPECT_TRUE(back.mid(c.shift) == image) << c.size << " at " << c.start;
        // The shifted head must be fill only.
        EXPECT_TRUE(back.left(c.shift) == ff(c.shift));
    }
}

TEST(HexWrite, FileOnlyWithMoreThanTheEndRecord) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.hex"));
    // No file is made when the records would be only the end record: an all-fill image with
    // skipFill, or an empty image.
    EXPECT_FALSE(SaveHexImage(ff(64), 0, path, true));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(SaveHexImage(QByteArray(), 0, path, false));
    EXPECT_FALSE(QFile::exists(path));

    const QByteArray image = pattern(300);
    ASSERT_TRUE(SaveHexImage(image, 0, path, false));
    // A save followed by a load gives back exactly the image.
    EXPECT_EQ(LoadHexImage(path), image);
    ASSERT_TRUE(SaveHexImage(d4, 0, path, false)); // overwritten
    // The whole file is compared with the expected text, so nothing from the longer first file may
    // remain.
    EXPECT_EQ(LoadFileBytes(path), HexRecordsToText(ImageToHexRecords(d4, 0, false)));
}

} // namespace
