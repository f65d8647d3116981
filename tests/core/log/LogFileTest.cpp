#include "core/log/LogExport.h"
#include "core/log/LogFile.h"
#include "core/log/MsgLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QtEndian>
#include <limits>
#include <vector>

namespace {

// A tree with every shape: siblings, deeper levels, a return two levels up,
// a placeholder, an appended result and a line without segments.
void fillSample() {
    LogWriteLnBlack(QStringLiteral("first"));
    LogIndent(1);
    LogWriteGreen(QStringLiteral("child "));
    LogWriteLnRed(QStringLiteral("äöü"));
    LogIndent(1);
    LogWriteLnNavy(QStringLiteral("grandchild"));
    LogOutdent(2);
    LogResult(true);
    LogWriteLnFuchsia(QStringLiteral("second"));
    LogSetIndent(2);
    LogWriteLnPurple(QStringLiteral("deep"));
    LogSetIndent(0);
}

void expectSameTree(const TLogModel& a, const TLogModel& b) {
    const auto x = a.NodesInOrder();
    const auto y = b.NodesInOrder();
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i]->Level(), y[i]->Level()) << i;
        EXPECT_EQ(x[i]->Text, y[i]->Text) << i;
        EXPECT_EQ(x[i]->ImageIndex, y[i]->ImageIndex) << i;
        EXPECT_EQ(x[i]->HasSegments, y[i]->HasSegments) << i;
        EXPECT_EQ(x[i]->Segments, y[i]->Segments) << i;
    }
}

TEST(LogFile, SaveAndLoadGiveTheSameTree) {
    TLogCapture log;
    fillSample();
    TLogNode* bare = log.Model().AddNode(nullptr); // as a loaded file may hold
    bare->Text = QStringLiteral("no segments");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Log.tlg"));
    QString error;
    ASSERT_TRUE(TLogFile::Save(log.Model(), file, error)) << error.toStdString();
    TLogModel loaded;
    loaded.AddNode(nullptr)->Text = QStringLiteral("replaced by the load");
    ASSERT_TRUE(TLogFile::Load(loaded, file, error)) << error.toStdString();
    expectSameTree(log.Model(), loaded);
    EXPECT_EQ(loaded.NodeCount(), 7);
}

TEST(LogFile, EmptyLogSavesNodeCountZero) {
    TLogModel empty;
    EXPECT_EQ(TLogFile::Encode(empty), QByteArray(4, '\0'));
}

QByteArray record(qint32 level, const QByteArray& text, bool segments) {
    QByteArray out;
    auto put = [&out](qint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    put(level);
    put(-1);
    put(qint32(text.size()));
    out += text;
    out += char(segments ? 7 : 0); // any non-zero value means segments follow
    if (segments) {
        put(1);
        put(0x0000FF);
        put(qint32(text.size()));
        out += text;
    }
    return out;
}

// The tree a file of the given records decodes to: text, level and "s" for a
// node with segments, one node after the other.
std::string DecodedShape(const std::vector<QByteArray>& records) {
    QByteArray data;
    char count[4];
    qToLittleEndian(qint32(records.size()), count);
    data.append(count, 4);
    for (const QByteArray& r : records)
        data += r;
    TLogModel model;
    QString error;
    if (!TLogFile::Decode(model, data, error)) return "decode failed: " + error.toStdString();
    std::string shape;
    for (const TLogNode* n : model.NodesInOrder())
        shape += n->Text.toStdString() + std::to_string(n->Level()) + (n->HasSegments ? "s" : "") + ' ';
    return shape;
}

TEST(LogFile, PlacesRecordsByLevelAndSkipsUnplaceable) {
    EXPECT_EQ(DecodedShape({
                  record(3, "a", true),  // first record: top level whatever its level
                  record(4, "b", true),  // child of a
                  record(6, "x", true),  // two deeper: skipped with its segments
                  record(5, "c", false), // child of b
                  record(4, "d", true),  // sibling of b
                  record(3, "e", true),  // sibling of a
              }),
              "a0s b1s c2 d1s e0s ");
}

// Levels at the ends of the 32-bit range place like any other.
TEST(LogFile, ExtremeLevelsArePlacedWithoutOverflow) {
    constexpr qint32 top = std::numeric_limits<qint32>::max();
    constexpr qint32 bottom = std::numeric_limits<qint32>::min();
    EXPECT_EQ(DecodedShape({
                  record(top, "a", true), record(top, "b", true), // sibling of a
                  record(0, "c", true),                           // below: back to the top level
                  record(bottom, "d", true),                      // below again
                  record(bottom + 1, "e", true),                  // child of d
              }),
              "a0s b0s c0s d0s e1s ");
}

TEST(LogFile, ShortFileKeepsWhatWasRead) {
    TLogCapture log;
    fillSample();
    QByteArray data = TLogFile::Encode(log.Model());
    data.chop(3);
    TLogModel model;
    QString error;
    EXPECT_FALSE(TLogFile::Decode(model, data, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(model.NodeCount(), log.Model().NodeCount() - 1);
}

TEST(LogExport, TopLineWithChild) {
    TLogCapture log;
    LogWriteLnBlack(QStringLiteral("top"));
    LogIndent(1);
    LogWriteBlue(QStringLiteral("child"));
    LogWriteLnRed(QStringLiteral(" text"));
    LogOutdent(1);
    EXPECT_EQ(TLogExport::PlainText(log.Model()), QStringLiteral("\r\ntop\r\n\tchild text\r\n"));
}

TEST(LogExport, RtfHasColourTableTabStopsAndLayout) {
    TLogCapture log;
    LogWriteLnBlack(QStringLiteral("top {x}"));
    LogIndent(1);
    LogWriteLnRed(QStringLiteral("child\\"));
    LogOutdent(1);
    const QByteArray rtf = TLogExport::Rtf(log.Model());
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\colortbl ;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"))
        << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\tx400\\tx300\\tx600\\tx900")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\tx2700\\f0")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\par\r\n\\cf1 top \\{x\\}\\par\r\n\\tab \\cf2 child\\\\\\par"))
        << rtf.constData();
    EXPECT_TRUE(rtf.trimmed().endsWith('}'));
}

TEST(LogExport, EmptyLogExportsNothing) {
    TLogModel empty;
    EXPECT_TRUE(TLogExport::PlainText(empty).isEmpty());
    const QByteArray rtf = TLogExport::Rtf(empty);
    EXPECT_FALSE(rtf.contains("\\par\r\n")) << rtf.constData();
    EXPECT_FALSE(rtf.contains("\\tx")) << rtf.constData();
}

} // namespace
