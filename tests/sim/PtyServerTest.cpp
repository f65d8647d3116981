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
    void OnReceive(const QByteArray& bytes) override {
        QByteArray reply = bytes;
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
    int dropMs = 0;
};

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
    EXPECT_TRUE(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));

    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write(QByteArray("\x00\x10\xFE", 3)));
    EXPECT_EQ(host.Read(3), QByteArray("\x01\x11\xFF", 3));
    // Raw line: no translation of CR/LF, no echo of what the host writes.
    ASSERT_TRUE(host.Write("\r\n\x03"));
    EXPECT_EQ(host.Read(3), QByteArray("\x0E\x0B\x04"));
    EXPECT_TRUE(host.ReadQuiet(50).isEmpty());
    bench.Server("echo").WithDevice([&](TSimDevice&) { EXPECT_EQ(dev.received.size(), 6); });
}

TEST(PtyServer, NoticesTheHostOpeningAndClosingThePort) {
    TSimBench bench;
    auto& dev = bench.Add<TEchoDevice>("echo");
    auto& server = bench.Server("echo");
    EXPECT_FALSE(server.IsHostConnected());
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

TEST(PtyServer, PortVanishesAndComesBackOnANewTerminal) {
    TSimBench bench;
    bench.Add<TEchoDevice>("echo");
    auto& server = bench.Server("echo");
    const QString link = bench.Link("echo");
    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write("a"));
    ASSERT_EQ(host.Read(1), "b");

    ASSERT_TRUE(server.VanishPort());
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    host.Read(1, 200);
    EXPECT_TRUE(host.Broken());

    ASSERT_TRUE(server.RestorePort());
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
    ASSERT_TRUE(WaitUntil([&] { return server.IsPortPresent(); }, 3000));
    ASSERT_TRUE(host.Open(bench.Link("echo")));
    ASSERT_TRUE(host.Write("x"));
    EXPECT_EQ(host.Read(1), "y");
}

TEST(PtyServer, WireTimeFollowsTheBaudRate) {
    TSimBench bench;
    bench.Add<TEchoDevice>("echo");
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
    EXPECT_LT(ms, 1500);
}

TEST(PtyServer, RefusesToReplaceAFileThatIsNotALink) {
    TSimBench bench;
    QFile file(bench.Folder() + "/taken");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TEchoDevice dev;
    QString error;
    EXPECT_EQ(bench.Serve(dev, "taken", &error), nullptr);
    EXPECT_TRUE(error.contains("not a link")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(file.fileName()).isFile());
}

TEST(PtyServer, StopRemovesTheLink) {
    TSimBench bench;
    bench.Add<TEchoDevice>("echo");
    const QString link = bench.Link("echo");
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    bench.Stop("echo");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

}  // namespace
