/*
 * Tests the simulated flight controller in-process, with no pseudo-terminal. FcHost connects the
 * device's sender to a byte buffer and its port-drop hook to a list, so everything the device
 * sends for one input can be cut into MSP frames and any requested link drop can be checked. The
 * tests cover reply sizes for older and recent firmware, identification fields, armed and 3D
 * flags, reading and setting motor outputs, the motor command log, reboot, malformed input,
 * entering and leaving 4-way pass-through, and the fault switches. Each test builds its own FcHost
 * from a TFcConfig, so no device state carries from one case to the next.
 */
#include "core/protocol/FourWayProtocol.h"
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"
#include "core/protocol/MspParser.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "support/CaseName.h"
#include <ostream>

#include <gtest/gtest.h>

namespace {

// Drives a flight controller in-process and cuts its answers into frames.
class FcHost {
public:
    // The sender appends rather than replaces, so when one input makes the device send several
    // frames (for example the 4-way exit reply followed by an MSP frame), they all pile up in wire
    // in order. The dropPort hook only records the requested down time, so a reboot can be
    // observed without any real port.
    explicit FcHost(TFcConfig config = {}) : fc(config) {
        fc.SetSender([this](const QByteArray& bytes) { wire += bytes; });
        TSimDevice::THostHooks hooks;
        hooks.dropPort = [this](int downMs) { drops.append(downMs); };
        fc.SetHostHooks(hooks);
    }

    // Clearing wire first keeps earlier output out of this request's result. A fresh parser on
    // each call keeps a partial frame from a previous call from joining this one. The list can
    // hold zero, one or several frames, and callers check the count themselves.
    QList<TMspFrame> Ask(quint8 command, const QByteArray& payload = {}) {
        wire.clear();
        fc.OnReceive(TMspFrame::Request(command, payload));
        TMspParser parser;
        return parser.Feed(wire);
    }

    // The payload of the one good reply to command, or a test failure.
    QByteArray Reply(quint8 command) {
        // When the count is wrong, the failure is recorded and an empty payload is returned, so
        // later checks in the same test fail on their values instead of indexing past the list.
        const QList<TMspFrame> frames = Ask(command);
        EXPECT_EQ(frames.size(), 1) << "command " << int(command);
        if (frames.size() != 1) return {};
        EXPECT_TRUE(frames[0].IsReply()) << "command " << int(command);
        EXPECT_EQ(frames[0].Command(), command);
        return frames[0].Payload();
    }

