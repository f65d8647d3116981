/*
 * Tests the pseudo-terminal server behind each simulated device. A TSimBench adds a device under a
 * name. The test opens the bench's link for that name through TPtyHost, as a serial program would,
 * and checks the bytes exchanged, open and close notices, the port vanishing and coming back, and
 * wire timing. Device fields are read and changed only inside server.WithDevice callbacks, during
 * which the server waits for the device. WaitUntil polls for states the server reaches on its own
 * time.
 */
#include "PtyHost.h"
#include "sim/SimBench.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Echoes every byte with one added, counts opens and closes.
class TEchoDevice : public TSimDevice {
public:
    // Replies with every byte plus one, wrapping through char, so 0xFF becomes 0x00. The raw bytes
    // are kept in received. A '!' in the chunk asks for DropPort before Send, and the drop test
    // still expects the reply to arrive first.
    void OnReceive(const QByteArray& bytes) override {
        QByteArray reply = bytes;
        // Examples: 0x10 becomes 0x11, '\r' (0x0D) becomes 0x0E and '!' (0x21) becomes '"' (0x22).
        for (auto& c : reply) c = char(c + 1);
        received += bytes;
        if (bytes.contains('!')) DropPort(dropMs);
        Send(reply);
    }
    void OnPortOpened() override { ++opened; }
    void OnPortClosed() override { ++closed; }
    QByteArray received;
    int opened = 0;
    int closed = 0;
    // Zero until a test sets it inside WithDevice; the drop test uses 300 ms.
    int dropMs = 0;
};

// Polls every 2 ms for ms/2 rounds, so the default is about 2000 ms. A last check after the loop
// still counts a condition that turned true during the final sleep. With ms below 2, only that
// last check runs.
bool WaitUntil(const std::function<bool()>& cond, int ms = 2000) {
    for (int i = 0; i < ms / 2; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

TEST(PtyServer, ServesBytesBothWaysThroughTheLink) {
    TSimBench bench;
    auto& dev = bench.Add<TEchoDevice>("echo");
    const QString link = bench.Link("echo");
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    // The bench link is a symlink to a real pseudo-terminal, so serial programs can open it by
    // path.
    EXPECT_TRUE(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));

    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write(QByteArray("\x00\x10\xFE", 3)));
    // Each byte plus one, so 0xFE comes back as 0xFF and 0x00 as 0x01.
    EXPECT_EQ(host.Read(3), QByteArray("\x01\x11\xFF", 3));
    // Raw line: no translation of CR/LF, no echo of what the host writes.
    ASSERT_TRUE(host.Write("\r\n\x03"));
    // 0x0D, 0x0A and 0x03 plus one. Any CR/LF translation or echo would change or add bytes here.
    EXPECT_EQ(host.Read(3), QByteArray("\x0E\x0B\x04"));
    // Nothing more arrives within 50 ms, which shows the host's own writes are not echoed back.
    EXPECT_TRUE(host.ReadQuiet(50).isEmpty());
    // Three bytes from each write make six; the lambda uses the captured dev rather than its
    // parameter.
    bench.Server("echo").WithDevice([&](TSimDevice&) { EXPECT_EQ(dev.received.size(), 6); });
}

TEST(PtyServer, NoticesTheHostOpeningAndClosingThePort) {
    TSimBench bench;
    auto& dev = bench.Add<TEchoDevice>("echo");
    auto& server = bench.Server("echo");
    EXPECT_FALSE(server.IsHostConnected());
    // Two rounds on fresh hosts check that a reopen after a close is noticed again, so both
    // counters reach 2.
    for (int round = 1; round <= 2; ++round) {
        TPtyHost host;
        ASSERT_TRUE(host.Open(bench.Link("echo")));
        ASSERT_TRUE(WaitUntil([&] { return server.IsHostConnected(); }));
        host.Close();
        ASSERT_TRUE(WaitUntil([&] { return !server.IsHostConnected(); }));
        server.WithDevice([&](TSimDevice&) {
            EXPECT_EQ(dev.opened, round);
            EXPECT_EQ(dev.closed, round);
        });
    }
}

// Writes down what happens to it, in order.
class TEventDevice : public TSimDevice {
public:
    void OnReceive(const QByteArray& bytes) override {
        // Consecutive receive chunks are joined into one "got ..." entry, so "last" split over
        // several reads still reads "got last". Any open or close in between starts a new entry.
        if (events.isEmpty() || !events.last().startsWith("got ")) events.append("got ");
        events.last() += bytes;
    }
    void OnPortOpened() override { events.append("opened"); }
    void OnPortClosed() override { events.append("closed"); }
    QList<QByteArray> events;
};

