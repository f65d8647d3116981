#include "core/firmware/HexFile.h"
#include "sim/SimBench.h"
#include "sim/Stk500Device.h"
#include "support/CaseName.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Runs Debian's avrdude (the programmer the program drives) against a
// simulated Arduino on a pseudo-terminal.
class Stk500AvrdudeTest : public ::testing::Test {
protected:
    void SetUp() override {
        avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
        if (avrdude.isEmpty()) GTEST_SKIP() << "avrdude is not installed (scripts/setup-deps installs it)";
        ASSERT_TRUE(bench.IsValid());
    }

    // Runs avrdude with the usual arguments plus extra; returns its exit code
    // and keeps its output.
    int Avrdude(const QString& part, const QString& link, const QStringList& extra) {
        QProcess process;
        QStringList args{QStringLiteral("-c"), QStringLiteral("arduino"), QStringLiteral("-p"), part,
                         QStringLiteral("-P"), link, QStringLiteral("-b"), QStringLiteral("115200")};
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

TEST_F(Stk500AvrdudeTest, IdentifiesTheSimulatedBoard) {
    bench.Add<TStk500Device>(QStringLiteral("uno"), *TStk500Device::FindPart(QStringLiteral("m328p")));
    // A pseudo-terminal has no modem lines: avrdude reports that it cannot
    // pulse DTR/RTS for the reset and goes on, which the simulated board
    // (always in its bootloader after the port opens) does not need.
    EXPECT_EQ(Avrdude(QStringLiteral("m328p"), bench.Link(QStringLiteral("uno")), {}), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("0x1e950f"), Qt::CaseInsensitive)) << output.toStdString();
    // The wrong part: avrdude stops at the signature.
    EXPECT_NE(Avrdude(QStringLiteral("m168"), bench.Link(QStringLiteral("uno")), {}), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("signature"), Qt::CaseInsensitive)) << output.toStdString();
}

struct RoundTripCase {
    const char* part;
    int codeSize;     // bytes from address 0
    int tailAddress;  // a second block further up (0 for none)
};

class Stk500RoundTripTest : public Stk500AvrdudeTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(Stk500RoundTripTest, FlashesAndReadsBackIdentically) {
    const RoundTripCase c = GetParam();
    const TSimAvrPart* part = TStk500Device::FindPart(QString::fromLatin1(c.part));
    ASSERT_NE(part, nullptr);
    auto& board = bench.Add<TStk500Device>(QStringLiteral("board"), *part);
    const QString link = bench.Link(QStringLiteral("board"));

    // Old contents that the flash must replace, also inside partly used pages.
    bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) { board.SetFlash(Pattern(part->flashSize, 99)); });

    QByteArray image = Pattern(c.codeSize, 1);
    if (c.tailAddress > 0) {
        image.append(QByteArray(c.tailAddress - image.size(), char(0xFF)));
        image.append(Pattern(300, 2));
    }
    const QString in = bench.Folder() + QStringLiteral("/in.hex");
    const QString out = bench.Folder() + QStringLiteral("/out.hex");
    ASSERT_TRUE(SaveHexImage(image, 0, in, true));

    ASSERT_EQ(Avrdude(QString::fromLatin1(c.part), link, {QStringLiteral("-U"), QStringLiteral("flash:w:") + in + QStringLiteral(":i")}), 0)
        << output.toStdString();
    ASSERT_EQ(Avrdude(QString::fromLatin1(c.part), link, {QStringLiteral("-U"), QStringLiteral("flash:r:") + out + QStringLiteral(":i")}), 0)
        << output.toStdString();

    QByteArray flash;
    QStringList faults;
    bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) {
        flash = board.Flash();
        faults = board.Faults();
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    // avrdude erases the chip before writing, so everything beyond the file
    // is blank; the file read back matches the written one.
    QByteArray expected = image;
    expected.append(QByteArray(part->flashSize - image.size(), char(0xFF)));
    EXPECT_TRUE(flash == expected) << "flash differs from the file";
    QByteArray readBack = LoadHexImage(out);
    while (readBack.endsWith(char(0xFF))) readBack.chop(1);
    EXPECT_TRUE(readBack == image) << "read back " << readBack.size() << " bytes, wrote " << image.size();
}

// The interface maker flashes with -D (no chip erase): the pages of the file
// are replaced, every other page keeps what it held.
TEST_F(Stk500AvrdudeTest, FlashWithoutChipEraseKeepsOtherPages) {
    const TSimAvrPart& part = *TStk500Device::FindPart(QStringLiteral("m328p"));
    auto& board = bench.Add<TStk500Device>(QStringLiteral("uno"), part);
    const QByteArray old = Pattern(part.flashSize, 7);
    bench.Server(QStringLiteral("uno")).WithDevice([&](TSimDevice&) { board.SetFlash(old); });
    const QByteArray image = Pattern(1000, 3);  // pages 0..7, the last one partly
    const QString in = bench.Folder() + QStringLiteral("/in.hex");
    ASSERT_TRUE(SaveHexImage(image, 0, in, false));
    ASSERT_EQ(Avrdude(QStringLiteral("m328p"), bench.Link(QStringLiteral("uno")),
                      {QStringLiteral("-D"), QStringLiteral("-U"), QStringLiteral("flash:w:") + in + QStringLiteral(":i")}),
              0)
        << output.toStdString();
    QByteArray flash;
    bench.Server(QStringLiteral("uno")).WithDevice([&](TSimDevice&) { flash = board.Flash(); });
    EXPECT_TRUE(flash.left(image.size()) == image);
    EXPECT_TRUE(flash.mid(1024) == old.mid(1024)) << "a page outside the file changed";
}

INSTANTIATE_TEST_SUITE_P(Parts, Stk500RoundTripTest,
                         ::testing::Values(RoundTripCase{"m328p", 5000, 0x6F00},
                                           RoundTripCase{"m168", 16384, 0}, RoundTripCase{"m328p", 1, 0},
                                           RoundTripCase{"m2560", 3000, 0x21000}),
                         CaseName());

}  // namespace
