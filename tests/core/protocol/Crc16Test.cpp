// The checksums of the 4-way frames (XMODEM) and of the bootloader frames (ARC).
#include "core/protocol/Crc16.h"

#include <gtest/gtest.h>

namespace {

struct CrcCase {
    const char* name;
    QByteArray data;
    quint16 xmodem;
    quint16 arc;
};

class Crc16 : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16, KnownValuesBytewiseAndInPieces) {
    const CrcCase& c = GetParam();
    EXPECT_EQ(Crc16Xmodem(c.data), c.xmodem);
    EXPECT_EQ(Crc16Arc(c.data), c.arc);
    quint16 x = 0, a = 0;
    for (char b : c.data) {
        x = Crc16XmodemByte(x, quint8(b));
        a = Crc16ArcByte(a, quint8(b));
    }
    EXPECT_EQ(x, c.xmodem);
    EXPECT_EQ(a, c.arc);
    // A frame checked in two pieces gives the same sum.
    const qsizetype half = c.data.size() / 2;
    EXPECT_EQ(Crc16Xmodem(c.data.mid(half), Crc16Xmodem(c.data.left(half))), c.xmodem);
    EXPECT_EQ(Crc16Arc(c.data.mid(half), Crc16Arc(c.data.left(half))), c.arc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Crc16,
    ::testing::Values(
        // the check values of both CRC definitions
        CrcCase{"Check", QByteArray("123456789"), 0x31C3, 0xBB3D},
        CrcCase{"Empty", QByteArray(), 0x0000, 0x0000},
        CrcCase{"OneZeroByte", QByteArray(1, '\0'), 0x0000, 0x0000},
        CrcCase{"OneFF", QByteArray(1, char(0xFF)), 0x1EF0, 0x4040},
        CrcCase{"RequestHeader", QByteArray::fromHex("2F3000000100"), 0xCFD4, 0x0B46}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
