/*
 * Exercises the message log through its global write calls, with each test opening a TLogCapture
 * that makes the log active and holds the model those calls fill. The helpers nodes, segments and
 * shown read that model back as a node list, as coloured pieces and as joined segment text, so a
 * test can check placement, colour and content separately. The tests cover a closed or suspended
 * log, indent clamping, placeholder parents, step results, line replacement, hex dumps, written
 * and verified comparisons, version info and the header. The first test needs the log closed when
 * it starts, so no capture may be left open before it.
 */
#include "core/base/PlatformInfo.h"
#include "core/base/VersionResource.h"
#include "core/log/MsgLog.h"
#include "support/CaseName.h"
#include "support/LogCapture.h"
#include <ostream>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

namespace {

// The pointers belong to the capture's model and are valid only while that capture lives.
std::vector<const TLogNode*> nodes(TLogCapture& log) { return log.Model().NodesInOrder(); }

// The segments of a line as "text@colour" pieces joined by "|".
std::string segments(const TLogNode* node) {
    // Colours are printed as unpadded lowercase hex of the stored value, so Black shows as "0" and
    // a stored 0xFF shows as "ff".
    std::string out;
    for (const TColStrRec& s : node->Segments) {
        if (!out.empty()) out += '|';
        out += s.Text.toStdString() + '@' + QString::number(s.Color, 16).toStdString();
    }
    return out;
}

// What a line shows: its segments side by side.
QStringList shown(TLogCapture& log) {
    // Unlike log.Lines(), this joins only the segment texts, so it leaves out the blank that a
    // top-level line's plain text carries after its first segment.
    QStringList out;
    for (const TLogNode* node : log.Model().NodesInOrder()) {
        QString line;
        for (const TColStrRec& s : node->Segments) line += s.Text;
        out << line;
    }
    return out;
}

// Nothing is captured yet, so the writes, the indent and the hex dump must all be dropped, and the
// depth must stay what it was.
TEST(MsgLog, ClosedLogTakesNothingButAnswersItsDepth) {
    ASSERT_FALSE(LogActive());
    const int depth = LogIndentLevel();
    // Even a change of depth is ignored while the log is closed; the check below relies on that.
    LogIndent(3);
    LogWriteLnRed(QStringLiteral("lost"));
    LogHexDump(QByteArray(4, 'x'), true, 0);
    EXPECT_EQ(LogIndentLevel(), depth);
    TLogCapture log;
    EXPECT_TRUE(LogActive());
    EXPECT_EQ(log.Model().NodeCount(), 0);
}

// An empty WriteLn adds no node of its own, but it does close the open "a"+"b" line, which is why
// "c" lands on a second line.
TEST(MsgLog, EmptyWriteLnAddsNoLineButEndsAnOpenOne) {
    TLogCapture log;
    LogWriteLnBlack(QString());
    EXPECT_EQ(log.Model().NodeCount(), 0);
    LogWriteBlack(QStringLiteral("a"));
    LogWriteBlue(QStringLiteral("b"));
    LogWriteLnBlack(QString());
    LogWriteLnGreen(QStringLiteral("c"));
    // A top-level line's plain text has a blank after its first segment.
    ASSERT_EQ(log.Lines(), (QStringList{QStringLiteral("a b"), QStringLiteral("c ")}));
    // Blue is stored as 0xFF0000 and Black as 0.
    EXPECT_EQ(segments(nodes(log)[0]), "a@0|b@ff0000");
}

// Outdenting clamps at zero instead of going negative: 2 - 5 gives 0, and then 0 + 2 - 1 gives 1.
TEST(MsgLog, OutdentPastZeroGivesZero) {
    TLogCapture log;
    LogSetIndent(2);
    LogOutdent(5);
    EXPECT_EQ(LogIndentLevel(), 0);
    LogIndent(2);
    LogOutdent(1);
    EXPECT_EQ(LogIndentLevel(), 1);
    // Puts the shared depth back to zero before the capture closes.
    LogSetIndent(0);
}

// A jump from level 0 to level 2 fills level 1 with a placeholder, so the deep line still has a
// parent and three nodes result.
TEST(MsgLog, DeepLineAfterTopLineGetsPlaceholderParent) {
    TLogCapture log;
    LogWriteLnBlack(QStringLiteral("top"));
    LogSetIndent(2);
    LogWriteLnRed(QStringLiteral("deep"));
    LogSetIndent(0);
    const auto all = nodes(log);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]->Level(), 1);
    EXPECT_EQ(all[1]->Text, QStringLiteral("deep")); // placeholder carries the new line's text
    // The placeholder holds a single empty segment in the new line's colour; Red is stored as
    // 0xFF, which prints as "ff".
    EXPECT_EQ(segments(all[1]), "@ff");             // one empty segment in the colour
    EXPECT_EQ(all[2]->Level(), 2);
    EXPECT_EQ(all[2]->Parent, all[1]);
    EXPECT_EQ(all[2]->Text, QStringLiteral("deep")); // no trailing blank below the top level
}

