// ondrel-cli's settings commands, run as a separate process.

#include "core/settings/OndrelTestImages.h"
#include "support/CaseName.h"

#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// The child gets its keys from the environment, so that its blocks and the
// test's agree whatever the program folder's settings say.
const char* const KeyAText = "00112233445566778899AABBCCDDEEFF";
// Key A opens ordinary blocks. A block opened by key B decodes with status 1 and no settings, as
// PrototypeBlockOpenedByKeyB shows.
const char* const KeyBText = "F0E1D2C3B4A5968778695A4B3C2D1E0F";

// Parses a key text. A parse failure fails the test but still returns the zeroed key.
TSetupKey Key(const char* text) {
    TSetupKey key{};
    EXPECT_TRUE(ParseSetupKey(QString::fromLatin1(text), key));
    return key;
}

using CliResult = TProcessResult<>;

class CliSettings : public ::testing::Test {
protected:
    // The temporary folder must exist before any file is written into it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Runs the CLI's settings subcommand with both keys in its environment; args come after the
    // word settings.
    CliResult Run(const QStringList& args) {
        TProcessRun run;
        run.env.insert(QStringLiteral("ONDREL_KEY_A"), QString::fromLatin1(KeyAText));
        run.env.insert(QStringLiteral("ONDREL_KEY_B"), QString::fromLatin1(KeyBText));
        return RunProcess(QStringLiteral(ONDREL_CLI_PATH), QStringList{QStringLiteral("settings")} + args,
                          run);
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Writes bytes to a file in the temporary folder and returns its path. A failed open fails the
    // test but still returns the path.
    QString Write(const char* name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, which is before the path
        // reaches the child process.
        file.write(bytes);
        return Path(name);
    }
    QByteArray Read(const QString& path) const {
        QFile file(path);
        // A missing or unreadable file reads as empty, and the size checks that follow then fail.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Enciphers a copy of the image with the address 0x7C00, using key A unless told otherwise.
    static QByteArray Enciphered(const QByteArray& image, const char* key = KeyAText) {
        QByteArray block = image;
        EncipherSetupWithKey(block, 0x7C00, Key(key));
        return block;
    }
    // The output of a decode, with the key lines of the setup file.
    static QByteArray DecodeOutput(const TOndrel& esc, bool enciphered) {
        // The status lines come first; the standard image's MCU id prints as 0x3306.
        QByteArray out = "ReadStatus=0\nStatusText=\nEnciphered=" + QByteArray(enciphered ? "1" : "0") +
                         "\nMcuId=0x3306\n";
        out += "Eep_Name=Front Left\nEep_ESC_Layout=Test_Board\nEep_ESC_Mode=2\n";
        // Parameters 1 to 27 print only when the image has them, each as name=value.
        for (quint8 id = 1; id <= 27; ++id)
            if (esc.IsAvailable(id))
                out += ParamName(id).toLatin1() + '=' + QByteArray::number(esc.GetValue(id)) + '\n';
        // Parameters 29 to 35 print whether or not they are available; id 28 is printed by neither
        // loop.
        for (quint8 id = 29; id <= 35; ++id)
            out += ParamName(id).toLatin1() + '=' + QByteArray::number(esc.GetValue(id)) + '\n';
        return out + "Eep_Note_Array=\n"; // no music: an empty script
    }
    QTemporaryDir m_dir;
};

// A standard image without music, so that the expected output needs no
// music script.
QByteArray Image() {
    return TTestImage::Standard().Text(144, 48, QByteArray(), char(0xFF));
}

// The same settings must decode from a bare image, an enciphered block, a whole flash with the
// block at 0x7C00 and that flash saved as a HEX file. Only the Enciphered line differs between
// them.
TEST_F(CliSettings, DecodesPlainEncipheredFlashAndHexInput) {
    TOndrel esc;
    ASSERT_EQ(esc.LoadFromImage(Image()), TReadStatus::Valid);
    // 0x8000 = 32768 bytes of 0xFF, with 256 of them at 0x7C00 replaced by the enciphered block.
    QByteArray flash(0x8000, char(0xFF));
    flash.replace(0x7C00, 256, Enciphered(Image()));
    const QString hex = Path("flash.hex");
    ASSERT_TRUE(SaveHexImage(flash, 0x08000000, hex, false));
    const struct {
        QString file;
        bool enciphered;
    } cases[] = {{Write("plain.bin", Image()), false},
                 {Write("block.bin", Enciphered(Image())), true},
                 {Write("flash.bin", flash), true},
                 {hex, true}};
    for (const auto& c : cases) {
        const CliResult r = Run({QStringLiteral("decode"), c.file});
        EXPECT_EQ(r.exitCode, 0) << c.file.toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString(), DecodeOutput(esc, c.enciphered).toStdString()) << c.file.toStdString();
        // Stderr must stay empty on success.
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

struct StatusCase {
    const char* name;
    QByteArray input;
    QByteArray out;
    int exitCode; // 1 when nothing could be decoded (status 4, 5, 6)
};

// Each status case runs as a test of its own, named by CaseName.
class CliDecodeStatus : public CliSettings, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CliDecodeStatus, PrintsStatusWithoutKeys) {
    // The case name also serves as the input file's name.
    const CliResult r = Run({QStringLiteral("decode"), Write(GetParam().name, GetParam().input)});
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err.toStdString();
    if (GetParam().exitCode != 0) {
        // Failing cases still print their status lines on stdout; the error goes to stderr.
        EXPECT_TRUE(r.err.contains("no settings could be decoded")) << r.err.toStdString();
    }
    EXPECT_EQ(r.out.toStdString(), GetParam().out.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CliDecodeStatus,
    ::testing::Values(
        StatusCase{
            "toonew", TTestImage::Standard().Rev(32, 70, 42),
            "ReadStatus=2\nStatusText=This application supports firmware up to revision 32.60.\\nFound "
            "firmware revision: 32.7\nEnciphered=0\nMcuId=0x3306\n",
            0},
        StatusCase{"unknownmcu", TTestImage::Standard().Mcu("XY"),
                   "ReadStatus=3\nStatusText=MCU ID error!\\n\"#Ondrel_32*XY#\"\\n\\nUnflashed, erased or "
                   "invald ESC "
                   "type?\nEnciphered=0\nMcuId=0x0000\n",
                   0},
        StatusCase{"erased", QByteArray(256, char(0xFF)),
                   "ReadStatus=5\nStatusText=Setup section seems to be erased\nEnciphered=0\nMcuId=0x0000\n", 1},
        StatusCase{"short", QByteArray(10, 1),
                   "ReadStatus=6\nStatusText=Setup section size too small: 10\nEnciphered=0\nMcuId=0x0000\n", 1},
        StatusCase{
            "garbage", QByteArray(256, 0x5A),
            "ReadStatus=4\nStatusText=Setup read failed for unknown reason\nEnciphered=0\nMcuId=0x0000\n", 1}),
    CaseName());

TEST_F(CliSettings, BinaryBlockStartingWithAColonIsNoHexFile) {
    QByteArray block = Enciphered(Image());
    int tries = 0;
    // Enciphers again until the first byte happens to be ':', the character a HEX record starts
    // with, giving up after 5000 tries; the decoder must still read the block as binary.
    while (block[0] != ':' && ++tries < 5000)
        block = Enciphered(Image()); // the padding is random
    // If no try gave a ':', the test stops here.
    ASSERT_EQ(block[0], ':');
    const CliResult r = Run({QStringLiteral("decode"), Write("colon.bin", block)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("ReadStatus=0\n")) << r.out.toStdString();
}

TEST_F(CliSettings, PrototypeBlockOpenedByKeyB) {
    const CliResult r = Run({QStringLiteral("decode"), Write("proto.bin", Enciphered(Image(), KeyBText))});
    EXPECT_EQ(r.exitCode, 0);
    // Status 1, and nothing after the MCU line: no settings are printed.
    EXPECT_EQ(r.out.toStdString(), "ReadStatus=1\nStatusText=\nEnciphered=1\nMcuId=0x3306\n");
}

TEST_F(CliSettings, MalformedInputFailsWithOneLine) {
    // Each file is broken in one way: a record shorter than its length byte says, no end record, a
    // wrong checksum, or a character that is not hex.
    const QString badHex = Write("bad.hex", ":10000000FFFF\r\n");
    const QString noEnd = Write("noend.hex", ":0100000000FF\r\n");
    const QString badChecksum = Write("sum.hex", ":0100000000FE\r\n:00000001FF\r\n");
    const QString badChar = Write("char.hex", ":01000000G0FF\r\n:00000001FF\r\n");
    // Besides the broken files: a missing file, decode without a file, and an unknown subcommand.
    for (const QStringList& args :
         {QStringList{QStringLiteral("decode"), badHex}, QStringList{QStringLiteral("decode"), noEnd},
          QStringList{QStringLiteral("decode"), badChecksum}, QStringList{QStringLiteral("decode"), badChar},
          QStringList{QStringLiteral("decode"), Path("missing.bin")}, QStringList{QStringLiteral("decode")},
          QStringList{QStringLiteral("frobnicate")}}) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // Exactly one line on stderr, starting with the program's prefix, and nothing on stdout.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("ondrel-cli: ")) << r.err.toStdString();
    }
}

// ESC0 is complete, ESC2 has a layout but no MCU key, and ESC3 has no layout.
const QByteArray SetupIni = "[ESC0]\r\n"
                            "Eep_Name=Front Left\r\n"
                            "Eep_ESC_Layout=Test_Board\r\n"
                            "Eep_ESC_Mode=2\r\n"
                            "Eep_FW_Main_Revision=32\r\n"
                            "Eep_FW_Sub_Revision=45\r\n"
                            "Eep_Layout_Revision=42\r\n"
                            "Eep_Pgm_Direction=3\r\n"
                            "Eep_Pgm_Comm_Timing=22\r\n"
                            "Eep_Hw_Voltage_Sense_Capable=30\r\n"
                            "Eep_Hw_Current_Sense_Capable=255\r\n"
                            "Eep_Nondamped_Capable=1\r\n"
                            "Eep_Note_Array=C5 1/4 E5 1/4 G5 1/2\r\n"
                            "Eep_ESC_MCU=GD32F350x6\r\n"
                            "[ESC2]\r\n"
                            "Eep_ESC_Layout=Other\r\n"
                            "Eep_Pgm_Direction=2\r\n"
                            "[ESC3]\r\n"
                            "Eep_Name=No layout\r\n";

TEST_F(CliSettings, EncodeBuildsTheBlockOfASection) {
    const QString ini = Write("setup.ini", SetupIni);
    const QString block = Path("block.bin");
    // Without --section or --plain the output is ESC0 enciphered with key A, as the decipher below
    // shows.
    CliResult r = Run({QStringLiteral("encode"), ini, QStringLiteral("-o"), block});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const QByteArray bytes = Read(block);
    // An enciphered block is 256 bytes; the plain image further down is 192.
    ASSERT_EQ(bytes.size(), 256);
    QByteArray plain = bytes;
    DecipherSetupWithKey(plain, 0x7C00, Key(KeyAText));
    TOndrel esc;
    ASSERT_EQ(esc.LoadFromImage(plain), TReadStatus::Valid);
    // ESC0's MCU key comes out as id 0x3506.
    EXPECT_EQ(esc.McuId(), 0x3506);
    EXPECT_EQ(esc.NameText(), QStringLiteral("Front Left"));
    EXPECT_EQ(esc.RevisionText(), QStringLiteral("32.45"));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Direction), 3);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Comm_Timing), 22);
    // Eep_Pgm_Volt_Prot is not in the section, yet it reads 6.
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Volt_Prot), 6);
    // With Eep_Hw_Current_Sense_Capable at 255 in the section, current protection is not
    // available.
    EXPECT_FALSE(esc.IsAvailable(Eep_Pgm_Curr_Prot));
    // The section's note array differs from the default.
    EXPECT_FALSE(esc.IsDefault(Eep_Note_Array));

    // The block decodes through the CLI to the same section.
    r = Run({QStringLiteral("decode"), block});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Enciphered=1\nMcuId=0x3506\nEep_Name=Front Left\n"));
    EXPECT_TRUE(r.out.contains("\nEep_Pgm_Comm_Timing=22\n"));
    // The music script comes last in the output, as written in the section.
    EXPECT_TRUE(r.out.endsWith("\nEep_Note_Array=C5 1/4 E5 1/4 G5 1/2\n")) << r.out.toStdString();

    const QString plainOut = Path("plain.bin");
    r = Run({QStringLiteral("encode"), QStringLiteral("--plain"), ini, QStringLiteral("-o"), plainOut,
             QStringLiteral("--section"), QStringLiteral("esc2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray image = Read(plainOut);
    // Plain output is the 192-byte image, not the 256-byte enciphered block.
    ASSERT_EQ(image.size(), 192);
    // The layout is stored between '#' marks at offset 64 and padded with a space.
    EXPECT_EQ(image.mid(64, 8), QByteArray("#Other# "));
    // Byte 3 holds the direction 2 from ESC2.
    EXPECT_EQ(quint8(image[3]), 2);
    EXPECT_EQ(image.mid(96, 32), QByteArray(32, char(0xFF))) << "no MCU key: the field stays unwritten";
}

TEST_F(CliSettings, EncodeErrorsWriteNoFile) {
    const QString ini = Write("setup.ini", SetupIni);
    // An MCU name the encoder does not know.
    const QString badMcu = Write("badmcu.ini", "[ESC0]\nEep_ESC_Layout=X\nEep_ESC_MCU=Z80\n");
    const QString out = Path("out.bin");
    // The failures are a section not in the file, a section without a layout, an unknown MCU, a
    // missing input, no -o, -o without a path, an unknown option, and an output folder that does
    // not exist.
    const QStringList cases[] = {
        {QStringLiteral("encode"), ini, QStringLiteral("--section"), QStringLiteral("ESC7"),
         QStringLiteral("-o"), out},
        {QStringLiteral("encode"), ini, QStringLiteral("--section"), QStringLiteral("ESC3"),
         QStringLiteral("-o"), out},
        {QStringLiteral("encode"), badMcu, QStringLiteral("-o"), out},
        {QStringLiteral("encode"), Path("missing.ini"), QStringLiteral("-o"), out},
        {QStringLiteral("encode"), ini},
        {QStringLiteral("encode"), ini, QStringLiteral("-o")},
        {QStringLiteral("encode"), ini, QStringLiteral("--bogus"), QStringLiteral("-o"), out},
        {QStringLiteral("encode"), ini, QStringLiteral("-o"), Path("no/such/folder/out.bin")},
    };
    for (const QStringList& args : cases) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        // No case may leave out.bin behind, not even in part.
        EXPECT_FALSE(QFile::exists(out)) << args.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