    TFcDevice fc;
    QByteArray wire;
    QList<int> drops;
};

TEST(FcDeviceTest, AnswersTheApiVersionRequestFrame) {
    FcHost host;
    // The request is given as literal bytes instead of being built with TMspFrame::Request, so the
    // device's own parsing is checked against a fixed frame.
    host.fc.OnReceive(QByteArray::fromHex("244d3c000101"));
    // $M> size 3, command 1, protocol 0, API 1.31, checksum 3^1^0^1^31.
    EXPECT_EQ(host.wire.toHex(' '), QByteArray("24 4d 3e 03 01 00 01 1f 1c"));
}

// One parameter row: a command and the payload size expected from each firmware generation.
struct ReplyShape {
    quint8 command;
    int olderSize;   // payload bytes of older firmware, -1 for an error frame
    int recentSize;  // the same for recent firmware
};

// Gives gtest a short printable name for each row, so a failing case names its command number
// instead of dumping raw struct bytes.
void PrintTo(const ReplyShape& c, std::ostream* os) {
    *os << "command_" << int(c.command);
}

class FcDeviceReplyTest : public ::testing::TestWithParam<ReplyShape> {};

// Both generations run against fresh hosts for every row. A negative expected size means the
// answer must be an error frame with an empty payload. For example, MSP_MISC expects 22 payload
// bytes on older firmware and an error on recent firmware, while the row for command 77 expects an
// error on both.
TEST_P(FcDeviceReplyTest, PayloadSizesOfBothFirmwareGenerations) {
    const ReplyShape shape = GetParam();
    for (bool recent : {false, true}) {
        TFcConfig config;
        config.recentFirmware = recent;
        FcHost host(config);
        const QList<TMspFrame> frames = host.Ask(shape.command);
        ASSERT_EQ(frames.size(), 1);
        const int expected = recent ? shape.recentSize : shape.olderSize;
        EXPECT_EQ(frames[0].Command(), shape.command);
        if (expected < 0) {
            EXPECT_TRUE(frames[0].IsError()) << "recent " << recent;
            EXPECT_TRUE(frames[0].Payload().isEmpty());
        } else {
            EXPECT_TRUE(frames[0].IsReply()) << "recent " << recent;
            EXPECT_EQ(frames[0].Payload().size(), expected) << "recent " << recent;
        }
    }
}

// The fields the host reads: api 3, variant 4, version 3, board 7, build 19+
// revision, feature 4, advanced config 9, status 13, motors 16, misc 22,
// 3D 8, motor config 6. Recent: as a board with firmware 26.6.1 sends them.
INSTANTIATE_TEST_SUITE_P(
    Commands, FcDeviceReplyTest,
    ::testing::Values(ReplyShape{MSP_API_VERSION, 3, 3}, ReplyShape{MSP_FC_VARIANT, 4, 4},
                      ReplyShape{MSP_FC_VERSION, 3, 12}, ReplyShape{MSP_BOARD_INFO, 7, 57},
                      ReplyShape{MSP_BUILD_INFO, 26, 40}, ReplyShape{MSP_FEATURE, 4, 4},
                      ReplyShape{MSP_ADVANCED_CONFIG, 9, 9}, ReplyShape{MSP_STATUS, 13, 27},
                      ReplyShape{MSP_MOTOR, 16, 16}, ReplyShape{MSP_MISC, 22, -1}, ReplyShape{MSP_3D, 8, 8},
                      ReplyShape{MSP_MOTOR_CONFIG, 6, 10}, ReplyShape{77, -1, -1}),
    CaseName());

TEST(FcDeviceTest, IdentificationFieldsAndApiGeneration) {
    for (bool recent : {false, true}) {
        TFcConfig config;
        config.recentFirmware = recent;
        FcHost host(config);
        const QByteArray api = host.Reply(MSP_API_VERSION);
        // The host picks MSP_MISC up to API 1.32 and MSP_MOTOR_CONFIG above.
        EXPECT_EQ(TMspFrame::U8(api, 1), 1);
        // An API minor version above 32 must match the recent switch exactly, because the host
        // uses that threshold to choose between MSP_MISC and MSP_MOTOR_CONFIG.
        EXPECT_EQ(TMspFrame::U8(api, 2) > 32, recent);
        EXPECT_EQ(host.Reply(MSP_FC_VARIANT), QByteArray("BTFL"));
        const QByteArray build = host.Reply(MSP_BUILD_INFO);
        // The eight bytes starting at offset 11 of the build info must hold exactly two colons.
        EXPECT_EQ(build.mid(11, 8).count(':'), 2);
        if (recent) {
            // Version 26.6.1 with its text; the revision runs into binary fields.
            EXPECT_EQ(host.Reply(MSP_FC_VERSION), QByteArray::fromHex("1a0601") + QByteArray("\x08" "2026.6.1"));
            EXPECT_EQ(build.mid(19, 10), QByteArray("norevision"));
            // The byte right after the ten-character revision must not be zero, so a reader that
            // expects a zero-terminated revision does not find one there.
            EXPECT_NE(build.at(29), '\0');
            EXPECT_EQ(TMspFrame::U8(api, 2), 48);
        }
        const QByteArray motorConfig = host.Reply(MSP_MOTOR_CONFIG);
        // The minimum throttle differs between generations (0 on recent, 1070 on older), while the
        // values at offsets 2 and 4 are the same for both.
        EXPECT_EQ(TMspFrame::U16(motorConfig, 0), recent ? 0 : 1070);
        EXPECT_EQ(TMspFrame::U16(motorConfig, 2), 2000);
        EXPECT_EQ(TMspFrame::U16(motorConfig, 4), 1000);
    }
}

// Runs every combination of armed and 3D set at construction. The armed bit is read from the
// status flags at offset 6 and the 3D bit from the feature mask at offset 0. After that, SetArmed
// on a default host must change the reported flag at runtime.
TEST(FcDeviceTest, ArmedFlagAnd3DFeatureFollowTheSwitches) {
    for (bool armed : {false, true}) {
        for (bool mode3D : {false, true}) {
            TFcConfig config;
            config.armed = armed;
            config.mode3D = mode3D;
            FcHost host(config);
            const quint32 flags = TMspFrame::U32(host.Reply(MSP_STATUS), 6);
            EXPECT_EQ((flags >> MSP_STATUS_ARMED_BIT) & 1u, armed ? 1u : 0u);
            const quint32 features = TMspFrame::U32(host.Reply(MSP_FEATURE), 0);
            EXPECT_EQ((features >> MSP_FEATURE_3D_BIT) & 1u, mode3D ? 1u : 0u);
        }
    }
    FcHost host;
    host.fc.SetArmed(true);
    EXPECT_EQ(TMspFrame::U32(host.Reply(MSP_STATUS), 6) & 1u, 1u);
}

TEST(FcDeviceTest, MotorOutputsPerEscCountAndRunningState) {
    struct Case {
        int escs;
        bool mode3D, running;
        quint16 expected;
        quint8 protocol = 6;  // DShot300
    };
    // Each row gives the motor count, 3D mode, whether the motors are running, the value each
    // existing motor should read, and optionally the motor protocol. With four motors on the
    // default protocol: stopped reads 1000, running reads 1250, stopped in 3D reads 1500. With
    // protocol 0, stopped in 3D reads 1460 instead. With zero ESCs, every slot reads 0.
    const Case cases[] = {{4, false, false, 1000}, {4, false, true, 1250}, {8, true, false, 1500},
                          {2, true, true, 1620},   {0, false, false, 0},   {3, true, false, 1460, 0},
                          {3, false, false, 1000, 0}};
    for (const Case& c : cases) {
        TFcConfig config;
        config.motorProtocol = c.protocol;
        config.escCount = c.escs;
        config.mode3D = c.mode3D;
        config.motorsRunning = c.running;
        FcHost host(config);
        const QByteArray motors = host.Reply(MSP_MOTOR);
        for (int m = 0; m < MSP_MOTOR_COUNT; ++m)
            EXPECT_EQ(TMspFrame::U16(motors, 2 * m), m < c.escs ? c.expected : 0) << "escs " << c.escs << " motor " << m;
    }
}

// With 3 ESCs, a full payload of 1100 to 1107 changes only motors 0 to 2, and the remaining slots
// still read 0. The acknowledgement is a reply with an empty payload.
TEST(FcDeviceTest, SetMotorAppliesOutputsOfExistingMotorsOnly) {
    TFcConfig config;
    config.escCount = 3;
    FcHost host(config);
    QByteArray payload;
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(payload, static_cast<quint16>(1100 + m));
    const QList<TMspFrame> ack = host.Ask(MSP_SET_MOTOR, payload);
    ASSERT_EQ(ack.size(), 1);
    EXPECT_TRUE(ack[0].IsReply());
    EXPECT_TRUE(ack[0].Payload().isEmpty());
    const QByteArray motors = host.Reply(MSP_MOTOR);
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) EXPECT_EQ(TMspFrame::U16(motors, 2 * m), m < 3 ? 1100 + m : 0);

