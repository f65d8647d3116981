/*
 * Tests the MSP reply reader, the flight controller identity decoder and the MSP value decoders
 * against hand-built byte streams. ReadFrom hands a fixed byte stream to ReceiveMspReply through a
 * callback that gives one byte per call and -1 once the stream is used up. It also keeps the bytes
 * the reader never asked for, so a test can check both the outcome and where reading stopped.
 * Frames are built with TMspFrame's Reply, ErrorReply and Request, and payloads with Hex, so
 * expected bytes read as hex text. The identity and value tests decode payloads into fresh objects
 * and check the texts, numbers and flags derived from them.
 */
#include "core/protocol/FcIdentity.h"
#include "core/protocol/FcMspValues.h"
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"
#include "core/protocol/MspReplyReader.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

// Reads the reply to command from a fixed byte stream; what was left unread.
struct TStreamRead {
    // What ReceiveMspReply reported: the frame it kept, whether that frame is the answer, whether
    // bytes ran out, how many frames it read and its log lines.
    TMspReceiveOutcome outcome;
    // The bytes after the last one the reader asked for, which shows that reading stops at the end
    // of the frame it settles on.
    QByteArray rest;
};

TStreamRead ReadFrom(quint8 command, const QByteArray& stream) {
    // Index of the next byte to hand out. The lambda captures it by reference, so after the call
    // it tells how far the reader got.
    int at = 0;
    TStreamRead r;
    r.outcome =
        ReceiveMspReply(command, [&]() -> int { return at < stream.size() ? quint8(stream[at++]) : -1; });
    // Example: a reply with a 3-byte payload is 6 + 3 = 9 bytes, so with "junk" after it at ends
    // at 9 and rest is "junk".
    r.rest = stream.mid(at);
    return r;
}

QByteArray Hex(const char* hex) {
    // Turns hex text into bytes, e.g. "dc05" into 0xDC 0x05, the little-endian 1500.
    return QByteArray::fromHex(hex);
}

} // namespace

// A matching reply is taken as the first frame with an empty log.
TEST(MspReplyReaderTest, TakesTheReplyAndLeavesWhatFollows) {
    const QByteArray reply = TMspFrame::Reply(MSP_API_VERSION, Hex("00012c"));
    const TStreamRead r = ReadFrom(MSP_API_VERSION, reply + "junk");
    EXPECT_TRUE(r.outcome.Ok);
    EXPECT_FALSE(r.outcome.Incomplete);
    EXPECT_EQ(r.outcome.Frame.Payload(), Hex("00012c"));
    EXPECT_EQ(r.outcome.FramesRead, 1);
    EXPECT_TRUE(r.outcome.Log.isEmpty());
    // The reader asks for no byte past the checksum, so what follows is left for the next read.
    EXPECT_EQ(r.rest, QByteArray("junk"));
}

// Frames that are no answer are counted and passed over, and kMaxFrames bounds how many the reader
// takes before it gives up.
TEST(MspReplyReaderTest, ReadsOverErrorRepliesAndOtherCommandsUpToElevenFrames) {
    // The error reply for the same command and a reply to another command
    // are complete frames that are no answer: the reader goes on.
    const QByteArray error = TMspFrame::ErrorReply(MSP_MISC);
    const QByteArray other = TMspFrame::Reply(MSP_STATUS, Hex("0102"));
    const QByteArray answer = TMspFrame::Reply(MSP_MISC, Hex("dc05"));
    // Three whole frames in a row: error, other, answer. FramesRead counts all three.
    TStreamRead r = ReadFrom(MSP_MISC, error + other + answer);
    EXPECT_TRUE(r.outcome.Ok);
    EXPECT_EQ(r.outcome.FramesRead, 3);
    EXPECT_EQ(r.outcome.Frame.Payload(), Hex("dc05"));
    // The other command's byte is noted as a fault, the frame still counts.
    ASSERT_EQ(r.outcome.Log.size(), 1);
    // The fault line shows the unexpected command byte three ways: as the character e, as decimal
    // 101 and as hex 0x65, which is MSP_STATUS.
    EXPECT_EQ(r.outcome.Log.first(), QStringLiteral("fault: Command = \"e\",101,0x65 "));

    // Eleven error replies: the answer in twelfth place is not read.
    QByteArray many;
    // Exactly as many error replies as the frame limit, so the answer comes one frame past it.
    for (int i = 0; i < TMspReplyReader::kMaxFrames; ++i)
        many += error;
    r = ReadFrom(MSP_MISC, many + answer);
    // Not Ok, yet not Incomplete either: the reader stopped at its frame limit with whole frames
    // in hand, not for lack of bytes.
    EXPECT_FALSE(r.outcome.Ok);
    EXPECT_FALSE(r.outcome.Incomplete);
    EXPECT_EQ(r.outcome.FramesRead, TMspReplyReader::kMaxFrames);
    // The frame kept is the last one read, the final error reply.
    EXPECT_TRUE(r.outcome.Frame.IsError());
    // The answer stays whole in the stream because the reader took none of its bytes.
    EXPECT_EQ(r.rest, answer);
}