// The step's title is written at the current level and the lines inside it one level deeper.
// Leaving the scope without success appends a " FAILED" segment in 0xFF to the title and restores
// the depth to 0.
TEST(MsgLog, ResultGoesToTitleLineOneLevelUp) {
    TLogCapture log;
    {
        TLogStep step(QStringLiteral("cmd_DeviceRead"));
        LogWriteLnBlack(QStringLiteral("address 0x7C00"));
        LogWriteLnBlack(QStringLiteral("256 bytes"));
    } // not Succeeded: FAILED
    const auto all = nodes(log);
    ASSERT_EQ(all.size(), 3u);
    // The two blanks come from the top-level blank after the first segment plus the segment's own
    // leading blank.
    EXPECT_EQ(all[0]->Text, QStringLiteral("cmd_DeviceRead  FAILED"));
    EXPECT_EQ(segments(all[0]), "cmd_DeviceRead@0| FAILED@ff");
    EXPECT_EQ(all[2]->Text, QStringLiteral("256 bytes"));
    EXPECT_EQ(LogIndentLevel(), 0);
}

TEST(MsgLog, ReplaceLineKeepsColours) {
    TLogCapture log;
    LogWriteLnFuchsia(QStringLiteral("title"));
    LogIndent(1);
    LogWriteLnBlack(QStringLiteral("detail"));
    LogOutdent(1);
    LogReplaceLine(0, QStringLiteral("new"));
    EXPECT_EQ(segments(nodes(log)[0]), "new@ff00ff");
    EXPECT_EQ(nodes(log)[0]->Text, QStringLiteral("new"));
}

// While suspended, LogActive() is false and writes are dropped. Resuming closes the "open" line
// left from before, so "next" starts a line of its own.
TEST(MsgLog, SuspendedLogTakesNothingAndResumeEndsOpenLine) {
    TLogCapture log;
    LogWriteBlack(QStringLiteral("open"));
    LogSuspend();
    EXPECT_FALSE(LogActive());
    LogWriteLnBlack(QStringLiteral("dropped"));
    LogResume();
    EXPECT_TRUE(LogActive());
    LogWriteLnBlack(QStringLiteral("next"));
    EXPECT_EQ(shown(log), (QStringList{QStringLiteral("open"), QStringLiteral("next")}));
}

// level is the log level handed to TLogCapture, size is the number of bytes to dump and maxBytes
// is the limit passed to LogHexDump.
struct HexDumpCase {
    int level;
    int size;
    int maxBytes;
    QStringList expected;
};

// gtest prints a failing parameter with this instead of dumping its raw bytes.
void PrintTo(const HexDumpCase& c, std::ostream* os) {
    *os << "level_" << c.level << "_size_" << c.size << "_max_" << c.maxBytes;
}

class LogHexDumpTest : public ::testing::TestWithParam<HexDumpCase> {};

TEST_P(LogHexDumpTest, Rows) {
    const HexDumpCase& c = GetParam();
    TLogCapture log(c.level);
    QByteArray data;
    // The bytes start at 0x41, which is ASCII 'A', so the hex row and the character row are easy
    // to predict.
    for (int i = 0; i < c.size; ++i) data.append(char(0x41 + i));
    LogHexDump(data, true, c.maxBytes);
    EXPECT_EQ(shown(log), c.expected);
}

const QString kRow1 = QStringLiteral("$[41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50]");
// Each character is padded to three columns so it lines up under its hex pair.
const QString kChars1 = QStringLiteral(" [A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P ]");

// 40 bytes with a limit of 20 at level 1 give rows of 16 and 4 bytes, each tagged "..+20" for the
// 20 bytes not shown. Level 3 adds a character row under each hex row. 16 bytes with a high limit
// give one row with no tag, and no bytes at all give "[]".
INSTANTIATE_TEST_SUITE_P(
    Cases, LogHexDumpTest,
    ::testing::Values(
        HexDumpCase{1, 40, 20, {kRow1 + QStringLiteral("..+20"), QStringLiteral("$[51 52 53 54]..+20")}},
        HexDumpCase{3,
                    40,
                    20,
                    {kRow1 + QStringLiteral("..+20"), kChars1 + QStringLiteral("..+20"),
                     QStringLiteral("$[51 52 53 54]..+20"), QStringLiteral(" [Q  R  S  T ]..+20")}},
        HexDumpCase{1, 16, 2048, {kRow1}}, HexDumpCase{1, 0, 2048, {QStringLiteral("[]")}}),
    CaseName());

// With the bytes flag false, the dump shows only "[...] ". With a limit of 1 out of 2 bytes, the
// brackets come in 0x800000, the byte in 0xFF0000 and the "..+1" remainder in 0xFF00FF.
TEST(MsgLog, HexDumpWithoutBytesAndItsColours) {
    TLogCapture log(1);
    LogHexDump(QByteArray("\x01\x02", 2), false, 0);
    LogHexDump(QByteArray("\x01\x02", 2), true, 1);
    const auto all = nodes(log);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->Text, QStringLiteral("[...] "));
    EXPECT_EQ(segments(all[1]), "$[@800000|01@ff0000|]@800000|..+1@ff00ff");
}

