/*
 * Tests TSimEsc, a simulated flash memory behind a bootloader. Each test builds one with Config,
 * enters the bootloader, moves the address with SetAddress and checks ErasePage, Program, Read and
 * Verify against FlashBytes. The tests show these rules: programming only clears bits; the address
 * advances by the data length, except after ErasePage; writes below 0x2000 give Bounds; and lost
 * power gives NoPower.
 */
#include "sim/SimEsc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Uses a default config with only the revision changed.
TSimEsc::TConfig Config(char revision) {
    TSimEsc::TConfig c;
    c.revision = revision;
    return c;
}

TEST(SimEsc, WritesOnlyClearBitsAndAddressAdvancesExceptOnErase) {
    TSimEsc esc(Config('f'));
    ASSERT_TRUE(esc.EnterBootloader());
    esc.SetAddress(0x2000);
    ASSERT_EQ(esc.ErasePage(), TSimEsc::TResult::Ok);
    EXPECT_EQ(esc.Address(), 0x2000u);
    // Writes two bytes at 0x2000 and advances the address by two.
    ASSERT_EQ(esc.Program(QByteArray("\x0F\xF0", 2)), TSimEsc::TResult::Ok);
    EXPECT_EQ(esc.Address(), 0x2002u);
    // Page 0x2000 is not erased by the bootloader itself: a second write
    // over it only clears more bits.
    esc.SetAddress(0x2000);
    ASSERT_EQ(esc.Program(QByteArray("\xF3\x3F", 2)), TSimEsc::TResult::Ok);
    // Programming ANDs the new data into flash: 0x0F & 0xF3 = 0x03 and 0xF0 & 0x3F = 0x30.
    EXPECT_EQ(esc.FlashBytes(0x2000, 2), QByteArray("\x03\x30", 2));
    QByteArray read;
    esc.SetAddress(0x2000);
    ASSERT_EQ(esc.Read(4, &read), TSimEsc::TResult::Ok);
    // The two bytes after the written ones still read 0xFF, as the page erase left them.
    EXPECT_EQ(read, QByteArray("\x03\x30\xFF\xFF", 4));
    EXPECT_EQ(esc.Address(), 0x2004u);
    esc.SetAddress(0x2000);
    EXPECT_EQ(esc.Verify(QByteArray("\x03\x30", 2)), TSimEsc::TResult::Ok);
    EXPECT_EQ(esc.Address(), 0x2002u);
    esc.SetAddress(0x2000);
    // A single differing bit (0x31 against 0x30) gives Verify.
    EXPECT_EQ(esc.Verify(QByteArray("\x03\x31", 2)), TSimEsc::TResult::Verify);
}

TEST(SimEsc, OtherPagesAreErasedWhenAWriteCoversTheirStart) {
    TSimEsc esc(Config('f'));
    // Starts from an all-zero image, so any 0xFF byte seen later was erased by the write.
    esc.LoadImage(QByteArray(TSimEsc::kFlashSize, char(0x00)));
    ASSERT_TRUE(esc.EnterBootloader());
    esc.SetAddress(0x2000);
    ASSERT_EQ(esc.ErasePage(), TSimEsc::TResult::Ok);
    esc.SetAddress(0x2400);
    ASSERT_EQ(esc.Program(QByteArray(4, char(0xA5))), TSimEsc::TResult::Ok);
    // The page at 0x2400 was erased because the write began at its start; the two bytes after the
    // four written ones read 0xFF.
    EXPECT_EQ(esc.FlashBytes(0x2400, 6), QByteArray("\xA5\xA5\xA5\xA5\xFF\xFF", 6));
    EXPECT_EQ(esc.FlashBytes(0x2800, 1), QByteArray(1, '\0'));  // the next page is untouched
    // Programming at a page start without a prior erase is not recorded as a mistake.
    EXPECT_TRUE(esc.Mistakes().isEmpty()) << esc.Mistakes().join('\n').toStdString();
}

