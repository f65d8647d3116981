// ondrel-sim avr as a program: the firmware the build ships runs on its
// link until SIGINT; wrong options end it with exit code 2, a firmware that
// cannot run with 1.
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

#ifdef ONDREL_FIRMWARE_DIR
// Path of the Nano firmware hex, built from compile-time macros. All tests here exist only when
// ONDREL_FIRMWARE_DIR is defined.
const char* const kFirmware = ONDREL_FIRMWARE_DIR "/Arduino4w-if/4wArduino_Nano_16_" ONDREL_FOURWAY_FILE_VERSION ".hex";

TEST(OndrelSimAvr, RunsTheFirmwareOnItsLinkUntilStopped) {
    QTemporaryDir dir;
    QProcess sim;
    // The link lives in a temporary directory, so each run gets its own path.
    sim.start(QStringLiteral(ONDREL_SIM_PATH),
              {"avr", "--firmware", kFirmware, "--link", dir.filePath("nano"), "--escs", "2"});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray out;
    while (!out.contains("Ctrl+C") && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
    // Output is collected until "Ctrl+C" appears or 5 s pass with no output, so the banner lines
    // must already be in it.
    ASSERT_TRUE(out.contains("Simulated atmega328p at 16000000 Hz")) << out.constData();
    EXPECT_TRUE(out.contains("2 ESC channels")) << out.constData();
    // The simulator creates the link as a symlink, and it must be gone again after SIGINT.
    EXPECT_TRUE(QFileInfo(dir.filePath("nano")).isSymLink());
    ::kill(pid_t(sim.processId()), SIGINT);
    ASSERT_TRUE(sim.waitForFinished(10000));
    // An interrupt counts as a normal stop: exit code 0 and a closing line reporting the simulated
    // time.
    EXPECT_EQ(sim.exitCode(), 0);
    out += sim.readAllStandardOutput();
    EXPECT_TRUE(out.contains(" s simulated in ")) << out.constData();
    EXPECT_FALSE(QFileInfo(dir.filePath("nano")).exists());
}

TEST(OndrelSimAvr, BadOptionsAndFirmwareThatCannotRun) {
    QTemporaryDir dir;
    const QString link = dir.filePath("x");
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"avr", "--link", link}, 2},                                           // no firmware
        {{"avr", "--firmware", kFirmware}, 2},                                  // no link
        {{"avr", "--firmware", kFirmware, "--link", link, "--mcu", "atmega32u4"}, 2},
        {{"avr", "--firmware", kFirmware, "--link", link, "--escs", "5"}, 2},  // 4 channels
        {{"avr", "--firmware", kFirmware, "--link", link, "--esc-port", "9=/dev/null"}, 2},
        {{"avr", "--firmware", kFirmware, "--link", link, "--esc-port", "2"}, 2},
        {{"avr", "--firmware", kFirmware, "--link", link, "--clock", "100"}, 2},
        {{"avr", "--firmware", dir.filePath("missing.hex"), "--link", link}, 1},
    };
    // Each call must end on its own within 10 s, with 2 for bad options or 1 for a missing
    // firmware file, and must leave no link behind.
    for (const auto& c : cases) {
        QProcess p;
        p.start(QStringLiteral(ONDREL_SIM_PATH), c.args);
        ASSERT_TRUE(p.waitForFinished(10000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_FALSE(QFileInfo(link).exists()) << c.args.join(' ').toStdString();
    }
}
#endif

}  // namespace
