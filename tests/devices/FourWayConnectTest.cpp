// The 4-way driver against the bench's box through real pseudo-terminals:
// connecting the interface and the ESCs, keep-alive and dropped links.
#include "FourWayBench.h"
#include "support/CaseName.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"
#include <ostream>

#include "core/base/PlatformInfo.h"
#include "core/base/Progress.h"
#include "core/base/WaitClock.h"
#include "devices/MyComPort.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

using TSpec = FourWayBench::TEscSpec;

// Builds `count` default ESC specs, so the bench gets that many ESCs with TEscSpec's defaults; for
// example, Escs(4) gives ESCs 1 to 4.
std::vector<TSpec> Escs(int count) {
    return std::vector<TSpec>(size_t(count));
}

// Only the name differs from the default box config. With this config the tests below expect
// MultiEscInterface() and MultiEscCapable() to be false, and ConnectEsc to wait for the ESC's
// power.
TFourWayBox::TConfig SingleEscBox() {
    TFourWayBox::TConfig c;
    c.name = QStringLiteral("4wOndrel"); // no "m": waits for the ESC's power
    return c;
}

// Connects the interface and checks its identity, then sets the mode once. It then walks ESCs 1 to
// 4: select, connect, compare device data, and read the settings block against the one the
// simulated ESC stores.
TEST(FourWayDriver, MultiEscBoxWithFourEscsReadsEachSettingsBlock) {
    FourWayBench bench(Escs(4));
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    EXPECT_EQ(bench.driver.InterfaceName(), QStringLiteral("m4wOndrel"));
    EXPECT_EQ(bench.driver.InterfaceVersionText(), QStringLiteral("20.0.0.6"));
    EXPECT_EQ(bench.driver.ProtocolVersion(), 108);
    EXPECT_TRUE(bench.driver.MultiEscInterface());
    // The mode is set before any ESC is selected; MultiEscCapable is only checked after this call.
    ASSERT_TRUE(bench.driver.SetInterfaceMode(imARM_BLB, false, true));
    EXPECT_TRUE(bench.driver.MultiEscCapable());
    EXPECT_TRUE(bench.driver.KeepAliveRunning());
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        bench.driver.SelectEsc(quint8(n));
        EXPECT_EQ(bench.driver.EscNumber(), n);
        // Selecting another ESC leaves it unconnected until ConnectEsc succeeds, so this holds on
        // every turn, even after the previous ESC was connected.
        EXPECT_FALSE(bench.driver.EscConnected());
        ASSERT_TRUE(bench.driver.ConnectEsc(true));
        EXPECT_EQ(bench.driver.DeviceName(), QStringLiteral("STM32F051x6"));
        EXPECT_EQ(bench.driver.Signature(), 0x3306u);
        EXPECT_EQ(bench.driver.FlashSize(), 32768);
        // For the default spec, the available flash is the flash size less 8192 bytes: 32768 -
        // 8192 = 24576.
        EXPECT_EQ(bench.driver.AvailableFlash(), 32768 - 8192);
        EXPECT_EQ(bench.driver.PageSize(), 1024);
        EXPECT_EQ(bench.driver.EraseWeight(), 102);
        EXPECT_EQ(bench.driver.BootloaderRevision(), 'f');
        QByteArray block;
        ASSERT_TRUE(bench.driver.ReadSetup(block));
        // bench.Esc(n, f) runs f on the n-th simulated ESC and returns its result, here the block
        // that ESC really holds.
        EXPECT_EQ(block, bench.Esc(n, [](TSimEsc& e) { return e.SettingsBlock(); }));
        EXPECT_TRUE(bench.driver.KeepAliveRunning()) << "every transfer restarts the keep-alive it paused";
    }
    // The four blocks differ (each ESC has its own name), so no read came
    // from the wrong channel.
    TOndrel a, d;
    // Reconnects ESCs 1 and 4 and decodes their blocks with TOndrel. The names are compared
    // through the decoded view because the raw blocks are not plain text.
    QByteArray block;
    bench.driver.SelectEsc(1);
    ASSERT_TRUE(bench.driver.ConnectEsc(false));
    ASSERT_TRUE(bench.driver.ReadSetup(block));
    a.LoadFromImage(block);
    EXPECT_EQ(a.NameText().trimmed(), QStringLiteral("Esc 1"));
    bench.driver.SelectEsc(4);
    ASSERT_TRUE(bench.driver.ConnectEsc(false));
    ASSERT_TRUE(bench.driver.ReadSetup(block));
    d.LoadFromImage(block);
    EXPECT_EQ(d.NameText().trimmed(), QStringLiteral("Esc 4"));
}

