/*
 * Drives TStk500Device directly with STK500 command bytes. The fixture's sender gathers every
 * reply into wire. Exchange clears wire, hands one request to OnReceive and returns what came
 * back. Ok frames a good reply with 0x14 before and 0x10 after. The cases show 0x14 0x11 for a
 * refused command, 0x15 for a missing 0x20 end byte and 0x12 for an unknown command. Addresses are
 * loaded as little-endian words with 0x55.
 */
#include "sim/Stk500Device.h"

#include <gtest/gtest.h>

namespace {

// Each int is truncated to a char, so 0xFF becomes byte 0xFF.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

class Stk500DeviceTest : public ::testing::Test {
protected:
    Stk500DeviceTest() : board(*TStk500Device::FindPart(QStringLiteral("m328p"))) {
        // Appends instead of replacing, so a request that makes several sends is seen whole.
        board.SetSender([this](const QByteArray& bytes) { wire += bytes; });
    }

    QByteArray Exchange(const QByteArray& request) {
        wire.clear();
        board.OnReceive(request);
        return wire;
    }

    static QByteArray Ok(const QByteArray& data = {}) { return QByteArray(1, 0x14) + data + QByteArray(1, 0x10); }

    // Word 0x40 gives 55 40 00 20, low byte first.
    QByteArray LoadAddress(int word) { return Exchange(Bytes({0x55, word & 0xFF, word >> 8, 0x20})); }

