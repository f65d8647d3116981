/*
 * Tests how the ESC slot board selects by click and captions its buttons, which verdict a read
 * setup block gets and what message each verdict gives, and the error journal's order and length
 * limit. Slots are filled from bench settings as a check would fill them, so each test starts from
 * present, read members.
 */
#include "MainWindowTestSupport.h"

#include "core/settings/OndrelCatalogue.h"
#include "core/state/ErrorJournal.h"
#include "core/state/EscSlots.h"
#include "core/state/ReadVerdict.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Slots filled as a check would fill them: present channels read.
void Fill(TEscSlots& board, const QList<int>& present) {
    // Each listed channel is marked present, gets its setup loaded from that channel's bench
    // settings, and joins the group.
    for (int n : present) {
        board.Slot(n).Present = true;
        board.Setup(n).LoadFromImage(BenchSettings(n).StoredBlock());
        board.Slot(n).Member = true;
    }
}

TEST(EscSlots, ShiftClickAddsTheValidEscsUpToTheClickedOne) {
    TEscSlots board;
    Fill(board, {1, 2, 4});
    // Only slot 1 stays a member before the shift click.
    for (int n = 1; n <= 8; ++n)
        board.Slot(n).Member = n == 1;
    // A shift click on slot 4 adds every present, read slot from the master up to it; slot 3 never
    // answered and stays out.
    board.Click(4, false, true, TSyncOptions());
    EXPECT_TRUE(board.Slot(1).Member);
    EXPECT_TRUE(board.Slot(2).Member);
    EXPECT_FALSE(board.Slot(3).Member);
    EXPECT_TRUE(board.Slot(4).Member);
    EXPECT_EQ(board.GroupCaption(), QStringLiteral("Multiple ESC / Master#1"));
}

TEST(EscSlots, RightClickOnAFailedReadMakesItTheSingleMaster) {
    TEscSlots board;
    Fill(board, {1, 2});
    // Slot 3 answered but has no setup loaded, which is how a failed read looks to the board.
    board.Slot(3).Present = true; // answered, but its read failed
    // A right click drops all other members and makes slot 3 the single master.
    board.Click(3, true, false, TSyncOptions());
    EXPECT_EQ(board.MemberCount(), 1);
    EXPECT_EQ(board.MasterIndex(), 3);
    EXPECT_EQ(board.GroupCaption(), QStringLiteral("Single ESC#3"));
    board.RefreshButtons(TSyncOptions());
    EXPECT_EQ(board.Slot(3).Caption, QStringLiteral("u"));
    EXPECT_EQ(board.Slot(3).Color, EscButtonColor::Blue);
    EXPECT_TRUE(board.Slot(3).InfoText.contains(QStringLiteral("Found: Erased or of unknown firmware")));
    // A left click cannot add an ESC whose read failed.
    board.Click(3, false, false, TSyncOptions());
    board.Click(3, false, false, TSyncOptions());
    EXPECT_FALSE(board.Slot(3).Member);
}

TEST(EscSlots, CaptionsOfAbsentAndDeselectedSlots) {
    TEscSlots board;
    Fill(board, {1, 2});
    board.Slot(2).Member = false;
    board.Slot(5).Member = true; // a member that no longer answers
    board.RefreshButtons(TSyncOptions());
    // A present slot out of the group shows two dots on grey, a member that no longer answers
    // shows a question mark, and an absent non-member shows no caption.
    EXPECT_EQ(board.Slot(2).Caption, QStringLiteral(".."));
    EXPECT_EQ(board.Slot(2).Color, EscButtonColor::Grey);
    EXPECT_TRUE(board.Slot(2).InfoText.startsWith(QStringLiteral("ESC#2: deselected\r\n\r\n")));
    EXPECT_EQ(board.Slot(5).Caption, QStringLiteral("?"));
    EXPECT_EQ(board.Slot(6).Caption, QString());
    EXPECT_TRUE(board.Slot(6).InfoText.endsWith(QStringLiteral("No ESC Found")));
    board.Slot(5).Member = false;
    board.Slot(1).Member = false;
    // With no member left, the caption names no master.
    EXPECT_EQ(board.GroupCaption(), QStringLiteral("Multiple ESC"));
}

struct TVerdictCase {
    const char* name;
    std::function<QByteArray()> block;
    quint8 verdict;
};

