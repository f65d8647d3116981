#include "PtyHost.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// A host speaking MSP over the pseudo-terminal the way a configurator does:
// one request, then its reply frame read within a time limit.
class MspPtyHost {
public:
    bool Open(const QString& link) { return port.Open(link); }

    // Reads one complete frame; false when it does not come or is damaged.
    bool ReadFrame(TMspFrame& frame, int timeoutMs = 1000) {
        const QByteArray header = port.Read(5, timeoutMs);
        if (header.size() != 5 || !header.startsWith("$M")) return false;
        const auto size = static_cast<quint8>(header.at(3));
        const auto command = static_cast<quint8>(header.at(4));
        const QByteArray rest = port.Read(size + 1, timeoutMs);
        if (rest.size() != size + 1) return false;
        const QByteArray payload = rest.left(size);
        if (static_cast<quint8>(rest.back()) != TMspFrame::Checksum(size, command, payload)) return false;
        frame = TMspFrame(header.at(2), command, payload);
        return true;
    }

    // The payload of a good reply to command; a test failure otherwise.
    QByteArray Ask(quint8 command, const QByteArray& payload = {}) {
        TMspFrame frame;
        EXPECT_TRUE(port.Write(TMspFrame::Request(command, payload)));
        if (!ReadFrame(frame)) {
            ADD_FAILURE() << "no reply to command " << int(command);
            return {};
        }
        EXPECT_TRUE(frame.IsReply()) << frame.Describe().toStdString();
        EXPECT_EQ(frame.Command(), command);
        return frame.Payload();
    }

    // One 4-way transaction while the board is in pass-through.
    TFourWayReply FourWay(quint8 code, quint16 address, const QByteArray& params = {}) {
        EXPECT_TRUE(port.Write(BuildFourWayRequest(code, address, params)));
        QByteArray bytes = port.Read(5);
        const int rest = FourWayReplyRestLength(bytes);
        if (rest > 0) bytes += port.Read(rest);
        return EvaluateFourWayReply(bytes);
    }

    TPtyHost port;
};

TFourWayBox::TEscList MakeEscs(int count) {
    TFourWayBox::TEscList escs;
    for (int i = 0; i < count; ++i) {
        auto esc = std::make_shared<TSimEsc>();
        esc->SetSettingsBlock(TSimSettings().StoredBlock());
        escs.push_back(esc);
    }
    return escs;
}

