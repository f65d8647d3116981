/*
 * Checks the framing helpers on their own, with no simulator involved. The tests cover both CRC-16
 * variants, the building, sizing and evaluation of 4-way request and reply frames, and the command
 * and ACK name tables. They also cover the bootloader's init, command, address and info frames.
 * Each frame is built with one helper and then checked byte by byte or through the matching
 * parser, so builder and parser are held to the same layout.
 */
#include "core/protocol/BootloaderConst.h"
#include "core/protocol/Crc16.h"
#include "core/protocol/FourWayProtocol.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so byte values can be written as numbers, and each one is cut to a char.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}

TEST(Crc16, CheckValuesOfBothRules) {
    // "123456789" is the usual CRC check string, and empty input gives 0 for XMODEM.
    EXPECT_EQ(Crc16Xmodem("123456789"), 0x31C3);
    EXPECT_EQ(Crc16Arc("123456789"), 0xBB3D);
    EXPECT_EQ(Crc16Xmodem(QByteArray()), 0);
    // Continuing a CRC over a split input gives the same result.
    EXPECT_EQ(Crc16Xmodem("6789", Crc16Xmodem("12345")), 0x31C3);
    EXPECT_EQ(Crc16Arc("6789", Crc16Arc("12345")), 0xBB3D);
}

TEST(FourWayFrames, TestAliveRequestIsTheKnownFrame) {
    const QByteArray frame = BuildFourWayRequest(cmd_InterfaceTestAlive, 0, {});
    // The layout is escape byte, command, address high then low, and the length byte. An empty
    // parameter list is sent as a single zero parameter byte.
    const QByteArray head = Bytes({0x2F, 0x30, 0x00, 0x00, 0x01, 0x00});
    ASSERT_EQ(frame.size(), 8);
    EXPECT_EQ(frame.left(6), head);
    const quint16 crc = Crc16Xmodem(head);
    // The XMODEM CRC over the six head bytes follows, high byte first.
    EXPECT_EQ(quint8(frame[6]), crc >> 8);
    EXPECT_EQ(quint8(frame[7]), crc & 0xFF);
    const TFourWayRequest r = ParseFourWayRequest(frame);
    EXPECT_TRUE(r.crcOk);
    EXPECT_EQ(r.code, cmd_InterfaceTestAlive);
    EXPECT_EQ(r.params, QByteArray(1, '\0'));
}

TEST(FourWayFrames, LengthByteOfWritesAndReadReplies) {
    const QByteArray w256 = BuildFourWayRequest(cmd_DeviceWrite, 0x2000, QByteArray(256, 'x'));
    // 256 parameter bytes do not fit the length byte and are sent as 0, while 255 is sent as 0xFF.
    EXPECT_EQ(quint8(w256[4]), 0);
    EXPECT_EQ(w256.size(), 5 + 256 + 2);
    EXPECT_EQ(FourWayRequestLength(w256), w256.size());
    const QByteArray w255 = BuildFourWayRequest(cmd_DeviceWrite, 0x2000, QByteArray(255, 'x'));
    EXPECT_EQ(quint8(w255[4]), 0xFF);
    EXPECT_EQ(ParseFourWayRequest(w256).address, 0x2000);

    const QByteArray read = BuildFourWayReply(cmd_DeviceRead, 0x7C00, QByteArray(256, 'y'), ACK_OK);
    EXPECT_EQ(quint8(read[4]), 0);
    // From the five header bytes alone the rest is 259: 256 data bytes, the ACK and two CRC bytes.
    EXPECT_EQ(FourWayReplyRestLength(read.left(5)), 259);
    const TFourWayReply good = EvaluateFourWayReply(read);
    EXPECT_TRUE(good.Good());
    EXPECT_EQ(good.params.size(), 256);
    // Any other reply with length byte 0 has just the ACK and the CRC.
    const QByteArray alive = BuildFourWayReply(cmd_InterfaceTestAlive, 0, {}, ACK_OK);
    EXPECT_EQ(alive.size(), 8);
    EXPECT_EQ(FourWayReplyRestLength(alive.left(5)), 3);
}

TEST(FourWayFrames, ReplyEvaluationAcks) {
    const QByteArray ok = BuildFourWayReply(cmd_ProtocolGetVersion, 0, QByteArray(1, char(108)), ACK_OK);
    QByteArray badCrc = ok;
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 1);
    QByteArray escape2F = ok;
    // Setting the first byte to 0x2F, or the command to 0x41, gives a reply that evaluation treats
    // as not received, like a reply shorter than five bytes.
    escape2F[0] = char(0x2F);
    QByteArray cmd41 = ok;
    cmd41[1] = char(0x41);
    const struct {
        QByteArray bytes;
        quint8 ack;
    } cases[] = {
        {ok, ACK_OK},
        {ok.left(7), ACK_COM_READ_ERROR},
        {badCrc, ACK_LOCAL_CRC_ERROR},
        {escape2F, ACK_COM_TIMEOUT_ERROR},
        {cmd41, ACK_COM_TIMEOUT_ERROR},
        {ok.left(4), ACK_COM_TIMEOUT_ERROR},
        {BuildFourWayReply(cmd_DeviceInitFlash, 0, {}, ACK_D_GENERAL_ERROR), ACK_D_GENERAL_ERROR},
    };
    for (const auto& c : cases) EXPECT_EQ(EvaluateFourWayReply(c.bytes).ack, c.ack) << c.bytes.toHex().constData();
}