TEST(ReadVerdict, EveryReadStatusGivesItsVerdict) {
    // Each case changes one field of channel 1's bench settings and stores the block anew.
    const auto with = [](std::function<void(TSimSettings&)> change) {
        return [change] {
            TSimSettings s = BenchSettings(1);
            change(s);
            return s.StoredBlock();
        };
    };
    // Both damage markers in the name give the flash-failed verdict. 256 bytes of 0xFF count as
    // erased, and a 100-byte block counts as a failed read.
    const TVerdictCase cases[] = {
        {"good", with([](TSimSettings&) {}), rvGood},
        {"prototype", with([](TSimSettings& s) { s.prototype = true; }), rvPrototype},
        {"too new", with([](TSimSettings& s) { s.mainRevision = 33; }), rvTooNew},
        {"unknown MCU", with([](TSimSettings& s) { s.mcu = QStringLiteral("STM32X999"); }), rvMcuUnknown},
        {"flash failed", with([](TSimSettings& s) { s.name = QString::fromLatin1(FlashFailedMarker()); }),
         rvFlashFailed},
        {"invalid", with([](TSimSettings& s) { s.name = QString::fromLatin1(InvalidMarker()); }),
         rvFlashFailed},
        {"erased", [] { return QByteArray(256, char(0xFF)); }, rvErased},
        {"too short", [] { return QByteArray(100, char(0x12)); }, rvReadFailed},
    };
    for (const TVerdictCase& c : cases) {
        TOndrel o;
        o.LoadFromImage(c.block());
        EXPECT_EQ(int(EvaluateReadVerdict(o)), int(c.verdict)) << c.name << " status " << int(o.ReadStatus());
    }
    // A setup that was never loaded gives the corrupted verdict.
    TOndrel reset;
    EXPECT_EQ(int(EvaluateReadVerdict(reset)), int(rvCorrupted));
}

TEST(ReadVerdict, MessagesOfTheVerdicts) {
    TOndrel o;
    TSimSettings s = BenchSettings(1);
    // A main revision of 33 is above the supported revisions and gives the too-new message.
    s.mainRevision = 33;
    o.LoadFromImage(s.StoredBlock());
    const TReadVerdictMessage tooNew =
        ReadVerdictMessage(rvTooNew, QStringLiteral("ESC#1"), o, QStringLiteral("P"));
    EXPECT_EQ(tooNew.Buttons, TMsgButtons(mbOK));
    EXPECT_TRUE(tooNew.Text.startsWith(QStringLiteral(
        "This application supports firmware up to revision 32.60.\r\nFound firmware revision: ")));
    EXPECT_TRUE(tooNew.Text.endsWith(QStringLiteral(
        "\r\n\r\nPlease contact the Ondrel team in order to get the latest revision of P...")));
    const TReadVerdictMessage failed =
        ReadVerdictMessage(rvReadFailed, QStringLiteral("ESC#4"), o, QStringLiteral("P"));
    EXPECT_EQ(failed.Text,
              QStringLiteral("ESC#4: Reading the Setup of this ESC has failed for unknown reason.\r\n\r\n"
                             "Please check the connections and try again."));
    // Only the corrupted verdict offers to flash on Yes, and an unknown MCU offers an update; good
    // and flash-failed verdicts show no message.
    EXPECT_FALSE(failed.FlashOnYes);
    EXPECT_TRUE(ReadVerdictMessage(rvCorrupted, QStringLiteral("ESC#1"), o, QStringLiteral("P")).FlashOnYes);
    EXPECT_TRUE(
        ReadVerdictMessage(rvMcuUnknown, QStringLiteral("ESC#1"), o, QStringLiteral("P")).UpdateOnYes);
    EXPECT_EQ(ReadVerdictMessage(rvPrototype, QStringLiteral("ESC#1"), o, QStringLiteral("P")).Kind,
              TMsgKind::Error);
    EXPECT_FALSE(ReadVerdictMessage(rvGood, QStringLiteral("ESC#1"), o, QStringLiteral("P")).Show);
    EXPECT_FALSE(ReadVerdictMessage(rvFlashFailed, QStringLiteral("ESC#1"), o, QStringLiteral("P")).Show);
}

TEST(ErrorJournal, NewestEntryFirstAndNeverMoreThanTheLimit) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Errors.txt"));
    // All entries share one time, so only their text tells them apart.
    const QDateTime t0(QDate(2026, 1, 2), QTime(3, 4, 5));
    // 600 appends go past the limit, so older entries must be dropped.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(AppendErrorsFile(file, QStringLiteral("Failure %1").arg(i), QStringLiteral("Board"), t0));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Entries are separated by empty lines, newest first; the final line break leaves one empty
    // element after the split.
    ASSERT_EQ(lines.size(), ErrorsFileMaxLines + 1); // the last line break ends the file
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": \"Failure 599\" [Target ESC: Board]")));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(": \"Failure 598\" [Target ESC: Board]")));
    // The first line is exactly the entry the formatter builds for the newest failure.
    EXPECT_EQ(lines[0], ErrorsFileEntry(t0, QStringLiteral("Failure 599"), QStringLiteral("Board")));
}

} // namespace