TEST(SimEsc, BootloaderAreaIsNeverWritten) {
    TSimEsc esc(Config('f'));
    ASSERT_TRUE(esc.EnterBootloader());
    const QByteArray before = esc.FlashBytes(0, 0x2000);
    esc.SetAddress(0x1C00);
    // Page 0x1C00 lies below 0x2000 and is refused.
    EXPECT_EQ(esc.ErasePage(), TSimEsc::TResult::Bounds);
    esc.SetAddress(0x1FFF);
    // Two bytes from 0x1FFF would touch 0x1FFF, which is below 0x2000.
    EXPECT_EQ(esc.Program(QByteArray(2, '\0')), TSimEsc::TResult::Bounds);
    EXPECT_EQ(esc.FlashBytes(0, 0x2000), before);
    // One mistake per refused call.
    ASSERT_EQ(esc.Mistakes().size(), 2);
    EXPECT_TRUE(esc.Mistakes()[0].contains("below 0x2000"));
}

TEST(SimEsc, StatusBlockAndPower) {
    TSimEsc esc(Config('f'));
    esc.SetStatusBlock(5, 0x01020304, 7);
    ASSERT_TRUE(esc.EnterBootloader());
    esc.SetAddress(TSimEsc::kStatusAddress);
    QByteArray block;
    ASSERT_EQ(esc.Read(16, &block), TSimEsc::TResult::Ok);
    EXPECT_EQ(quint8(block[3]), 5);
    // 0x01020304 is stored little-endian at offset 4.
    EXPECT_EQ(block.mid(4, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(quint8(block[8]), 7);
    esc.SetAddress(0x8000);
    // 0x8000 is outside the flash.
    EXPECT_EQ(esc.Read(1, &block), TSimEsc::TResult::Bounds);
    esc.SetPowered(false);
    EXPECT_EQ(esc.Read(1, &block), TSimEsc::TResult::NoPower);
    EXPECT_FALSE(esc.EnterBootloader());
    esc.SetPowered(true);
    EXPECT_TRUE(esc.EnterBootloader());
}

TEST(SimEsc, PowerLossInTheMiddleOfAWriteKeepsWhatWasWritten) {
    TSimEsc esc(Config('f'));
    ASSERT_TRUE(esc.EnterBootloader());
    esc.SetAddress(0x2000);
    ASSERT_EQ(esc.ErasePage(), TSimEsc::TResult::Ok);
    esc.SetPowerLossAfterBytes(300);
    ASSERT_EQ(esc.Program(QByteArray(256, char(0x11))), TSimEsc::TResult::Ok);
    // After 300 bytes the power fails: 256 bytes from the first write, then 44 from the second,
    // ending at 0x2100 + 44 = 0x212C.
    EXPECT_EQ(esc.Program(QByteArray(256, char(0x22))), TSimEsc::TResult::NoPower);
    EXPECT_FALSE(esc.IsPowered());
    EXPECT_EQ(esc.FlashBytes(0x2100, 44), QByteArray(44, char(0x22)));
    EXPECT_EQ(esc.FlashBytes(0x212C, 4), QByteArray(4, char(0xFF)));
}

TEST(SimEsc, FlashFilesRoundTrip) {
    QTemporaryDir dir;
    TSimEsc esc(Config('f'));
    esc.SetSettingsBlock(QByteArray(256, char(0x5A)));
    QString error;
    ASSERT_TRUE(esc.SaveFlashFile(dir.filePath("esc.bin"), &error)) << error.toStdString();
    TSimEsc other(Config('f'));
    ASSERT_TRUE(other.LoadFlashFile(dir.filePath("esc.bin"), &error)) << error.toStdString();
    EXPECT_EQ(other.Flash(), esc.Flash());
    EXPECT_FALSE(other.LoadFlashFile(dir.filePath("missing.bin"), &error));
    // A failed load names the missing file in the error.
    EXPECT_TRUE(error.contains("missing.bin"));
}

}  // namespace