// The scoped scale shortens the driver's waits to a quarter while this test runs; it ends with the
// test's scope.
TEST(FourWayDriver, SingleEscBoxWaitsForPowerUntilCancel) {
    WaitClock::TScopedScale shortened(0.25);
    FourWayBench bench({TSpec{'f', false}}, SingleEscBox());
    ASSERT_TRUE(bench.Connect(0));
    EXPECT_FALSE(bench.driver.MultiEscInterface());
    EXPECT_FALSE(bench.driver.MultiEscCapable());
    TScriptedPrompt prompt;
    prompt.Answer("Serial Interface \"4wOndrel\" connected succesfully.", mbCancel);
    QString waitText;
    QTimer::singleShot(400, [&] {
        waitText = ProgressShownText();
        ProgressCancel();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(bench.driver.ConnectEsc(true));
    // Both bounds together show that the wait ended on the timer's cancel at 400 ms, and before
    // 5000 ms had passed.
    EXPECT_LT(clock.elapsed(), 5000) << "Cancel ends the wait";
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_TRUE(waitText.contains(
        QStringLiteral("Please connect ESC in the next 15 seconds and power up (cycle power)")));
    EXPECT_FALSE(ProgressOpen());
    // A cancelled wait records a general error as the last ack, but it does not drop the
    // interface.
    EXPECT_EQ(bench.driver.LastAck(), ACK_D_GENERAL_ERROR);
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(
        QStringLiteral("Please check data- und power-connections to the ESC!")));
    // Powered now: the same box connects the ESC after the wait.
    bench.Esc(1, [](TSimEsc& e) { e.SetPowered(true); });
    // The same driver, still connected to the interface, retries without reconnecting it.
    EXPECT_TRUE(bench.driver.ConnectEsc(false));
}

TEST(FourWayDriver, SingleEscBoxConnectsOncePowered) {
    WaitClock::TScopedScale shortened(0.25);
    FourWayBench bench({TSpec{'f', false}}, SingleEscBox());
    ASSERT_TRUE(bench.Connect(0));
    // Power arrives 300 ms into the wait; ConnectEsc must keep polling the box until then and
    // succeed without any prompt.
    QTimer::singleShot(300, [&] { bench.Esc(1, [](TSimEsc& e) { e.SetPowered(true); }); });
    EXPECT_TRUE(bench.driver.ConnectEsc(false));
    EXPECT_EQ(bench.driver.DeviceName(), QStringLiteral("STM32F051x6"));
}

// MaxEscCount starts at 8, and SelectEsc ignores numbers above it. Refused channel 5 on this
// four-ESC box lowers the count to 4, so 5 becomes out of range as well.
TEST(FourWayDriver, InvalidChannelLowersMaxEscCount) {
    FourWayBench bench(Escs(4));
    ASSERT_TRUE(bench.Connect(0));
    EXPECT_EQ(bench.driver.MaxEscCount(), 8);
    bench.driver.SelectEsc(9);
    // An out-of-range number keeps the previous selection, 1 from the start, rather than clamping
    // to the maximum.
    EXPECT_EQ(bench.driver.EscNumber(), 1) << "9 is beyond the interface";
    bench.driver.SelectEsc(5);
    EXPECT_EQ(bench.driver.EscNumber(), 5);
    TScriptedPrompt prompt;
    prompt.Answer("Serial Interface \"m4wOndrel\" connected succesfully.", mbOK);
    EXPECT_FALSE(bench.driver.ConnectEsc(true));
    EXPECT_EQ(bench.driver.LastAck(), ACK_I_INVALID_CHANNEL);
    EXPECT_EQ(bench.driver.MaxEscCount(), 4);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning);
    EXPECT_TRUE(
        prompt.Records()[0].Text.contains(QStringLiteral("Channel number 5 exceeds the capabilities")));
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    bench.driver.SelectEsc(4);
    EXPECT_EQ(bench.driver.EscNumber(), 4);
    bench.driver.SelectEsc(5);
    EXPECT_EQ(bench.driver.EscNumber(), 4) << "5 is now beyond MaxEscCount";
}