// Each field of a frame fails in its own way. A wrong preamble byte is logged and reading goes on.
// A wrong direction or checksum ends the frame as incomplete. Running out of bytes logs a time-out
// that names the field being read.
TEST(MspReplyReaderTest, FaultsByField) {
    struct TCase {
        const char* name;
        QByteArray stream;
        bool ok;
        bool incomplete;
        QStringList log;
    };
    QByteArray badSum = TMspFrame::Reply(MSP_FEATURE, Hex("00100000"));
    // Flips the lowest bit of the checksum byte, so it no longer matches the rest of the frame.
    badSum[badSum.size() - 1] = char(badSum.back() ^ 0x01);
    // Five header bytes, a four-byte payload and the checksum make ten bytes. The "missing" case
    // keeps only seven, stopping two bytes into the payload, hence the time-out in Data.
    const QByteArray good = TMspFrame::Reply(MSP_FEATURE, Hex("00100000"));
    QByteArray badPreamble = good;
    // Replaces the leading '$' with 'X'.
    badPreamble[0] = 'X';
    // A request carries '<' as its direction, which a reply reader must refuse.
    QByteArray request = TMspFrame::Request(MSP_FEATURE);
    const TCase cases[] = {
        // A wrong preamble byte is only noted.
        {"preamble", badPreamble, true, false, {QStringLiteral("fault: Preamble1 = \"X\",88,0x58 ")}},
        // A wrong direction ends the frame: our own request read back.
        {"direction", request, false, true, {QStringLiteral("fault: Direction = \"<\",60,0x3c ")}},
        {"checksum",
         badSum,
         false,
         true,
         {TMspReplyReader::FaultText(TMspReplyReader::TField::Checksum, quint8(badSum.back()))}},
        // A byte missing in the middle: time-out, incomplete.
        {"missing", good.left(7), false, true, {QStringLiteral("timeout (Data)")}},
        {"nothing", QByteArray(), false, true, {QStringLiteral("timeout (Preamble1)")}},
    };
    for (const TCase& c : cases) {
        const TStreamRead r = ReadFrom(MSP_FEATURE, c.stream);
        EXPECT_EQ(r.outcome.Ok, c.ok) << c.name;
        EXPECT_EQ(r.outcome.Incomplete, c.incomplete) << c.name;
        // The log must match line for line, so an extra fault or time-out line fails the case.
        EXPECT_EQ(r.outcome.Log, c.log) << c.name;
    }
}

// With a zero length byte the reader reads no data and takes the next byte as the checksum.
TEST(MspReplyReaderTest, EmptyPayloadGoesStraightToTheChecksum) {
    // A reply without payload is six bytes, and all of them are consumed.
    const TStreamRead r = ReadFrom(MSP_SET_MOTOR, TMspFrame::Reply(MSP_SET_MOTOR));
    EXPECT_TRUE(r.outcome.Ok);
    EXPECT_TRUE(r.outcome.Frame.Payload().isEmpty());
    EXPECT_TRUE(r.rest.isEmpty());
}