TEST(FourWayFrames, NamesAndAckTexts) {
    EXPECT_EQ(FourWayCommandName(cmd_DeviceInitFlash), "cmd_DeviceInitFlash");
    EXPECT_EQ(FourWayCommandName(0x41), "UNKNOWN");
    // Index and code map both ways in the command table.
    EXPECT_EQ(FourWayCommandIndex(cmd_DeviceVerify), 19);
    EXPECT_EQ(FourWayCommandCode(3), cmd_InterfaceTestAlive);
    EXPECT_EQ(FourWayAckText(ACK_OK), "OK");
    EXPECT_EQ(FourWayAckText(ACK_I_INVALID_CHANNEL), "I:Invalid ESC Channel");
    // Given an interface mode, the ACK text carries that mode's prefix.
    EXPECT_EQ(FourWayAckText(ACK_D_GENERAL_ERROR, imARM_BLB), "armODB:General Error");
    EXPECT_EQ(FourWayAckText(ACK_D_COMMAND_FAILED, imC2), "C2:Command Failed");
    EXPECT_EQ(FourWayAckText(12), "?5");
    EXPECT_EQ(FourWayAckText(ACK_LOCAL_CRC_ERROR), "Local CRC Error");
    EXPECT_EQ(FourWayAckText(99), "Unknown ACK");
    EXPECT_EQ(InterfaceModeLogPrefix(imARM_BLB), "imOndrel32_ODB: ");
}

TEST(BootFrames, BootInitRequestForOndrel) {
    // The expected init frame is eight zero bytes, a 0x0D byte, the text, and then its ARC CRC low
    // byte first.
    const QByteArray frame = BuildBootInit(BootInitText(1));
    const quint16 crc = Crc16Arc("Ondrel");
    QByteArray expected(8, '\0');
    expected += '\x0D';
    expected += "Ondrel";
    expected += char(crc & 0xFF);
    expected += char(crc >> 8);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(BootInitReplyLength(1), 9);
}

TEST(BootFrames, CommandAndAddressFramesCarryTheCrcLowFirst) {
    const QByteArray cmd = BuildBootCommand(CMD_KEEP_ALIVE, 0);
    ASSERT_EQ(cmd.size(), 4);
    const quint16 crc = Crc16Arc(Bytes({0xFD, 0x00}));
    EXPECT_EQ(quint8(cmd[2]), crc & 0xFF);
    EXPECT_EQ(quint8(cmd[3]), crc >> 8);
    EXPECT_TRUE(BootCrcOk(cmd));
    // The set-address frame carries 0x7C00 high byte first, and the buffer header carries 1024 the
    // same way.
    EXPECT_EQ(BuildBootSetAddress(0x7C00).left(4), Bytes({0xFF, 0x00, 0x7C, 0x00}));
    EXPECT_EQ(BuildBootSetBufferHeader(1024).left(4), Bytes({0xFE, 0x00, 0x04, 0x00}));
    // The 1-wire probe CMD_RUN [0] is four zero bytes.
    EXPECT_EQ(BuildBootCommand(CMD_RUN, 0), QByteArray(4, '\0'));
}

TEST(BootFrames, BootInfoIsAcceptedFromRevision2) {
    const struct {
        QByteArray info;
        quint16 signature;
        bool arm;
    } cases[] = {
        {"Q7K2", 0x3306, true},
        {"Q7Kf", 0x1F06, true},
        {"Q7K1", 0x3306, false},
        {"X7K2", 0x3306, false},
    };
    for (const auto& c : cases) {
        // Each case is built by BuildBootInfo9 and parsed back, and the fourth info character is
        // the revision.
        const TBootInfo info = ParseBootInfo(BuildBootInfo9(c.info, c.signature, 3, 8, 0x31));
        EXPECT_TRUE(info.valid);
        // In these cases '2' and 'f' count as ARM and '1' does not. A changed first byte also
        // clears it.
        EXPECT_EQ(info.IsArm(), c.arm) << c.info.constData();
        EXPECT_EQ(info.signature, c.signature);
        EXPECT_EQ(info.bootVersion, 3);
        EXPECT_EQ(info.bootPages, 8);
        EXPECT_EQ(info.status, 0x31);
        EXPECT_EQ(info.Revision(), QChar(c.info[3]));
    }
    // The texts of all set flags are joined with '|'.
    EXPECT_EQ(BootAckText(0x39), "SUCCESS|FLAG_Crypt|FLAG_Versioning");
    EXPECT_EQ(BootAckText(ACK_ERROR_VERIFY), "ERROR_VERIFY");
    EXPECT_EQ(BootAckText(0x12), "UNKNOWN ACK");
    EXPECT_EQ(BootBaudFromCode(BootBaudCode(57600)), 57600);
    // A code maps back to its baud rate, and 9600 maps to code 0.
    EXPECT_EQ(BootBaudCode(9600), 0);
}

}  // namespace
