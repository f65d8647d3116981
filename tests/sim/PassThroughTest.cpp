/*
 * Checks MSP pass-through: a simulated flight controller owns a 4-way box with four ESCs, hands
 * its port to the box on request, and then takes it back. Transact is a plain version of the host
 * in FourWayBoxTest, with no echo handling.
 */
#include "PtyHost.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"

#include <gtest/gtest.h>

namespace {

// Reads the five header bytes, then as many more as FourWayReplyRestLength asks for. A failed
// write only fails the check and does not stop the read.
TFourWayReply Transact(TPtyHost& host, quint8 code, quint16 address, const QByteArray& params = {}) {
    EXPECT_TRUE(host.Write(BuildFourWayRequest(code, address, params)));
    QByteArray bytes = host.Read(5);
    const int rest = FourWayReplyRestLength(bytes);
    if (rest > 0) bytes += host.Read(rest);
    return EvaluateFourWayReply(bytes);
}

// The flight controller hands its port to the embedded 4-way box on MSP
// command 245 and speaks MSP again after cmd_InterfaceExit.
TEST(PassThrough, FlightControllerSwitchesToTheBoxAndBack) {
    TFourWayBox::TEscList escs;
    for (int i = 0; i < 4; ++i) {
        auto esc = std::make_shared<TSimEsc>();
        esc->SetSettingsBlock(TSimSettings().StoredBlock());
        escs.push_back(esc);
    }
    TSimBench bench;
    auto& fc = bench.Add<TFcDevice>("fc");
    // Ownership of the box passes to the flight controller inside WithDevice. The raw pointer is
    // kept so its mistakes can be read later.
    auto* box = new TFourWayBox(escs);
    bench.Server("fc").WithDevice([&](TSimDevice&) { fc.SetPassThroughDevice(std::unique_ptr<TSimDevice>(box)); });
    TPtyHost host;
    ASSERT_TRUE(host.Open(bench.Link("fc")));

    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_SET_4WAY_PASSTHROUGH)));
    // The MSP reply to the pass-through request is 7 bytes, and after it the port speaks 4-way.
    EXPECT_EQ(host.Read(7), TMspFrame::Reply(MSP_SET_4WAY_PASSTHROUGH, QByteArray(1, char(4))));

    EXPECT_EQ(Transact(host, cmd_InterfaceGetName, 0).params, "m4wOndrel");
    const TFourWayReply init = Transact(host, cmd_DeviceInitFlash, 0, QByteArray(1, char(3)));
    ASSERT_TRUE(init.Good());
    EXPECT_EQ(init.params.left(2), QByteArray("\x06\x33", 2));
    // Length byte 0 asks for 256 bytes, which must equal ESC 3's settings block.
    const TFourWayReply read = Transact(host, cmd_DeviceRead, 0x7C00, QByteArray(1, '\0'));
    ASSERT_TRUE(read.Good());
    EXPECT_EQ(read.params, escs[3]->SettingsBlock());
    // Four ESCs give channels 0 to 3, so channel 4 is rejected.
    EXPECT_EQ(Transact(host, cmd_DeviceInitFlash, 0, QByteArray(1, char(4))).ack, ACK_I_INVALID_CHANNEL);
    EXPECT_TRUE(Transact(host, cmd_InterfaceExit, 0).Good());
    host.ReadQuiet(100);  // whatever the board says on leaving pass-through

    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_API_VERSION)));
    const QByteArray api = host.Read(6);
    // Only the MSP reply header is checked, which shows that the port is back on MSP.
    EXPECT_EQ(api.left(3), QByteArray("$M>"));
    bench.Server("fc").WithDevice([&](TSimDevice&) {
        EXPECT_FALSE(fc.InPassThrough());
        EXPECT_TRUE(box->Mistakes().isEmpty()) << box->Mistakes().join('\n').toStdString();
    });
}

}  // namespace