// A fresh identity gives fallback texts until something is decoded. Each decode fills its fields,
// and payloads longer than needed are accepted.
TEST(FcIdentityTest, DecodesBothGenerationsAndAcceptsLongerPayloads) {
    TFcIdentity id;
    EXPECT_EQ(id.ApiText(), QStringLiteral("0"));
    EXPECT_EQ(id.Title(), QStringLiteral("FC MSP"));
    EXPECT_EQ(id.VariantName(), QStringLiteral("UnknownVariant"));

    // The first byte is not part of the text. 0x01 and 0x30 = 48 give the text 1.48 and the number
    // 1 * 100 + 48 = 148.
    ASSERT_TRUE(id.DecodeApiVersion(Hex("000130")));
    EXPECT_EQ(id.ApiText(), QStringLiteral("1.48"));
    EXPECT_EQ(id.ApiNumber(), 148);
    // A four-character code. The title then uses it in place of FC.
    ASSERT_TRUE(id.DecodeVariant("BTFL"));
    EXPECT_EQ(id.VariantName(), QStringLiteral("Betaflight"));
    EXPECT_EQ(id.Title(), QStringLiteral("BTFL MSP"));
    // 26.6.1 with its text after the three numbers (12 bytes).
    ASSERT_TRUE(id.DecodeVersion(Hex("1a0601") + QByteArray("\x08"
                                                            "2026.6.1")));
    // Only the three leading bytes 0x1a, 0x06, 0x01 = 26, 6, 1 make the text; the bytes after them
    // are ignored.
    EXPECT_EQ(id.VersionText(), QStringLiteral("26.6.1"));
    // A four-character board id, hardware revision 0x0001 little-endian = 1, then type byte 2,
    // which reads as FCwOSD.
    QByteArray board = QByteArray("S411") + Hex("0100") + Hex("02");
    // Padded with 0x05 up to 57 bytes, so the payload holds more than the fields checked here.
    board += QByteArray(57 - board.size(), '\x05');
    ASSERT_TRUE(id.DecodeBoardInfo(board));
    EXPECT_EQ(id.BoardId, QStringLiteral("S411"));
    EXPECT_EQ(id.HardwareRevision, 1);
    EXPECT_EQ(id.BoardTypeText(), QStringLiteral("FCwOSD"));
}

// The payload is an 11-character date, then an 8-character time, then a revision. The revision is
// read up to the first 0 byte or non-printable byte, or to the eighth character, whichever comes
// first.
TEST(FcIdentityTest, BuildRevisionEndsAtZeroNonPrintableOrEightCharacters) {
    // 11 + 8 = 19 bytes of fixed text come before the revision.
    const QByteArray head = QByteArray("Jun 12 2026") + QByteArray("10:21:44");
    struct TCase {
        QByteArray tail;
        const char* revision;
    };
    const TCase cases[] = {
        {QByteArray("a4c39e1"), "a4c39e1"},                   // older boards: no terminator
        {QByteArray("abc\0def", 7), "abc"},                   // 0 byte
        {QByteArray("norevision") + Hex("0300"), "norevisi"}, // current boards: binary follows
        {QByteArray("ab") + Hex("03") + "cd", "ab"},          // non-printable byte
        {QByteArray(), ""},                                   // no revision at all
    };
    for (const TCase& c : cases) {
        // A fresh identity for each case, so no revision is left over from the case before.
        TFcIdentity id;
        ASSERT_TRUE(id.DecodeBuildInfo(head + c.tail));
        EXPECT_EQ(id.BuildDate, QStringLiteral("Jun 12 2026"));
        EXPECT_EQ(id.BuildTime, QStringLiteral("10:21:44"));
        // "norevision" is cut after eight characters to "norevisi".
        EXPECT_EQ(id.BuildRevision, QLatin1String(c.revision));
    }
}

