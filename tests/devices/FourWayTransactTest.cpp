// Transactions of the 4-way driver against a scripted device on a
// pseudo-terminal: the resend on a damaged request, and what is not resent.
#include "ScriptDevice.h"
#include "support/LogCapture.h"

#include "core/protocol/FourWayProtocol.h"
#include "core/state/AppPaths.h"
#include "devices/UniSerialInterface.h"
#include "sim/SimBench.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// One scripted case: the replies are queued on the device in order, sends is checked against the
// escape bytes the device received, ok against the result of Transact and lastAck against LastAck
// afterwards.
struct TransactCase {
    const char* name;
    std::vector<QByteArray> replies; // one per request the device answers
    int sends;                       // requests the driver must send
    bool ok;
    quint8 lastAck;
};

// Builds a reply to code carrying ack; only an ACK_OK reply gets a one-byte payload (108), and
// every other ack gets an empty payload.
QByteArray Reply(quint8 ack, quint8 code = cmd_ProtocolGetVersion) {
    return BuildFourWayReply(code, 0, ack == ACK_OK ? QByteArray(1, char(108)) : QByteArray(), ack);
}

// Takes a good reply and inverts every bit of its last byte, so the driver rejects the frame
// itself; the LocalCrcIsNotResent case expects this to end as ACK_LOCAL_CRC_ERROR after a single
// send.
QByteArray BadCrc() {
    QByteArray r = Reply(ACK_OK);
    r[r.size() - 1] = char(quint8(r[r.size() - 1]) ^ 0xFF);
    return r;
}

class FourWayTransact : public ::testing::TestWithParam<TransactCase> {
protected:
    // Points the program folder at a fresh temporary directory, adds the scripted device "dev" to
    // the bench and opens the driver's port on the bench link, so each case starts from an unused
    // device.
    void SetUp() override {
        ASSERT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        m_bench.Add<TScriptDevice>(QStringLiteral("dev"));
        m_driver.SetPortName(m_bench.Link(QStringLiteral("dev")));
        ASSERT_TRUE(m_driver.Port().OpenPort(false));
    }
    // Counts requests as occurrences of cmd_Local_Escape among all the bytes the device has
    // received, so it assumes one such byte per request.
    int RequestsReceived() {
        const QByteArray got = m_bench.Server(QStringLiteral("dev")).WithDevice([](TSimDevice& d) {
            return static_cast<TScriptDevice&>(d).Received();
        });
        return int(got.count(char(cmd_Local_Escape)));
    }

    QTemporaryDir m_settings;
    TSimBench m_bench;
    TUniSerialInterface m_driver;
};

TEST_P(FourWayTransact, DamagedRequestsAreSentAgainUpToFourTimes) {
    const TransactCase& c = GetParam();
    // Each entry pairs a delay in milliseconds with the bytes the device sends.
    std::deque<std::pair<int, QByteArray>> plan;
    // Each reply 150 ms after the previous one: the driver has resent by then.
    for (size_t i = 0; i < c.replies.size(); ++i)
        plan.emplace_back(int(150 * (i + 1)), c.replies[i]);
    // The plan must be on the device before Transact starts, because the first reply is due 150 ms
    // after it.
    m_bench.Server(QStringLiteral("dev")).WithDevice([&](TSimDevice& d) {
        static_cast<TScriptDevice&>(d).Plan(plan);
    });
    // Capture starts here so only the lines logged by this one transaction are matched.
    TLogCapture log;
    EXPECT_EQ(m_driver.Transact(cmd_ProtocolGetVersion), c.ok);
    EXPECT_EQ(m_driver.LastAck(), c.lastAck) << FourWayAckText(m_driver.LastAck()).toStdString();
    // For FourTimesCrc the fifth reply (ACK_OK) is never requested, so sends stays at 4 and the
    // result is ACK_I_INVALID_CRC.
    EXPECT_EQ(RequestsReceived(), c.sends);
    EXPECT_EQ(log.Contains(QStringLiteral("Send again...#2")), c.sends > 1);
    // Only a reply to another command, cmd_InterfaceGetName, logs the mismatch; the ack in that
    // reply is still ACK_OK, so LastAck reads ACK_OK while Transact returns false.
    EXPECT_EQ(log.Contains(QStringLiteral("CMD_ID match failed")),
              QString::fromLatin1(c.name) == QLatin1String("OtherCommand"));
}

