// ondrel-cli's device commands against a box of the bench (the tool runs as
// its own process and opens the box's pseudo-terminal like any port).
#include "devices/FourWayBench.h"

#include "support/RunProcess.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using CliResult = TProcessResult<QString>;

// The built tool runs as its own process. The result carries the exit code and the stdout and
// stderr text.
CliResult RunCli(const QStringList& args) {
    return RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), args);
}

// The interface and port options always come first, followed by the test's command and its
// options.
QStringList DeviceArgs(const FourWayBench& bench, QStringList rest) {
    return QStringList{QStringLiteral("--interface"), QStringLiteral("4way"), QStringLiteral("--port"),
                       bench.Link()} +
           rest;
}

// Four default ESCs, so the ESC numbers 1 to 3 used below address ESCs that exist on the box.
std::vector<TBenchEsc> FourEscs() {
    return std::vector<TBenchEsc>(4);
}

TEST(CliDevice, InfoPrintsTheInterfaceAndTheEscIdentity) {
    FourWayBench bench(FourEscs());
    const CliResult r =
        RunCli(DeviceArgs(bench, {QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("1")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline. The list is then compared
    // whole and in order, so an extra, missing or reordered line fails.
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected{
        QStringLiteral("Interface=m4wOndrel"),  QStringLiteral("InterfaceVersion=20.0.0.6"),
        QStringLiteral("ProtocolVersion=108"),  QStringLiteral("Wiring=2-Wire"),
        QStringLiteral("MultiEsc=1"),           QStringLiteral("Esc=1"),
        QStringLiteral("Device=STM32F051x6"),   QStringLiteral("Signature=0x3306"),
        QStringLiteral("BootloaderRevision=f"), QStringLiteral("FlashSize=32768"),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // The notes the box recorded show that the flash was initialised, and the last one shows the
    // interface was exited at the end.
    const QStringList notes = bench.Box([](TFourWayBox& box) { return box.Recorder().ReceivedNotes(); });
    EXPECT_TRUE(notes.contains(QStringLiteral("cmd_DeviceInitFlash")));
    EXPECT_EQ(notes.last(), QStringLiteral("cmd_InterfaceExit")) << "the tool lets the interface go";
}

TEST(CliDevice, ReadSetupPrintsWhatSettingsDecodePrints) {
    FourWayBench bench(FourEscs());
    const CliResult r = RunCli(
        DeviceArgs(bench, {QStringLiteral("read-setup"), QStringLiteral("--esc"), QStringLiteral("3")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("ReadStatus=0\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nEep_Name=Esc 3\n"))) << r.out.toStdString();

    // The same block through "settings decode" gives the same text.
    QTemporaryDir dir;
    // ESC 3's raw settings block is written to a file and decoded offline. That command takes no
    // interface or port options.
    const QString file = dir.filePath(QStringLiteral("block.bin"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bench.Esc(3, [](TSimEsc& e) { return e.SettingsBlock(); }));
    f.close();
    const CliResult decoded = RunCli({QStringLiteral("settings"), QStringLiteral("decode"), file});
    ASSERT_EQ(decoded.exitCode, 0);
    // read-setup adds what the stored name says about an earlier failure.
    QString marks = r.out;
    // QString::remove changes the string in place, so a copy is used. Without the two mark lines,
    // read-setup must print exactly what decode prints.
    EXPECT_EQ(marks.remove(QStringLiteral("FlashFailedMarked=0\nInvalidMarked=0\n")), decoded.out);
    // This proves the mark lines were really present, so the removal above was not a no-op.
    EXPECT_NE(r.out, decoded.out);
}

TEST(CliDevice, ReadFlashWritesTheBytesToTheFile) {
    FourWayBench bench(FourEscs());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("flash.bin"));
    const CliResult r = RunCli(
        DeviceArgs(bench, {QStringLiteral("read-flash"), QStringLiteral("--esc"), QStringLiteral("2"),
                           QStringLiteral("0x1F80"), QStringLiteral("300"), QStringLiteral("-o"), file}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is compared with the simulated ESC's flash bytes read directly, not through the
    // tool.
    EXPECT_EQ(f.readAll(), bench.Esc(2, [](TSimEsc& e) { return e.FlashBytes(0x1F80, 300); }));
}

// name becomes the test's name through the instantiation lambda. It must therefore stay a valid
// gtest name, with no spaces or punctuation.
struct FailureCase {
    const char* name;
    QStringList args;
    const char* stderrText;
};

class CliDeviceFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CliDeviceFailures, FailWithTheMessageOnStderr) {
    FourWayBench bench(FourEscs());
    const CliResult r = RunCli(DeviceArgs(bench, GetParam().args));
    EXPECT_EQ(r.exitCode, 1);
    // Failing runs must print no ESC identity line on stdout.
    EXPECT_FALSE(r.out.contains(QStringLiteral("\nEsc="))) << "no ESC identity without an ESC";
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(GetParam().stderrText))) << r.err.toStdString();
}

// Each case gets its own test on a fresh bench. The first case's stderr text is matched word for
// word, so any change to that warning's wording fails it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliDeviceFailures,
    ::testing::Values(
        // The driver's warning is shown and answered with its only button.
        FailureCase{"EscBeyondTheBox",
                    {QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("6")},
                    "Warning: Serial Interface \"m4wOndrel\" connected succesfully. Connection to ESC#6 "
                    "failed! Channel "
                    "number 6 exceeds the capabilities of the current interface! [OK]"},
        FailureCase{"ReadSetupWithoutEsc", {QStringLiteral("read-setup")}, "read-setup needs --esc N"},
        FailureCase{"ReadFlashBeyondTheAddressSpace",
                    {QStringLiteral("read-flash"), QStringLiteral("--esc"), QStringLiteral("1"),
                     QStringLiteral("0xFF00"), QStringLiteral("512"), QStringLiteral("-o"),
                     QStringLiteral("/dev/null")},
                    "length must be 1..256"},
        FailureCase{"UnknownCommand", {QStringLiteral("erase-all")}, "unknown device command: erase-all"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(CliDevice, OutdatedInterfaceIsAnsweredWithAbort) {
    TFourWayBox::TConfig c;
    // With versionLow set to 0, the box reports revision 20000. The tool must print both the
    // outdated-revision message and the answer it chose on stderr, and exit with 1.
    c.versionLow = 0; // 200.00: outdated, the user would be asked
    FourWayBench bench(FourEscs(), c);
    const CliResult r = RunCli(DeviceArgs(bench, {QStringLiteral("info")}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Found outdated interface revision 20000!")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("[Abort]"))) << r.err.toStdString();
}

} // namespace
