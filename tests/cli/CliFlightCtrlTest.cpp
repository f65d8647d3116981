// ondrel-cli --interface fc against the bench's flight controller: info of
// the board and of an ESC behind it, a flash of ESC 2 that keeps its
// settings, and the refusals that end a command before any ESC is reached.
#include "CliRun.h"
#include "devices/FcBench.h"

#include "core/firmware/HexFile.h"
#include "core/settings/Ondrel.h"
#include "sim/DemoFirmware.h"
#include "support/RunProcess.h"

#include <QTemporaryDir>

namespace {

// Every run here uses the "fc" interface on the flight controller bench's link.
CliResult RunCli(FcBench& bench, const QStringList& rest) {
    return RunCliOn(QStringLiteral("fc"), bench.Link(), rest);
}

// Builds a board configuration that only turns on recentFirmware. The refusal test starts from it
// and then sets armed or motorsRunning.
TFcConfig Recent() {
    TFcConfig c;
    c.recentFirmware = true;
    return c;
}

TEST(CliFlightCtrl, InfoShowsTheBoardAndAnEscBehindIt) {
    FcBench bench(Recent());
    // Without --esc, info reports only the board's fields. The check below shows that no ESC's
    // device line is printed.
    CliResult r = RunCli(bench, {QStringLiteral("info")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* line :
         {"Variant=BTFL (Betaflight)", "FcVersion=26.6.1", "ApiVersion=1.48", "Board=S411 rev 0 (FC)",
          "MotorProtocol=PWM_TYPE_DSHOT300", "3D=0", "Armed=0", "EscCount=4", "MultiEsc=1"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(line))) << line << "\n" << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Device="))) << "no ESC asked for";

    // A second run on the same bench asks for ESC 3 and expects that ESC's device and bootloader
    // fields in the output.
    r = RunCli(bench, {QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* line : {"Esc=3", "Device=STM32F051x6", "Signature=0x3306", "BootloaderRevision=f"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(line))) << line << "\n" << r.out.toStdString();
    // The board was left answering MSP.
    EXPECT_FALSE(bench.Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
}

TEST(CliFlightCtrl, FlashOfEsc2KeepsItsSettings) {
    FcBench bench(Recent());
    // The settings block is taken before the flash, so the name can be compared once the new
    // firmware is in place.
    const QByteArray before = bench.Esc(2, [](TSimEsc& e) { return e.SettingsBlock(); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo_32.66.hex"));
    // WriteNewerFirmware returns the full image it wrote. The flash region from offset 0x2000, 21
    // KiB long, is compared byte for byte with ESC 2's flash below.
    const QByteArray image = WriteNewerFirmware(file);
    ASSERT_FALSE(image.isEmpty());

    const CliResult r = RunCli(bench, {QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("2"),
                                       file, QStringLiteral("--restore-settings")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    EXPECT_EQ(bench.Esc(2, [](TSimEsc& e) { return e.Flash().mid(0x2000, 21 * 1024); }),
              image.mid(0x2000, 21 * 1024));
    TOndrel was, now;
    was.LoadFromImage(before);
    now.LoadFromImage(bench.Esc(2, [](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_EQ(now.NameText(), was.NameText());
    // The sub revision now comes from the new firmware (66), while the name matches the block read
    // before the flash.
    EXPECT_EQ(now.FwSubRevision(), 66);
    // ESC 1 was not touched.
    EXPECT_TRUE(bench.Esc(1, [](TSimEsc& e) { return e.Flash().mid(0x2000, 16).count(char(0xFF)) == 16; }));
}

TEST(CliFlightCtrl, ArmedBoardOrRunningMotorsEndWithTheRefusalBeforeAnyEsc) {
    struct TCase {
        bool armed;
        bool running;
        const char* text;
    };
    // One case is an armed board, the other is motors running. Each case is expected to give its
    // own refusal text.
    const TCase cases[] = {
        {true, false, "Initialization of flight controller denied! Please check all motors are disarmed!"},
        {false, true, "Initialization of flight controller denied! Please check all motors are stopped!"},
    };
    for (const TCase& c : cases) {
        TFcConfig config = Recent();
        config.armed = c.armed;
        config.motorsRunning = c.running;
        // A fresh bench per case keeps the four-way request log empty unless this run itself
        // reached an ESC.
        FcBench bench(config);
        const CliResult r =
            RunCli(bench, {QStringLiteral("read-setup"), QStringLiteral("--esc"), QStringLiteral("1")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.text))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was sent to an ESC"))) << r.err.toStdString();
        // An empty four-way request list shows the refusal happened before pass-through, matching
        // the "nothing was sent" text checked above.
        EXPECT_TRUE(bench.FourWayRequests().isEmpty());
    }
}

} // namespace