    // A short payload is refused and changes nothing.
    const QList<TMspFrame> refused = host.Ask(MSP_SET_MOTOR, payload.left(10));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].IsError());
    EXPECT_EQ(host.fc.MotorOutput(0), 1100);
    EXPECT_EQ(host.fc.Mistakes(), QStringList{QStringLiteral("MSP_SET_MOTOR with 10 payload bytes")});

    // Armed, the board keeps flying on its own outputs.
    host.fc.SetArmed(true);
    QByteArray stop;
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(stop, 1000);
    // When armed, the device still answers the request, but it keeps its current outputs.
    ASSERT_EQ(host.Ask(MSP_SET_MOTOR, stop).size(), 1);
    EXPECT_EQ(host.fc.MotorOutput(0), 1100);
}

// Every MSP_SET_MOTOR is logged and passed to the handler, whether or not it was applied. Here
// that is three entries: applied, refused as short, and refused because the board is armed.
// Timestamps must fall between the two clock readings and must not go backwards.
TEST(FcDeviceTest, RecordsEverySetMotorWithItsTimeAndWhetherItWasTaken) {
    TFcConfig config;
    config.escCount = 4;
    FcHost host(config);
    std::vector<TFcMotorCommand> heard;
    host.fc.SetMotorCommandHandler([&](const TFcMotorCommand& c) { heard.push_back(c); });
    const auto outputs = [](quint16 first) {
        QByteArray payload;
        for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(payload, static_cast<quint16>(first + m));
        return payload;
    };
    const qint64 before = FcMonotonicMs();
    host.Ask(MSP_SET_MOTOR, outputs(1200));
    host.Ask(MSP_MOTOR);  // other requests are not motor commands
    // Six bytes carry three values (1300, 1301, 1302). The log keeps those three and shows zero
    // for every later slot.
    host.Ask(MSP_SET_MOTOR, outputs(1300).left(6));
    host.fc.SetArmed(true);
    host.Ask(MSP_SET_MOTOR, outputs(1400));
    const qint64 after = FcMonotonicMs();

    const std::vector<TFcMotorCommand>& log = host.fc.MotorCommands();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(heard.size(), 3u);
    struct Expected {
        quint16 first;
        bool applied;
    };
    const Expected expected[] = {{1200, true}, {1300, false}, {1400, false}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].applied, expected[i].applied) << i;
        EXPECT_GE(log[i].timeMs, before);
        EXPECT_LE(log[i].timeMs, after);
        if (i > 0) {
            EXPECT_GE(log[i].timeMs, log[i - 1].timeMs);
        }
        EXPECT_EQ(log[i].values[0], expected[i].first) << i;
    }
    EXPECT_EQ(log[0].values[7], 1207);
    EXPECT_EQ(log[1].values[2], 1302);  // the three values that came
    EXPECT_EQ(log[1].values[3], 0);
    EXPECT_EQ(host.fc.MotorOutput(0), 1200);  // neither later command was taken
    // Clearing the log leaves it empty, and the handler is unaffected.
    host.fc.ClearMotorCommands();
    EXPECT_TRUE(host.fc.MotorCommands().empty());
}

