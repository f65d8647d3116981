/*
 * Runs the simulator executable at ONDREL_SIM_PATH as a child process, with its link placed in a
 * temporary directory. The tests wait for its ready line, exchange MSP and 4-way bytes through
 * TPtyHost, then stop it with SIGTERM and check its exit and what it left on disk. They cover
 * pass-through to the simulated ESCs, the motor log file, dropped replies, and rejection of bad
 * command lines.
 */
#include "PtyHost.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/protocol/MspCommands.h"
#include "core/protocol/MspFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Starts ondrel-sim with args and waits for its "Ctrl+C" line.
bool StartSim(QProcess& sim, const QStringList& args, QByteArray& out) {
    // Readiness is detected by collecting standard output until "Ctrl+C" appears. Each wait lasts
    // up to 5 s, and a longer silence ends the loop with false. The collected output stays in out
    // so failures can print it.
    sim.start(QStringLiteral(ONDREL_SIM_PATH), args);
    if (!sim.waitForStarted()) return false;
    while (!out.contains("Ctrl+C") && sim.waitForReadyRead(5000)) out += sim.readAllStandardOutput();
    return out.contains("Ctrl+C");
}

// Reads the 5-byte header, then the payload length from offset 3 plus one checksum byte. An
// empty-payload reply therefore totals 6 bytes. A short read is returned as it is, so comparing it
// against an expected frame fails instead of blocking.
QByteArray ReadMspReply(TPtyHost& host) {
    QByteArray frame = host.Read(5, 2000);
    if (frame.size() == 5) frame += host.Read(quint8(frame.at(3)) + 1, 2000);
    return frame;
}

TEST(FcDeviceToolTest, ServesTheBoardWithItsEscsUntilStopped) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("fc"));
    QProcess sim;
    QByteArray out;
    // With three ESCs, recent firmware and 3D: MSP_MISC gets an error frame, and the feature reply
    // is 10 bytes (5 header, 4 payload, 1 checksum), so its mask starts at offset 5.
    ASSERT_TRUE(StartSim(sim, {"fc", "--link", link, "--escs", "3", "--recent", "--3d"}, out)) << out.constData();
    EXPECT_TRUE(out.contains("3 ESCs")) << out.constData();
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_MISC)));
    EXPECT_EQ(ReadMspReply(host), TMspFrame::ErrorReply(MSP_MISC));
    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_FEATURE)));
    const QByteArray feature = ReadMspReply(host);
    ASSERT_EQ(feature.size(), 10);
    EXPECT_EQ((TMspFrame::U32(feature.mid(5, 4), 0) >> MSP_FEATURE_3D_BIT) & 1u, 1u);

    // Pass-through reaches demo ESCs behind the board.
    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_SET_4WAY_PASSTHROUGH)));
    // The pass-through reply carries the ESC count from --escs, which is 3.
    EXPECT_EQ(ReadMspReply(host), TMspFrame::Reply(MSP_SET_4WAY_PASSTHROUGH, QByteArray(1, char(3))));
    ASSERT_TRUE(host.Write(BuildFourWayRequest(cmd_DeviceInitFlash, 0, QByteArray(1, char(2)))));
    QByteArray reply = host.Read(5);
    reply += host.Read(FourWayReplyRestLength(reply));
    const TFourWayReply init = EvaluateFourWayReply(reply);
    EXPECT_TRUE(init.Good());
    EXPECT_EQ(init.params.size(), 4);
    host.Close();

    ::kill(pid_t(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(FcDeviceToolTest, MotorLogHasEverySetMotorWithItsTime) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("fc"));
    const QString logFile = dir.filePath(QStringLiteral("motors.txt"));
    QProcess sim;
    QByteArray out;
    ASSERT_TRUE(StartSim(sim, {"fc", "--link", link, "--motor-protocol", "0", "--motor-log", logFile}, out))
        << out.constData();

    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_ADVANCED_CONFIG)));
    const QByteArray config = ReadMspReply(host);
    ASSERT_GE(config.size(), 9);
    // Frame byte 8 is payload byte 3, which reflects --motor-protocol 0.
    EXPECT_EQ(quint8(config.at(8)), 0);  // standard PWM
    for (quint16 first : {1100, 1000}) {
        QByteArray payload;
        for (int m = 0; m < MSP_MOTOR_COUNT; ++m) TMspFrame::AppendU16(payload, quint16(first + m));
        ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_SET_MOTOR, payload)));
        EXPECT_EQ(ReadMspReply(host), TMspFrame::Reply(MSP_SET_MOTOR, QByteArray()));
    }
    host.Close();
    ::kill(pid_t(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));

    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The log holds one line per MSP_SET_MOTOR: a time, the eight values and the word "taken", so
    // ten space-separated fields. Times must not decrease from one line to the next.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList first = lines[0].split(QLatin1Char(' '));
    const QStringList second = lines[1].split(QLatin1Char(' '));
    ASSERT_EQ(first.size(), 10);
    ASSERT_EQ(second.size(), 10);
    EXPECT_LE(first[0].toLongLong(), second[0].toLongLong());
    EXPECT_EQ(first.mid(1), QStringList({"1100", "1101", "1102", "1103", "1104", "1105", "1106", "1107", "taken"}));
    EXPECT_EQ(second.mid(1), QStringList({"1000", "1001", "1002", "1003", "1004", "1005", "1006", "1007", "taken"}));
}

