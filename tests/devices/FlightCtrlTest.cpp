// The flight-controller driver against the bench's flight controller through
// real pseudo-terminals: identification, the motors-stopped check,
// pass-through, the recoveries, the ESCs behind the board and the MSP motor
// operations.
#include "FcBench.h"
#include "support/ScriptedPrompt.h"

#include "core/base/PlatformInfo.h"
#include "core/base/WaitClock.h"
#include "core/protocol/MspFrame.h"
#include "core/settings/Ondrel.h"
#include "devices/UniSerialInterface.h"
#include "sim/DemoFirmware.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The prompt texts are compared whole, \r\n separators included, so any change to the driver's
// wording must be made here too.
const QString kArmedText =
    QStringLiteral("Initialization of flight controller denied!\r\nPlease check all motors are disarmed!");
const QString kRunningText =
    QStringLiteral("Initialization of flight controller denied!\r\nPlease check all motors are stopped!");
const QString kConnectFailedText = QStringLiteral(
    "Connection to Flightcontroller failed!\r\nPlease check usb/serial Port- und power-connections to the "
    "Interface!");

// The recent flag picks the firmware generation. The connect test expects API 1.48 for recent and
// 1.31 for classic, and MSP_MOTOR_CONFIG or MSP_MISC to match.
TFcConfig Config(bool recent, int escs = 4) {
    TFcConfig c;
    c.recentFirmware = recent;
    c.escCount = escs;
    return c;
}

// The five identification requests, in the order the driver sends them. Expected request sequences
// are built on top of this list.
QStringList Identification() {
    return {"MSP_API_VERSION", "MSP_FC_VARIANT", "MSP_FC_VERSION", "MSP_BOARD_INFO", "MSP_BUILD_INFO"};
}

// Whether the board answers MSP on its link (the driver's port closed).
bool AnswersMsp(FcBench& bench) {
    // A second driver opens its own port on the link and closes it again, so the bench driver's
    // state stays as the test left it. It only works once the bench driver has released the port.
    TFlightCtrlIntf probe;
    probe.SetPortName(bench.Link());
    const bool ok = probe.ConnectMsp(false);
    probe.DisconnectInterface();
    return ok;
}

// The parameter is the recent-firmware flag, so each test runs against both board generations.
class FcConnect : public ::testing::TestWithParam<bool> {};