    TStk500Device board;
    QByteArray wire;
};

TEST_F(Stk500DeviceTest, PartTableFindsByIdAndName) {
    ASSERT_NE(TStk500Device::FindPart(QStringLiteral("ATmega328P")), nullptr);
    // Lookup accepts the short id in upper case as well as the full part name.
    EXPECT_EQ(TStk500Device::FindPart(QStringLiteral("M328P"))->flashSize, 32768);
    EXPECT_EQ(TStk500Device::FindPart(QStringLiteral("m2560"))->flashPageSize, 256);
    EXPECT_EQ(TStk500Device::FindPart(QStringLiteral("t85")), nullptr);
    EXPECT_TRUE(TStk500Device::PartIds().contains(QStringLiteral("m168")));
}

TEST_F(Stk500DeviceTest, AnswersIdentificationCommands) {
    struct Case {
        QByteArray request, reply;
    };
    const Case cases[] = {
        {Bytes({0x30, 0x20}), Ok()},                                   // GET_SYNC
        {Bytes({0x31, 0x20}), Ok("AVR STK")},                          // GET_SIGN_ON
        {Bytes({0x41, 0x81, 0x20}), Ok(Bytes({4}))},                   // GET_PARAMETER SW_MAJOR
        {Bytes({0x41, 0x82, 0x20}), Ok(Bytes({4}))},                   // SW_MINOR
        {Bytes({0x41, 0x80, 0x20}), Ok(Bytes({2}))},                   // HW_VER
        {Bytes({0x41, 0x7E, 0x20}), Bytes({0x14, 0x11})},              // unknown parameter
        {Bytes({0x75, 0x20}), Ok(Bytes({0x1E, 0x95, 0x0F}))},          // READ_SIGN
        {Bytes({0x56, 0x30, 0x00, 0x02, 0x00, 0x20}), Ok(Bytes({0x0F}))},  // UNIVERSAL read signature byte 2
        {Bytes({0x56, 0x50, 0x00, 0x00, 0x00, 0x20}), Ok(Bytes({0xFF}))},  // low fuse
        {Bytes({0x50, 0x20}), Ok()},                                   // ENTER_PROGMODE
        {Bytes({0x30, 0x30}), Bytes({0x15})},                          // missing end of packet
        {Bytes({0x99, 0x20}), Bytes({0x12})},                          // unknown command
    };
    // Compares hex text so that a failure prints readable bytes and the request.
    for (const Case& c : cases) EXPECT_EQ(Exchange(c.request).toHex(' '), c.reply.toHex(' ')) << c.request.toHex(' ').constData();
}

TEST_F(Stk500DeviceTest, SetDeviceAndExtendedParametersAreConsumedWhole) {
    QByteArray setDevice = Bytes({0x42});
    setDevice += QByteArray(20, 0x01);
    setDevice += Bytes({0x20});
    // SET_DEVICE_EXT: a count of 5 (itself and four parameters), split in chunks.
    const QByteArray ext = Bytes({0x45, 0x05, 0x04, 0xD7, 0xC2, 0x00, 0x20});
    wire.clear();
    // Fed one byte at a time, so the board must buffer partial commands and consume SET_DEVICE's
    // 20 parameters whole.
    for (char c : setDevice + ext) board.OnReceive(QByteArray(1, c));
    EXPECT_EQ(wire, Ok() + Ok());
    EXPECT_TRUE(board.Faults().isEmpty()) << board.Faults().join(QLatin1Char(';')).toStdString();
}

TEST_F(Stk500DeviceTest, PageWriteErasesThePageAndReadsBack) {
    QByteArray page(128, 0);
    for (int i = 0; i < page.size(); ++i) page[i] = char(i * 7);
    // Dirty the page with a word write (programming can only clear bits).
    EXPECT_EQ(LoadAddress(0x40), Ok());
    // 0x60 programs one word at word 0x40, which is byte 0x80.
    EXPECT_EQ(Exchange(Bytes({0x60, 0x0F, 0xF0, 0x20})), Ok());
    EXPECT_EQ(board.Flash().mid(0x80, 2), Bytes({0x0F, 0xF0}));

    EXPECT_EQ(LoadAddress(0x40), Ok());  // word 0x40 = byte 0x80
    // 0x64 with size 0x0080 (128, high byte first), memory 'F', the page data and 0x20. The page
    // is erased first, so it holds exactly the new bytes despite the earlier word write.
    EXPECT_EQ(Exchange(Bytes({0x64, 0x00, 0x80, 'F'}) + page + Bytes({0x20})), Ok());
    EXPECT_EQ(board.Flash().mid(0x80, 128), page);
    // Page 0 was never written and stays blank (0xFF).
    EXPECT_EQ(board.Flash().mid(0, 0x80), QByteArray(0x80, char(0xFF)));

    EXPECT_EQ(LoadAddress(0x40), Ok());
    EXPECT_EQ(Exchange(Bytes({0x74, 0x00, 0x80, 'F', 0x20})), Ok(page));
    // Counts only the 0x64 page write, not the word write.
    EXPECT_EQ(board.PagesWritten(), 1);
}

TEST_F(Stk500DeviceTest, RefusesWritesAcrossPagesOrOutsideMemory) {
    struct Case {
        int word;
        int size;
        char memType;
    };
    // The cases are 129 bytes on a 128-byte page; 128 bytes from byte 0x42, crossing into the next
    // page; 256 bytes from byte 0x7F80, past the 32768-byte flash; 8 EEPROM bytes from byte 0x3FE;
    // and an unknown memory type 'X'.
    const Case cases[] = {{0x20, 129, 'F'}, {0x21, 128, 'F'}, {0x3FC0, 256, 'F'}, {0x1FF, 8, 'E'}, {0, 4, 'X'}};
    for (const Case& c : cases) {
        LoadAddress(c.word);
        QByteArray request = Bytes({0x64, c.size >> 8, c.size & 0xFF, c.memType});
        request += QByteArray(c.size, 0x55);
        request += Bytes({0x20});
        EXPECT_EQ(Exchange(request), Bytes({0x14, 0x11})) << "word " << c.word;
    }
    // One fault per refused case, and the flash stays blank.
    EXPECT_EQ(board.Faults().size(), 5);
    EXPECT_EQ(board.Flash(), QByteArray(32768, char(0xFF)));
    LoadAddress(0x3FC0);
    // 256 bytes from byte 0x7F80 would read past 0x8000.
    EXPECT_EQ(Exchange(Bytes({0x74, 0x01, 0x00, 'F', 0x20})), Bytes({0x14, 0x11}));  // read beyond the end
}

TEST_F(Stk500DeviceTest, EepromUsesWordAddressesLikeFlash) {
    EXPECT_EQ(LoadAddress(0x10), Ok());  // byte 0x20
    EXPECT_EQ(Exchange(Bytes({0x64, 0x00, 0x04, 'E', 1, 2, 3, 4, 0x20})), Ok());
    EXPECT_EQ(board.Eeprom().mid(0x20, 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(LoadAddress(0x10), Ok());
    EXPECT_EQ(Exchange(Bytes({0x74, 0x00, 0x04, 'E', 0x20})), Ok(Bytes({1, 2, 3, 4})));
}

TEST_F(Stk500DeviceTest, ChipEraseAndLeavingUntilTheNextReset) {
    board.SetFlash(QByteArray(100, 0x11));
    // UNIVERSAL 0xAC 0x80 erases the chip and answers one byte, 0.
    EXPECT_EQ(Exchange(Bytes({0x56, 0xAC, 0x80, 0x00, 0x00, 0x20})), Ok(Bytes({0})));
    EXPECT_EQ(board.Flash(), QByteArray(32768, char(0xFF)));
    // 0x51 leaves programming mode. The board then runs its application and answers nothing until
    // the next OnPortOpened.
    EXPECT_EQ(Exchange(Bytes({0x51, 0x20})), Ok());
    EXPECT_TRUE(board.ApplicationRunning());
    EXPECT_TRUE(Exchange(Bytes({0x30, 0x20})).isEmpty());
    board.OnPortOpened();
    EXPECT_EQ(Exchange(Bytes({0x30, 0x20})), Ok());
}

TEST(Stk500MegaTest, ExtendedAddressReachesTheUpperFlash) {
    TStk500Device board(*TStk500Device::FindPart(QStringLiteral("m2560")));
    QByteArray wire;
    board.SetSender([&wire](const QByteArray& bytes) { wire += bytes; });
    // Byte address 0x20100: extended byte 1, word 0x0080.
    board.OnReceive(Bytes({0x56, 0x4D, 0x00, 0x01, 0x00, 0x20}));
    board.OnReceive(Bytes({0x55, 0x80, 0x00, 0x20}));
    board.OnReceive(Bytes({0x64, 0x00, 0x02, 'F', 0xAB, 0xCD, 0x20}));
    EXPECT_EQ(board.Flash().mid(0x20100, 2), Bytes({0xAB, 0xCD}));
    EXPECT_TRUE(board.Faults().isEmpty());
}

}  // namespace
