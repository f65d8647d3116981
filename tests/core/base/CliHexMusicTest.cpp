// ondrel-cli's hex and music commands, run as a separate process.

#include "support/HexLines.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using CliResult = TProcessResult<>;

// Runs the tool in workDir (empty: the default), so the relative file names of a case refer to
// that folder.
CliResult runCli(const QStringList& args, const QString& workDir = {}) {
    TProcessRun run;
    run.workDir = workDir;
    return RunProcess(QStringLiteral(ONDREL_CLI_PATH), args, run);
}

// The encoding the Encode case expects for "C5 1/4 E5 1/4 G5 1/2": six digits followed by 90 F, 96
// hex digits in all, the length decode requires.
const QByteArray musicC5E5G5 = "505497" + QByteArray(90, 'F');

// ---- commands that succeed with output on stdout --------------------------

struct OutCase {
    const char* name;
    QStringList args;
    QByteArray out;
};

// Each OutCase runs once; the lambda at the end of the instantiation uses its name as the test's
// name.
class CliOutput : public ::testing::TestWithParam<OutCase> {};

// Success means exit code 0, standard output exactly the expected bytes with the final newline,
// and an empty standard error.
TEST_P(CliOutput, Prints) {
    const CliResult r = runCli(GetParam().args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), GetParam().out.toStdString());
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// Decode prints only the denominator by default and no spaces ("C54E54G52"); --spaces separates
// notes from lengths, --numerator writes "1/4", lower-case hex decodes the same, and 96 F decode
// to an empty line.
INSTANTIATE_TEST_SUITE_P(
    Music, CliOutput,
    ::testing::Values(
        OutCase{"Encode", {"music", "encode", "C5 1/4 E5 1/4 G5 1/2"}, musicC5E5G5 + "\n"},
        OutCase{"EncodeCompact", {"music", "encode", "Db5 1/4 P 1/128"}, "513D" + QByteArray(92, 'F') + "\n"},
        OutCase{"Decode", {"music", "decode", QString::fromLatin1(musicC5E5G5)}, "C54E54G52\n"},
        OutCase{"DecodeLowerCase",
                {"music", "decode", QString::fromLatin1(musicC5E5G5.toLower()), "--spaces"},
                "C5 4 E5 4 G5 2\n"},
        OutCase{"DecodeFull",
                {"music", "decode", "--numerator", QString::fromLatin1(musicC5E5G5), "--spaces"},
                "C5 1/4 E5 1/4 G5 1/2\n"},
        OutCase{"DecodeSilence", {"music", "decode", QString(96, QLatin1Char('F'))}, "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- commands that fail with one line on stderr ---------------------------

struct FailCase {
    const char* name;
    QByteArray input;  // written to in.hex / in.bin first, when not empty
    QStringList args;  // run in the temporary folder
    const char* error; // the whole stderr line
};

class CliFailure : public ::testing::TestWithParam<FailCase> {};

// The input goes into both in.hex and in.bin so hex and bin commands find it alike. A failure must
// give exit code 1, empty standard output, exactly one expected line on standard error, and leave
// no file besides the inputs; QDir::Hidden makes dot-files count too.
TEST_P(CliFailure, OneLineAndNoOutputFile) {
    const FailCase& c = GetParam();
    QTemporaryDir dir;
    if (!c.input.isEmpty()) {
        for (const char* name : {"in.hex", "in.bin"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.input);
        }
    }
    const CliResult r = runCli(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(r.err.toStdString(), std::string(c.error) + "\n");
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : left)
        EXPECT_TRUE(f == QLatin1String("in.hex") || f == QLatin1String("in.bin")) << f.toStdString();
}

// One HEX line with no end record after it; the cases below add to it.
const QByteArray goodData = HexLine(0, 0, "0123456789");

// Checksum adds an end record whose checksum byte is FE, while the bytes 00 00 00 01 need FF.
// CutOff stops a second record after its byte count. NoData has an address record and an end
// record but no data record.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(
        FailCase{"MissingEndRefused",
                 goodData,
                 {"hex", "to-bin", "in.hex", "out.bin"},
                 "ondrel-cli: Hex File Read Error. Missing End Record. The file ends after line 1 without its end "
                 "record, so it may be incomplete. Ignore uses the records read so far; Cancel stops."},
        FailCase{"Checksum",
                 goodData + ":00000001FE\r\n",
                 {"hex", "to-bin", "in.hex", "out.bin"},
                 "ondrel-cli: Hex File Read Error. Checksum error. Line 2: the record's checksum does not match its "
                 "bytes, so the file is damaged. Get the file again. Operation aborted"},
        FailCase{"CutOff",
                 goodData + ":0A00",
                 {"hex", "to-bin", "in.hex", "out.bin"},
                 "ondrel-cli: Hex File Read Error. Unexpected end of file error. Line 2: the file ends inside this "
                 "record, so it is incomplete. Get the file again. Operation aborted"},
        FailCase{
            "NotHex",
            "\x7f"
            "ELF binary",
            {"hex", "to-bin", "in.hex", "out.bin"},
            "ondrel-cli: Hex File Read Error. Missing RECORD_MARK at file start error. Line 1 does not begin "
            "with \":\": this is not an Intel HEX file. Choose the firmware's .hex file. Operation aborted"},
        FailCase{"NoData",
                 HexLine(4, 0, QByteArray::fromHex("0800")) + HexLine(1, 0, {}),
                 {"hex", "to-bin", "in.hex", "out.bin"},
                 "ondrel-cli: in.hex: no data records"},
        FailCase{"MissingInput",
                 {},
                 {"hex", "to-bin", "absent.hex", "out.bin"},
                 "ondrel-cli: Cannot open file \"absent.hex\". No such file or directory"},
        FailCase{"FromBinOnlyFill",
                 QByteArray(64, char(0xFF)),
                 {"hex", "from-bin", "in.bin", "out.hex", "--skip-fill"},
                 "ondrel-cli: in.bin: nothing to write (only 0xFF bytes)"},
        FailCase{"BadStart",
                 "x",
                 {"hex", "from-bin", "in.bin", "out.hex", "--start", "0x1G"},
                 "ondrel-cli: --start needs an address below 0x100000000 (hex with 0x, or decimal)"},
        FailCase{"StartTooHigh",
                 "xyz",
                 {"hex", "from-bin", "in.bin", "out.hex", "--start", "0xFFFFFFFE"},
                 "ondrel-cli: the image does not fit below 4 GB at the given start address"},
        FailCase{"WrongNote",
                 {},
                 {"music", "encode", "c5 1/4"},
                 "ondrel-cli: Error in Music script! \"c54\" Wrong Note \"c\" at index 1"},
        FailCase{"TooLong",
                 {},
                 {"music", "encode", QString(49 * 3, QLatin1Char('A')).replace("AAA", "A42")},
                 "ondrel-cli: Script too long! (Up to 48 Music Notes are valid)"},
        FailCase{"EmptyScript", {}, {"music", "encode", " "}, "ondrel-cli: the music script holds no notes"},
        FailCase{"ShortHex",
                 {},
                 {"music", "decode", "505497"},
                 "ondrel-cli: music bytes must be exactly 96 hex digits"},
        FailCase{"InvalidPitch",
                 {},
                 {"music", "decode", "5F" + QString(94, QLatin1Char('F'))},
                 "ondrel-cli: Error in Music data! \"Index 0:?54\""},
        FailCase{"UnknownOption",
                 {},
                 {"music", "decode", QString(96, QLatin1Char('F')), "--frobnicate"},
                 "ondrel-cli: unknown option --frobnicate"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing conversion leaves an existing output file as it was.
TEST(CliHex, FailureKeepsExistingOutput) {
    // in.hex is cut off inside its second record, and out.bin already holds "previous"; after the
    // failed conversion it must still hold exactly that.
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.hex")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(goodData + ":0A00");
    in.close();
    QFile out(dir.filePath(QStringLiteral("out.bin")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("previous");
    out.close();
    EXPECT_EQ(runCli({"hex", "to-bin", "in.hex", "out.bin"}, dir.path()).exitCode, 1);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("previous"));
}

// bin -> hex -> bin gives the binary back, for plain and STM32 start
// addresses, with and without skipping fill bytes.
TEST(CliHex, RoundTrip) {
    // 150000 bytes go past the 64 KB a 16-bit record address reaches, so the HEX file needs
    // extended address records.
    QTemporaryDir dir;
    QByteArray binary(150000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 13 + i / 256) & 0xFF);
    // The last byte is 0x42, not 0xFF, so --skip-fill cannot drop it and shorten the file.
    binary[binary.size() - 1] = 0x42;
    QFile bin(dir.filePath(QStringLiteral("in.bin")));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(binary);
    bin.close();
    const QList<QStringList> options = {
        {}, {"--skip-fill"}, {"--start", "0x08000000"}, {"--start", "134217728", "--skip-fill"}};
    for (const QStringList& opts : options) {
        const CliResult a = runCli(QStringList{"hex", "from-bin", "in.bin", "out.hex"} + opts, dir.path());
        ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
        const CliResult b = runCli({"hex", "to-bin", "out.hex", "back.bin"}, dir.path());
        ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();
        QFile back(dir.filePath(QStringLiteral("back.bin")));
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_TRUE(back.readAll() == binary) << opts.join(' ').toStdString();
    }
}

} // namespace