TEST_P(FcConnect, IdentifiesChecksTheMotorsAndEntersPassThrough) {
    const bool recent = GetParam();
    FcBench bench(Config(recent));
    // A single call identifies the board, checks the motors and enters pass-through.
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    EXPECT_TRUE(bench.driver.FcConnected());
    EXPECT_TRUE(bench.driver.PassThrough());
    EXPECT_TRUE(bench.Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));

    const TFcIdentity& id = bench.driver.Identity();
    EXPECT_EQ(id.VariantName(), QStringLiteral("Betaflight"));
    EXPECT_EQ(id.Title(), QStringLiteral("BTFL MSP"));
    EXPECT_EQ(id.ApiText(), recent ? QStringLiteral("1.48") : QStringLiteral("1.31"));
    EXPECT_EQ(id.VersionText(), recent ? QStringLiteral("26.6.1") : QStringLiteral("3.1.7"));
    EXPECT_EQ(id.BuildRevision, recent ? QStringLiteral("norevisi") : QStringLiteral("a4c39e1"));
    // Only the length of the build date is checked, so the test does not depend on the date text
    // itself.
    EXPECT_EQ(id.BuildDate.size(), 11);
    // Recent boards report a minimum throttle of 0 and classic ones 1070, so the driver's value
    // comes from the board's reply.
    EXPECT_EQ(bench.driver.MinThrottle(), recent ? 0 : 1070);
    EXPECT_EQ(bench.driver.MaxThrottle(), 2000);
    EXPECT_EQ(bench.driver.MinCommand(), 1000);
    EXPECT_TRUE(bench.driver.DigitalProtocol());
    EXPECT_FALSE(bench.driver.Is3D());
    EXPECT_FALSE(bench.driver.Armed());
    EXPECT_EQ(bench.driver.ExistingMotorCount(), 4);
    EXPECT_EQ(bench.driver.RunningMotorCount(), 0);
    EXPECT_EQ(bench.driver.EscCount(), 4);
    EXPECT_EQ(bench.driver.MaxEscCount(), 4);
    EXPECT_TRUE(bench.driver.MultiEscCapable());
    EXPECT_EQ(bench.driver.InterfaceTitle(), QStringLiteral("m4wOndrel ARM-ODB"));

    QStringList expected = Identification();
    expected << "MSP_ADVANCED_CONFIG"
             << "MSP_FEATURE"
             << "MSP_STATUS"
             << "MSP_3D" << (recent ? "MSP_MOTOR_CONFIG" : "MSP_MISC") << "MSP_MOTOR"
             << "MSP_SET_4WAY_PASSTHROUGH";
    // In this order (on a busy machine a first identification that timed out
    // may come before: the driver's recovery then ran).
    const QStringList seen = bench.MspRequests();
    // A timed-out first identification can put extra requests in front, so only the tail is
    // compared. With 14 seen and 12 expected, mid(2) must equal expected.
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(seen.mid(seen.size() - expected.size()), expected) << seen.join(QLatin1Char(' ')).toStdString();
    // Pass-through must be entered exactly once, even when a retry came first.
    EXPECT_EQ(seen.count(QStringLiteral("MSP_SET_4WAY_PASSTHROUGH")), 1);
    // In pass-through the board speaks 4-way only: no MSP request goes out.
    EXPECT_FALSE(bench.driver.ReadStatus());
    EXPECT_EQ(bench.MspRequests(), seen);

    // The ESCs behind the board.
    for (int n = 1; n <= 4; ++n) {
        // ESC numbers run 1 to 4 here. The bench's Esc(n) maps them to box index n-1.
        SCOPED_TRACE(n);
        ASSERT_TRUE(bench.driver.SelectEscNumber(n));
        ASSERT_TRUE(bench.driver.ConnectEsc(true));
        EXPECT_TRUE(bench.driver.EscAlive());
        EXPECT_TRUE(bench.driver.InOdbMode());
        EXPECT_EQ(bench.driver.DeviceName(), QStringLiteral("STM32F051x6"));
        // The bootloader revision is 'f' because FcBench's default revision is used.
        EXPECT_EQ(bench.driver.BootloaderRevision(), 'f');
        QByteArray block;
        ASSERT_TRUE(bench.driver.ReadSetup(block));
        // The block the driver read must match the simulated ESC's stored settings byte for byte.
        EXPECT_EQ(block, bench.Esc(n, [](TSimEsc& e) { return e.SettingsBlock(); }));
    }

    // Disconnecting resets every ESC channel, leaves pass-through and the
    // board answers MSP again.
    bench.ClearRecorders();
    // The recorders were cleared just before, so the checks below count only what the disconnect
    // sent.
    ASSERT_TRUE(bench.driver.DisconnectInterface());
    EXPECT_FALSE(bench.driver.FcConnected());
    EXPECT_FALSE(bench.driver.Port().Connected());
    EXPECT_EQ(bench.driver.Identity().ApiText(), QStringLiteral("0"));
    EXPECT_EQ(bench.driver.Identity().VariantName(), QStringLiteral("UnknownVariant"));
    QStringList fourWay = bench.FourWayRequests();
    // With four ESCs the disconnect must send eight cmd_DeviceReset requests, twice the ESC count.
    EXPECT_EQ(fourWay.count(QStringLiteral("cmd_DeviceReset")), 8);
    EXPECT_EQ(fourWay.last(), QStringLiteral("cmd_InterfaceExit"));
    EXPECT_FALSE(bench.Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(bench.Esc(n, [](TSimEsc& e) { return e.InBootloader(); })) << n;
    // The port is closed by now, so the probe driver can open the link and confirm that the board
    // has left pass-through.
    EXPECT_TRUE(AnswersMsp(bench));
}

