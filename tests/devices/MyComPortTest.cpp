/*
 * Tests the serial port class against a scripted device on a simulated bench, reached through a
 * pseudo-terminal link. Covered are opening and closing with their log lines, writes and reads,
 * read time-outs, event processing during waits, purging, and the error paths when the port
 * vanishes or cannot be opened. The fixture adds one scripted device, points the port at its bench
 * link and sets 115200 baud. A typical test opens the port, sets time-outs, writes a trigger byte
 * and reads. The device is only touched through Device(), and TWaitEventsOn installs the port's
 * static wait-events hook for the length of one test.
 */
#include "ScriptDevice.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"

#include "core/state/AppPaths.h"
#include "devices/MyComPort.h"
#include "devices/SerialPortErrors.h"
#include "sim/SimBench.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <optional>
#include <tuple>

#include <unistd.h>

namespace {

class MyComPortTest : public ::testing::Test {
protected:
    // SetProgramFolder points program settings at the temporary folder, so nothing a test writes
    // reaches real settings; the 115200 set here is the rate the open log line reports.
    void SetUp() override {
        ASSERT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        m_device = &m_bench.Add<TScriptDevice>(QStringLiteral("dev"));
        m_port.SetPort(m_bench.Link(QStringLiteral("dev")));
        m_port.SetCustomBaudRate(115200);
    }
    // Runs f on the bench device inside the server's WithDevice and returns its result; the cast
    // holds because SetUp added the device as a TScriptDevice, and f is only called while
    // WithDevice runs, so capturing it by reference is enough.
    template <class F> auto Device(F&& f) {
        return m_bench.Server(QStringLiteral("dev")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TScriptDevice&>(d));
        });
    }
    // Polls the device every 5 ms until it holds at least atLeast bytes or timeoutMs has passed,
    // and returns what it has either way, so a short answer shows as a failed comparison instead
    // of a hang; the do-while polls at least once even with a zero time-out.
    QByteArray DeviceReceived(int atLeast, int timeoutMs = 1000) {
        QElapsedTimer clock;
        clock.start();
        QByteArray got;
        do {
            got = Device([](TScriptDevice& d) { return d.Received(); });
            if (got.size() >= atLeast) break;
            QThread::msleep(5);
        } while (clock.elapsed() < timeoutMs);
        return got;
    }

    // Members are destroyed in reverse order, so m_port goes before m_bench, whose link it uses,
    // and the temporary folder goes last.
    QTemporaryDir m_settings;
    TSimBench m_bench;
    TScriptDevice* m_device = nullptr;
    TMyComPort m_port{QStringLiteral("Test port")};
};

TEST_F(MyComPortTest, OpenAndCloseAreLoggedOnceEach) {
    TLogCapture log;
    EXPECT_TRUE(m_port.OpenPort(true));
    EXPECT_TRUE(m_port.Connected());
    EXPECT_TRUE(m_port.OpenPort(true)); // already open: no second line
    EXPECT_TRUE(m_port.LastErrorText().isEmpty());
    EXPECT_TRUE(m_port.ClosePort());
    EXPECT_FALSE(m_port.Connected());
    EXPECT_TRUE(m_port.ClosePort()); // already closed: no line
    // The link is the pseudo-terminal path the port opened, and both expected log lines name it.
    const QString link = m_bench.Link(QStringLiteral("dev"));
    // The log keeps a blank after a top-level line's text: compare words.
    EXPECT_EQ(log.Lines().join(QLatin1Char('|')).simplified().toStdString(),
              QStringLiteral("Test port Open %1 115200 OK|Close %1 OK").arg(link).toStdString());
}

TEST_F(MyComPortTest, WriteReachesTheDeviceAndReadGetsTheAnswer) {
    ASSERT_TRUE(m_port.OpenPort(false));
    Device([](TScriptDevice& d) { d.SetEcho(true); });
    // The read cases below show the first three fields acting as interval, total multiplier and
    // total constant; here a 1000 ms total keeps a lost echo from blocking the test.
    m_port.SetTimeouts({0, 0, 1000, 0, 1000});
    EXPECT_TRUE(m_port.WriteBytes("hello"));
    // Waiting until the device holds all five bytes means the echo is already on its way when the
    // read starts.
    EXPECT_EQ(DeviceReceived(5), QByteArray("hello"));
    EXPECT_EQ(m_port.ReadBytes(5), QByteArray("hello"));
}