TEST(FourWayDriver, UnpoweredEscOnlyClearsEscConnected) {
    FourWayBench bench(Escs(2));
    ASSERT_TRUE(bench.Connect(1));
    bench.Esc(1, [](TSimEsc& e) { e.SetPowered(false); });
    // The keep-alive finds the ESC gone; the interface stays.
    bench.driver.KeepAliveTick();
    EXPECT_EQ(bench.driver.LastAck(), ACK_D_GENERAL_ERROR);
    EXPECT_FALSE(bench.driver.EscConnected());
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    // A failed tick stops the keep-alive; ConnectInterface(false) on the still connected interface
    // starts it again.
    EXPECT_FALSE(bench.driver.KeepAliveRunning());
    EXPECT_TRUE(bench.driver.ConnectInterface(false));
    EXPECT_TRUE(bench.driver.KeepAliveRunning()) << "connecting again makes sure it runs";
    // The link check of ConnectEsc does the same.
    bench.Esc(1, [](TSimEsc& e) { e.SetPowered(true); });
    ASSERT_TRUE(bench.driver.ConnectEsc(false));
    bench.Esc(1, [](TSimEsc& e) { e.SetPowered(false); });
    int lost = 0;
    // The callback is registered before the failing ConnectEsc. The count stays 0 because losing
    // an ESC is not losing the connection.
    bench.driver.SetOnConnectionLost([&] { ++lost; });
    EXPECT_FALSE(bench.driver.ConnectEsc(false));
    EXPECT_EQ(bench.driver.LastAck(), ACK_D_GENERAL_ERROR);
    EXPECT_FALSE(bench.driver.EscConnected());
    EXPECT_TRUE(bench.driver.InterfaceConnected());
    EXPECT_EQ(lost, 0);
    // ESC 2 on the same interface still works.
    bench.driver.SelectEsc(2);
    EXPECT_TRUE(bench.driver.ConnectEsc(false));
}

TEST(FourWayDriver, KeepAliveIsLoggedOnlyAtLevelFour) {
    FourWayBench bench(Escs(1));
    ASSERT_TRUE(bench.Connect(1));
    // Each TLogCapture(level) sets the log level for one tick. Only level 4 records the keep-alive
    // command, and the log must be active again after every tick.
    for (int level = 1; level <= 4; ++level) {
        TLogCapture log(level);
        bench.driver.KeepAliveTick();
        EXPECT_TRUE(bench.driver.KeepAliveRunning());
        EXPECT_EQ(log.Contains(QStringLiteral("cmd_InterfaceTestAlive")), level == 4) << level;
        EXPECT_TRUE(LogActive()) << "the log is resumed after the tick";
    }
}

// Every reply is damaged. The driver repeats the same read three times, reports a local CRC error,
// and reads the port empty so that the next transfer starts clean.
TEST(FourWayDriver, CorruptedReplyCrcIsALocalCrcErrorAndTheBufferIsDrained) {
    FourWayBench bench(Escs(1));
    ASSERT_TRUE(bench.Connect(1));
    TLogCapture log;
    bench.Box([](TFourWayBox& box) {
        // The counters are reset first, so with corruptEveryNth = 1 the counting of damaged
        // replies starts with the next reply.
        box.Faults().ResetCounters();
        box.Faults().corruptEveryNth = 1;
    });
    QByteArray block;
    EXPECT_FALSE(bench.driver.ReadSetup(block));
    EXPECT_EQ(bench.driver.LastAck(), ACK_LOCAL_CRC_ERROR);
    EXPECT_TRUE(log.Contains(QStringLiteral("Local CRC Error")));
    // The same read was sent three more times before it failed.
    EXPECT_TRUE(log.Contains(QStringLiteral("Repeat 3/3 of Flash read at $7C00 (Local CRC Error)")));
    EXPECT_TRUE(log.Contains(QStringLiteral("Flash read at $7C00 failed after 3 repeats")));
    // The fault is cleared before the port is read. An empty ReadBytes(16) then shows that the
    // driver discarded the damaged bytes itself, and the following read succeeds with a 256-byte
    // block.
    bench.Box([](TFourWayBox& box) { box.Faults().corruptEveryNth = 0; });
    EXPECT_TRUE(bench.driver.Port().ReadBytes(16).isEmpty()) << "nothing of the damaged reply is left";
    EXPECT_TRUE(bench.driver.ReadSetup(block));
    EXPECT_EQ(block.size(), 256);
}