// --drop-every 2: every second reply is lost, MSP and 4-way alike.
TEST(FcDeviceToolTest, DropEveryLosesEveryNthReply) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("fc"));
    QProcess sim;
    QByteArray out;
    ASSERT_TRUE(StartSim(sim, {"fc", "--link", link, "--recent", "--drop-every", "2"}, out))
        << out.constData();
    TPtyHost host;
    ASSERT_TRUE(host.Open(link));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_API_VERSION)));
        const QByteArray reply = host.Read(5, 500);
        // With --drop-every 2, only the second reply goes missing within 500 ms. The first and
        // third arrive, and their payload and checksum are read off so the next header lines up.
        EXPECT_EQ(reply.isEmpty(), i == 2) << i;
        if (!reply.isEmpty()) host.Read(quint8(reply.at(3)) + 1, 2000);
    }
    // The third reply came; the fourth (pass-through) is lost, the fifth
    // (the box's first) comes.
    ASSERT_TRUE(host.Write(TMspFrame::Request(MSP_SET_4WAY_PASSTHROUGH)));
    // The pass-through reply is the fourth and is lost, yet the board has still switched over, so
    // the next request is answered as a 4-way frame whose second byte echoes the command.
    EXPECT_TRUE(host.Read(5, 500).isEmpty());
    ASSERT_TRUE(host.Write(BuildFourWayRequest(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0'))));
    const QByteArray version = host.Read(5, 2000);
    ASSERT_EQ(version.size(), 5);
    EXPECT_EQ(quint8(version.at(1)), cmd_ProtocolGetVersion);
    host.Close();
    ::kill(pid_t(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
}

TEST(FcDeviceToolTest, RejectsBadOptions) {
    QTemporaryDir dir;
    // Every command line here must end with exit code 2. The "e" link path is used by two cases.
    const QStringList bad[] = {{"fc"},
                               {"fc", "--link", dir.filePath("a"), "--escs", "9"},
                               {"fc", "--link", dir.filePath("b"), "--rev", "ef"},
                               {"fc", "--link", dir.filePath("c"), "--unpowered", "5"},
                               {"fc", "--link", dir.filePath("d"), "--bogus"},
                               {"fc", "--link", dir.filePath("e"), "--motor-protocol", "10"},
                               {"arduino", "--link", dir.filePath("e"), "--part", "t85"},
                               {"arduino"}};
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(QStringLiteral(ONDREL_SIM_PATH), args);
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    }
    // Afterwards the temporary directory must hold no files or system entries, so none of the
    // rejected runs left a link behind.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::System | QDir::Files).isEmpty());
}

}  // namespace