TEST_F(MyComPortTest, PseudoTerminalCopesWithModemLinesAndOddRates) {
    // A pseudo-terminal has no modem lines and ignores the speed: neither
    // is a port error, and the line keeps working.
    TScriptedPrompt prompt; // any error box fails the test
    const int rates[] = {250000, 1000000, 19200};
    // Line control and the first rate are set before the open, so the open itself already runs at
    // 250000 with modem lines off.
    m_port.SetLineControl(TMyComPort::TLine::Off, TMyComPort::TLine::Off);
    m_port.SetCustomBaudRate(rates[0]);
    ASSERT_TRUE(m_port.OpenPort(false)) << m_port.LastErrorText().toStdString();
    Device([](TScriptDevice& d) { d.SetEcho(true); });
    m_port.SetTimeouts({0, 0, 1000, 0, 1000});
    // The rate changes while the port stays open; each round trips four bytes through the echo to
    // show the line still carries data at that setting.
    for (int rate : rates) {
        m_port.SetCustomBaudRate(rate);
        EXPECT_EQ(m_port.CustomBaudRate(), rate);
        ASSERT_TRUE(m_port.WriteBytes("ping"));
        EXPECT_EQ(m_port.ReadBytes(4), QByteArray("ping")) << rate;
        EXPECT_TRUE(m_port.Connected());
    }
}

// One read scenario: the port time-outs, the byte count asked for, the device plan, the bytes the
// read must return and the allowed elapsed range. Plan times count from the trigger byte, not from
// the previous chunk, as the device's OnTick compares each to the time since the trigger.
struct TReadCase {
    const char* Name;
    TComTimeouts Timeouts;
    int Count;
    std::deque<std::pair<int, QByteArray>> Plan; // after the trigger byte
    QByteArray Expected;
    int MinMs, MaxMs; // elapsed time of the read (generous upper bounds)
};

// Wait events for the length of a test: counts its calls and lets the
// event loop run, as the window does.
class TWaitEventsOn {
public:
    // The hook is static on TMyComPort, so one instance is installed at a time; copying is deleted
    // because the lambda captures this, and the destructor removes the hook before the counter it
    // writes goes away.
    explicit TWaitEventsOn(std::function<void()> also = {}) {
        TMyComPort::SetWaitEvents([this, also] {
            ++m_calls;
            // User input is excluded, while timers and posted events run; this is what lets a
            // QTimer fire while a read blocks the thread.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (also) also();
        });
    }
    ~TWaitEventsOn() { TMyComPort::SetWaitEvents(nullptr); }
    TWaitEventsOn(const TWaitEventsOn&) = delete;
    TWaitEventsOn& operator=(const TWaitEventsOn&) = delete;
    int Calls() const { return m_calls; }

private:
    int m_calls = 0;
};

// Each case with and without wait events: the events change no time-out.
class MyComPortReadTest : public MyComPortTest,
                          public ::testing::WithParamInterface<std::tuple<TReadCase, bool>> {};

// M is the largest time-out value; the three cases with M in the interval field show it changing
// the interval's meaning.
constexpr int M = kComTimeoutMax;

