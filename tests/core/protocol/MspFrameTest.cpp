/*
 * Tests MSP frame encoding, the little-endian payload helpers and the streaming parser. A frame is
 * '$', 'M', a direction byte ('<' request, '>' reply, '!' error), a length byte, a command byte,
 * the payload and a checksum that XORs length, command and payload. The parser tests feed encoded
 * frames in every chunk size, with noise and a broken checksum among them. They show that
 * TMspParser keeps its state across Feed calls and finds the next good frame after bad bytes.
 */
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"
#include "core/protocol/MspParser.h"

#include <gtest/gtest.h>

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

TEST(MspFrameTest, ApiVersionRequestIsTheKnownFrame) {
    // Length 0, command 1, so the checksum is 0 ^ 1 = 1.
    EXPECT_EQ(TMspFrame::Request(MSP_API_VERSION).toHex(' '), QByteArray("24 4d 3c 00 01 01"));
}

TEST(MspFrameTest, SetMotorFrameCarriesSixteenLittleEndianBytes) {
    QByteArray payload;
    for (int i = 0; i < MSP_MOTOR_COUNT; ++i) TMspFrame::AppendU16(payload, 1000);
    const QByteArray frame = TMspFrame::Request(MSP_SET_MOTOR, payload);
    ASSERT_EQ(frame.size(), 6 + 16);
    // 16 payload bytes and command 214.
    EXPECT_EQ(frame.left(5), Bytes({'$', 'M', '<', 16, 214}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frame.mid(5 + 2 * i, 2), Bytes({0xE8, 0x03})) << i;
    quint8 sum = 16 ^ 214;
    // Each e8 03 pair adds the same XOR, so the eight pairs cancel and leave 16 ^ 214.
    for (int i = 0; i < 8; ++i) sum ^= 0xE8 ^ 0x03;
    EXPECT_EQ(static_cast<quint8>(frame.back()), sum);
}

TEST(MspFrameTest, RepliesAndErrorRepliesDifferOnlyInDirection) {
    const QByteArray reply = TMspFrame::Reply(MSP_FC_VARIANT, "BTFL");
    const QByteArray error = TMspFrame::ErrorReply(MSP_MISC);
    // Length 4, command 2, then the checksum over length, command and the four letters.
    EXPECT_EQ(reply, QByteArray("$M>\x04\x02" "BTFL") + char(0x04 ^ 0x02 ^ 'B' ^ 'T' ^ 'F' ^ 'L'));
    // With no payload the checksum is the command 114 alone.
    EXPECT_EQ(error, Bytes({'$', 'M', '!', 0, 114, 114}));
}

TEST(MspFrameTest, LittleEndianHelpersRoundTripAndReadZeroBeyondTheEnd) {
    QByteArray p;
    TMspFrame::AppendU8(p, 0x7F);
    TMspFrame::AppendU16(p, 0xBEEF);
    TMspFrame::AppendU32(p, 0x12345678);
    // Least significant byte first, so 0xBEEF becomes ef be.
    EXPECT_EQ(p.toHex(), QByteArray("7fefbe78563412"));
    EXPECT_EQ(TMspFrame::U8(p, 0), 0x7F);
    EXPECT_EQ(TMspFrame::U16(p, 1), 0xBEEF);
    EXPECT_EQ(TMspFrame::U32(p, 3), 0x12345678u);
    // Offset 6 holds 0x12, the last byte. The missing high byte reads as 0, giving 0x0012.
    EXPECT_EQ(TMspFrame::U16(p, 6), 0x0012);  // high byte missing
    EXPECT_EQ(TMspFrame::U32(p, 40), 0u);
    // A negative offset also reads as 0.
    EXPECT_EQ(TMspFrame::U8(p, -1), 0);
}

TEST(MspParserTest, CutsFramesFromAnyChunking) {
    const QByteArray stream = TMspFrame::Request(MSP_STATUS) + TMspFrame::Reply(MSP_BOARD_INFO, QByteArray("OMNB\x00\x00\x00", 7)) +
                              TMspFrame::ErrorReply(MSP_MISC);
    // Every chunk size from one byte up to the whole stream, so frames split at any byte boundary
    // must still come out.
    for (int chunk = 1; chunk <= stream.size(); ++chunk) {
        TMspParser parser;
        QList<TMspFrame> frames;
        for (int i = 0; i < stream.size(); i += chunk) frames += parser.Feed(stream.mid(i, chunk));
        ASSERT_EQ(frames.size(), 3) << "chunk " << chunk;
        EXPECT_TRUE(frames[0].IsRequest());
        EXPECT_EQ(frames[0].Command(), MSP_STATUS);
        EXPECT_TRUE(frames[1].IsReply());
        EXPECT_EQ(frames[1].Payload(), QByteArray("OMNB\x00\x00\x00", 7));
        EXPECT_TRUE(frames[2].IsError());
        EXPECT_EQ(frames[2].Command(), MSP_MISC);
        // After the last frame the parser sits between frames, with no partial frame pending.
        EXPECT_FALSE(parser.InFrame());
    }
}

TEST(MspParserTest, DropsBadChecksumsAndSkipsNoise) {
    QByteArray bad = TMspFrame::Request(MSP_MOTOR);
    bad[bad.size() - 1] = char(bad.back() ^ 0x01);
    TMspParser parser;
    const QList<TMspFrame> frames =
        parser.Feed(QByteArray("xx$$M") + bad + QByteArray("$MX") + TMspFrame::Request(MSP_FEATURE));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].Command(), MSP_FEATURE);
    // The broken frame is counted, not returned.
    EXPECT_EQ(parser.ChecksumErrors(), 1);
    EXPECT_GT(parser.SkippedBytes(), 0);
}

TEST(MspParserTest, LongestPayloadAndTruncationOnEncode) {
    const QByteArray payload(300, 'a');
    // Encode keeps only MaxPayload of the 300 bytes, so the frame is 6 + MaxPayload long.
    const QByteArray frame = TMspFrame(TMspFrame::DirReply, 99, payload).Encode();
    ASSERT_EQ(frame.size(), 6 + TMspFrame::MaxPayload);
    TMspParser parser;
    const QList<TMspFrame> frames = parser.Feed(frame);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].Payload(), payload.left(TMspFrame::MaxPayload));
}

}  // namespace