INSTANTIATE_TEST_SUITE_P(ClassicAndRecent, FcConnect, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "recent" : "classic"; });

TEST(FcDriver, RefusesArmedBoardsAndRunningMotorsBeforeAnyPassThrough) {
    struct TCase {
        const char* name;
        bool armed;
        bool running;
        bool mode3D;
        bool recent;
        QString text;
    };
    // Each case is refused with the armed text or the running text. This includes 3D mode on
    // recent firmware.
    const TCase cases[] = {
        {"armed", true, false, false, false, kArmedText},
        {"armed recent", true, false, false, true, kArmedText},
        {"running", false, true, false, false, kRunningText},
        {"running recent", false, true, false, true, kRunningText},
        {"3D running", false, true, true, true, kRunningText},
    };
    for (const TCase& c : cases) {
        // A fresh bench for each case keeps one case's board state and recorder out of the next.
        SCOPED_TRACE(c.name);
        TFcConfig config = Config(c.recent);
        config.armed = c.armed;
        config.motorsRunning = c.running;
        config.mode3D = c.mode3D;
        FcBench bench(config);
        // The scripted prompt answers the denial with mbCancel by its first line. The full text is
        // then compared against the case's expected text.
        TScriptedPrompt prompt;
        prompt.Answer("Initialization of flight controller denied!", mbCancel);
        EXPECT_FALSE(bench.driver.ConnectInterface(true));
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, c.text);
        // The refusal must come before the pass-through request, so no ESC traffic ever starts on
        // an armed or running board.
        EXPECT_FALSE(bench.MspRequests().contains(QStringLiteral("MSP_SET_4WAY_PASSTHROUGH")));
        EXPECT_FALSE(bench.driver.FcConnected());
        // After a refusal the driver has closed its port.
        EXPECT_FALSE(bench.driver.Port().Connected());
    }
}