TEST(FcDeviceTest, RebootRepliesThenDropsTheLinkAndResetsMotors) {
    TFcConfig config;
    config.rebootDownMs = 700;
    FcHost host(config);
    QByteArray payload;
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(payload, 1300);
    host.Ask(MSP_SET_MOTOR, payload);
    // The reply to MSP_REBOOT is sent first. Then the drop hook is called exactly once with the
    // configured 700 ms, the reboot count becomes 1, and motor outputs set to 1300 go back to
    // 1000.
    const QList<TMspFrame> frames = host.Ask(MSP_REBOOT);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames[0].IsReply());
    EXPECT_EQ(host.drops, QList<int>{700});
    EXPECT_EQ(host.fc.RebootCount(), 1);
    EXPECT_EQ(host.fc.MotorOutput(0), 1000);
}

TEST(FcDeviceTest, IgnoresBadChecksumsAndFramesInReplyDirection) {
    FcHost host;
    QByteArray bad = TMspFrame::Request(MSP_STATUS);
    // Flipping bit 0x20 of the checksum byte spoils the request.
    bad[bad.size() - 1] = char(bad.back() ^ 0x20);
    // Both frames arrive in one chunk. The spoiled request is counted and recorded as a mistake,
    // and the reply-direction frame is only noted as received. Neither one gets an answer, so wire
    // stays empty.
    host.fc.OnReceive(bad + TMspFrame::Reply(MSP_STATUS));
    EXPECT_TRUE(host.wire.isEmpty());
    EXPECT_EQ(host.fc.ChecksumErrors(), 1);
    EXPECT_EQ(host.fc.Mistakes(), QStringList{QStringLiteral("MSP request with a bad checksum")});
    EXPECT_EQ(host.fc.Recorder().ReceivedNotes(), QStringList{QStringLiteral("MSP_STATUS in reply direction")});
    // Two requests in one chunk get two answers in order.
    host.fc.OnReceive(TMspFrame::Request(MSP_FC_VARIANT) + TMspFrame::Request(MSP_API_VERSION));
    TMspParser parser;
    const QList<TMspFrame> frames = parser.Feed(host.wire);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].Command(), MSP_FC_VARIANT);
    EXPECT_EQ(frames[1].Command(), MSP_API_VERSION);
}