// Worked cases: TotalMultiplierCounts waits 10 × 20 + 50 = 250 ms for ten bytes that never come;
// IntervalEndsAfterTheLastByte gets ab at 50 and cd at 100, then 150 ms of silence ends it near
// 250 ms, long before ef at 1000; IntervalNotBeforeTheFirstByte shows the 60 ms interval starts
// only when x arrives at 300, ending near 360 ms; MaxIntervalAndMultiplierWaitForTheFirstByte
// returns ab at 150 without waiting for cd.
const TReadCase kReadCases[] = {
    {"TotalConstantWithNothing", {0, 0, 200, 0, 0}, 4, {}, "", 190, 600},
    {"TotalMultiplierCounts", {0, 20, 50, 0, 0}, 10, {}, "", 240, 650},
    {"AllBytesEndTheReadEarly", {0, 0, 2000, 0, 0}, 4, {{30, "abcd"}}, "abcd", 25, 1000},
    {"TotalEndsWithWhatCame", {0, 0, 300, 0, 0}, 8, {{20, "ab"}, {1000, "cd"}}, "ab", 290, 700},
    {"IntervalEndsAfterTheLastByte",
     {150, 0, 0, 0, 0},
     8,
     {{50, "ab"}, {100, "cd"}, {1000, "ef"}},
     "abcd",
     240,
     800},
    {"IntervalNotBeforeTheFirstByte", {60, 0, 1000, 0, 0}, 8, {{300, "x"}}, "x", 350, 900},
    {"MaxIntervalReturnsAtOnce", {M, 0, 0, 0, 0}, 8, {{100, "late"}}, "", 0, 90},
    {"MaxIntervalAndMultiplierWaitForTheFirstByte",
     {M, M, 1000, 0, 0},
     8,
     {{150, "ab"}, {600, "cd"}},
     "ab",
     145,
     900},
    {"MaxIntervalAndMultiplierTimeOut", {M, M, 200, 0, 0}, 8, {}, "", 190, 600},
};

// Each case runs twice, once with the wait-events hook; the optional ties the hook's lifetime to
// the test body.
TEST_P(MyComPortReadTest, ReadsWhatArrivedBeforeTheTimeouts) {
    const TReadCase& c = std::get<0>(GetParam());
    std::optional<TWaitEventsOn> events;
    if (std::get<1>(GetParam())) events.emplace();
    ASSERT_TRUE(m_port.OpenPort(false));
    Device([&](TScriptDevice& d) { d.Plan(c.Plan); });
    m_port.SetTimeouts(c.Timeouts);
    // The plan starts when the device has the trigger byte, which is after
    // the read has begun: planned times are lower bounds from the read's
    // start, whatever the load of the machine.
    QElapsedTimer clock;
    // The clock starts before the trigger write, so the measured time covers the write and the
    // whole read.
    clock.start();
    // The single byte is the trigger: the device starts its plan on the tick after it receives it.
    ASSERT_TRUE(m_port.WriteBytes("t"));
    const QByteArray got = m_port.ReadBytes(c.Count);
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(got.toStdString(), c.Expected.toStdString());
    EXPECT_GE(ms, c.MinMs);
    EXPECT_LE(ms, c.MaxMs);
}