// 18 bytes are written and 17 are verified, with byte 1 changed. This gives a heading, a 16-byte
// row and the rest for each side. On the verified side, differing bytes are shown in Red, matching
// bytes in Black, and the byte with no counterpart becomes a red "NA ".
TEST(MsgLog, WrittenVerifiedMarksMissingAndDifferingBytes) {
    TLogCapture log(1);
    QByteArray written;
    for (int i = 0; i < 18; ++i) written.append(char(i));
    QByteArray verified = written.left(17);
    verified[1] = char(0x7F);
    LogWrittenVerified(written, verified, true, true);
    const auto all = nodes(log);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0]->Text, QStringLiteral("Written (hex): "));
    EXPECT_EQ(all[1]->Level(), 1);
    EXPECT_EQ(all[1]->Segments.size(), 16);
    EXPECT_EQ(all[2]->Text, QStringLiteral("10 11 "));
    EXPECT_EQ(all[3]->Text, QStringLiteral("Verified (hex): "));
    // In segments the heading has no trailing blank; the blank in Text is the one added to
    // top-level lines.
    EXPECT_EQ(segments(all[3]), "Verified (hex):@ff");
    EXPECT_EQ(all[4]->Segments[1], (TColStrRec{LogColor::Red, QStringLiteral("7F ")}));
    EXPECT_EQ(all[4]->Segments[2], (TColStrRec{LogColor::Black, QStringLiteral("02 ")}));
    EXPECT_EQ(segments(all[5]), "10 @0|NA @ff");
    EXPECT_EQ(LogIndentLevel(), 0);
}

// At log level 1 the dump appears only when the third argument is true, and a false fourth
// argument suppresses it at any level. At level 2, an empty verified array yields only the written
// heading and its row.
TEST(MsgLog, WrittenVerifiedNeedsEnableAndDetail) {
    TLogCapture log(1);
    LogWrittenVerified(QByteArray(3, 'a'), QByteArray(3, 'a'), false, true); // level 1, not shown
    LogWrittenVerified(QByteArray(3, 'a'), QByteArray(3, 'a'), true, false); // disabled
    EXPECT_EQ(log.Model().NodeCount(), 0);
    SetLogLevel(2);
    LogWrittenVerified(QByteArray(3, 'a'), QByteArray(), false, true);
    EXPECT_EQ(shown(log), (QStringList{QStringLiteral("Written (hex):"), QStringLiteral("61 61 61 ")}));
}

// The title line is followed by key lines, all at level 1. A key missing from the resource, such
// as Comments, gets no line at all.
TEST(MsgLog, FileVersionInfoOfTheProgram) {
    TLogCapture log;
    LogFileVersionInfo(TVersionResource::ProgramExecutable());
    const auto all = nodes(log);
    ASSERT_GE(all.size(), 4u);
    // The title line shows the product name and the version, still in Fuchsia.
    EXPECT_EQ(all[0]->Text, QStringLiteral("OndrelSuite32 ") + QStringLiteral(ONDREL_VERSION_TEXT));
    EXPECT_EQ(all[0]->Segments[0], (TColStrRec{LogColor::Fuchsia, QStringLiteral("OndrelSuite32")}));
    EXPECT_EQ(all[0]->Segments[1].Color, LogColor::Blue);
    EXPECT_TRUE(log.Contains(QStringLiteral("FileVersionInfoSize = ")));
    EXPECT_TRUE(log.Contains(QStringLiteral("CompanyName = ")));
    EXPECT_FALSE(log.Contains(QStringLiteral("Comments = "))); // not in the resource
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i]->Level(), 1);
}

// A file with no version resource gives one line: the message in 0xFF and the path in 0x8000.
TEST(MsgLog, FileVersionInfoOfOtherFile) {
    TLogCapture log;
    LogFileVersionInfo(QStringLiteral("/bin/sh"));
    ASSERT_EQ(shown(log), (QStringList{QStringLiteral("No FileVersionInfo found for /bin/sh")}));
    EXPECT_EQ(segments(nodes(log)[0]), "No FileVersionInfo found for @ff|/bin/sh@8000");
}

TEST(MsgLog, HeaderHasDateSystemAndProgram) {
    TLogCapture log;
    LogWriteHeader();
    const QStringList lines = log.Lines();
    ASSERT_GE(lines.size(), 4);
    // The first line: the date in the system's short form and the time in
    // its long form, now.
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    bool dated = false;
    // The header was written slightly earlier, so the first line is compared against each of the
    // last five seconds as well as now.
    for (int back = 0; back <= 5 && !dated; ++back) {
        const QDateTime t = now.addSecs(-back);
        dated = lines[0].trimmed() == locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                          locale.toString(t.time(), QLocale::LongFormat).trimmed();
    }
    EXPECT_TRUE(dated) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(OsProductName())) << lines[1].toStdString();
    // The OS line ends with the bitness, either 64 or 32.
    EXPECT_TRUE(lines[1].endsWith(QLatin1String(" 64")) || lines[1].endsWith(QLatin1String(" 32")));
    EXPECT_TRUE(log.Contains(QStringLiteral("OndrelSuite32")));
}

} // namespace