// Each decode checks its length first. A short payload returns false and leaves values decoded
// earlier in place.
TEST(FcIdentityTest, ShortPayloadsFailAndChangeNothing) {
    TFcIdentity id;
    // 0x1f = 31, so this sets API 1.31, number 131.
    ASSERT_TRUE(id.DecodeApiVersion(Hex("00011f")));
    EXPECT_FALSE(id.DecodeApiVersion(Hex("0001")));
    // Still 131 from the good decode above.
    EXPECT_EQ(id.ApiNumber(), 131);
    EXPECT_FALSE(id.DecodeVariant("BTF"));
    EXPECT_FALSE(id.DecodeVersion(Hex("0401")));
    EXPECT_FALSE(id.DecodeBoardInfo(QByteArray("S411") + Hex("00")));
    // Five characters of time make 16 bytes in all, where 19 are needed.
    EXPECT_FALSE(id.DecodeBuildInfo(QByteArray("Jun 12 2026") + "10:21"));
    // The three-byte variant was refused, so no code was stored.
    EXPECT_TRUE(id.VariantCode.isEmpty());
}

TEST(FcIdentityTest, MotorConfigAboveApi132) {
    struct TCase {
        const char* api;
        bool motorConfig;
    };
    // The switch is strictly above 132. 0x20 = 32 gives 132 and false, 0x21 = 33 gives 133 and
    // true. The major byte counts too, so 2.0 = 200 is true.
    const TCase cases[] = {{"000120", false}, {"000121", true}, {"00011f", false}, {"000200", true}};
    for (const TCase& c : cases) {
        TFcIdentity id;
        ASSERT_TRUE(id.DecodeApiVersion(Hex(c.api)));
        EXPECT_EQ(id.UsesMotorConfig(), c.motorConfig) << c.api;
    }
}

// Eight 16-bit little-endian outputs; 1000 = 0x03E8 is written e8 03.
TEST(FcMspValuesTest, SetMotorPayloadOfAllOutputsAt1000) {
    TFcMspValues::TMotorOutputs outputs;
    outputs.fill(1000);
    const QByteArray payload = TFcMspValues::EncodeMotors(outputs);
    QByteArray expected;
    for (int i = 0; i < 8; ++i)
        expected += Hex("e803");
    EXPECT_EQ(payload, expected);
    const QByteArray frame = TMspFrame::Request(MSP_SET_MOTOR, payload);
    // Six frame bytes around sixteen payload bytes: '$', 'M', direction, length, command, and the
    // checksum at the end.
    ASSERT_EQ(frame.size(), 6 + 16);
    // 24 4d 3c are "$M<", 0x10 is the length 16, and 0xd6 = 214 is the command byte.
    EXPECT_EQ(frame.left(5), Hex("244d3c10d6"));
    // The checksum is the XOR of length, command and every payload byte. The eight e8 03 pairs
    // cancel out, so it comes to 16 ^ 214 = 0xc6.
    quint8 sum = 16 ^ 214;
    for (char c : payload)
        sum ^= quint8(c);
    EXPECT_EQ(quint8(frame.back()), sum);
}

// Whether an output counts as running depends on the protocol byte and the 3D feature. With
// protocol 6, 0 and 1000 are not running outside 3D, and 1500 is not running in 3D. With protocol
// 0 the limit is min command 990 outside 3D and the 3D neutral 1460 in 3D.
TEST(FcMspValuesTest, RunningMotorsByModeAndProtocol) {
    struct TCase {
        const char* name;
        quint8 protocol;
        bool mode3D;
        quint16 output;
        bool running;
    };
    const TCase cases[] = {
        {"dshot idle", 6, false, 1000, false},    {"dshot 1001", 6, false, 1001, true},
        {"dshot no motor", 6, false, 0, false},   {"dshot 3D neutral", 6, true, 1500, false},
        {"dshot 3D 1499", 6, true, 1499, true},   {"dshot 3D 1000", 6, true, 1000, true},
        {"pwm mincommand", 0, false, 990, false}, {"pwm above", 0, false, 991, true},
        {"pwm 3D neutral", 0, true, 1460, false}, {"pwm 3D 1500", 0, true, 1500, true},
    };
    for (const TCase& c : cases) {
        // Fresh values for each case, so no decode carries over into the next.
        TFcMspValues v;
        // The case's protocol goes into the fourth byte; all other bytes are the same in every
        // case.
        QByteArray config = Hex("010200") + QByteArray(1, char(c.protocol)) + Hex("e0012602") + Hex("00");
        ASSERT_TRUE(v.DecodeAdvancedConfig(config));
        // 0x00001000 carries the flag FeatureNames calls 3D; 0x0000040a does not.
        ASSERT_TRUE(v.DecodeFeature(c.mode3D ? Hex("00100000") : Hex("0a040000")));
        ASSERT_TRUE(v.DecodeMotorConfig(Hex("4604d007de03"))); // 1094, 2000, 990
        ASSERT_TRUE(v.Decode3D(Hex("7e05ea05b4053200")));      // neutral 1460
        EXPECT_EQ(v.MotorRunning(c.output), c.running) << c.name;
    }
}

