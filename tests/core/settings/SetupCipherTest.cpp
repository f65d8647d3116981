/*
 * Checks the setup cipher from the block step up: the XTEA word step against its published vector
 * and its address mixing, the byte order of stored blocks, how enciphering pads and deciphering
 * strips the data, the address check, the parsing of 32-digit key texts, and where the two keys
 * come from. Key selection is global state. SetProgramFolder, the ONDREL_KEY_A/B variables and the
 * main settings file take effect only once ReloadSetupKeys is called. So each KeyOverride test
 * sets its sources first and then reloads, and the fixture reloads again on teardown.
 */
#include "core/settings/SetupCipher.h"
#include "core/state/AppPaths.h"
#include "support/CaseName.h"
#include <ostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// The published XTEA vector: key 000102030405060708090A0B0C0D0E0F,
// plaintext 4142434445464748, ciphertext 497DF3D072612CB5, where the
// reference reads the key words and v0/v1 as big-endian words.
const TSetupKey VectorKey{0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};

TEST(SetupCipher, BlockStepWithAddressZeroMatchesPublishedXteaVector) {
    // Address 0 leaves the plain XTEA step, so the result must equal the vector. Deciphering with
    // the same key and address must then restore both words.
    quint32 v0 = 0x41424344u, v1 = 0x45464748u;
    XteaEncipherBlock(v0, v1, VectorKey, 0);
    EXPECT_EQ(v0, 0x497DF3D0u);
    EXPECT_EQ(v1, 0x72612CB5u);
    XteaDecipherBlock(v0, v1, VectorKey, 0);
    EXPECT_EQ(v0, 0x41424344u);
    EXPECT_EQ(v1, 0x45464748u);
}

TEST(SetupCipher, BlockStepMixesTheAddressIn) {
    // These are the same words and key at addresses 8 apart, so at least one output word must
    // differ, which shows the address takes part in the step.
    quint32 a0 = 0x41424344u, a1 = 0x45464748u, b0 = a0, b1 = a1;
    XteaEncipherBlock(a0, a1, VectorKey, 0x7C00);
    XteaEncipherBlock(b0, b1, VectorKey, 0x7C08);
    EXPECT_FALSE(a0 == b0 && a1 == b1);
    XteaDecipherBlock(a0, a1, VectorKey, 0x7C00);
    EXPECT_EQ(a0, 0x41424344u);
}

// The stored block holds v0 and v1 as little-endian words: bytes 44 43 42 41
// are the vector's v0 = 0x41424344. At 0x8000 (beyond the padded area) the
// block is only deciphered, so a block built from the word step there must
// come back as exactly those bytes.
TEST(SetupCipher, StoredBlocksAreLittleEndianWords) {
    TSetupKey key;
    // Each group of four hex digits is reversed against VectorKey's words. A parse that equals
    // VectorKey therefore proves the text is read as little-endian 32-bit words.
    ASSERT_TRUE(ParseSetupKey(QStringLiteral("03020100070605040B0A09080F0E0D0C"), key));
    EXPECT_EQ(key, VectorKey) << "key bytes are read as little-endian words";
    quint32 v0 = 0x41424344u, v1 = 0x45464748u;
    XteaEncipherBlock(v0, v1, VectorKey, 0x8000);
    QByteArray block(8, 0);
    // Lay out v0 in bytes 0..3 and v1 in bytes 4..7, lowest byte first, as stored blocks hold
    // them.
    for (int i = 0; i < 4; ++i) {
        block[i] = char(v0 >> (8 * i));
        block[4 + i] = char(v1 >> (8 * i));
    }
    // Deciphering with the parsed key must undo the word step exactly, with nothing stripped at
    // this address.
    DecipherSetupWithKey(block, 0x8000, key);
    EXPECT_EQ(block.toHex().toUpper(), QByteArray("4443424148474645"));
}

// One padding case: the input length and the length EncipherSetup must leave at address 0x7C00.
struct SizeCase {
    int in;
    int out;
};

// Gives each parameter case a readable name, such as in_8_out_12, in test output.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << "in_" << c.in << "_out_" << c.out;
}

class CipherSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CipherSizes, PaddingGrowsTheInput) {
    QByteArray data(GetParam().in, 'x');
    // From the table, inputs shorter than 8 bytes come back empty, while 8, 48 and 192 bytes grow
    // by a third to 12, 64 and 256.
    EncipherSetup(data, 0x7C00);
    EXPECT_EQ(data.size(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CipherSizes,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{7, 0}, SizeCase{8, 12}, SizeCase{48, 64},
                                           SizeCase{192, 256}),
                         CaseName());

TEST(SetupCipher, RoundTripAt7C00RemovesThePadding) {
    // The bytes follow i*7+3, wrapping in char, so they are not constant and a block left
    // unchanged would be noticed.
    QByteArray image(192, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    QByteArray block = image;
    EncipherSetup(block, 0x7C00);
    ASSERT_EQ(block.size(), 256);
    // The output at offset 2 must not repeat the image's first six bytes.
    EXPECT_NE(block.mid(2, 6), image.left(6));
    QByteArray again = image;
    EncipherSetup(again, 0x7C00);
    EXPECT_NE(block, again) << "random padding makes two encipherments differ";
    // The false flag deciphers with key A, the key EncipherSetup used. The padding is removed, so
    // both differently padded blocks return the same 192-byte image.
    DecipherSetup(block, 0x7C00, false);
    EXPECT_EQ(block, image);
    DecipherSetup(again, 0x7C00, false);
    EXPECT_EQ(again, image);
}

TEST(SetupCipher, KeyBDoesNotOpenABlockOfKeyA) {
    QByteArray image(192, 'a');
    QByteArray block = image;
    EncipherSetup(block, 0x7C00);
    // true selects key B. No error is raised and the length still comes back as 192, but the
    // content is not the image.
    DecipherSetup(block, 0x7C00, true);
    EXPECT_EQ(block.size(), 192);
    EXPECT_NE(block, image);
}

TEST(SetupCipher, PaddingIsKeptOutsideThePaddedArea) {
    QByteArray image(192, 'b');
    QByteArray block = image;
    // 192 bytes grow to 256, so a block at 0x7E00 stays within the padded area and its padding is
    // stripped again.
    EncipherSetup(block, 0x7E00); // ends at 0x7F00: still inside
    DecipherSetup(block, 0x7E00, false);
    EXPECT_EQ(block, image);
    block = image;
    EncipherSetup(block, 0x7F80); // ends at 0x8080: beyond 0x8000
    DecipherSetup(block, 0x7F80, false);
    // The enciphered block reaches past 0x8000, so deciphering keeps all 256 bytes, padding
    // included.
    EXPECT_EQ(block.size(), 256);
}

TEST(SetupCipher, AddressBelow7C00IsRefused) {
    QByteArray data(192, 0);
    try {
        // 0x7BF8 is 8 bytes below 0x7C00. It must throw std::invalid_argument whose message is
        // exactly Address.
        EncipherSetup(data, 0x7BF8);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Address");
    }
    // Deciphering checks the address as well.
    EXPECT_THROW(DecipherSetup(data, 0x7000, false), std::invalid_argument);
}

// One key text and whether ParseSetupKey must accept it.
struct KeyTextCase {
    const char* text;
    bool ok;
};

class KeyTexts : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(KeyTexts, OnlyThirtyTwoHexDigits) {
    TSetupKey key{};
    EXPECT_EQ(ParseSetupKey(QString::fromLatin1(GetParam().text), key), GetParam().ok) << GetParam().text;
}

// Lower-case digits and surrounding spaces are accepted. These are refused: 31 or 33 digits, an
// inner space, a sign, a non-hex letter and the empty text.
INSTANTIATE_TEST_SUITE_P(Texts, KeyTexts,
                         ::testing::Values(KeyTextCase{"000102030405060708090a0b0c0d0e0f", true},
                                           KeyTextCase{" 000102030405060708090A0B0C0D0E0F ", true},
                                           KeyTextCase{"000102030405060708090A0B0C0D0E0", false},
                                           KeyTextCase{"000102030405060708090A0B0C0D0E0F0", false},
                                           KeyTextCase{"0001020304050607 8090A0B0C0D0E0F", false},
                                           KeyTextCase{"+00102030405060708090A0B0C0D0E0F", false},
                                           KeyTextCase{"G00102030405060708090A0B0C0D0E0F", false},
                                           KeyTextCase{"", false}),
                         CaseName());

// Keys come from the environment, then the main settings file, then the
// built-in value.
class KeyOverride : public ::testing::Test {
protected:
    // Points the program folder at a fresh temporary directory, so MainSettingsFile resolves
    // inside it. Both variables are cleared so no key from the outer environment leaks in.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolder(m_dir.path());
        qunsetenv("ONDREL_KEY_A");
        qunsetenv("ONDREL_KEY_B");
    }
    // Undoes the overrides and reloads, leaving the built-in keys in force for later tests.
    void TearDown() override {
        qunsetenv("ONDREL_KEY_A");
        qunsetenv("ONDREL_KEY_B");
        SetProgramFolder(QString());
        ReloadSetupKeys();
    }
    // Creates the Settings subfolder first, since QFile does not create folders, then replaces the
    // main settings file with the given text.
    void WriteSettings(const QByteArray& text) {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Settings"));
        QFile file(MainSettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Parses a key text for comparison. A parse failure is recorded as a test failure but does not
    // stop the test.
    static TSetupKey Key(const char* text) {
        TSetupKey key{};
        EXPECT_TRUE(ParseSetupKey(QString::fromLatin1(text), key));
        return key;
    }
    QTemporaryDir m_dir;
};

TEST_F(KeyOverride, BuiltInWithoutSettings) {
    // With no variables and no settings file, both keys are the built-in ones, and those two
    // differ.
    ReloadSetupKeys();
    EXPECT_EQ(SetupKeyA(), BuiltInSetupKeyA());
    EXPECT_EQ(SetupKeyB(), BuiltInSetupKeyB());
    EXPECT_NE(BuiltInSetupKeyA(), BuiltInSetupKeyB());
}

TEST_F(KeyOverride, IniKeysReplaceTheBuiltInOnes) {
    // Section and key names match regardless of case, CRLF line ends and spaces around = are
    // accepted, and a KeyA in another section is ignored.
    WriteSettings("[Other]\nKeyA=FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n[setupcipher]\r\nkeya="
                  "00112233445566778899AABBCCDDEEFF\r\n"
                  "KeyB = 0F0E0D0C0B0A09080706050403020100\r\n");
    ReloadSetupKeys();
    EXPECT_EQ(SetupKeyA(), Key("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(SetupKeyB(), Key("0F0E0D0C0B0A09080706050403020100"));
}

TEST_F(KeyOverride, EnvironmentWinsOverIni) {
    WriteSettings("[SetupCipher]\nKeyA=00112233445566778899AABBCCDDEEFF\n");
    // Both sources set key A and the variable wins. Key B, set by neither, stays built-in.
    qputenv("ONDREL_KEY_A", "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    ReloadSetupKeys();
    EXPECT_EQ(SetupKeyA(), Key("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"));
    EXPECT_EQ(SetupKeyB(), BuiltInSetupKeyB());
}

TEST_F(KeyOverride, InvalidSettingsAreIgnored) {
    WriteSettings("[SetupCipher]\nKeyA=not a key\nKeyB=00112233445566778899AABBCCDDEEFF\n");
    // Each key falls back on its own. Key A's INI text is no key, giving the built-in value. Key
    // B's variable is too short, giving the INI value.
    qputenv("ONDREL_KEY_B", "1234");
    ReloadSetupKeys();
    EXPECT_EQ(SetupKeyA(), BuiltInSetupKeyA());
    EXPECT_EQ(SetupKeyB(), Key("00112233445566778899AABBCCDDEEFF"))
        << "an invalid variable falls back to the INI";
}

TEST_F(KeyOverride, OverriddenKeyIsUsedForEnciphering) {
    QByteArray image(192, 'k');
    qputenv("ONDREL_KEY_A", "00112233445566778899AABBCCDDEEFF");
    ReloadSetupKeys();
    QByteArray block = image;
    // EncipherSetup reads the reloaded key A, so only that key, not the built-in one, restores the
    // image.
    EncipherSetup(block, 0x7C00);
    QByteArray withKey = block;
    DecipherSetupWithKey(withKey, 0x7C00, Key("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(withKey, image);
    QByteArray withBuiltIn = block;
    DecipherSetupWithKey(withBuiltIn, 0x7C00, BuiltInSetupKeyA());
    EXPECT_NE(withBuiltIn, image);
}

} // namespace