// The bytes a host writes just before it closes the port reach the device
// before it hears of the close, and the next host's session does not begin
// with them, also when the server did not get to look between the write and
// the close, or even between the open and the close.
TEST(PtyServer, BytesWrittenJustBeforeTheCloseReachTheDeviceInThatSession) {
    TSimBench bench;
    auto& dev = bench.Add<TEventDevice>("ev");
    auto& server = bench.Server("ev");
    const QString link = bench.Link("ev");
    // With openSeen false, the open, write and close all happen inside one WithDevice call, so the
    // server never looks while the port is open.
    for (const bool openSeen : {true, false}) {
        SCOPED_TRACE(openSeen ? "open seen by the server" : "open, write and close between two looks");
        server.WithDevice([&](TSimDevice&) { dev.events.clear(); });
        TPtyHost host;
        if (openSeen) {
            ASSERT_TRUE(host.Open(link));
            ASSERT_TRUE(WaitUntil([&] { return server.IsHostConnected(); }));
        }
        // The server waits for the device while the host writes and closes.
        server.WithDevice([&](TSimDevice&) {
            // Opens here only in the openSeen false case.
            ASSERT_TRUE(host.IsOpen() || host.Open(link));
            ASSERT_TRUE(host.Write("last"));
            host.Close();
        });
        ASSERT_TRUE(WaitUntil(
            [&] { return server.WithDevice([&](TSimDevice&) { return dev.events.contains("closed"); }); }));
        server.WithDevice([&](TSimDevice&) {
            // The open is reported before the data and the close, even when the server never saw
            // the port open.
            EXPECT_EQ(dev.events, (QList<QByteArray>{"opened", "got last", "closed"}));
            dev.events.clear();
        });

        TPtyHost next;
        ASSERT_TRUE(next.Open(link));
        ASSERT_TRUE(next.Write("new"));
        // Two events mean "opened" plus "got new", so the data has arrived before the close that
        // follows.
        ASSERT_TRUE(WaitUntil(
            [&] { return server.WithDevice([&](TSimDevice&) { return dev.events.size() >= 2; }); }));
        next.Close();
        ASSERT_TRUE(WaitUntil([&] { return !server.IsHostConnected(); }));
        server.WithDevice([&](TSimDevice&) {
            // No leftover "last" bytes begin the new session.
            EXPECT_EQ(dev.events, (QList<QByteArray>{"opened", "got new", "closed"}));
        });
    }
}

TEST(PtyServer, PortVanishesAndComesBackOnANewTerminal) {
    TSimBench bench;
    bench.Add<TEchoDevice>("echo");
    auto& server = bench.Server("echo");
    const QString link = bench.Link("echo");
    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write("a"));
    ASSERT_EQ(host.Read(1), "b");

    // Removes the link. The host's next read then fails or sees a hang-up.
    ASSERT_TRUE(server.VanishPort());
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // The result is ignored; the read only serves to let the host notice the break.
    host.Read(1, 200);
    EXPECT_TRUE(host.Broken());

    ASSERT_TRUE(server.RestorePort());
    // The same link path works again after RestorePort.
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write("c"));
    EXPECT_EQ(host.Read(1), "d");
}

TEST(PtyServer, DeviceDropsThePortForAWhileAfterItsReply) {
    TSimBench bench;
    auto& dev = bench.Add<TEchoDevice>("echo");
    auto& server = bench.Server("echo");
    server.WithDevice([&](TSimDevice&) { dev.dropMs = 300; });
    TPtyHost host;
    ASSERT_TRUE(host.Open(bench.Link("echo")));
    ASSERT_TRUE(host.Write("!"));
    EXPECT_EQ(host.Read(1), "\"");  // the reply leaves before the port goes
    ASSERT_TRUE(WaitUntil([&] { return !server.IsPortPresent(); }));
    EXPECT_FALSE(QFileInfo(bench.Link("echo")).isSymLink());
    // A longer wait than the default, since the port returns only after the 300 ms drop.
    ASSERT_TRUE(WaitUntil([&] { return server.IsPortPresent(); }, 3000));
    ASSERT_TRUE(host.Open(bench.Link("echo")));
    ASSERT_TRUE(host.Write("x"));
    EXPECT_EQ(host.Read(1), "y");
}

TEST(PtyServer, WireTimeFollowsTheBaudRate) {
    TSimBench bench;
    bench.Add<TEchoDevice>("echo");
    // 9600 baud at 10 bits per byte is 960 bytes/s, so 100 bytes take about 104 ms.
    bench.Server("echo").SetWireBaud(9600);  // about 1.04 ms per byte
    TPtyHost host;
    ASSERT_TRUE(host.Open(bench.Link("echo")));
    const QByteArray data(100, 'a');
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.Write(data));
    EXPECT_EQ(host.Read(100, 3000).size(), 100);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // 100 bytes in while the echo goes out (full duplex): about 105 ms; without
    // wire time it takes a few milliseconds.
    EXPECT_GE(ms, 100);
    // The lower bound shows wire time is applied; the upper bound leaves slack for a busy machine.
    EXPECT_LT(ms, 1500);
}

TEST(PtyServer, RefusesToReplaceAFileThatIsNotALink) {
    TSimBench bench;
    QFile file(bench.Folder() + "/taken");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TEchoDevice dev;
    QString error;
    // A regular file already at the link name makes Serve return nullptr and explain why in error,
    // while the file stays in place.
    EXPECT_EQ(bench.Serve(dev, "taken", &error), nullptr);
    EXPECT_TRUE(error.contains("not a link")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(file.fileName()).isFile());
}

TEST(PtyServer, StopRemovesTheLink) {
    TSimBench bench;
    bench.Add<TEchoDevice>("echo");
    const QString link = bench.Link("echo");
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    // Stopping the named server deletes its symlink.
    bench.Stop("echo");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

}  // namespace