// Combine yields every case with false and with true; the second gets a _WithWaitEvents suffix so
// the two runs of a case have distinct names.
INSTANTIATE_TEST_SUITE_P(Timeouts, MyComPortReadTest,
                         ::testing::Combine(::testing::ValuesIn(kReadCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_WithWaitEvents" : "");
                         });

TEST_F(MyComPortTest, WaitEventsRunWhileAReplyIsAwaitedAndLoseNoByte) {
    ASSERT_TRUE(m_port.OpenPort(false));
    // A reply in two pieces, the first after 300 ms: the events take bytes
    // into the port's buffer while they run; the read must still get all.
    Device([](TScriptDevice& d) { d.Plan({{300, "first "}, {20, "and second"}}); });
    m_port.SetTimeouts({0, 0, 5000, 0, 0});
    TWaitEventsOn events;
    bool timerRan = false;
    // The 50 ms timer can only fire during the blocking read if the wait events process the event
    // loop.
    QTimer::singleShot(50, [&] { timerRan = true; });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(m_port.WriteBytes("t"));
    EXPECT_EQ(m_port.ReadBytes(16), QByteArray("first and second"));
    // The read ended with its last byte, not with its 5 s bound.
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_TRUE(timerRan) << "a timer due during the wait did not run";
    // Waits are cut into slices of at most 10 ms, each followed by the events.
    EXPECT_GE(events.Calls(), 10);
}

TEST_F(MyComPortTest, WaitEventsDoNotRunInsideThemselvesNorOnAnotherThread) {
    ASSERT_TRUE(m_port.OpenPort(false));
    m_port.SetTimeouts({0, 0, 300, 0, 0});
    // A read from inside the events (a timer that talks to a device) waits
    // without running them again.
    int depth = 0, deepest = 0;
    TWaitEventsOn events([&] {
        ++depth;
        deepest = qMax(deepest, depth);
        // Only the outermost call reads, so a depth of 2 could only come from the hook running
        // again inside that inner read.
        if (depth == 1) EXPECT_TRUE(m_port.ReadBytes(1).isEmpty());
        --depth;
    });
    EXPECT_TRUE(m_port.ReadBytes(1).isEmpty());
    EXPECT_GE(events.Calls(), 1);
    EXPECT_EQ(deepest, 1);
    // A port used on another thread never runs them.
    const int before = events.Calls();
    const QString port = m_port.Port();
    // The port is closed first because a second open of a link that is still held fails, as a
    // later test shows.
    ASSERT_TRUE(m_port.ClosePort());
    bool opened = false;
    // The worker opens and reads with its own port object; opened is read only after wait()
    // returns, so the plain bool is never read while the thread still writes it.
    QThread* worker = QThread::create([&] {
        TMyComPort other(QStringLiteral("Other"));
        other.SetPort(port);
        opened = other.OpenPort(false);
        if (!opened) return;
        other.SetTimeouts({0, 0, 200, 0, 0});
        other.ReadBytes(1);
        other.ClosePort();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_TRUE(opened);
    EXPECT_EQ(events.Calls(), before);
}

TEST_F(MyComPortTest, VanishingPortEndsTheReadAlsoWithWaitEvents) {
    TScriptedPrompt prompt;
    prompt.Answer("Error - closing Port now...", mbOK);
    TWaitEventsOn events;
    ASSERT_TRUE(m_port.OpenPort(false));
    m_port.SetTimeouts({0, 0, 2000, 0, 0});
    // The timer fires during the blocking read only because the wait events installed above
    // process the event loop; a 2000 ms total bound against the 1500 ms check shows the read ended
    // on the vanish, not on the time-out.
    QTimer::singleShot(100, [&] { m_bench.Server(QStringLiteral("dev")).VanishPort(); });
    QElapsedTimer clock;
    clock.start();
    // The error shows one answered box, closes the port and throws EAbortSilent.
    EXPECT_THROW(m_port.ReadBytes(4), EAbortSilent);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(m_port.Connected());
    EXPECT_EQ(prompt.Records().size(), 1);
}

TEST_F(MyComPortTest, PurgeDropsWhatHadArrived) {
    ASSERT_TRUE(m_port.OpenPort(false));
    // A device sends nothing before it sees the port open.
    QDeadlineTimer open(5000);
    while (!m_bench.Server(QStringLiteral("dev")).IsHostConnected() && !open.hasExpired())
        QThread::msleep(2);
    Device([](TScriptDevice& d) { d.SendNow("stale bytes"); });
    // The device sends the stale bytes in one piece: once the first has
    // arrived, the others have too.
    m_port.SetTimeouts({0, 0, 5000, 0, 0});
    // A long total bound waits for the stale text to arrive; after one byte the other ten stay in
    // the port's buffer.
    ASSERT_EQ(m_port.ReadBytes(1), QByteArray("s"));
    // Without the purge the next read would return the rest of the stale text ahead of fresh.
    m_port.Purge(true, true);
    Device([](TScriptDevice& d) { d.SendNow("fresh"); });
    // A 50 ms interval ends the read soon after the last byte of fresh, well before the 20 bytes
    // asked for or the 500 ms bound.
    m_port.SetTimeouts({50, 0, 500, 0, 0});
    EXPECT_EQ(m_port.ReadBytes(20), QByteArray("fresh"));
}

TEST_F(MyComPortTest, VanishingPortEndsTheReadSilentlyAndIsLogged) {
    TScriptedPrompt prompt;
    prompt.Answer("Error - closing Port now...", mbOK);
    TLogCapture log;
    ASSERT_TRUE(m_port.OpenPort(false));
    // The link disappears before any read, so the first read meets the error.
    ASSERT_TRUE(m_bench.Server(QStringLiteral("dev")).VanishPort());
    m_port.SetTimeouts({0, 0, 1000, 0, 0});
    EXPECT_THROW(m_port.ReadBytes(4), EAbortSilent);
    EXPECT_FALSE(m_port.Connected());
    ASSERT_EQ(prompt.Records().size(), 1);
    // The box text starts with the port path and the message, followed by a blank line.
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(m_port.Port() +
                                                    QStringLiteral(" Error - closing Port now...\r\n\r\n")))
        << prompt.Records()[0].Text.toStdString();
    const QString lines = log.Lines().join(QLatin1Char('|')).simplified();
    // After the open line come the error line, the port error, the port message and the system
    // message naming the link; the close line ends the log, and simplified() folds the line ends
    // inside the messages into blanks.
    const QString expected =
        QStringLiteral("Test port Open %1 115200 OK Error reading from com port|Port Error: %1|"
                       "Port Msg: Error reading from com port|Win Msg: No such device: %1|")
            .arg(m_port.Port());
    EXPECT_TRUE(lines.startsWith(expected)) << lines.toStdString();
    EXPECT_TRUE(lines.endsWith(QStringLiteral("|Close %1 OK").arg(m_port.Port()))) << lines.toStdString();
    EXPECT_TRUE(m_port.LastPortMessage().startsWith(QStringLiteral("Error reading from com port\r\n")));
}

TEST_F(MyComPortTest, QuietPortErrorShowsNoBox) {
    TScriptedPrompt prompt; // any prompt fails the test
    ASSERT_TRUE(m_port.OpenPort(false));
    ASSERT_TRUE(m_bench.Server(QStringLiteral("dev")).VanishPort());
    m_port.SetTimeouts({0, 0, 1000, 0, 0});
    // The guard suppresses the box for this port's errors while it lives; the error still throws
    // and still closes the port.
    TQuietErrorsGuard quiet(m_port);
    EXPECT_THROW(m_port.ReadBytes(4), EAbortSilent);
    EXPECT_FALSE(m_port.Connected());
}

TEST_F(MyComPortTest, OpeningKeepsQuietErrorsAskedForBefore) {
    TScriptedPrompt prompt; // any error box fails the test
    // The guard is set before the open, and the open must leave it in force.
    TQuietErrorsGuard quiet(m_port);
    ASSERT_TRUE(m_port.OpenPort(false));
    EXPECT_TRUE(m_port.QuietErrors());
    ASSERT_TRUE(m_bench.Server(QStringLiteral("dev")).VanishPort());
    m_port.SetTimeouts({0, 0, 1000, 0, 0});
    EXPECT_THROW(m_port.ReadBytes(4), EAbortSilent);
}

TEST_F(MyComPortTest, ClosingAVanishedPortIsSilent) {
    TScriptedPrompt prompt; // any error box fails the test
    TLogCapture log;
    ASSERT_TRUE(m_port.OpenPort(false));
    ASSERT_TRUE(m_bench.Server(QStringLiteral("dev")).VanishPort());
    // Closing a port whose link vanished succeeds without a port error; the log holds only the
    // open line and the close line.
    EXPECT_TRUE(m_port.ClosePort());
    EXPECT_FALSE(m_port.Closing());
    EXPECT_FALSE(log.Contains(QStringLiteral("Port Error")));
    EXPECT_EQ(log.Lines().size(), 2);
}

TEST_F(MyComPortTest, PortErrorOnAClosedPortIsRecordedAndEndsTheOperation) {
    TScriptedPrompt prompt;
    prompt.Answer(" Error.", mbOK);
    // HandlePortError works on a port never opened: it shows the box, records message, system text
    // and code, and throws.
    EXPECT_THROW(m_port.HandlePortError(QStringLiteral("msg"), 5, QStringLiteral("sys")), EAbortSilent);
    ASSERT_EQ(prompt.Records().size(), 1);
    // The box text is the port, " Error.", a blank line, then the message and the system text on
    // lines of their own.
    EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("%1 Error.\r\n\r\nmsg\r\nsys").arg(m_port.Port()));
    EXPECT_EQ(m_port.LastPortMessage(), QStringLiteral("msg\r\nsys"));
    EXPECT_EQ(m_port.LastWinError(), 5);
    // An empty message is not followed by the system text.
    m_port.SetQuietErrors(true);
    EXPECT_THROW(m_port.HandlePortError(QString(), 7, QStringLiteral("sys")), EAbortSilent);
    EXPECT_EQ(m_port.LastPortMessage(), QString());
}

struct TOpenFailureCase {
    const char* Name;
    const char* Port; // %1 = a missing path in a temporary folder
    const char* Contains;
};

class MyComPortOpenFailureTest : public MyComPortTest,
                                 public ::testing::WithParamInterface<TOpenFailureCase> {};

const TOpenFailureCase kOpenFailures[] = {
    {"MissingDevice", "%1/nothing", "Unable to open com port: device not found"},
    {"UnknownNumber", "COM200", "No device is known as COM200"},
};

TEST_P(MyComPortOpenFailureTest, FailedOpenSetsTheErrorTextAndShowsIt) {
    const TOpenFailureCase& c = GetParam();
    TScriptedPrompt prompt;
    prompt.Answer("Connection to 4-way Interface at", mbOK);
    TLogCapture log;
    TMyComPort port(QStringLiteral("4-way Interface"));
    // %1 becomes the fixture's temporary folder, giving a path inside it that does not exist.
    port.SetPort(QString::fromLatin1(c.Port).replace(QStringLiteral("%1"), m_settings.path()));
    // The failure shows one box whose text equals LastErrorText, and the open's log line ends with
    // FAILED.
    EXPECT_FALSE(port.OpenPort(true));
    const QString expectedStart =
        QStringLiteral("Connection to 4-way Interface at %1 failed!\r\n\r\nError: \"").arg(port.Port());
    EXPECT_TRUE(port.LastErrorText().startsWith(expectedStart)) << port.LastErrorText().toStdString();
    EXPECT_TRUE(port.LastErrorText().contains(QString::fromLatin1(c.Contains)));
    EXPECT_TRUE(
        port.LastErrorText().endsWith(QStringLiteral("\"\r\n\r\nPlease check usb/serial port settings!")));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text, port.LastErrorText());
    EXPECT_TRUE(log.Lines().first().endsWith(QStringLiteral(" FAILED")));
    // The next close clears the text.
    EXPECT_TRUE(port.ClosePort());
    EXPECT_TRUE(port.LastErrorText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Open, MyComPortOpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MyComPortTest, SecondOpenOfABusyPortSaysItIsBusy) {
    ASSERT_TRUE(m_port.OpenPort(false));
    TMyComPort other(QStringLiteral("Other"));
    other.SetPort(m_port.Port());
    // The first port still holds the link, so the second open fails with a busy text.
    EXPECT_FALSE(other.OpenPort(false));
    EXPECT_TRUE(other.LastErrorText().contains(QStringLiteral("Port busy")))
        << other.LastErrorText().toStdString();
}

// PortOpenSystemMessage turns an errno from an open and a flag into one line of advice: permission
// errors name the dialout group, busy errors name a cause that depends on the flag, and other
// codes fall back to strerror.
TEST(PortOpenSystemMessage, ExplainsPermissionAndBusyInOneLine) {
    struct {
        int Err;
        bool ModemManager;
        const char* Contains;
    } const cases[] = {
        {EACCES, false, "group \"dialout\""},
        {EPERM, true, "group \"dialout\""},
        {EBUSY, true, "ModemManager"},
        {EBUSY, false, "another program holds it"},
    };
    for (const auto& c : cases) {
        const QString text = PortOpenSystemMessage(c.Err, c.ModemManager);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.Contains))) << c.Err << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    }
    EXPECT_EQ(PortOpenSystemMessage(ENOENT, false), QString::fromLocal8Bit(strerror(ENOENT)));
}

TEST(PortOpenSystemMessage, UnreadableDeviceGivesThePermissionText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyLocked"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty permission set makes the plain file unopenable for a normal user, which yields
    // EACCES and so the permission advice.
    ASSERT_TRUE(file.setPermissions(QFile::Permissions()));
    TMyComPort port(QStringLiteral("Test port"));
    port.SetPort(path);
    EXPECT_FALSE(port.OpenPort(false));
    EXPECT_TRUE(port.LastErrorText().contains(QStringLiteral("dialout")));
}

} // namespace