TEST(FourWayDriver, BoxThatStopsAnsweringIsDroppedWithConnectionLost) {
    WaitClock::TScopedScale shortened(0.25);
    FourWayBench bench(Escs(1));
    int lost = 0;
    // Both callbacks are set before connecting. lost counts drops, and activity records each
    // (isWrite, on) change in the order it came.
    bench.driver.SetOnConnectionLost([&] { ++lost; });
    std::vector<std::pair<bool, bool>> activity;
    bench.driver.SetOnActivity([&](bool isWrite, bool on) { activity.emplace_back(isWrite, on); });
    ASSERT_TRUE(bench.Connect(1));
    EXPECT_EQ(lost, 0);
    // Setting the limit to the frames already answered makes the box silent from now on.
    bench.Box([](TFourWayBox& box) { box.Faults().stopAfterFrames = box.Faults().Answered(); });
    // The keep-alive's own timer: one tick after 1000 ms, its reply times
    // out after 2000 (on a quarter of the clock).
    QElapsedTimer clock;
    clock.start();
    // WaitClock::Ms scales the 6000 ms bound by the quarter clock, and WaitMs keeps events flowing
    // so the keep-alive timer can fire.
    while (lost == 0 && clock.elapsed() < WaitClock::Ms(6000))
        WaitMs(50);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(bench.driver.InterfaceConnected());
    EXPECT_FALSE(bench.driver.EscConnected());
    EXPECT_FALSE(bench.driver.Port().Connected());
    EXPECT_FALSE(bench.driver.KeepAliveRunning());
    ASSERT_GE(activity.size(), 2u);
    // The last activity event switches the write indicator off, so the drop leaves no indicator
    // on.
    EXPECT_EQ(activity.back(), std::make_pair(true, false));
}

TEST(FourWayDriver, LinkCheckOfConnectEscDropsAHangingInterface) {
    WaitClock::TScopedScale shortened(0.25);
    FourWayBench bench(Escs(1));
    int lost = 0;
    bench.driver.SetOnConnectionLost([&] { ++lost; });
    ASSERT_TRUE(bench.Connect(1));
    // The box goes silent after the connect. ConnectEsc's link check then logs the hang, drops the
    // interface and reports the loss once.
    bench.Box([](TFourWayBox& box) { box.Faults().stopAfterFrames = box.Faults().Answered(); });
    TLogCapture log;
    EXPECT_FALSE(bench.driver.ConnectEsc(true));
    EXPECT_TRUE(log.Contains(QStringLiteral("Interface hangs Disconnecting...")));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(bench.driver.InterfaceConnected());
}

// The parameter is the box's echo flag. A box that echoes what it receives is expected to be
// detected as one-wire, and one that does not as two-wire.
class FourWayWires : public ::testing::TestWithParam<bool> {};

TEST_P(FourWayWires, OneWireAndTwoWireBoxesAreDetected) {
    TFourWayBox::TConfig c;
    c.echo = GetParam();
    FourWayBench bench(Escs(1), c);
    ASSERT_TRUE(bench.Connect(1));
    EXPECT_EQ(bench.driver.OneWire(), GetParam());
    QByteArray block;
    ASSERT_TRUE(bench.driver.ReadSetup(block));
    EXPECT_EQ(block, bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); }));
}

// CaseName() turns each parameter into the instance's name.
INSTANTIATE_TEST_SUITE_P(Lines, FourWayWires, ::testing::Values(true, false), CaseName());

// One version scenario: what the box reports and what the prompt answers. `connected` is the
// expected outcome, and `text` is a substring the prompt must contain.
struct VersionCase {
    quint8 protocol;
    quint8 high, low;
    TMsgButton answer; // mbNone: no prompt expected
    bool connected;
    const char* text;
};

class FourWayVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FourWayVersions, OutdatedProtocolIsRefusedOutdatedInterfaceAsks) {
    const VersionCase& v = GetParam();
    TFourWayBox::TConfig c;
    c.protocolVersion = v.protocol;
    c.versionHigh = v.high;
    c.versionLow = v.low;
    FourWayBench bench(Escs(1), c);
    TScriptedPrompt prompt;
    // The prompt is scripted only for cases that expect one, so a case expecting none gets no
    // answer to a prompt it should not see.
    if (v.answer != mbNone) prompt.Answer("Connection to 4-way Interface \"m4wOndrel\" succeeded.", v.answer);
    EXPECT_EQ(bench.driver.ConnectInterface(true), v.connected);
    EXPECT_EQ(bench.driver.InterfaceConnected(), v.connected);
    EXPECT_EQ(bench.driver.Port().Connected(), v.connected);
    if (v.answer != mbNone) {
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.contains(QString::fromLatin1(v.text)))
            << prompt.Records()[0].Text.toStdString();
    }
    // bench.Box runs the lambda on the simulated box and returns its result, here whether the exit
    // command was received.
    const bool exitSent = bench.Box([](TFourWayBox& box) {
        return box.Recorder().ReceivedNotes().contains(QStringLiteral("cmd_InterfaceExit"));
    });
    EXPECT_EQ(exitSent, !v.connected);
}

// Protocol 106 is refused after Cancel, and 107 is accepted without a prompt. With 108 and version
// 200/0 the driver asks: Ignore keeps the box and Abort drops it. Version 200/1 connects without
// asking.
INSTANTIATE_TEST_SUITE_P(
    Cases, FourWayVersions,
    ::testing::Values(VersionCase{106, 200, 6, mbCancel, false, "Found outdated protocol revision 106!"},
                      VersionCase{107, 200, 6, mbNone, true, ""},
                      VersionCase{108, 200, 0, mbIgnore, true, "Found outdated interface revision 20000!"},
                      VersionCase{108, 200, 0, mbAbort, false, "(Protocol 20001 or higher)"},
                      VersionCase{108, 200, 1, mbNone, true, ""}),
    CaseName());

struct EscRefusalCase {
    char revision;
    quint16 signature;
    bool connected;
};

// Gives parameter instances readable names; for example, {'f', 0x3306} prints as
// rev_f_signature_3306.
void PrintTo(const EscRefusalCase& c, std::ostream* os) {
    *os << "rev_" << c.revision << "_signature_" << std::hex << c.signature;
}

class FourWayEscRefusal : public ::testing::TestWithParam<EscRefusalCase> {};

TEST_P(FourWayEscRefusal, RevisionAndDeviceDecide) {
    const EscRefusalCase& e = GetParam();
    // Third spec field is the ESC's signature and the second is true, so only the revision and the
    // signature vary between cases.
    FourWayBench bench({TSpec{e.revision, true, e.signature}});
    ASSERT_TRUE(bench.Connect(0));
    EXPECT_EQ(bench.driver.ConnectEsc(false), e.connected);
    EXPECT_EQ(bench.driver.EscConnected(), e.connected);
    // When the ESC is refused, Signature() reads 0; when it is accepted, it returns the ESC's
    // signature.
    EXPECT_EQ(bench.driver.Signature(), e.connected ? quint32(e.signature) : 0u);
    EXPECT_TRUE(bench.driver.InterfaceConnected());
}

// With the same signature, revision '2' is accepted and '1' is refused. The 'f' rows are decided
// by the signature alone.
INSTANTIATE_TEST_SUITE_P(Cases, FourWayEscRefusal,
                         ::testing::Values(EscRefusalCase{'2', 0x3306, true},
                                           EscRefusalCase{'1', 0x3306, false},
                                           EscRefusalCase{'f', 0x1F06, true},
                                           EscRefusalCase{'f', 0x3506, true},
                                           EscRefusalCase{'f', 0x1234, false}, // not in the table
                                           EscRefusalCase{'f', 0x9307, false}, // ATmega8: not ARM
                                           EscRefusalCase{'f', 0xF310, false}),
                         CaseName()); // C8051F310: not ARM