// The cases cover device-side ACK_I_ errors, which are resent, and device errors, local CRC
// failures, silence and truncated replies, which are not. A reply cut to 7 bytes is a read error,
// and a frame shaped like a request is never taken as a reply, so that case times out. The last
// argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FourWayTransact,
    ::testing::Values(TransactCase{"Good", {Reply(ACK_OK)}, 1, true, ACK_OK},
                      TransactCase{"CrcThenGood", {Reply(ACK_I_INVALID_CRC), Reply(ACK_OK)}, 2, true, ACK_OK},
                      TransactCase{"PackageCrcPackageThenGood",
                                   {Reply(ACK_I_INVALID_PACKAGE), Reply(ACK_I_INVALID_CRC),
                                    Reply(ACK_I_INVALID_PACKAGE), Reply(ACK_OK)},
                                   4,
                                   true,
                                   ACK_OK},
                      TransactCase{"FourTimesCrc",
                                   {Reply(ACK_I_INVALID_CRC), Reply(ACK_I_INVALID_CRC),
                                    Reply(ACK_I_INVALID_CRC), Reply(ACK_I_INVALID_CRC), Reply(ACK_OK)},
                                   4,
                                   false,
                                   ACK_I_INVALID_CRC},
                      TransactCase{"DeviceErrorIsNotResent",
                                   {Reply(ACK_D_COMMAND_FAILED), Reply(ACK_OK)},
                                   1,
                                   false,
                                   ACK_D_COMMAND_FAILED},
                      TransactCase{
                          "LocalCrcIsNotResent", {BadCrc(), Reply(ACK_OK)}, 1, false, ACK_LOCAL_CRC_ERROR},
                      TransactCase{"SilenceIsATimeout", {}, 1, false, ACK_COM_TIMEOUT_ERROR},
                      TransactCase{"HalfAReply", {Reply(ACK_OK).left(7)}, 1, false, ACK_COM_READ_ERROR},
                      TransactCase{"RequestEscapeIsNoReplyHeader",
                                   {BuildFourWayRequest(cmd_ProtocolGetVersion, 0, {})},
                                   1,
                                   false,
                                   ACK_COM_TIMEOUT_ERROR},
                      TransactCase{"OtherCommand", {Reply(ACK_OK, cmd_InterfaceGetName)}, 1, false, ACK_OK}),
    [](const ::testing::TestParamInfo<TransactCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A 1-wire line that stops echoing: the request is reported as an echo error
// and both sides of the exchange are logged.
TEST(FourWayOneWire, MissingEchoIsAnEchoError) {
    // The settings folder lives only for this test; SetProgramFolder points the program at it.
    QTemporaryDir settings;
    SetProgramFolder(settings.path());
    TSimBench bench;
    bench.Add<TScriptDevice>(QStringLiteral("dev"));
    // Runs f on the bench's scripted device through the server's WithDevice and returns what f
    // returns.
    auto device = [&](auto f) {
        return bench.Server(QStringLiteral("dev")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TScriptDevice&>(d));
        });
    };
    // Two-byte payload for the cmd_InterfaceGetVersion reply in the plan below.
    QByteArray version;
    version.append(char(200));
    version.append(char(6));
    // With echo on, the device sends each request back, so the driver sees a 1-wire line while
    // connecting. The replies at 300, 600 and 900 ms answer the protocol version, the interface
    // name and the interface version in that order.
    device([&](TScriptDevice& d) {
        d.SetEcho(true);
        d.Plan({{300, BuildFourWayReply(cmd_ProtocolGetVersion, 0, QByteArray(1, char(108)), ACK_OK)},
                {600, BuildFourWayReply(cmd_InterfaceGetName, 0, QByteArrayLiteral("m4wEcho"), ACK_OK)},
                {900, BuildFourWayReply(cmd_InterfaceGetVersion, 0, version, ACK_OK)}});
    });
    TUniSerialInterface driver;
    driver.SetPortName(bench.Link(QStringLiteral("dev")));
    ASSERT_TRUE(driver.ConnectInterface(false));
    // The echo seen while connecting made the driver choose 1-wire mode.
    EXPECT_TRUE(driver.OneWire());
    EXPECT_EQ(driver.InterfaceName(), QStringLiteral("m4wEcho"));
    // Echo stops only after the connection is made, so only the following transaction misses it.
    device([](TScriptDevice& d) { d.SetEcho(false); });
    TLogCapture log;
    EXPECT_FALSE(driver.Transact(cmd_InterfaceTestAlive));
    EXPECT_EQ(driver.LastAck(), ACK_COM_ECHO_ERROR);
    EXPECT_TRUE(log.Contains(QStringLiteral("COM Echo Error")));
    // Requests are logged as hex after "->", so the sent bytes can be matched even though nothing
    // was echoed.
    EXPECT_TRUE(log.Contains(QStringLiteral("->2F 30 00 00 01 00")));
    // Closes the driver's connection before the bench and the settings folder go out of scope.
    driver.DisconnectInterface();
}

} // namespace
