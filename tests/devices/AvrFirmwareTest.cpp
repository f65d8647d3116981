// The interface firmware of firmware/ (the HEX files the build ships) on a
// simulated Arduino board, with the real 4-way driver and ondrel-cli on its
// USB-UART and the bench's ESC bootloaders on its pins.
#include "core/firmware/HexFile.h"
#include "core/protocol/Crc16.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "core/state/AppPaths.h"
#include "devices/UniSerialInterface.h"
#include "sim/AvrBoard.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/SimBench.h"
#include "sim/SimSettings.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace {

using CliResult = TProcessResult<QString>;

// Builds the path of the shipped 4-way interface HEX from the build-time firmware directory and
// version macros, so the board runs the same file the build ships.
QString FourWayHex() {
    return QStringLiteral(ONDREL_FIRMWARE_DIR "/Arduino4w-if/4wArduino_Nano_16_" ONDREL_FOURWAY_FILE_VERSION ".hex");
}
// The 1-wire bridge firmware for the same Nano; unlike the 4-way file, its name carries no version
// macro.
QString OneWireHex() { return QStringLiteral(ONDREL_FIRMWARE_DIR "/Arduino1Wire/Arduino1Wire_Nano_328.hex"); }

// Each ESC gets a 3 KB demo code image, a filled bootloader area and a settings block named "Esc
// N". The CLI tests can then tell channels apart by the Eep_Name line that read-setup prints:
// MakeEsc(3) is read back as "Esc 3".
std::shared_ptr<TSimEsc> MakeEsc(int number) {
    TSimEsc::TConfig c;
    c.label = QStringLiteral("ESC%1").arg(number);
    auto esc = std::make_shared<TSimEsc>(c);
    esc->LoadImage(DemoFirmwareImage(TSimSettings(), 3 * 1024));
    esc->FillBootloaderArea();
    TSimSettings s;
    s.name = QStringLiteral("Esc %1").arg(number);
    esc->SetSettingsBlock(s.StoredBlock());
    return esc;
}

// A simulated Nano running one of the shipped firmwares, with ESCs.
class AvrNano {
public:
    // escCount channels are numbered from 1. A channel listed in outside gets a null slot instead
    // of a simulated ESC, and the board reaches it through the given port path. Start's error text
    // goes into the failure message, and tests still ASSERT on Started() before using the board.
    AvrNano(const QString& firmware, int escCount, QMap<int, QString> outside = {}) {
        EXPECT_TRUE(m_dir.isValid());
        TAvrBoard::TConfig config;
        config.firmware = firmware;
        config.link = m_dir.filePath(QStringLiteral("ttyNano"));
        for (int i = 1; i <= escCount; ++i) {
            auto esc = outside.contains(i) ? nullptr : MakeEsc(i);
            m_escs.push_back(esc);
            config.escs.push_back(esc);
        }
        config.outsidePorts = outside;
        // The PC waits for every answer, so the board may run ahead of the
        // wall clock; an outside bootloader keeps real time.
        config.pace = outside.isEmpty() ? 3.0 : 1.0;
        m_board = std::make_unique<TAvrBoard>(config);
        QString error;
        m_started = m_board->Start(&error);
        EXPECT_TRUE(m_started) << error.toStdString();
    }
    // A recorded board failure is checked only if the board started. The board is then stopped
    // before each ESC's mistakes are read, and the null slots of outside channels are skipped.
    ~AvrNano() {
        if (m_started) {
            EXPECT_TRUE(m_board->Failure().isEmpty()) << m_board->Failure().toStdString();
        }
        m_board->Stop();
        for (const auto& esc : m_escs) {
            if (esc) {
                EXPECT_TRUE(esc->Mistakes().isEmpty()) << esc->Mistakes().join(QLatin1Char('\n')).toStdString();
            }
        }
    }
    bool Started() const { return m_started; }
    // The pseudo-terminal path that the board's USB-UART appears on; every CLI call and every
    // RawPort opens this path.
    QString Link() const { return m_board->LinkPath(); }
    template <class F>
    auto Esc(int n, F&& f) {
        return m_board->WithLock([&] { return f(*m_escs[size_t(n - 1)]); });
    }
    TAvrBoard& Board() { return *m_board; }

private:
    QTemporaryDir m_dir;
    std::vector<std::shared_ptr<TSimEsc>> m_escs;
    std::unique_ptr<TAvrBoard> m_board;
    bool m_started = false;
};