TEST(FcDevicePtyTest, ScriptedConfiguratorSessionWithReboot) {
    TSimBench bench;
    TFcConfig config;
    config.escCount = 4;
    config.rebootDownMs = 400;
    auto& fc = bench.Add<TFcDevice>(QStringLiteral("fc"), config);
    auto& server = bench.Server(QStringLiteral("fc"));
    const QString link = bench.Link(QStringLiteral("fc"));
    const TFourWayBox::TEscList escs = MakeEscs(4);
    server.WithDevice([&](TSimDevice&) { fc.SetPassThroughDevice(std::make_unique<TFourWayBox>(escs)); });

    MspPtyHost host;
    ASSERT_TRUE(host.Open(link));
    // Identification in the host's order.
    const QByteArray api = host.Ask(MSP_API_VERSION);
    ASSERT_EQ(api.size(), 3);
    EXPECT_LE(TMspFrame::U8(api, 2), 32);
    EXPECT_EQ(host.Ask(MSP_FC_VARIANT), QByteArray("BTFL"));
    EXPECT_EQ(host.Ask(MSP_FC_VERSION).size(), 3);
    EXPECT_EQ(host.Ask(MSP_BOARD_INFO).size(), 7);
    EXPECT_GE(host.Ask(MSP_BUILD_INFO).size(), 19);
    EXPECT_EQ(host.Ask(MSP_FEATURE).size(), 4);
    EXPECT_EQ(host.Ask(MSP_ADVANCED_CONFIG).size(), 9);

    // Motors-stopped check: status, 3D, misc (API up to 1.32), motors.
    EXPECT_EQ(TMspFrame::U32(host.Ask(MSP_STATUS), 6) & 1u, 0u);
    EXPECT_EQ(host.Ask(MSP_3D).size(), 8);
    EXPECT_EQ(TMspFrame::U16(host.Ask(MSP_MISC), 6), 1000);  // mincommand
    QByteArray motors = host.Ask(MSP_MOTOR);
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) EXPECT_EQ(TMspFrame::U16(motors, 2 * m), m < 4 ? 1000 : 0);

    // The bench arms the craft while the host is connected.
    server.WithDevice([&](TSimDevice&) { fc.SetArmed(true); });
    EXPECT_EQ(TMspFrame::U32(host.Ask(MSP_STATUS), 6) & 1u, 1u);
    server.WithDevice([&](TSimDevice&) { fc.SetArmed(false); });

    // Spin motor 2.
    QByteArray outputs;
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(outputs, m == 1 ? 1180 : 1000);
    EXPECT_TRUE(host.Ask(MSP_SET_MOTOR, outputs).isEmpty());
    motors = host.Ask(MSP_MOTOR);
    EXPECT_EQ(TMspFrame::U16(motors, 2), 1180);
    EXPECT_EQ(TMspFrame::U16(motors, 0), 1000);
    outputs.clear();
    for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(outputs, 1000);
    EXPECT_TRUE(host.Ask(MSP_SET_MOTOR, outputs).isEmpty());

    // Pass-through: the ESC count, then the 4-way protocol on the same port.
    EXPECT_EQ(host.Ask(MSP_SET_4WAY_PASSTHROUGH), QByteArray(1, char(4)));
    EXPECT_EQ(host.FourWay(cmd_InterfaceGetName, 0).params, QByteArray("m4wOndrel"));
    const TFourWayReply init = host.FourWay(cmd_DeviceInitFlash, 0, QByteArray(1, char(1)));
    ASSERT_TRUE(init.Good());
    EXPECT_EQ(init.params.left(2), QByteArray("\x06\x33", 2));
    const TFourWayReply settings = host.FourWay(cmd_DeviceRead, 0x7C00, QByteArray(1, char(0)));
    ASSERT_TRUE(settings.Good());
    EXPECT_EQ(settings.params, escs[1]->SettingsBlock());
    // MSP is not understood in pass-through: nothing comes back.
    ASSERT_TRUE(host.port.Write(TMspFrame::Request(MSP_API_VERSION)));
    EXPECT_TRUE(host.port.ReadQuiet(100).isEmpty());
    // Leaving answers in 4-way, then the board reports the ESC count in MSP
    // once more.
    EXPECT_TRUE(host.FourWay(cmd_InterfaceExit, 0).Good());
    TMspFrame back;
    ASSERT_TRUE(host.ReadFrame(back));
    EXPECT_TRUE(back.IsReply());
    EXPECT_EQ(back.Command(), MSP_SET_4WAY_PASSTHROUGH);
    EXPECT_EQ(back.Payload(), QByteArray(1, char(4)));
    EXPECT_EQ(host.Ask(MSP_FC_VARIANT), QByteArray("BTFL"));

    // Reboot: the reply comes, then the port goes away and comes back.
    EXPECT_TRUE(host.Ask(MSP_REBOOT).isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !server.IsPortPresent(); }, 2000));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    host.port.Read(1, 100);
    EXPECT_TRUE(host.port.Broken());
    ASSERT_TRUE(WaitUntil([&] { return server.IsPortPresent(); }, 3000));
    ASSERT_TRUE(host.Open(link));
    EXPECT_EQ(host.Ask(MSP_API_VERSION), api);
    motors = host.Ask(MSP_MOTOR);
    EXPECT_EQ(TMspFrame::U16(motors, 2), 1000);  // outputs reset by the reboot
    server.WithDevice([&](TSimDevice&) {
        EXPECT_EQ(fc.RebootCount(), 1);
        EXPECT_FALSE(fc.InPassThrough());
        EXPECT_TRUE(fc.Mistakes().isEmpty()) << fc.Mistakes().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(fc.Recorder().ReceivedNotes().contains(QStringLiteral("MSP_REBOOT")));
    });
}

TEST(FcDevicePtyTest, RecentFirmwareAnswersMiscWithAnErrorFrame) {
    TSimBench bench;
    TFcConfig config;
    config.recentFirmware = true;
    bench.Add<TFcDevice>(QStringLiteral("fc"), config);
    MspPtyHost host;
    ASSERT_TRUE(host.Open(bench.Link(QStringLiteral("fc"))));
    EXPECT_GT(TMspFrame::U8(host.Ask(MSP_API_VERSION), 2), 32);

    TMspFrame frame;
    ASSERT_TRUE(host.port.Write(TMspFrame::Request(MSP_MISC)));
    ASSERT_TRUE(host.ReadFrame(frame));
    EXPECT_TRUE(frame.IsError());
    EXPECT_EQ(frame.Command(), MSP_MISC);
    // A host that reads on after the error frame gets the next reply in order.
    const QByteArray motorConfig = host.Ask(MSP_MOTOR_CONFIG);
    EXPECT_GT(motorConfig.size(), 6);
    EXPECT_EQ(TMspFrame::U16(motorConfig, 0), 0);  // minimum throttle
    EXPECT_GT(host.Ask(MSP_FC_VERSION).size(), 3);
    EXPECT_GT(host.Ask(MSP_BOARD_INFO).size(), 7);
}

}  // namespace
