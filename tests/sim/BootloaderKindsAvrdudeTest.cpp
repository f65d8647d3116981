#include "core/firmware/HexFile.h"
#include "sim/Avr109Device.h"
#include "sim/SimBench.h"
#include "sim/Stk500v2Device.h"
#include "support/CaseName.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Debian's avrdude against the simulated boards of the two other programmer
// kinds of the interface maker: STK500v2 ("wiring", Mega 2560) and AVR109
// ("avr109", ATmega32U4 boards with their 1200-baud touch).
class BootloaderKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
        if (avrdude.isEmpty()) GTEST_SKIP() << "avrdude is not installed (scripts/setup-deps installs it)";
        ASSERT_TRUE(bench.IsValid());
    }

    int Avrdude(const QString& programmer, const QString& part, const QString& link,
                const QStringList& extra) {
        QProcess process;
        QStringList args{QStringLiteral("-c"),
                         programmer,
                         QStringLiteral("-p"),
                         part,
                         QStringLiteral("-P"),
                         link,
                         QStringLiteral("-b"),
                         programmer == QLatin1String("avr109") ? QStringLiteral("57600")
                                                               : QStringLiteral("115200")};
        args += extra;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(avrdude, args);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            output = QString::fromLocal8Bit(process.readAll()) + QStringLiteral("\n(timed out)");
            return -1;
        }
        output = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Opens the port at 1200 baud and closes it, as the Arduino tools do;
    // then waits for the port to go and come back (USB re-enumeration).
    bool Touch(const QString& link) {
        const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        termios tio{};
        tcgetattr(fd, &tio);
        cfsetispeed(&tio, B1200);
        cfsetospeed(&tio, B1200);
        tcsetattr(fd, TCSANOW, &tio);
        ::close(fd);
        QElapsedTimer timer;
        timer.start();
        bool gone = false;
        while (timer.elapsed() < 3000) {
            const bool present = QFileInfo::exists(link);
            if (!present) gone = true;
            if (gone && present) return true;
            QThread::msleep(5);
        }
        return false;
    }

    // Sends the AVR109 request for the software identifier and returns what
    // comes back within the given time (or as soon as something does).
    static QByteArray Identify(const QString& link, int waitMs) {
        const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return QByteArrayLiteral("(the link does not open)");
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B57600);
        cfsetospeed(&tio, B57600);
        tcsetattr(fd, TCSANOW, &tio);
        const char request = 'S';
        QByteArray reply;
        if (::write(fd, &request, 1) != 1) reply = QByteArrayLiteral("(the request was not written)");
        QElapsedTimer timer;
        timer.start();
        while (reply.isEmpty() && timer.elapsed() < waitMs) {
            char buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                reply.append(buffer, int(n));
            else
                QThread::msleep(5);
        }
        ::close(fd);
        return reply;
    }

    QString avrdude;
    QString output;
    TSimBench bench;
};

QByteArray Pattern(int size, int seed) {
    QByteArray data(size, 0);
    quint32 x = static_cast<quint32>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 16);
    }
    return data;
}

struct KindCase {
    const char* programmer;
    const char* part;
    int codeSize;
    int tailAddress; // a second block further up (0 for none)
};

class BootloaderKindsRoundTrip : public BootloaderKindsTest,
                                 public ::testing::WithParamInterface<KindCase> {};

// The HEX file of a code block at 0 and, when the case has one, a second
// block further up, with every byte of both blocks in a record (0xFF
// included) and nothing for the gap between them. A file written with
// skipFill would leave the blocks' own 0xFF bytes out as well, and with -D
// avrdude keeps the old flash contents wherever the file gives no byte.
bool SaveBlocks(const QByteArray& code, int tailAddress, const QByteArray& tail, const QString& path) {
    THexFileRecords records = ImageToHexRecords(code, 0, false);
    if (!tail.isEmpty()) {
        records.removeLast(); // the end record
        records += ImageToHexRecords(tail, quint32(tailAddress), false);
    }
    return WriteHexRecords(records, path);
}