// Puts --interface and --port before the command words. For example, Cli("4way", link, {"info",
// "--esc", "2"}) runs "--interface 4way --port <link> info --esc 2". The 240 s limit leaves room
// for a whole flash and verify through the simulated board.
CliResult Cli(const QString& kind, const QString& port, const QStringList& rest) {
    TProcessRun run;
    run.timeoutMs = 240000;
    return RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                               QStringList{QStringLiteral("--interface"), kind, QStringLiteral("--port"), port} + rest, run);
}

// A firmware file of the demo layout at another revision, with 3 KB of code.
QString FirmwareFile(const QTemporaryDir& dir, int subRevision) {
    // The file holds the image from 0x2000 on, with 0x2000 as its base address, so nothing below
    // the code area is in it. The sub-revision shows up later as revision text "32.<subRevision>",
    // e.g. 66 gives "32.66".
    TSimSettings s;
    s.subRevision = quint8(subRevision);
    const QString path = dir.filePath(QStringLiteral("demo_32.%1.hex").arg(subRevision));
    EXPECT_TRUE(SaveHexImage(DemoFirmwareImage(s, 3 * 1024).mid(0x2000), 0x2000, path, false));
    return path;
}

// ---------------------------------------------------------------- 4-way

class AvrFourWay : public ::testing::TestWithParam<int> {};