TEST(FcDriver, ThreeDModeAtNeutralIsStoppedAndTheCheckReportsIt) {
    TFcConfig config = Config(true);
    config.mode3D = true;
    FcBench bench(config);
    // ConnectMsp stays in MSP without entering pass-through, so the motor check and motor commands
    // can reach the board.
    ASSERT_TRUE(bench.driver.ConnectMsp(true));
    bool ok = false;
    // The return value says the check ran, and ok carries its result. Both times it returns true,
    // while ok flips when the motors run.
    EXPECT_TRUE(bench.driver.CheckMotorsStopped(true, ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(bench.driver.Is3D());
    // In 3D mode the stopped value is the neutral 1500, not the minimum command of 1000.
    EXPECT_EQ(bench.driver.Neutral3D(), 1500);
    EXPECT_EQ(bench.driver.MotorOutput(1), 1500);
    // A motor at 1501 in 3D mode runs.
    bench.driver.SetAllMotorOutputs(1501);
    ASSERT_TRUE(bench.driver.SendMotors());
    TScriptedPrompt prompt;
    prompt.Answer("Initialization of flight controller denied!", mbCancel);
    EXPECT_TRUE(bench.driver.CheckMotorsStopped(true, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(bench.driver.RunningMotorCount(), 4);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text, kRunningText);
    // Putting the motors back to neutral leaves the board stopped before teardown.
    bench.driver.SetAllMotorOutputs(1500);
    EXPECT_TRUE(bench.driver.SendMotors());
}

TEST(FcDriver, MotorOperationsReadAndSetTheOutputs) {
    FcBench bench(Config(false));
    ASSERT_TRUE(bench.driver.ConnectMsp(true));
    ASSERT_TRUE(bench.driver.ReadStatus());
    ASSERT_TRUE(bench.driver.ReadMotors());
    // Outside pass-through, the maximum ESC count follows the board's four motors.
    EXPECT_EQ(bench.driver.MaxEscCount(), 4); // not in pass-through
    for (int m = 1; m <= 8; ++m) {
        EXPECT_EQ(bench.driver.MotorExists(m), m <= 4) << m;
        // Motors 5 to 8 do not exist and are sent as 0. Existing motors start at the 1000 minimum
        // command.
        EXPECT_EQ(bench.driver.MotorOutputToSend(m), m <= 4 ? 1000 : 0) << m;
    }
    bench.driver.SetAllMotorOutputs(1100);
    bench.driver.SetMotorOutput(2, 1200);
    // Motor 9 is past the last motor slot and is ignored.
    bench.driver.SetMotorOutput(9, 1900); // no such motor: ignored
    // Motor 5 is still 0 after SetAllMotorOutputs(1100), so that call changes only motors that
    // exist.
    EXPECT_EQ(bench.driver.MotorOutputToSend(5), 0);
    ASSERT_TRUE(bench.driver.SendMotors());
    // The driver numbers motors from 1 and the board from 0. The driver's motor 2 set to 1200
    // shows up as board motor 1.
    EXPECT_EQ(bench.Fc([](TFcDevice& fc) { return fc.MotorOutput(1); }), 1200);
    EXPECT_EQ(bench.Fc([](TFcDevice& fc) { return fc.MotorOutput(3); }), 1100);
    ASSERT_TRUE(bench.driver.ReadMotors());
    // All four outputs are above 1000, so all four count as running.
    EXPECT_EQ(bench.driver.RunningMotorCount(), 4);
    const TFcMspValues::TMotorOutputs taken = bench.driver.TakeMotorOutputs();
    // TakeMotorOutputs is zero-based, so index 1 holds the value set on motor 2.
    EXPECT_EQ(taken[1], 1200);
    // A stop array has 1000 in the four existing slots and 0 in the rest. Loading and sending it
    // brings the running count back to 0.
    TFcMspValues::TMotorOutputs stop{};
    stop.fill(0);
    for (int m = 0; m < 4; ++m)
        stop[size_t(m)] = 1000;
    bench.driver.LoadMotorOutputs(stop);
    ASSERT_TRUE(bench.driver.SendMotors());
    ASSERT_TRUE(bench.driver.ReadMotors());
    EXPECT_EQ(bench.driver.RunningMotorCount(), 0);
}

TEST(FcDriver, RecoversABoardLeftInPassThroughByAnEarlierRun) {
    // All driver waits run at a quarter of their length while this scope lasts, which keeps the
    // recovery tests short.
    WaitClock::TScopedScale shortened(0.25);
    FcBench bench(Config(true));
    // An earlier run entered pass-through and went away without leaving it.
    bench.Fc([](TFcDevice& fc) { fc.OnReceive(TMspFrame::Request(MSP_SET_4WAY_PASSTHROUGH)); });
    ASSERT_TRUE(bench.Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    // No reboot was needed: the driver recovered a board that was already in pass-through.
    EXPECT_EQ(bench.Fc([](TFcDevice& fc) { return fc.RebootCount(); }), 0);
    EXPECT_TRUE(bench.driver.PassThrough());
    ASSERT_TRUE(bench.driver.SelectEscNumber(2));
    EXPECT_TRUE(bench.driver.ConnectEsc(true));
}

// The reboot's windows on a quarter of the clock, the board's absence too.
TEST(FcDriver, RebootsABoardThatAnswersNothingAndTakesItBackWhenItsPortReturns) {
    WaitClock::TScopedScale shortened(0.25);
    TFcConfig config = Config(false);
    // After a reboot the board's port stays away for 375 ms and then returns on the same link.
    config.rebootDownMs = 375;
    FcBench bench(config);
    // The board ignores everything until it is rebooted. Only the driver's reboot recovery can
    // reach it, so exactly one reboot is expected.
    bench.Fc([](TFcDevice& fc) { fc.SetDeafUntilReboot(true); });
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    EXPECT_EQ(bench.Fc([](TFcDevice& fc) { return fc.RebootCount(); }), 1);
    EXPECT_TRUE(bench.driver.PassThrough());
    // The driver reconnected on the same path it used before the reboot.
    EXPECT_EQ(bench.driver.PortName(), bench.Link());
}

TEST(FcDriver, ABoardThatNeverReturnsEndsWithTheConnectionMessage) {
    WaitClock::TScopedScale shortened(0.25);
    TFcConfig config = Config(false);
    config.rebootDownMs = 0; // the port stays away
    FcBench bench(config);
    bench.Fc([](TFcDevice& fc) { fc.SetDeafUntilReboot(true); });
    TScriptedPrompt prompt;
    prompt.Answer("Connection to Flightcontroller failed!", mbCancel);
    // Timing the call checks that the driver gives up within a bound instead of waiting forever
    // for the port.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(bench.driver.ConnectInterface(true));
    EXPECT_LT(clock.elapsed(), WaitClock::Ms(20000));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text, kConnectFailedText);
    EXPECT_FALSE(bench.driver.Port().Connected());
}

TEST(FcDriver, ABoardThatComesBackUnderAnotherNameIsTakenThere) {
    WaitClock::TScopedScale shortened(0.25);
    TFcConfig config = Config(false);
    config.rebootDownMs = 0; // the first link stays away
    FcBench bench(config);
    // The new link is named fc2 and sits in the same directory as the first one.
    const QString second = QFileInfo(bench.Link()).dir().filePath(QStringLiteral("fc2"));
    // Both links belong to the port list, as two USB devices would.
    const QByteArray savedPorts = qgetenv("ONDREL_EXTRA_PORTS");
    qputenv("ONDREL_EXTRA_PORTS", (bench.Link() + QLatin1Char(':') + second).toLocal8Bit());
    bench.Fc([](TFcDevice& fc) { fc.SetDeafUntilReboot(true); });
    std::atomic<bool> moved{false};
    // The helper thread polls every 5 ms, up to 4000 times. Once the first link's port is gone and
    // the board has rebooted once, it stops serving fc and serves the same device as fc2.
    std::thread mover([&] {
        // The board reboots, its port goes, and it comes back as fc2.
        for (int i = 0; i < 4000 && !moved; ++i) {
            if (!bench.Server().IsPortPresent() &&
                bench.Fc([](TFcDevice& fc) { return fc.RebootCount(); }) == 1) {
                bench.Bench().Stop(QStringLiteral("fc"));
                moved = bench.Bench().Serve(bench.Device(), QStringLiteral("fc2")) != nullptr;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The connect runs on the test thread while the helper thread moves the board.
    const bool connected = bench.driver.ConnectInterface(true);
    mover.join();
    // The environment is restored before the assertions, because a failed ASSERT returns at once
    // and would leave it changed.
    if (savedPorts.isNull())
        qunsetenv("ONDREL_EXTRA_PORTS");
    else
        qputenv("ONDREL_EXTRA_PORTS", savedPorts);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(connected);
    EXPECT_EQ(bench.driver.PortName(), second);
    EXPECT_TRUE(bench.driver.PassThrough());
}

TEST(FcDriver, ReturnedPortIsTheSamePathOrTheOneNewDevice) {
    // ReturnedPort takes the old path, the port list before the reboot and the list now, in that
    // order.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("ttyACM0"));
    const QString b = dir.filePath(QStringLiteral("ttyACM1"));
    const QString c = dir.filePath(QStringLiteral("ttyUSB0"));
    // Creating the file puts path a on disk. An existing old path is returned as it is, whatever
    // the lists say.
    QFile(a).open(QIODevice::WriteOnly);
    // The same path when it is there.
    EXPECT_EQ(TFlightCtrlIntf::ReturnedPort(a, {a, c}, {a, b, c}), a);
    QFile::remove(a);
    // Exactly one new device.
    EXPECT_EQ(TFlightCtrlIntf::ReturnedPort(a, {a, c}, {b, c}), b);
    // None or two new ones: no guess.
    EXPECT_EQ(TFlightCtrlIntf::ReturnedPort(a, {a, c}, {c}), QString());
    // Lists {a} and {b,c} give two new paths, so nothing is guessed. Lists {a,c} and {c} give no
    // new path.
    EXPECT_EQ(TFlightCtrlIntf::ReturnedPort(a, {a}, {b, c}), QString());
}

TEST(FcDriver, EscCountFromCommand245AndTheTwoByteReply) {
    {
        // A board with six ESCs reports 6 for both the count and the maximum.
        FcBench bench(Config(false, 6));
        ASSERT_TRUE(bench.driver.ConnectInterface(true));
        EXPECT_EQ(bench.driver.EscCount(), 6);
        EXPECT_EQ(bench.driver.MaxEscCount(), 6);
    }
    FcBench bench(Config(false));
    // The board answers command 245 with a two-byte reply. The driver then reports an ESC count of
    // 0, yet it still enters pass-through and reaches ESC 3.
    bench.Fc([](TFcDevice& fc) { fc.SetEscCountReplySize(2); });
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    EXPECT_TRUE(bench.driver.PassThrough());
    EXPECT_EQ(bench.driver.EscCount(), 0);
    ASSERT_TRUE(bench.driver.SelectEscNumber(3));
    EXPECT_TRUE(bench.driver.ConnectEsc(true));
}

TEST(FcDriver, OutOfRangeEscNumberKeepsTheTarget) {
    FcBench bench(Config(false));
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    ASSERT_TRUE(bench.driver.SelectEscNumber(2));
    ASSERT_TRUE(bench.driver.ConnectEsc(true));
    TScriptedPrompt prompt;
    // The message names a maximum of 8 although the board has four ESCs.
    prompt.Answer("ESC number out of range for current board: 9 (max 8)", mbCancel);
    EXPECT_FALSE(bench.driver.SelectEscNumber(9));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text,
              QStringLiteral("ESC number out of range for current board: 9 (max 8)"));
    // A failed selection keeps the earlier target and its connection.
    EXPECT_EQ(bench.driver.EscNumber(), 2);
    EXPECT_TRUE(bench.driver.EscConnected());
}

TEST(FcDriver, AnEscThatDoesNotAnswerEndsClearlyAndTheBoardStillAnswersMsp) {
    FcBench bench(Config(true));
    // ESC 3 is unpowered, so the 4-way box answers its connect with an error.
    bench.Esc(3, [](TSimEsc& e) { e.SetPowered(false); });
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    ASSERT_TRUE(bench.driver.SelectEscNumber(3));
    TScriptedPrompt prompt;
    // The prompt is matched by its first line. The full message then adds the ESC failure after a
    // blank line.
    prompt.Answer("Serial Interface \"m4wOndrel\" connected succesfully.", mbCancel);
    EXPECT_FALSE(bench.driver.ConnectEsc(true));
    // The box's error ack is kept as the last ack, so callers can tell it apart from a timeout.
    EXPECT_EQ(bench.driver.FourWay().LastAck(), ACK_D_GENERAL_ERROR);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(
        prompt.Records()[0].Text,
        QStringLiteral("Serial Interface \"m4wOndrel\" connected succesfully.\r\n\r\nConnection to ESC#3 "
                       "failed!\r\nPlease check data- und power-connections to the ESC!"));
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    ASSERT_TRUE(bench.driver.DisconnectInterface());
    // After a failed ESC connect, the disconnect still leaves the board answering MSP.
    EXPECT_TRUE(AnswersMsp(bench));
}

TEST(FcDriver, WriteAndFlashEscsBehindTheBoard) {
    FcBench bench(Config(true));
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    ASSERT_TRUE(bench.driver.SelectEscNumber(2));
    ASSERT_TRUE(bench.driver.ConnectEsc(true));
    // ESC 1's block is taken before any write, so the test can show that writing and flashing ESC
    // 2 left it unchanged.
    const QByteArray first = bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); });
    TSimSettings edited;
    edited.name = QStringLiteral("Written");
    const QByteArray written = edited.StoredBlock();
    ASSERT_TRUE(bench.driver.WriteSetup(written, true));
    EXPECT_EQ(bench.Esc(2, [](TSimEsc& e) { return e.SettingsBlock(); }), written);

    QByteArray stored;
    // The settings just written are read back and loaded into a TOndrel, which FlashFirmware
    // receives as the ESC's settings before the flash.
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    TOndrel before;
    before.LoadFromImage(stored);
    TSimSettings s;
    s.name = QStringLiteral("Flashed");
    const QByteArray image = DemoFirmwareImage(s, 12 * 1024);
    ASSERT_TRUE(bench.driver.FlashFirmware(image, before, true));
    // 12 KB from offset 0x2000 of ESC 2's flash must match the same range of the image.
    EXPECT_EQ(bench.Esc(2, [](TSimEsc& e) { return e.Flash().mid(0x2000, 12 * 1024); }),
              image.mid(0x2000, 12 * 1024));
    // The other ESCs were not touched.
    EXPECT_EQ(bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); }), first);
}

