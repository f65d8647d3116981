/*
 * Tests the port change watcher, which watches folders for device nodes appearing or disappearing
 * and calls back once per burst of changes, and its default folders, which are /dev plus the
 * folders of extra ports named in the environment.
 */
#include "core/state/AppPaths.h"
#include "devices/PortChangeWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the event loop for a time: only where the test shows that nothing
// happens within it (no call without a change, one call for a burst).
void ProcessFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(PortChangeWatcher, ABurstOfChangesCallsBackOnce) {
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    int calls = 0;
    // The watcher takes the callback and the folders to watch; Folders() gives them back
    // unchanged.
    TPortChangeWatcher watcher([&calls] { ++calls; }, {dev.path()});
    EXPECT_EQ(watcher.Folders(), QStringList({dev.path()}));
    ProcessFor(50);
    EXPECT_EQ(calls, 0);
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) {
        QFile file(dev.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QElapsedTimer clock;
    clock.start();
    while (calls == 0 && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After the first call, 400 ms more show that the rest of the burst brings no second call.
    ProcessFor(400);
    EXPECT_EQ(calls, 1);
    QFile::remove(dev.filePath(QStringLiteral("ttyUSB1")));
    clock.restart();
    while (calls == 1 && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 2);
}

TEST(PortChangeWatcher, DefaultFoldersAddTheExtraPortFolders) {
    QTemporaryDir settings, links;
    SetProgramFolder(settings.path());
    // An entry's folder is added when it exists, even though ttyBox itself does not exist; the
    // missing folder is dropped. The variable is cleared right after reading so it does not reach
    // other tests.
    qputenv("ONDREL_EXTRA_PORTS",
            (links.filePath(QStringLiteral("ttyBox")) + QStringLiteral(":/nonexistent/x/tty")).toUtf8());
    const QStringList folders = TPortChangeWatcher::DefaultFolders();
    qunsetenv("ONDREL_EXTRA_PORTS");
    EXPECT_EQ(folders, QStringList({QStringLiteral("/dev"), links.path()}));
}

} // namespace
