/*
 * Runs the ondrel-sim executable as its own process, serving a simulated m2560 Arduino on a link
 * in a temporary folder. avrdude then reads the board's signature through that link. Finally the
 * test sends SIGINT and expects a clean exit that removes the link.
 */
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The way a user tries the simulated Arduino: ondrel-sim arduino in one
// terminal, avrdude in another.
TEST(Stk500ToolTest, AvrdudeIdentifiesTheBoardOfOndrelSim) {
    const QString avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
    if (avrdude.isEmpty()) GTEST_SKIP() << "avrdude is not installed (scripts/setup-deps installs it)";
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("mega"));
    QProcess sim;
    sim.start(QStringLiteral(ONDREL_SIM_PATH), {"arduino", "--link", link, "--part", "m2560"});
    ASSERT_TRUE(sim.waitForStarted());
    QByteArray out;
    while (!out.contains("Ctrl+C") && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ATmega2560")) << out.constData();

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(avrdude, {"-c", "arduino", "-p", "m2560", "-P", link, "-b", "115200", "-U", "signature:r:-:h"});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray log = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << log.constData();
    // The signature bytes as avrdude prints them in hex.
    EXPECT_TRUE(log.contains("0x1e,0x98,0x1")) << log.constData();

    ::kill(pid_t(sim.processId()), SIGINT);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

}  // namespace
