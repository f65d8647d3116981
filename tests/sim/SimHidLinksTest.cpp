// The bench's simulated HID devices, driven directly at the HID device
// interface as the program's transports drive them.
#include "core/protocol/FourWayProtocol.h"
#include "sim/SimHidHost.h"
#include "sim/SimHidLinks.h"
#include "sim/SimSettings.h"

#include <gtest/gtest.h>

namespace {

// An ESC with the default config, its bootloader area filled, and the stored form of default
// settings as its settings block.
std::shared_ptr<TSimEsc> Esc() {
    auto esc = std::make_shared<TSimEsc>(TSimEsc::TConfig());
    esc->FillBootloaderArea();
    esc->SetSettingsBlock(TSimSettings().StoredBlock());
    return esc;
}

// A zeroed buffer of the given length with its first bytes taken from head. For example, Report(4,
// {1, 2}) gives 01 02 00 00.
QByteArray Report(int length, std::initializer_list<int> head) {
    QByteArray r(length, '\0');
    int i = 0;
    for (int b : head)
        r[i++] = char(b);
    return r;
}

} // namespace

TEST(SimHidHost, OpenReadAndRemoval) {
    TSimHidHost host;
    const int n = host.Plug(
        std::make_shared<TSimEagleTreeVector>(std::make_shared<TFourWayBox>(TFourWayBox::TEscList{Esc()})));
    const THidDeviceInfos list = host.Enumerate();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].DeviceNumber, n);
    IHidHost::TOpenFailure failure;
    std::unique_ptr<IHidDevice> d = host.Open(list[0], failure);
    ASSERT_TRUE(d);
    QByteArray report;
    // No reply is queued, so the read ends by timeout after 20 ms.
    EXPECT_EQ(d->Read(report, 20), THidReadResult::Timeout);
    host.Unplug(n);
    EXPECT_TRUE(host.Enumerate().isEmpty());
    // After unplugging, the open device reports Removed, writes fail and the old device info no
    // longer opens.
    EXPECT_EQ(d->Read(report, 20), THidReadResult::Removed);
    EXPECT_FALSE(d->WriteOutput(Report(65, {0})));
    EXPECT_FALSE(host.Open(list[0], failure));
    // Affects later opens only; the failure flag tells why.
    host.SetPermissionDenied(true);
    host.Plug(
        std::make_shared<TSimEagleTreeVector>(std::make_shared<TFourWayBox>(TFourWayBox::TEscList{Esc()})));
    EXPECT_FALSE(host.Open(host.Enumerate()[0], failure));
    EXPECT_TRUE(failure.PermissionDenied);
}

TEST(SimEagleTreeVector, AnnouncedFrameIsTakenInReadyChunksAndAnsweredByCountAndData) {
    TSimHidHost host;
    host.Plug(
        std::make_shared<TSimEagleTreeVector>(std::make_shared<TFourWayBox>(TFourWayBox::TEscList{Esc()})));
    IHidHost::TOpenFailure failure;
    std::unique_ptr<IHidDevice> d = host.Open(host.Enumerate()[0], failure);
    ASSERT_TRUE(d);
    const QByteArray frame = BuildFourWayRequest(cmd_InterfaceGetName, 0, QByteArray(1, '\0'));
    // Announces a frame: 0xF9 followed by its length. The device answers with 0xF9 when it is
    // ready for the data.
    ASSERT_TRUE(d->WriteOutput(Report(65, {0, 0xF9, int(frame.size()), 0})));
    QByteArray r;
    ASSERT_EQ(d->Read(r, 100), THidReadResult::Ok);
    EXPECT_EQ(quint8(r[1]), 0xF9);
    QByteArray data(65, '\0');
    data.replace(1, frame.size(), frame);
    ASSERT_TRUE(d->WriteOutput(data));
    ASSERT_EQ(d->Read(r, 100), THidReadResult::Ok);
    // The reply length comes as two little-endian bytes after the first byte; the next report
    // carries the reply from offset 1.
    const int count = quint8(r[1]) | (quint8(r[2]) << 8);
    ASSERT_EQ(d->Read(r, 100), THidReadResult::Ok);
    const TFourWayReply reply = EvaluateFourWayReply(r.mid(1, count));
    EXPECT_TRUE(reply.Good());
    EXPECT_EQ(QString::fromLatin1(reply.params).trimmed(), QStringLiteral("m4wOndrel"));
}

TEST(SimFvtLink, ConnAnswerCarriesTheVersionAtItsPositions) {
    TSimHidHost host;
    TBootLink::TConfig lc;
    lc.echo = false;
    host.Plug(std::make_shared<TSimFvtLink>(std::make_shared<TBootLink>(Esc(), lc)));
    IHidHost::TOpenFailure failure;
    std::unique_ptr<IHidDevice> d = host.Open(host.Enumerate()[0], failure);
    ASSERT_TRUE(d);
    // 0xFD, then "CONN" and four zero bytes: nine bytes in all.
    ASSERT_TRUE(d->SendOutputReport(QByteArray("\xFD"
                                               "CONN\0\0\0\0",
                                               9)));
    QByteArray r;
    ASSERT_EQ(d->Read(r, 100), THidReadResult::Ok);
    ASSERT_GE(r.size(), 10);
    // Byte 1 holds the length 8, and the version bytes follow at positions 2 to 9.
    EXPECT_EQ(quint8(r[1]), 8);
    EXPECT_EQ(r.mid(2, 8), QByteArray("\xD7\x01\x00\x02\x00\x12\x03\x09", 8));
}