TEST(FcDeviceTest, PassThroughWithoutBoxIsRefused) {
    FcHost host;
    // No pass-through device was set, so the request is refused with an error and the board stays
    // in MSP mode.
    const QList<TMspFrame> frames = host.Ask(MSP_SET_4WAY_PASSTHROUGH);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames[0].IsError());
    EXPECT_FALSE(host.fc.InPassThrough());
}

TEST(FcDeviceTest, PassThroughWhileArmedOrRunningIsAHostMistake) {
    struct Case {
        bool armed, running, mode3D;
        int mistakes;
    };
    // Entering pass-through is always answered with a reply, but the device records one mistake
    // for being armed and one for having motors running. 3D mode alone adds none, so armed plus
    // running plus 3D gives 2.
    const Case cases[] = {{false, false, false, 0}, {true, false, false, 1}, {false, true, false, 1},
                          {false, true, true, 1},   {true, true, true, 2},   {false, false, true, 0}};
    for (const Case& c : cases) {
        TFcConfig config;
        config.armed = c.armed;
        config.motorsRunning = c.running;
        config.mode3D = c.mode3D;
        FcHost host(config);
        host.fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(TFourWayBox::TEscList{}));
        const QList<TMspFrame> frames = host.Ask(MSP_SET_4WAY_PASSTHROUGH);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_TRUE(frames[0].IsReply());
        EXPECT_EQ(host.fc.AnyMotorRunning(), c.running);
        EXPECT_EQ(host.fc.Mistakes().size(), c.mistakes) << c.armed << c.running << c.mode3D;
    }
}

TEST(FcDeviceTest, LeavesPassThroughAfterTheBoxAnsweredExit) {
    FcHost host;
    host.fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(TFourWayBox::TEscList{}));
    host.Ask(MSP_SET_4WAY_PASSTHROUGH);
    ASSERT_TRUE(host.fc.InPassThrough());
    // cmd_InterfaceExit: the box's reply (8 bytes), then MSP 245 with the count.
    host.wire.clear();
    // The 4-way exit request makes the device send the box's 8-byte reply, then an MSP reply for
    // MSP_SET_4WAY_PASSTHROUGH. That MSP reply is 7 bytes: a 5-byte header, one count byte and a
    // checksum.
    host.fc.OnReceive(BuildFourWayRequest(cmd_InterfaceExit, 0, {}));
    ASSERT_EQ(host.wire.size(), 8 + 7);
    EXPECT_EQ(quint8(host.wire.at(0)), 0x2E);
    EXPECT_EQ(quint8(host.wire.at(1)), 0x34);
    EXPECT_EQ(quint8(host.wire.at(5)), 0);  // ACK OK
    // The count is 4 even though the box was given an empty ESC list.
    EXPECT_EQ(host.wire.mid(8), TMspFrame::Reply(MSP_SET_4WAY_PASSTHROUGH, QByteArray(1, char(4))));
    EXPECT_FALSE(host.fc.InPassThrough());
    EXPECT_EQ(host.Reply(MSP_FC_VARIANT), QByteArray("BTFL"));
}

// With corruptEveryNth 2 and stopAfterFrames 3, five identical requests give: reply 1 good, reply
// 2 spoiled, reply 3 good, and then nothing for requests 4 and 5. A reply counts as good when it
// parses into one frame, and as spoiled when the parser reports one checksum error instead.
TEST(FcDeviceTest, FaultSwitchesSilenceAndSpoilReplies) {
    FcHost host;
    host.fc.Faults().corruptEveryNth = 2;
    host.fc.Faults().stopAfterFrames = 3;
    int good = 0, spoiled = 0, silent = 0;
    for (int i = 0; i < 5; ++i) {
        host.wire.clear();
        host.fc.OnReceive(TMspFrame::Request(MSP_API_VERSION));
        if (host.wire.isEmpty()) {
            ++silent;
            continue;
        }
        TMspParser parser;
        if (parser.Feed(host.wire).size() == 1) ++good;
        else if (parser.ChecksumErrors() == 1) ++spoiled;
    }
    EXPECT_EQ(good, 2);     // replies 1 and 3
    EXPECT_EQ(spoiled, 1);  // reply 2
    EXPECT_EQ(silent, 2);   // after three frames
}

}  // namespace