TEST(FcDriver, APortThatVanishesInPassThroughFailsTheTransferAndDisconnects) {
    FcBench bench(Config(false));
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    ASSERT_TRUE(bench.driver.SelectEscNumber(1));
    ASSERT_TRUE(bench.driver.ConnectEsc(true));
    // Removing the port mid-session makes the next transfer fail on a missing device.
    ASSERT_TRUE(bench.Server().VanishPort(0));
    // Quiet errors keep the failed read from opening a prompt, which no script would answer here.
    bench.driver.SetQuietErrors(true);
    QByteArray block;
    EXPECT_FALSE(bench.driver.ReadSetup(block));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(bench.driver.DisconnectInterface());
    // Disconnecting must not wait out long timeouts on a port that is gone.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(bench.driver.Port().Connected());
    // The port is restored so the bench can shut the server down normally.
    ASSERT_TRUE(bench.Server().RestorePort());
}

// A damaged reply to an identification request is asked again, with no
// recovery (leaving pass-through, reboot) on the way; replies that keep
// arriving damaged are reported as such, not as missing wiring.
TEST(FcDriver, DamagedIdentificationRepliesAreRepeatedAndNamed) {
    WaitClock::TScopedScale shortened(0.25);
    {
        FcBench bench(Config(true));
        bench.Fc([](TFcDevice& fc) {
            // The replies to the 2nd to 5th identification request, once each.
            fc.Faults().corruptEveryNth = 2;
            // Resetting the counters makes the fault counting start at the driver's first request.
            fc.Faults().corruptWithin = 8;
            fc.Faults().ResetCounters();
        });
        ASSERT_TRUE(bench.driver.ConnectInterface(true));
        EXPECT_EQ(bench.driver.Identity().VariantName(), QStringLiteral("Betaflight"));
        // A damaged reply is simply asked again, with no reboot.
        EXPECT_EQ(bench.Fc([](TFcDevice& fc) { return fc.RebootCount(); }), 0);
        // Turning the faults off keeps the teardown disconnect from seeing damaged replies.
        bench.Fc([](TFcDevice& fc) { fc.Faults().corruptEveryNth = 0; });
    }
    {
        FcBench bench(Config(true));
        bench.Fc([](TFcDevice& fc) {
            // Every reply arrives damaged, so identification can never succeed.
            fc.Faults().corruptEveryNth = 1;
            fc.Faults().ResetCounters();
        });
        TScriptedPrompt prompt;
        prompt.Answer(QStringLiteral("replies arrived damaged"), mbCancel);
        EXPECT_FALSE(bench.driver.ConnectInterface(true));
        ASSERT_FALSE(prompt.Records().isEmpty());
        const QString text = prompt.Records()[0].Text;
        EXPECT_TRUE(text.contains(QStringLiteral("replies arrived damaged"))) << text.toStdString();
        // The message must not send the user to check wiring or power.
        EXPECT_FALSE(text.contains(QStringLiteral("power-connections"))) << text.toStdString();
        bench.Fc([](TFcDevice& fc) { fc.Faults().corruptEveryNth = 0; });
    }
}

