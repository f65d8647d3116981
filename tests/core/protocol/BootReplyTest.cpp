// How the host judges the bytes that came for a bootloader reply.
#include "core/protocol/BootloaderConst.h"

#include <gtest/gtest.h>

namespace {

// Each value is cut to one char, so 0 to 255 map to single bytes.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// expected is the reply length awaited, status is the status char known so far (0 when unknown),
// and keepAlive marks a keep-alive command.
struct TReplyCase {
    const char* name;
    QByteArray bytes;
    int expected;
    quint8 status;
    bool keepAlive;
    TBootReply::TError error;
    quint8 ack;
    QByteArray data;
};

TEST(BootReply, TableOfReplies) {
    const QByteArray block = Bytes({1, 2, 3, 4});
    const QByteArray good = BuildBootDataReply(block, 0x30);
    QByteArray badCrc = good;
    // Flips one bit of byte 4, just past the four data bytes. The length stays the same but the
    // case expects erWrongCrc.
    badCrc[4] = char(quint8(badCrc[4]) ^ 0x01);
    // With one byte expected: nothing gives erNoAnswer, the status char passes, any other byte
    // gives erAck, and ERROR_COMMAND passes only for a keep-alive. With seven expected: a wrong
    // length gives erWrongSize with ACK_ERROR_COM_READ, a lone refusal gives erAck, and an error
    // ACK still comes with its data.
    const TReplyCase cases[] = {
        {"nothing came", QByteArray(), 1, 0x30, false, TBootReply::erNoAnswer, ACK_NO_ANSWER, {}},
        {"ACK equal to the status", Bytes({0x30}), 1, 0x30, false, TBootReply::erNone, 0x30, {}},
        {"status char of another device", Bytes({0x31}), 1, 0x30, false, TBootReply::erAck, 0x31, {}},
        {"device error", Bytes({ACK_ERROR_VERIFY}), 1, 0x30, false, TBootReply::erAck, ACK_ERROR_VERIFY, {}},
        {"ERROR_COMMAND keeps a keep-alive",
         Bytes({ACK_ERROR_COMMAND}),
         1,
         0x30,
         true,
         TBootReply::erNone,
         ACK_ERROR_COMMAND,
         {}},
        {"ERROR_COMMAND fails any other command",
         Bytes({ACK_ERROR_COMMAND}),
         1,
         0x30,
         false,
         TBootReply::erAck,
         ACK_ERROR_COMMAND,
         {}},
        {"data reply", good, 7, 0x30, false, TBootReply::erNone, 0x30, block},
        {"data reply with a wrong CRC",
         badCrc,
         7,
         0x30,
         false,
         TBootReply::erWrongCrc,
         ACK_ERROR_COM_CRC,
         {}},
        {"two bytes", Bytes({0x00, 0x30}), 7, 0x30, false, TBootReply::erWrongSize, ACK_ERROR_COM_READ, {}},
        {"three bytes",
         Bytes({0x00, 0x00, 0x30}),
         7,
         0x30,
         false,
         TBootReply::erWrongSize,
         ACK_ERROR_COM_READ,
         {}},
        {"data reply cut short",
         good.mid(1),
         7,
         0x30,
         false,
         TBootReply::erWrongSize,
         ACK_ERROR_COM_READ,
         {}},
        {"lone status char instead of data",
         Bytes({0x30}),
         7,
         0x30,
         false,
         TBootReply::erWrongSize,
         ACK_ERROR_COM_READ,
         {}},
        {"refusal instead of data",
         Bytes({ACK_ERROR_BOUNDS}),
         7,
         0x30,
         false,
         TBootReply::erAck,
         ACK_ERROR_BOUNDS,
         {}},
        {"data reply with an error ACK", BuildBootDataReply(block, ACK_ERROR_PROG), 7, 0x30, false,
         TBootReply::erAck, ACK_ERROR_PROG, block},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TBootReply r = EvaluateBootReply(c.bytes, c.expected, c.status, c.keepAlive);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.ack, c.ack);
        // Ok() holds exactly when the error is erNone.
        EXPECT_EQ(r.Ok(), c.error == TBootReply::erNone);
        // Data is compared only where a reply was accepted or refused, not where it was malformed.
        if (c.error == TBootReply::erNone || c.error == TBootReply::erAck) {
            EXPECT_EQ(r.data, c.data);
        }
    }
}

// Status 0 means not yet known, so the first status char is accepted and reported back as 0x3B.
TEST(BootReply, UnknownStatusIsLearnedFromTheFirstStatusChar) {
    TBootReply r = EvaluateBootReply(Bytes({0x3B}), 1, 0, false);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.status, 0x3B);
    // An error ACK is not learned as the status, and status stays 0.
    r = EvaluateBootReply(Bytes({ACK_ERROR_CRC}), 1, 0, false);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.status, 0);
    // Once known, only that status char counts.
    r = EvaluateBootReply(Bytes({0x30}), 1, 0x3B, false);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.status, 0);
}

// The 9-byte boot info ends with the status char and carries no CRC. Evaluated whole, it is
// returned unchanged as data. Cut to 8 bytes, or empty, it fails.
TEST(BootReply, BootInfoCarriesNoCrc) {
    const QByteArray info = BuildBootInfo9("Q7Kf", 0x3306, 1, 8, 0x30);
    TBootReply r = EvaluateBootInfoReply(info, 0);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.status, 0x30);
    EXPECT_EQ(r.data, info);
    EXPECT_TRUE(ParseBootInfo(r.data).IsArm());
    // The last byte is no status char: no boot info.
    r = EvaluateBootInfoReply(info.left(8), 0);
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(EvaluateBootInfoReply(QByteArray(), 0).Ok());
}

} // namespace