TEST(FcMspValuesTest, StatusMiscAndMotorsDecodeTheirFields) {
    TFcMspValues v;
    // Cycle time 0x007d = 125, then 0000 and 0x0023, then flag word 1, which Armed reports as
    // armed, then 0x000c and profile 2.
    QByteArray status = Hex("7d00") + Hex("0000") + Hex("2300") + Hex("01000000") + Hex("0c00") + Hex("02");
    // Zero-padded to 27 bytes.
    status += QByteArray(27 - status.size(), '\0');
    ASSERT_TRUE(v.DecodeStatus(status));
    EXPECT_TRUE(v.Armed());
    EXPECT_EQ(v.CycleTime, 125);
    EXPECT_EQ(v.ProfileIndex, 2);
    EXPECT_FALSE(v.DecodeStatus(Hex("7d0000002300010000")));  // the flags end beyond the payload
    ASSERT_TRUE(v.DecodeStatus(Hex("7d000000230000000000"))); // no profile byte: 0
    EXPECT_FALSE(v.Armed());
    EXPECT_EQ(v.ProfileIndex, 0);

    // The first field is 0x05dc = 1500, then min throttle 0x042e = 1070, max throttle 0x07d0 =
    // 2000 and min command 0x03e8 = 1000.
    QByteArray misc = Hex("dc05") + Hex("2e04") + Hex("d007") + Hex("e803") + Hex("e803");
    // The last four bytes start at offset 18, so 0x23 = 35 sits at offset 21, the final byte, as
    // the cell warning.
    misc += Hex("0000000000") + Hex("00") + Hex("0000") + Hex("6e212b23");
    ASSERT_EQ(misc.size(), 22);
    ASSERT_TRUE(v.DecodeMisc(misc));
    EXPECT_EQ(v.MinThrottle, 1070);
    EXPECT_EQ(v.MaxThrottle, 2000);
    EXPECT_EQ(v.MinCommand, 1000);
    EXPECT_EQ(v.VbatWarningCell, 35);
    // One byte short of 22 loses the byte at offset 21, and the payload is refused.
    EXPECT_FALSE(v.DecodeMisc(misc.left(21)));

    QByteArray motors;
    for (int m = 0; m < 4; ++m)
        TMspFrame::AppendU16(motors, 1000);
    // Four motors at 1000, then eight zero bytes for slots 5 to 8.
    motors += QByteArray(8, '\0');
    ASSERT_TRUE(v.DecodeMotors(motors));
    EXPECT_EQ(v.Motors[3], 1000);
    EXPECT_EQ(v.Motors[4], 0);
    // An output of 0 means no motor is there.
    EXPECT_FALSE(TFcMspValues::MotorExists(v.Motors[4]));
    // 0x1008 has bits 0x0008 and 0x1000, and the names come lowest bit first.
    EXPECT_EQ(TFcMspValues::FeatureNames(0x1008), QStringList({"RX_SERIAL", "3D"}));
    EXPECT_EQ(TFcMspValues::MotorProtocolName(6), QStringLiteral("PWM_TYPE_DSHOT300"));
}