// The driver must not add waits of its own to the wire time: a guard against
// gross slowness that holds on a busy machine. The figure itself (goal 1.15)
// is measured by scripts/benchmark on a quiet one.
TEST(FcDriverSpeed, FlashWithVerifyThroughPassThroughStaysNearTheWireTime) {
    FcBench bench(Config(true));
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    ASSERT_TRUE(bench.driver.SelectEscNumber(2));
    ASSERT_TRUE(bench.driver.ConnectEsc(true));
    QByteArray stored;
    ASSERT_TRUE(bench.driver.ReadSetup(stored));
    TOndrel before;
    before.LoadFromImage(stored);
    TSimSettings s;
    s.name = QStringLiteral("Flashed");
    // A short flash shows the driver's own waits as well as a long one.
    const QByteArray image = DemoFirmwareImage(s, 6 * 1024);
    // The host waits for every reply, so a busy machine (scheduling delays
    // of the bench's thread and ours) only ever adds time: the best of up to
    // five flashes is the driver's own cost.
    double best = 1e9;
    // The loop stops early as soon as a run reaches the 1.15 goal.
    for (int run = 1; run <= 5 && best > 1.15; ++run) {
        // The wire baud is set again for each run, because wire timing is switched off after each
        // measurement.
        bench.Server().SetWireBaud(115200);
        bench.ClearRecorders();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(bench.driver.FlashFirmware(image, before, true));
        const double elapsedMs = double(clock.elapsed());
        bench.Server().SetWireTime(false);
        // Each byte costs 10 bit times at 115200 baud. For example, 11520 bytes in both directions
        // give 1000 ms.
        const double wireMs = double(bench.FourWayWireBytes()) * 10.0 * 1000.0 / 115200.0;
        const double ratio = elapsedMs / wireMs;
        std::printf(
            "[ speed    ] 6 KB flash with verify through the flight controller: %.0f ms, wire time %.0f "
            "ms, ratio %.3f\n",
            elapsedMs, wireMs, ratio);
        // A ratio below 0.95 would mean the bench sent bytes faster than the emulated wire allows.
        EXPECT_GE(ratio, 0.95) << "the wire time was emulated";
        best = std::min(best, ratio);
    }
    // The bound is deliberately loose, so it catches only gross slowness on a busy machine.
    EXPECT_LE(best, 2.0);
}

// Recent firmware sends nothing for command 245 when the pass-through ends:
// the driver asks MSP_API_VERSION instead of waiting for that reply, and is
// done as soon as the board answers.
TEST(FcDriverSpeed, LeavingPassThroughEndsWhenTheBoardAnswersMspAgain) {
    TFcConfig config = Config(true);
    // The board stays silent on command 245 when pass-through ends, as recent firmware does.
    config.answerOnLeave = false;
    FcBench bench(config);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    const qint64 connectMs = clock.elapsed();
    // Clearing the recorders means the request check below sees only what the disconnect sent.
    bench.ClearRecorders();
    clock.restart();
    ASSERT_TRUE(bench.driver.DisconnectInterface());
    const qint64 leaveMs = clock.elapsed();
    std::printf("[ speed    ] connect with pass-through %lld ms, leaving it %lld ms\n", connectMs, leaveMs);
    EXPECT_TRUE(bench.MspRequests().contains(QStringLiteral("MSP_API_VERSION")))
        << bench.MspRequests().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(bench.Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
    // Far below the half second a wait for the reply to 245 took.
    EXPECT_LT(leaveMs, 300);
}

} // namespace