// The user's road through ondrel-cli on one channel of the simulated Nano:
// info, read-setup, settings save/load, flash with restore, verify.
TEST_P(AvrFourWay, CliRoadOnEveryChannel) {
    // GetParam is the 1-based ESC number, passed as text to every --esc option.
    const int esc = GetParam();
    AvrNano nano(FourWayHex(), 4);
    ASSERT_TRUE(nano.Started());
    QTemporaryDir dir;
    const QString n = QString::number(esc);

    CliResult r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("info"), QStringLiteral("--esc"), n});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The lines are compared as a whole list in this order, so a missing, added or reordered key
    // fails the test. Esc= must echo the channel asked for.
    const QStringList expected{
        QStringLiteral("Interface=m4wArduino"), QStringLiteral("InterfaceVersion=20.0.1.0"),
        QStringLiteral("ProtocolVersion=108"),  QStringLiteral("Wiring=2-Wire"),
        QStringLiteral("MultiEsc=1"),           QStringLiteral("Esc=") + n,
        QStringLiteral("Device=STM32F051x6"),   QStringLiteral("Signature=0x3306"),
        QStringLiteral("BootloaderRevision=f"), QStringLiteral("FlashSize=32768"),
    };
    EXPECT_EQ(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

    r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("read-setup"), QStringLiteral("--esc"), n});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // read-setup prints the decode status first and then the settings as key=value lines; the name
    // line proves that the right channel was read.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("ReadStatus=0\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nEep_Name=Esc %1\n").arg(esc))) << r.out.toStdString();

    // Settings: saved, changed on the ESC, loaded back.
    const QString ini = dir.filePath(QStringLiteral("esc.ini"));
    // Save writes the ESC's current settings to the ini file. The block is then changed directly
    // on the simulated ESC, outside the CLI, so that the later load has something to undo.
    r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("settings"), QStringLiteral("save"), QStringLiteral("--esc"), n, ini});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // saved is decoded right after the save, so it holds exactly what the ini file should bring
    // back.
    const TOndrel saved = Decoded(nano.Esc(esc, [](TSimEsc& e) { return e.SettingsBlock(); }));
    // Changing both the name and a numeric setting means that a load skipping either text or value
    // fields fails the IsSameSetup or name check below. The lambda returns 0 only because Esc
    // passes f's result back.
    nano.Esc(esc, [&](TSimEsc& e) {
        TOndrel o = Decoded(e.SettingsBlock());
        o.SetName(QStringLiteral("Changed"));
        o.SetValue(Eep_Pgm_Beep_Strength, 33);
        QByteArray block = o.SaveToImage();
        EncipherSetup(block, 0x7C00);
        e.SetSettingsBlock(block);
        return 0;
    });
    r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("settings"), QStringLiteral("load"), QStringLiteral("--esc"), n, ini});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    // After the load, every sync group must equal saved and the name must be back, which shows
    // that the change above was fully undone.
    TOndrel loaded = Decoded(nano.Esc(esc, [](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_TRUE(loaded.IsSameSetup(&saved, AllSyncGroups()));
    EXPECT_EQ(loaded.NameText().trimmed(), QStringLiteral("Esc %1").arg(esc));

    // Flash another revision keeping the settings, then verify it.
    const QString file = FirmwareFile(dir, 66);
    // With --restore-settings the ESC keeps its own settings across the flash. A name still
    // reading "Esc N" while the revision becomes 32.66 shows the name came from the ESC and the
    // revision from the file.
    r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("flash"), QStringLiteral("--esc"), n, file, QStringLiteral("--restore-settings")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    const TOndrel after = Decoded(nano.Esc(esc, [](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Esc %1").arg(esc));
    // verify compares against the same file. Only the settings page may differ, because the ESC
    // kept its own name, hence the "Only Parameters" wording expected.
    r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("verify"), QStringLiteral("--esc"), n, file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Target successfully verified. Only Parameters seems to be different."));

    // The code the ESC holds is the file's, and the other ESCs were not touched.
    TSimSettings flashed;
    flashed.subRevision = 66;
    // The code area runs from 0x2000 up to the settings at 0x7C00, i.e. 0x5C00 bytes, and it must
    // equal byte for byte the image the file was cut from.
    const QByteArray code = DemoFirmwareImage(flashed, 3 * 1024).mid(0x2000, 0x7C00 - 0x2000);
    EXPECT_EQ(nano.Esc(esc, [](TSimEsc& e) { return e.FlashBytes(0x2000, 0x7C00 - 0x2000); }), code);
    // Every other channel must still hold the default demo revision, so a flash that reached a
    // neighbouring channel fails here.
    for (int other = 1; other <= 4; ++other) {
        if (other == esc) continue;
        EXPECT_EQ(Decoded(nano.Esc(other, [](TSimEsc& e) { return e.SettingsBlock(); })).RevisionText(),
                  Decoded(TSimSettings().StoredBlock()).RevisionText());
    }
}

// One run per channel, ESC 1 to 4, each on a freshly started board.
INSTANTIATE_TEST_SUITE_P(Channels, AvrFourWay, ::testing::Values(1, 2, 3, 4));

// A raw serial port on the board's link for hand-made frames.
class RawPort {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. cfmakeraw
    // turns off line editing and character translation so that frame bytes pass unchanged; the
    // speed is 38400 baud.
    explicit RawPort(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        if (m_fd >= 0) {
            termios tio{};
            tcgetattr(m_fd, &tio);
            cfmakeraw(&tio);
            cfsetspeed(&tio, B38400);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~RawPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    // A short write is a test failure, since a partial frame would leave the firmware waiting for
    // its remaining bytes.
    void Write(const QByteArray& bytes) { ASSERT_EQ(::write(m_fd, bytes.constData(), size_t(bytes.size())), bytes.size()); }
    // Reads until count bytes came or the time-out passed.
    QByteArray Read(int count, int timeoutMs) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < count && t.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buffer[512];
                const ssize_t n = ::read(m_fd, buffer, size_t(std::min<qsizetype>(count - got.size(), sizeof buffer)));
                if (n > 0) got.append(buffer, int(n));
            }
        }
        return got;
    }

private:
    int m_fd = -1;
};

// Layout: the escape byte, the command, the address high byte then low byte, one count byte, the
// parameters, and then CRC-16/XMODEM over all the bytes before it, high byte first. The count
// keeps only the low 8 bits, so 256 parameters would be sent as count 0.
QByteArray Frame(quint8 code, quint16 address, const QByteArray& params) {
    QByteArray f;
    f.append(char(cmd_Local_Escape));
    f.append(char(code));
    f.append(char(address >> 8));
    f.append(char(address & 0xFF));
    f.append(char(params.size() & 0xFF));
    f.append(params);
    const quint16 crc = Crc16Xmodem(f);
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

// The defaults stand for no reply: ack 0xFF and crcOk false, so a reply that never came fails
// every check made on it.
struct TReply {
    quint8 code = 0;
    QByteArray params;
    quint8 ack = 0xFF;
    bool crcOk = false;
};

// Reads the 5-byte header, then count parameter bytes plus the ack and two CRC bytes. For a device
// read, a count of 0 means 256: a read at 0x7C00 with parameter 0 is answered with count 0 and 256
// bytes. The CRC covers the header, the parameters and the ack. A short read returns with ack and
// crcOk still at their defaults.
TReply ReadReply(RawPort& port) {
    TReply r;
    const QByteArray header = port.Read(5, 5000);
    if (header.size() < 5 || quint8(header[0]) != cmd_Remote_Escape) return r;
    r.code = quint8(header[1]);
    int count = quint8(header[4]);
    if (count == 0 && (r.code == cmd_DeviceRead)) count = 256;
    const QByteArray rest = port.Read(count + 3, 5000);
    if (rest.size() < count + 3) return r;
    r.params = rest.left(count);
    r.ack = quint8(rest[count]);
    const quint16 crc = Crc16Xmodem(header + rest.left(count + 1));
    r.crcOk = quint8(rest[count + 1]) == (crc >> 8) && quint8(rest[count + 2]) == (crc & 0xFF);
    return r;
}

TEST(AvrFourWayErrors, EachBadRequestIsAnsweredAndTheNextGoodOneWorks) {
    AvrNano nano(FourWayHex(), 4);
    ASSERT_TRUE(nano.Started());
    RawPort port(nano.Link());
    ASSERT_TRUE(port.IsOpen());
    // Flipping bit 0 of the last CRC byte leaves the frame well-formed except for its checksum.
    QByteArray badCrc = Frame(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0'));
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x01);
    // A test-alive frame whose count claims 2 parameter bytes; the firmware answers it as an
    // invalid package.
    QByteArray wrongLength = Frame(cmd_InterfaceTestAlive, 0, QByteArray(2, '\0'));
    // Channel parameters start at 0, so 4 is the fifth channel of four and 8 is the ninth. Each
    // case names the command code and the ack that its reply must carry, under a valid CRC.
    struct Case {
        const char* what;
        QByteArray frame;
        quint8 code;
        quint8 ack;
    } cases[] = {
        {"bad checksum", badCrc, cmd_ProtocolGetVersion, ACK_I_INVALID_CRC},
        {"unknown command 0x36", Frame(0x36, 0, QByteArray(1, '\0')), 0x36, ACK_I_INVALID_CMD},
        {"unknown command 0x41", Frame(0x41, 0, QByteArray(1, '\0')), 0x41, ACK_I_INVALID_CMD},
        {"erase all", Frame(cmd_DeviceEraseAll, 0, QByteArray(1, '\0')), cmd_DeviceEraseAll, ACK_I_INVALID_CMD},
        {"channel 5 of 4", Frame(cmd_DeviceInitFlash, 0, QByteArray(1, '\4')), cmd_DeviceInitFlash, ACK_I_INVALID_CHANNEL},
        {"reset of channel 9", Frame(cmd_DeviceReset, 0, QByteArray(1, '\x08')), cmd_DeviceReset, ACK_I_INVALID_CHANNEL},
        {"mode 0 (C2)", Frame(cmd_InterfaceSetMode, 0, QByteArray(1, '\0')), cmd_InterfaceSetMode, ACK_I_INVALID_PARAM},
        {"mode 2 (Atmel)", Frame(cmd_InterfaceSetMode, 0, QByteArray(1, '\2')), cmd_InterfaceSetMode, ACK_I_INVALID_PARAM},
        {"length byte that does not fit", wrongLength, cmd_InterfaceTestAlive, ACK_I_INVALID_PACKAGE},
        {"read without a connected ESC", Frame(cmd_DeviceRead, 0x7C00, QByteArray(1, '\x10')), cmd_DeviceRead, ACK_D_GENERAL_ERROR},
    };
    // A broken-off frame and noise come first: skipped, and answered by nothing.
    port.Write(QByteArray("\xFF\xFF\xFF\xFF", 4) + Frame(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0')).left(4));
    // Nothing may come back within 600 ms. The first case below then gets its expected answer only
    // if the firmware dropped the partial frame and found the start of the next one.
    EXPECT_TRUE(port.Read(1, 600).isEmpty());
    // After each rejected frame, a good version request must still get ACK_OK with 108, the
    // ProtocolVersion that info reports. This shows the error left the frame parser in step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.Write(c.frame);
        const TReply bad = ReadReply(port);
        EXPECT_TRUE(bad.crcOk);
        EXPECT_EQ(bad.code, c.code);
        EXPECT_EQ(bad.ack, c.ack);
        port.Write(Frame(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0')));
        const TReply good = ReadReply(port);
        EXPECT_TRUE(good.crcOk);
        EXPECT_EQ(good.code, cmd_ProtocolGetVersion);
        EXPECT_EQ(good.ack, ACK_OK);
        EXPECT_EQ(good.params, QByteArray(1, char(108)));
    }
    // Mode 4 is taken; ESC 2 connects and reads after all of that.
    port.Write(Frame(cmd_InterfaceSetMode, 0, QByteArray(1, '\4')));
    EXPECT_EQ(ReadReply(port).ack, ACK_OK);
    // Parameter 1 is the second channel, ESC 2, whose settings the read below is compared with.
    port.Write(Frame(cmd_DeviceInitFlash, 0, QByteArray(1, '\1')));
    const TReply init = ReadReply(port);
    EXPECT_EQ(init.ack, ACK_OK);
    EXPECT_EQ(init.params, QByteArray("\x06\x33" "f\x04", 4));
    // Count 0 asks for 256 bytes at 0x7C00, the whole settings block, compared with ESC 2's block
    // as the simulation holds it.
    port.Write(Frame(cmd_DeviceRead, 0x7C00, QByteArray(1, '\0')));
    const TReply read = ReadReply(port);
    EXPECT_EQ(read.ack, ACK_OK);
    EXPECT_EQ(read.params, nano.Esc(2, [](TSimEsc& e) { return e.SettingsBlock(); }));
}

// Faults of the bench: an ESC without power and a cut wire are answered
// with the general error (the ESC does not answer), never with silence.
TEST(AvrFourWayFaults, UnpoweredEscAndCutWireGiveTheGeneralError) {
    AvrNano nano(FourWayHex(), 4);
    ASSERT_TRUE(nano.Started());
    // ESC 3 loses power before the port opens. A connect with channel parameter 2, which is ESC 3,
    // must get the general error; a silent firmware would leave ReadReply's ack at 0xFF instead.
    nano.Esc(3, [](TSimEsc& e) {
        e.SetPowered(false);
        return 0;
    });
    RawPort port(nano.Link());
    ASSERT_TRUE(port.IsOpen());
    port.Write(Frame(cmd_DeviceInitFlash, 0, QByteArray(1, '\2')));
    TReply r = ReadReply(port);
    EXPECT_TRUE(r.crcOk);
    EXPECT_EQ(r.ack, ACK_D_GENERAL_ERROR);

    // Channel 0, the powered ESC 1, connects and answers test-alive, giving a live connection for
    // the cut wire to break.
    port.Write(Frame(cmd_DeviceInitFlash, 0, QByteArray(1, '\0')));
    EXPECT_EQ(ReadReply(port).ack, ACK_OK);
    port.Write(Frame(cmd_InterfaceTestAlive, 0, QByteArray(1, '\0')));
    EXPECT_EQ(ReadReply(port).ack, ACK_OK);
    // CutLine runs under the board lock, like every change made to the simulation while it runs.
    nano.Board().WithLock([&] { nano.Board().CutLine(1, true); });
    port.Write(Frame(cmd_InterfaceTestAlive, 0, QByteArray(1, '\0')));
    EXPECT_EQ(ReadReply(port).ack, ACK_D_GENERAL_ERROR);
    // The ESC is let go: reads need a connect again.
    port.Write(Frame(cmd_DeviceRead, 0x7C00, QByteArray(1, '\x10')));
    EXPECT_EQ(ReadReply(port).ack, ACK_D_GENERAL_ERROR);

    // Wire and power are restored, then ESC 3 connects. Its first 16 settings bytes (count 0x10)
    // must read back unchanged, so the failed attempts left it intact.
    nano.Board().WithLock([&] { nano.Board().CutLine(1, false); });
    nano.Esc(3, [](TSimEsc& e) {
        e.SetPowered(true);
        return 0;
    });
    port.Write(Frame(cmd_DeviceInitFlash, 0, QByteArray(1, '\2')));
    r = ReadReply(port);
    EXPECT_EQ(r.ack, ACK_OK);
    port.Write(Frame(cmd_DeviceRead, 0x7C00, QByteArray(1, '\x10')));
    r = ReadReply(port);
    EXPECT_EQ(r.ack, ACK_OK);
    EXPECT_EQ(r.params, nano.Esc(3, [](TSimEsc& e) { return e.SettingsBlock().left(16); }));
}

// The driver's own view: a multi-ESC interface with 4 channels; ESC 5 is
// refused with ACK 8 and lowers the channel count.
TEST(AvrFourWayDriver, ConnectsAllFourAndRefusesTheFifth) {
    AvrNano nano(FourWayHex(), 4);
    ASSERT_TRUE(nano.Started());
    QTemporaryDir settings;
    // The program folder points at a throwaway directory before the driver is created, so anything
    // the driver keeps there stays out of the user's folder.
    SetProgramFolder(settings.path());
    TUniSerialInterface driver;
    driver.SetPortName(nano.Link());
    ASSERT_TRUE(driver.ConnectInterface(false));
    // The interface must connect and take its mode before any ESC is selected; imARM_BLB is the
    // mode this test runs the simulated ESCs in.
    ASSERT_TRUE(driver.SetInterfaceMode(imARM_BLB, false, false));
    EXPECT_TRUE(driver.MultiEscCapable());
    EXPECT_EQ(driver.InterfaceName(), QStringLiteral("m4wArduino"));
    // SelectEsc takes the 1-based number. Each block read must equal that ESC's own, so a channel
    // mix-up shows as the wrong "Esc N" block.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        driver.SelectEsc(n);
        ASSERT_TRUE(driver.ConnectEsc(false));
        QByteArray block;
        ASSERT_TRUE(driver.ReadSetup(block));
        EXPECT_EQ(block, nano.Esc(n, [](TSimEsc& e) { return e.SettingsBlock(); }));
    }
    // The fifth connect fails with the channel error, and MaxEscCount still reads 4 afterwards.
    driver.SelectEsc(5);
    EXPECT_FALSE(driver.ConnectEsc(false));
    EXPECT_EQ(driver.LastAck(), ACK_I_INVALID_CHANNEL);
    EXPECT_EQ(driver.MaxEscCount(), 4);
    driver.DisconnectInterface();
}

// An outside bootloader device on a serial port carries the same flash.
TEST(AvrFourWayOutside, FlashThroughAnOutsideBootloaderOnChannelTwo) {
    // The ESC behind channel 2 is served by a bench bootloader link without echo on its own
    // pseudo-terminal. The Nano is given that path for channel 2 and paces itself in real time,
    // while channel 1 keeps a simulated ESC.
    TSimBench bench;
    TBootLink::TConfig config;
    config.echo = false;
    auto outsideEsc = MakeEsc(2);
    auto& link = bench.Add<TBootLink>(QStringLiteral("esc"), outsideEsc, config);
    (void)link;
    // Two channels: only ESC 1 is simulated on the board, and the slot for ESC 2 holds null.
    AvrNano nano(FourWayHex(), 2, {{2, bench.Link(QStringLiteral("esc"))}});
    ASSERT_TRUE(nano.Started());
    QTemporaryDir dir;
    const QString file = FirmwareFile(dir, 66);
    CliResult r = Cli(QStringLiteral("4way"), nano.Link(),
                      {QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("2"), file, QStringLiteral("--restore-settings")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    r = Cli(QStringLiteral("4way"), nano.Link(), {QStringLiteral("verify"), QStringLiteral("--esc"), QStringLiteral("2"), file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // WithDevice holds the bench server's device while the outside ESC is read, since that server
    // drives it and the board's lock does not cover it.
    const TOndrel after = bench.Server(QStringLiteral("esc")).WithDevice([&](TSimDevice&) {
        return Decoded(outsideEsc->SettingsBlock());
    });
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Esc 2"));
    EXPECT_TRUE(bench.Server(QStringLiteral("esc")).WithDevice([&](TSimDevice&) { return outsideEsc->Mistakes(); }).isEmpty());
}

// ---------------------------------------------------------------- 1-wire

TEST(AvrOneWire, BootloaderRoadThroughTheBridge) {
    AvrNano nano(OneWireHex(), 1);
    ASSERT_TRUE(nano.Started());
    QTemporaryDir dir;
    // The bootloader interface reaches the single ESC through the bridge, so no --esc is given,
    // and info must report 1-wire wiring.
    CliResult r = Cli(QStringLiteral("bootloader"), nano.Link(), {QStringLiteral("info")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Signature=0x3306"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Wiring=1-Wire"))) << r.out.toStdString();

    r = Cli(QStringLiteral("bootloader"), nano.Link(), {QStringLiteral("read-setup")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nEep_Name=Esc 1\n"))) << r.out.toStdString();

    const QString file = FirmwareFile(dir, 66);
    // The same flash with restore as in the 4-way test, carried through the bridge: the revision
    // comes from the file and the name stays "Esc 1".
    r = Cli(QStringLiteral("bootloader"), nano.Link(), {QStringLiteral("flash"), file, QStringLiteral("--restore-settings")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Previous settings restored."))) << r.out.toStdString();
    r = Cli(QStringLiteral("bootloader"), nano.Link(), {QStringLiteral("verify"), file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const TOndrel after = Decoded(nano.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); }));
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Esc 1"));

    // The link's speed switch: the bridge follows the ESC to each speed
    // (115200 is beyond what the bridge keeps up with, see firmware/README.md).
    for (const char* baud : {"38400", "57600"}) {
        SCOPED_TRACE(baud);
        // --baud goes before the command. info must then report the new LinkSpeed, and a verify at
        // that speed must still pass.
        r = Cli(QStringLiteral("bootloader"), nano.Link(), {QStringLiteral("--baud"), QLatin1String(baud), QStringLiteral("info")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("\nLinkSpeed=") + QLatin1String(baud) + QLatin1Char('\n'))) << r.out.toStdString();
        r = Cli(QStringLiteral("bootloader"), nano.Link(), {QStringLiteral("--baud"), QLatin1String(baud), QStringLiteral("verify"), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // 115200 is refused by the bridge: the ESC keeps its speed, the command
    // says so and works on at the old one.
    r = Cli(QStringLiteral("bootloader"), nano.Link(),
            {QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("verify"), file});
    // The link starts at 19200, the speed the message names. The refused switch must not fail the
    // verify; it only leaves a warning on stderr.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("the link stays at 19200 baud: the ESC or the adapter refused 115200 baud")))
        << r.err.toStdString();
    // The ESC's mistakes are read under the board lock, like every other access to it here.
    EXPECT_TRUE(nano.Esc(1, [](TSimEsc& e) { return e.Mistakes(); }).isEmpty());
}

}  // namespace
