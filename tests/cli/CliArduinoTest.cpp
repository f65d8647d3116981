// ondrel-cli arduino: an Arduino board of the bench made into an interface
// with the avrdude of the program folder.
#include "core/firmware/HexFile.h"
#include "sim/SimBench.h"
#include "sim/Stk500Device.h"
#include "support/RunProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using CliResult = TProcessResult<QString>;

// Each test gets its own simulated bench and temporary folder, and every command runs as a
// separate ondrel-cli process with "arduino" put before its arguments.
class CliArduino : public ::testing::Test {
protected:
    void SetUp() override {
        // avrdude is looked for beside the ondrel-cli binary, in Interfaces/AVRDude under the
        // folder that holds it.
        const QString programDir = QFileInfo(QStringLiteral(ONDREL_CLI_PATH)).absolutePath();
        // A missing or non-executable avrdude skips the test instead of failing it, so machines
        // without the dependency still pass the suite.
        if (!QFileInfo(programDir + QStringLiteral("/Interfaces/AVRDude/avrdude")).isExecutable())
            GTEST_SKIP() << "no avrdude in the program folder (scripts/setup-deps installs it)";
        ASSERT_TRUE(bench.IsValid());
        ASSERT_TRUE(files.isValid());
    }
    CliResult Run(const QStringList& args) {
        TProcessRun run;
        // A 120 s limit per run.
        run.timeoutMs = 120000;
        return RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                                   QStringList{QStringLiteral("arduino")} + args, run);
    }
    // Reads the flash from inside the WithDevice callback of the server named "board", so it only
    // fits a board added under that exact name; the lambda ignores its device argument and reads
    // through the captured board.
    QByteArray FlashOf(TStk500Device& board) {
        QByteArray flash;
        bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) { flash = board.Flash(); });
        return flash;
    }

    TSimBench bench;
    QTemporaryDir files;
};

TEST_F(CliArduino, FlashesTheBoardAfterIdentifyingIt) {
    auto& board =
        bench.Add<TStk500Device>(QStringLiteral("board"), *TStk500Device::FindPart(QStringLiteral("m328p")));
    // Byte i is i*7+3 truncated to a char, so i=0 gives 3 and i=37 gives 262, stored as 6; the
    // bytes vary, so a shifted or missing page would not match.
    QByteArray image(1200, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    // The space in the file name means the path must reach the tool as a single argument.
    const QString file = files.filePath(QStringLiteral("bridge firmware.hex"));
    ASSERT_TRUE(SaveHexImage(image, 0, file, false));
    const CliResult r = Run({QStringLiteral("flash"), QStringLiteral("--board"), QStringLiteral("Uno"),
                             QStringLiteral("--port"), bench.Link(QStringLiteral("board")), file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Identified: ATmega328P (0x1e950f)"))) << r.out.toStdString();
    // Only the first image.size() bytes are compared; the rest of the board's flash is left
    // unchecked.
    EXPECT_TRUE(FlashOf(board).left(image.size()) == image);
}

// Several boards flashed at once by separate ondrel-cli runs, as a script
// might: each run numbers its port in the shared port map, and each board
// must end up with its own firmware (a number given twice made avrdude talk
// to another run's board).
TEST_F(CliArduino, BoardsFlashedAtOnceEachGetTheirOwnFirmware) {
    constexpr int kBoards = 6;
    std::vector<TStk500Device*> boards;
    std::vector<QByteArray> images;
    std::vector<std::unique_ptr<QProcess>> runs;
    // Every process is started before any is waited on, so all six flashes run at the same time
    // against the shared port map.
    for (int b = 0; b < kBoards; ++b) {
        const QString name = QStringLiteral("board%1").arg(b);
        boards.push_back(&bench.Add<TStk500Device>(name, *TStk500Device::FindPart(QStringLiteral("m328p"))));
        QByteArray image(600, 0);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 3 + b * 41 + 1);
        images.push_back(image);
        const QString file = files.filePath(name + QStringLiteral(".hex"));
        ASSERT_TRUE(SaveHexImage(image, 0, file, false));
        auto run = std::make_unique<QProcess>();
        run->start(QStringLiteral(ONDREL_CLI_PATH),
                   {QStringLiteral("arduino"), QStringLiteral("flash"), QStringLiteral("--board"),
                    QStringLiteral("Uno"), QStringLiteral("--port"), bench.Link(name), file});
        runs.push_back(std::move(run));
    }
    for (int b = 0; b < kBoards; ++b) {
        QProcess& run = *runs[size_t(b)];
        // Runs are awaited in start order. A run that does not end within 120 s stops the test,
        // and the boards after it are not checked.
        ASSERT_TRUE(run.waitForFinished(120000)) << "run " << b << " did not end";
        EXPECT_EQ(run.exitCode(), 0) << "board " << b << ": " << run.readAllStandardError().toStdString();
        QByteArray flash;
        // The flash is read inside that board's own server callback, the same way FlashOf does it
        // for "board".
        bench.Server(QStringLiteral("board%1").arg(b)).WithDevice([&](TSimDevice&) {
            flash = boards[size_t(b)]->Flash();
        });
        EXPECT_TRUE(flash.left(images[size_t(b)].size()) == images[size_t(b)]) << "board " << b;
    }
}

TEST_F(CliArduino, RefusesABoardWithAnotherProcessor) {
    // The board carries an m168 part, but board "3" expects an ATmega328P, so the identify step
    // has to refuse it.
    auto& board =
        bench.Add<TStk500Device>(QStringLiteral("board"), *TStk500Device::FindPart(QStringLiteral("m168")));
    // A snapshot taken before the run, so the test can show that a refused run wrote nothing.
    const QByteArray before = FlashOf(board);
    const QString file = files.filePath(QStringLiteral("x.hex"));
    ASSERT_TRUE(SaveHexImage(QByteArray(500, 'x'), 0, file, false));
    const CliResult r = Run({QStringLiteral("flash"), QStringLiteral("--board"), QStringLiteral("3"),
                             QStringLiteral("--port"), bench.Link(QStringLiteral("board")), file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "should have a ATmega328P MCU on board; avrdude found ATmega168. Nothing was flashed.")))
        << r.err.toStdString();
    // The flash must be byte-for-byte what it was before the run.
    EXPECT_TRUE(FlashOf(board) == before);
}

TEST_F(CliArduino, BadArgumentsAreRefusedBeforeAnythingRuns) {
    // Each case pairs arguments with a text that must appear on standard error, and each case must
    // exit with code 1.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("flash"), QStringLiteral("--board"), QStringLiteral("Nonsense"),
          QStringLiteral("--port"), QStringLiteral("/dev/null"), QStringLiteral("f.hex")},
         "unknown board"},
        {{QStringLiteral("identify"), QStringLiteral("--board"), QStringLiteral("Uno")},
         "--port PATH is required"},
        {{QStringLiteral("flash"), QStringLiteral("--board"), QStringLiteral("Uno"), QStringLiteral("--port"),
          QStringLiteral("/dev/null")},
         "the HEX file is missing"},
        {{QStringLiteral("flash"), QStringLiteral("--board"), QStringLiteral("Uno"), QStringLiteral("--port"),
          QStringLiteral("/dev/null"), QStringLiteral("/no/such.hex")},
         "no such file; nothing was flashed"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    }
    // The "boards" listing needs no port or bench, and it is expected to print exactly 27 newline
    // characters.
    const CliResult list = Run({QStringLiteral("boards")});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 27);
    EXPECT_TRUE(list.out.contains(QStringLiteral("Mega_2560_ADK"))) << list.out.toStdString();
}

} // namespace