// On a quarter of the clock: the box restarts 375 ms after the open, the
// driver waits its 2000 ms (500 here) for the bootloader.
TEST(FourWayDriver, BoardThatResetsOnOpenIsReachedAfterTheBootloaderWait) {
    WaitClock::TScopedScale shortened(0.25);
    FourWayBench bench(Escs(1));
    // With restartOnOpenMs set, the box restarts 375 ms after each open; SetWaitForBootloader
    // makes ConnectInterface wait before it talks to the box.
    bench.Box([](TFourWayBox& box) { box.Faults().restartOnOpenMs = 375; });
    bench.driver.SetWaitForBootloader(true);
    TLogCapture log;
    QElapsedTimer clock;
    clock.start();
    // The restart follows the host's open: the bench must have seen the port
    // closed first.
    while (bench.Server().IsHostConnected() && clock.elapsed() < 1000)
        WaitMs(5);
    // Asserting that the port is closed ensures that the restart is timed from the driver's own
    // open, not an earlier one.
    ASSERT_FALSE(bench.Server().IsHostConnected());
    clock.restart();
    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    // WaitClock::Ms(2000) scales the logged 2000 ms wait to the quarter clock, so the connect must
    // take at least that long.
    EXPECT_GE(clock.elapsed(), WaitClock::Ms(2000));
    EXPECT_TRUE(log.Contains(QStringLiteral("Wait for Bootloader: 2000 ms")));
    EXPECT_EQ(bench.driver.InterfaceName(), QStringLiteral("m4wOndrel"));
}

TEST(FourWayDriver, NoBoxAtAllFailsWithTheConnectMessage) {
    WaitClock::TScopedScale shortened(0.25);
    FourWayBench bench(Escs(1));
    bench.Box([](TFourWayBox& box) {
        // The box stays silent for the whole test, so the connect fails. The driver shows its
        // failure message once and leaves the port closed.
        box.Faults().restartOnOpenMs = 60000; // never answers while the test runs
    });
    TScriptedPrompt prompt;
    prompt.Answer("Connection to 4-way Interface failed!", mbCancel);
    EXPECT_FALSE(bench.driver.ConnectInterface(true));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Connection to 4-way Interface failed!")));
    EXPECT_FALSE(bench.driver.Port().Connected());
}

} // namespace

namespace {

// The flight controller lends its open port to its 4-way driver for the
// pass-through; the driver uses it as it is and leaves it open.
TEST(FourWayDriver, BorrowedPortIsUsedAsItIsAndLeftOpen) {
    TMyComPort fcPort(QStringLiteral("FlightCtrl")); // outlives the borrower
    FourWayBench bench(Escs(2));
    // The owner's port is attached to the bench's link with its own speed; the driver only
    // receives a pointer to it.
    fcPort.SetPort(bench.Link());
    fcPort.SetCustomBaudRate(115200);
    bench.driver.UseBorrowedPort(&fcPort);
    EXPECT_TRUE(bench.driver.PortBorrowed());
    // The borrower does not open the port, so the connect fails until the owner opens it.
    EXPECT_FALSE(bench.driver.ConnectInterface(false)) << "a borrowed port is not opened by the borrower";
    ASSERT_TRUE(fcPort.OpenPort(false));
    ASSERT_TRUE(bench.Connect(2));
    EXPECT_FALSE(bench.driver.KeepAliveRunning()) << "no keep-alive on a borrowed port";
    // On a borrowed port the speed request goes to the owner's custom baud rate, 57600 here.
    bench.driver.SetBaudRate(57600);
    EXPECT_EQ(fcPort.CustomBaudRate(), 57600) << "the owner's speed, not 38400";
    QByteArray block;
    ASSERT_TRUE(bench.driver.ReadSetup(block));
    EXPECT_EQ(block, bench.Esc(2, [](TSimEsc& e) { return e.SettingsBlock(); }));
    // Disconnecting ends the session with cmd_InterfaceExit as the last command the box received,
    // but it does not close the owner's port.
    EXPECT_TRUE(bench.driver.DisconnectInterface());
    EXPECT_FALSE(bench.driver.InterfaceConnected());
    EXPECT_TRUE(fcPort.Connected()) << "the owner closes its port";
    const QStringList notes = bench.Box([](TFourWayBox& box) { return box.Recorder().ReceivedNotes(); });
    EXPECT_EQ(notes.last(), QStringLiteral("cmd_InterfaceExit"));
    // The owner closes its own port, as the borrower left it open.
    fcPort.ClosePort();
}

} // namespace