TEST_P(BootloaderKindsRoundTrip, FlashesWithoutEraseAndReadsBack) {
    const KindCase c = GetParam();
    const TSimAvrPart& part = *TStk500Device::FindPart(QString::fromLatin1(c.part));
    const QString programmer = QString::fromLatin1(c.programmer);
    const bool avr109 = programmer == QLatin1String("avr109");
    TStk500v2Device* mega = nullptr;
    TAvr109Device* leonardo = nullptr;
    if (avr109)
        leonardo = &bench.Add<TAvr109Device>(QStringLiteral("board"), part);
    else
        mega = &bench.Add<TStk500v2Device>(QStringLiteral("board"), part);
    const QString link = bench.Link(QStringLiteral("board"));
    const QByteArray old = Pattern(part.flashSize, 9);
    bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) {
        if (mega) mega->SetFlash(old);
        if (leonardo) leonardo->SetFlash(old);
    });

    const QByteArray code = Pattern(c.codeSize, 1);
    const QByteArray tail = c.tailAddress > 0 ? Pattern(300, 2) : QByteArray();
    // The code holds 0xFF bytes of its own, also as the last byte of a
    // 16-byte record (0xF4F): they must replace what the flash held.
    ASSERT_GT(c.codeSize, 0xF4F);
    ASSERT_EQ(quint8(code.at(0xF4F)), 0xFF);
    ASSERT_NE(quint8(old.at(0xF4F)), 0xFF);
    QByteArray image = code;
    if (c.tailAddress > 0) {
        image.append(QByteArray(c.tailAddress - image.size(), char(0xFF)));
        image.append(tail);
    }
    const QString in = bench.Folder() + QStringLiteral("/in.hex");
    const QString out = bench.Folder() + QStringLiteral("/out.hex");
    ASSERT_TRUE(SaveBlocks(code, c.tailAddress, tail, in));

    if (avr109) {
        // The sketch runs: no bootloader answers until the 1200-baud touch.
        // (avrdude itself needs some 50 s of its own retries to give up.)
        EXPECT_EQ(Identify(link, 1000), QByteArray());
        ASSERT_TRUE(Touch(link));
        EXPECT_FALSE(Identify(link, 2000).isEmpty()) << "the bootloader does not answer after the touch";
    }
    ASSERT_EQ(Avrdude(programmer, QString::fromLatin1(c.part), link,
                      {QStringLiteral("-D"), QStringLiteral("-U"),
                       QStringLiteral("flash:w:") + in + QStringLiteral(":i")}),
              0)
        << output.toStdString();
    if (avr109) {
        ASSERT_TRUE(Touch(link)); // avrdude's last command started the sketch
    }
    ASSERT_EQ(Avrdude(programmer, QString::fromLatin1(c.part), link,
                      {QStringLiteral("-U"), QStringLiteral("flash:r:") + out + QStringLiteral(":i")}),
              0)
        << output.toStdString();

    QByteArray flash;
    QStringList faults;
    bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) {
        flash = mega ? mega->Flash() : leonardo->Flash();
        faults = mega ? mega->Faults() : leonardo->Faults();
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    // -D: the file's bytes are in place, pages outside the file keep their
    // old contents (one in the gap, the last one).
    EXPECT_TRUE(flash.left(c.codeSize) == image.left(c.codeSize));
    if (c.tailAddress > 0) {
        EXPECT_TRUE(flash.mid(c.tailAddress, 300) == image.mid(c.tailAddress));
    }
    const int page = part.flashPageSize;
    const int gapPage = (c.codeSize / page + 2) * page;
    ASSERT_LT(gapPage + page, c.tailAddress);
    EXPECT_TRUE(flash.mid(gapPage, page) == old.mid(gapPage, page)) << "a page in the gap changed";
    EXPECT_TRUE(flash.right(page) == old.right(page)) << "the last page changed";
    const QByteArray readBack = LoadHexImage(out);
    EXPECT_TRUE(readBack.left(image.size()) == flash.left(image.size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BootloaderKindsRoundTrip,
                         ::testing::Values(KindCase{"wiring", "m2560", 4000, 0x21000},
                                           KindCase{"avr109", "atmega32u4", 5000, 0x6000}),
                         CaseName());

TEST_F(BootloaderKindsTest, WrongPartStopsAtTheSignature) {
    bench.Add<TStk500v2Device>(QStringLiteral("mega"), *TStk500Device::FindPart(QStringLiteral("m1280")));
    EXPECT_NE(
        Avrdude(QStringLiteral("wiring"), QStringLiteral("m2560"), bench.Link(QStringLiteral("mega")), {}),
        0);
    EXPECT_TRUE(output.contains(QStringLiteral("0x1e9703"), Qt::CaseInsensitive)) << output.toStdString();
}

TEST_F(BootloaderKindsTest, BootloaderGivesUpAfterItsWait) {
    auto& board =
        bench.Add<TAvr109Device>(QStringLiteral("leo"), *TStk500Device::FindPart(QStringLiteral("m32u4")));
    // A shorter wait than the board's 8 s (long enough to find the board
    // still waiting on a loaded machine): the order of events is the same.
    const int waitMs = 2000;
    bench.Server(QStringLiteral("leo")).WithDevice([&](TSimDevice&) { board.SetBootloaderWaitMs(waitMs); });
    const QString link = bench.Link(QStringLiteral("leo"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Touch(link));
    const auto inBootloader = [&] {
        return bench.Server(QStringLiteral("leo")).WithDevice([&](TSimDevice&) {
            return board.InBootloader();
        });
    };
    EXPECT_TRUE(inBootloader());
    QDeadlineTimer deadline(waitMs + 10000);
    while (inBootloader() && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_FALSE(inBootloader());
    // The bootloader waited its time after the port came back.
    EXPECT_GE(clock.elapsed(), TAvr109Device::kReEnumerationMs + waitMs);
    EXPECT_EQ(bench.Server(QStringLiteral("leo")).WithDevice([&](TSimDevice&) { return board.Touches(); }),
              1);
}

} // namespace