namespace {

// A box starts each connection in its default mode: a reconnect (as the
// flash flows do after the settings page was erased) sets mode 4 again
// before it asks for an ESC.
TEST(FourWayDriver, ReconnectSetsTheModeBeforeTheEsc) {
    TFourWayBox::TConfig config;
    // The box starts in imSIL_BLB, so a reconnect that skipped setting the mode would leave the
    // box in that mode.
    config.startMode = imSIL_BLB;
    FourWayBench bench({TSpec()}, config);
    ASSERT_TRUE(bench.Connect(1));
    bench.driver.DisconnectInterface();
    // The recorder is cleared after the first session, so only the reconnect's requests are
    // searched.
    bench.ClearRecorder();

    ASSERT_TRUE(bench.driver.ConnectInterface(true));
    bench.driver.SelectEsc(1);
    ASSERT_TRUE(bench.driver.ConnectEsc(true));
    const std::vector<TFourWayRequest> r = bench.Requests();
    int setMode = -1;
    int init = -1;
    // Finds the first SetMode with imARM_BLB and the first flash init. The mode change must come
    // first, and the box must end in imARM_BLB.
    for (int i = 0; i < int(r.size()); ++i) {
        const TFourWayRequest& q = r[size_t(i)];
        if (setMode < 0 && q.code == cmd_InterfaceSetMode && !q.params.isEmpty() &&
            quint8(q.params[0]) == imARM_BLB)
            setMode = i;
        if (init < 0 && q.code == cmd_DeviceInitFlash) init = i;
    }
    ASSERT_GE(setMode, 0) << "no cmd_InterfaceSetMode(4) on the reconnect";
    ASSERT_GE(init, 0);
    EXPECT_LT(setMode, init);
    EXPECT_EQ(bench.Box([](TFourWayBox& box) { return box.Mode(); }), imARM_BLB);
}

} // namespace

namespace {

// A damaged reply to an identification request is sent again; when the
// replies keep coming back damaged, the message says so instead of blaming
// the wiring.
TEST(FourWayDriver, DamagedIdentificationRepliesAreRepeatedAndNamed) {
    {
        // Every second reply is damaged. Repeats alone must then be enough to connect with the
        // right name and version.
        FourWayBench bench(Escs(1));
        bench.Box([](TFourWayBox& box) {
            box.Faults().corruptEveryNth = 2;
            box.Faults().ResetCounters();
        });
        TScriptedPrompt prompt;
        EXPECT_TRUE(bench.driver.ConnectInterface(true));
        EXPECT_EQ(bench.driver.InterfaceName(), QStringLiteral("m4wOndrel"));
        EXPECT_EQ(bench.driver.InterfaceVersionText(), QStringLiteral("20.0.0.6"));
        bench.Box([](TFourWayBox& box) { box.Faults().corruptEveryNth = 0; });
    }
    {
        // Every reply is damaged. The failure message must name the damage and the baud rate, and
        // must not blame the power connections.
        FourWayBench bench(Escs(1));
        bench.Box([](TFourWayBox& box) {
            box.Faults().corruptEveryNth = 1;
            box.Faults().ResetCounters();
        });
        TScriptedPrompt prompt;
        // The answer is keyed on a substring of the expected message rather than on its opening
        // words.
        prompt.Answer(QStringLiteral("replies arrived damaged"), mbCancel);
        EXPECT_FALSE(bench.driver.ConnectInterface(true));
        ASSERT_EQ(prompt.Records().size(), 1);
        const QString text = prompt.Records()[0].Text;
        EXPECT_TRUE(text.contains(QStringLiteral("replies arrived damaged"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("baud rate"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("power-connections"))) << text.toStdString();
    }
}

} // namespace

namespace {

TEST(FourWayDriver, UnknownMcuSignatureIsNamedNotBlamedOnTheWiring) {
    // A spec whose signature the driver does not know. The refusal must name the signature and
    // suggest an update, not point at the wiring.
    TSpec unknownMcu;
    unknownMcu.signature = 0x3377;
    FourWayBench bench({unknownMcu});
    ASSERT_TRUE(bench.Connect(0));
    TScriptedPrompt prompt;
    prompt.Answer(QStringLiteral("MCU signature 0x3377"), mbCancel);
    bench.driver.SelectEsc(1);
    EXPECT_FALSE(bench.driver.ConnectEsc(true));
    ASSERT_EQ(prompt.Records().size(), 1);
    const QString text = prompt.Records()[0].Text;
    EXPECT_TRUE(text.contains(QStringLiteral("MCU signature 0x3377"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Check for an update"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("power-connections"))) << text.toStdString();
}

} // namespace
