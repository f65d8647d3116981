/*
 * Drives the avrdude wrapper against simulated boards on a bench fixture. It checks the command
 * line the wrapper builds, the status and prompts it reports, what ends up in the simulated flash,
 * and the run counts and exit codes. Prepare configures the programmer, part, port and touch waits
 * for a named bench board, and the tests call Connect before FlashFile. Scripted prompts answer
 * the expected dialogs and record them, so each test also checks how many messages were shown. Two
 * plain tests check short-to-long part names and that each board catalogue row agrees with the
 * processor its name gives.
 */
#include "maker/MakerBench.h"

#include "avrdude/ArduinoBoards.h"
#include "avrdude/AvrDude.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "sim/Avr109Device.h"
#include "sim/Stk500Device.h"
#include "sim/Stk500v2Device.h"
#include "support/CaseName.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace {

// Bench fixture with a helper that sets up a driver for one named board.
class AvrDudeDriver : public TMakerBenchFixture {
protected:
    // A driver set up for a board on the bench.
    void Prepare(TAVRDude& driver, const char* programmer, const char* part, const QString& board) {
        // Asserted because SetProgrammer rejects names outside the programmer list, and every
        // later step depends on it.
        ASSERT_TRUE(driver.SetProgrammer(QLatin1String(programmer)));
        driver.SetPart(QLatin1String(part));
        driver.SetComPort(PortOf(board));
        driver.SetTouchWaits(1000, 3000);
    }
};

// One programmer kind: avrdude's programmer and short part name, the long name Part() must report
// after connecting, and the image size in bytes to flash.
struct KindCase {
    const char* programmer;
    const char* part;
    const char* longName;
    int size;
};

class AvrDudeKinds : public AvrDudeDriver, public ::testing::WithParamInterface<KindCase> {};

// Identify, flash with -D and check what the board holds, for each
// programmer kind of the board catalogue; the file name has blanks and a
// quote, which reach avrdude as they are.
TEST_P(AvrDudeKinds, IdentifiesAndFlashes) {
    // The programmer picks the simulated protocol: "arduino" gets STK500, "wiring" gets STK500v2,
    // and anything else gets AVR109. The flash lambda reads that device's memory later.
    const KindCase c = GetParam();
    const TSimAvrPart& part = *TStk500Device::FindPart(QLatin1String(c.part));
    std::function<QByteArray()> flash;
    const QString kind = QLatin1String(c.programmer);
    if (kind == QLatin1String("arduino")) {
        auto& b = bench.Add<TStk500Device>(QStringLiteral("board"), part);
        // Captures a reference to the bench-owned device, which lives for the whole test body.
        flash = [&b] { return b.Flash(); };
    } else if (kind == QLatin1String("wiring")) {
        auto& b = bench.Add<TStk500v2Device>(QStringLiteral("board"), part);
        flash = [&b] { return b.Flash(); };
    } else {
        auto& b = bench.Add<TAvr109Device>(QStringLiteral("board"), part);
        flash = [&b] { return b.Flash(); };
    }
    TScriptedPrompt prompt;
    TLogCapture log(1);
    TAVRDude driver;
    Prepare(driver, c.programmer, c.part, QStringLiteral("board"));

    ASSERT_TRUE(driver.Connect(true)) << driver.StatusText().toStdString();
    EXPECT_EQ(driver.Part(), QLatin1String(c.longName));
    // The signature joins the part's three bytes big-endian; bytes 0x12, 0x34, 0x56 give 0x123456.
    EXPECT_EQ(driver.DeviceSignature(),
              int((part.signature[0] << 16) | (part.signature[1] << 8) | part.signature[2]));
    EXPECT_TRUE(driver.LastArguments().contains(QStringLiteral("-F")))
        << "the first run overrides the signature check";
    // At log level 1 no -v is passed.
    EXPECT_FALSE(driver.LastArguments().contains(QStringLiteral("-v")));
    EXPECT_EQ(driver.Tries(), 1);

    const QByteArray image = Pattern(c.size, 5);
    const QString file = WriteHex(QStringLiteral("demo \"quoted\" file.hex"), image);
    ASSERT_TRUE(driver.FlashFile(file, true, QStringLiteral("-D"))) << driver.StatusText().toStdString();
    EXPECT_FALSE(driver.LastArguments().contains(QStringLiteral("-F")));
    EXPECT_TRUE(driver.LastArguments().contains(QStringLiteral("flash:w:") + file + QStringLiteral(":i")));
    EXPECT_TRUE(driver.StatusText().startsWith(QStringLiteral("Avrdude successfully.[")));
    EXPECT_FALSE(driver.Output().contains(QStringLiteral("avrdude: "))) << "avrdude's name is removed";
    QByteArray now;
    // The flash is read inside WithDevice, the server's access to its device, and only the first
    // image.size() bytes are compared.
    bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) { now = flash(); });
    EXPECT_TRUE(now.left(image.size()) == image) << "the board does not hold the file";
    EXPECT_TRUE(prompt.Records().isEmpty());
    EXPECT_TRUE(log.Contains(QStringLiteral("Avrdude successfully.")));
    // No progress window may remain after a successful flash.
    EXPECT_FALSE(ProgressOpen());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AvrDudeKinds,
                         ::testing::Values(KindCase{"arduino", "m328p", "ATmega328P", 3000},
                                           KindCase{"wiring", "m2560", "ATmega2560", 5000},
                                           KindCase{"avr109", "m32u4", "ATmega32U4", 4000}),
                         CaseName());

// A silent board fails after a single try with a non-zero exit code. It gives one error prompt
// whose text begins with the failure line, two CR LF pairs and a quote, and mentions the timeout.
TEST_F(AvrDudeDriver, BoardThatDoesNotAnswerFailsAfterOneTry) {
    bench.Add<TSilentBoard>(QStringLiteral("dead"));
    TScriptedPrompt prompt;
    prompt.Answer("Avrdude FAILED!", mbOK);
    TAVRDude driver;
    Prepare(driver, "wiring", "m2560", QStringLiteral("dead"));
    EXPECT_FALSE(driver.Connect(true));
    EXPECT_FALSE(driver.DeviceKnown());
    EXPECT_EQ(driver.Tries(), 1);
    EXPECT_NE(driver.ExitCode(), 0);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("Avrdude FAILED!\r\n\r\n\"")))
        << prompt.Records()[0].Text.toStdString();
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("timeout")))
        << prompt.Records()[0].Text.toStdString();
}

TEST_F(AvrDudeDriver, SilentAvrdudeIsStoppedAtTheTimeOut) {
    bench.Add<TSilentBoard>(QStringLiteral("dead"));
    TScriptedPrompt prompt;
    prompt.Answer("Avrdude FAILED!", mbOK);
    TAVRDude driver;
    Prepare(driver, "wiring", "m2560", QStringLiteral("dead"));
    // A 300 ms silence limit against a 60 s overall limit. The first stops avrdude well inside the
    // 5 s bound with exit code 1, and the message shows 300 ms as 0.3 s.
    driver.SetTimeouts(300, 60000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(driver.Connect(true));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(driver.ExitCode(), 1);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(
        QStringLiteral("Time-out: avrdude printed nothing for 0.3 s and was stopped.")))
        << prompt.Records()[0].Text.toStdString();
}

TEST_F(AvrDudeDriver, CancelStopsAvrdudeInTheMiddleOfAFlash) {
    auto& board =
        bench.Add<TStk500v2Device>(QStringLiteral("mega"), *TStk500Device::FindPart(QStringLiteral("m2560")));
    TScriptedPrompt prompt;
    prompt.Answer("Avrdude FAILED!", mbOK);
    TAVRDude driver;
    Prepare(driver, "wiring", "m2560", QStringLiteral("mega"));
    ASSERT_TRUE(driver.Connect(false));
    // At wire speed the flash takes many seconds; Cancel comes after a moment.
    bench.Server(QStringLiteral("mega")).SetWireBaud(115200);
    const QString file = WriteHex(QStringLiteral("big.hex"), Pattern(200000, 3));
    // Fires after 1.5 s through the event loop, which has to keep running while FlashFile waits.
    // The 8 s bound shows avrdude was stopped rather than waited for.
    QTimer::singleShot(1500, [] { ProgressCancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(driver.FlashFile(file, true, QStringLiteral("-D")));
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_NE(driver.ExitCode(), 0);
    EXPECT_EQ(driver.Tries(), 1);
    EXPECT_FALSE(driver.DeviceKnown());
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("Avrdude FAILED!")));
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Cancelled: avrdude was stopped.")));
    // Counts 256-byte blocks that are not all 0xFF. Fewer than 200000 / 256 = 781 such blocks
    // shows the write stopped before the end of the file.
    int pages = 0;
    QByteArray flash;
    bench.Server(QStringLiteral("mega")).WithDevice([&](TSimDevice&) { flash = board.Flash(); });
    for (int at = 0; at < 200000; at += 256)
        if (flash.mid(at, 256) != QByteArray(256, char(0xFF))) ++pages;
    EXPECT_LT(pages, 200000 / 256) << "the whole file was written although cancelled";
    EXPECT_FALSE(ProgressOpen());
}

TEST_F(AvrDudeDriver, OtherChipIsIdentifiedAsItIs) {
    // The bench holds an m168 while the driver is set for m328p. Connect still succeeds and
    // reports the chip it found: signature 0x1E9406 and name ATmega168.
    bench.Add<TStk500Device>(QStringLiteral("nano"), *TStk500Device::FindPart(QStringLiteral("m168")));
    TScriptedPrompt prompt;
    TAVRDude driver;
    Prepare(driver, "arduino", "m328p", QStringLiteral("nano"));
    ASSERT_TRUE(driver.Connect(true));
    EXPECT_EQ(driver.DeviceSignature(), 0x1E9406);
    EXPECT_EQ(driver.Part(), QStringLiteral("ATmega168"));
}

TEST_F(AvrDudeDriver, FileProblemsAreReportedNotFlashed) {
    bench.Add<TStk500Device>(QStringLiteral("uno"), *TStk500Device::FindPart(QStringLiteral("m328p")));
    TScriptedPrompt prompt;
    // Answers are chained, one for each expected dialog in order.
    prompt.Answer("Firmware file not found", mbOK).Answer("Avrdude FAILED!", mbOK);
    TAVRDude driver;
    Prepare(driver, "arduino", "m328p", QStringLiteral("uno"));
    ASSERT_TRUE(driver.Connect(true));
    // Missing file.
    EXPECT_FALSE(driver.FlashFile(m_dir.filePath(QStringLiteral("missing.hex")), true, QStringLiteral("-D")));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("Firmware file not found:")));
    // Larger than the chip's flash: avrdude refuses, nothing counts as done.
    const QString big = WriteHex(QStringLiteral("big.hex"), Pattern(40000, 1));
    EXPECT_FALSE(driver.FlashFile(big, true, QStringLiteral("-D")));
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_TRUE(prompt.Records()[1].Text.startsWith(QStringLiteral("Avrdude FAILED!")))
        << prompt.Records()[1].Text.toStdString();
    // A failed flash leaves DeviceKnown false.
    EXPECT_FALSE(driver.DeviceKnown());
}

TEST_F(AvrDudeDriver, MissingOrUnrunnableAvrdude) {
    bench.Add<TStk500Device>(QStringLiteral("uno"), *TStk500Device::FindPart(QStringLiteral("m328p")));
    TScriptedPrompt prompt;
    prompt.Answer("AVRDude not available", mbOK)
        .Answer("AVRDude not available", mbOK)
        .Answer("AVRDude not available", mbOK);
    TAVRDude driver;
    Prepare(driver, "arduino", "m328p", QStringLiteral("uno"));
    // Deleting the stub makes both CheckAvailable and Connect report that avrdude is unavailable.
    // The plain text file written next in its place must be rejected too.
    ASSERT_TRUE(QFile::remove(AvrdudeExecutable()));
    EXPECT_FALSE(driver.CheckAvailable());
    EXPECT_FALSE(driver.Connect(true));
    // A file that is there but cannot be run.
    QFile fake(AvrdudeExecutable());
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a program\n");
    fake.close();
    EXPECT_FALSE(driver.CheckAvailable());
    // Three identical messages name the path, and Tries stays 0 because avrdude never started.
    ASSERT_EQ(prompt.Records().size(), 3);
    for (const auto& record : prompt.Records())
        EXPECT_EQ(record.Text, QStringLiteral("AVRDude not available (%1)").arg(AvrdudeExecutable()));
    EXPECT_EQ(driver.Tries(), 0);
}

// Each bad setting gets its own message and no run happens, so Tries stays 0. The cases are an
// unknown programmer at SetProgrammer, a Connect with no valid programmer set, and port 0 shown as
// COM0.
TEST_F(AvrDudeDriver, SettingsAreCheckedBeforeAvrdudeRuns) {
    TScriptedPrompt prompt;
    prompt.Answer("Unknown AVRDude Programmer: \"nonsense", mbOK)
        .Answer("Programmer not in list.", mbOK)
        .Answer("Invalid serial port number: COM0", mbOK);
    TAVRDude driver;
    EXPECT_FALSE(driver.SetProgrammer(QStringLiteral("nonsense")));
    EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Unknown AVRDude Programmer: \"nonsense\""));
    EXPECT_FALSE(driver.Connect(true));
    EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("Programmer not in list."));
    ASSERT_TRUE(driver.SetProgrammer(QStringLiteral("arduino")));
    driver.SetComPort(0);
    EXPECT_FALSE(driver.Connect(true));
    EXPECT_EQ(prompt.Records()[2].Text, QStringLiteral("Invalid serial port number: COM0"));
    EXPECT_EQ(driver.Tries(), 0);
}

TEST_F(AvrDudeDriver, VerbosityFollowsTheLogLevel) {
    bench.Add<TStk500Device>(QStringLiteral("uno"), *TStk500Device::FindPart(QStringLiteral("m328p")));
    TScriptedPrompt prompt;
    // Log level 4 must put four -v flags at the end of the argument list.
    TLogCapture log(4);
    TAVRDude driver;
    Prepare(driver, "arduino", "m328p", QStringLiteral("uno"));
    ASSERT_TRUE(driver.Connect(true));
    EXPECT_EQ(driver.LastArguments().mid(driver.LastArguments().size() - 4),
              QStringList(4, QStringLiteral("-v")));
    EXPECT_TRUE(log.Contains(QStringLiteral("AVRDude Connect:")));
    EXPECT_TRUE(log.Contains(QStringLiteral("cmd: ")));
    EXPECT_TRUE(log.Contains(QStringLiteral("[Duration: ")));
    // The settings of the run are kept for the programmer.
    TIniFile saved(SettingsFolder() + QStringLiteral("AVRDudeProg.cfg"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("arduino"), QStringLiteral("COM"), 0), driver.ComPort());
    EXPECT_EQ(AvrdudeFavourites().value(0), QStringLiteral("arduino"));
}

// Short m-names expand case-insensitively to ATmega names; names not of that form, such as
// atmega32u4 or mx, come back unchanged.
TEST(AvrDudePartNames, LongForm) {
    EXPECT_EQ(TAVRDude::LongPartName(QStringLiteral("m328p")), QStringLiteral("ATmega328P"));
    EXPECT_EQ(TAVRDude::LongPartName(QStringLiteral("M2560")), QStringLiteral("ATmega2560"));
    EXPECT_EQ(TAVRDude::LongPartName(QStringLiteral("atmega32u4")), QStringLiteral("atmega32u4"));
    EXPECT_EQ(TAVRDude::LongPartName(QStringLiteral("mx")), QStringLiteral("mx"));
}

// Every row of the board catalogue: the part follows from the processor its
// name gives, the programmer from how that part's Arduino bootloader speaks
// (the 32U4's USB bootloader AVR109, the Mega 2560's STK500v2 "wiring", the
// other parts STK500 "arduino"). A wrong cell in any row fails.
TEST(ArduinoBoardCatalogue, EveryRowsPartAndProgrammerFollowFromItsProcessor) {
    const struct {
        const char* processor; // as the board's name writes it
        const char* part;
        const char* programmer;
    } byProcessor[] = {
        {"ATmega328", "m328p", "arduino"},      {"ATmega168", "m168", "arduino"},
        {"ATmega1280", "m1280", "arduino"},     {"ATmega2560", "m2560", "wiring"},
        {"ATmega32u4", "atmega32u4", "avr109"}, {"ATmega8", "m8", "arduino"},
    };
    // Each catalogue row's name must contain exactly one listed processor as a whole word, and
    // that entry's part and programmer must match the row.
    for (int i = 0; i < kArduinoBoardCount; ++i) {
        const TArduinoBoardInfo& board = *ArduinoBoard(i);
        SCOPED_TRACE(board.Name);
        int matches = 0;
        for (const auto& p : byProcessor) {
            // A whole processor name, not the start of a longer one.
            const QString name = board.NameText();
            const qsizetype at = name.indexOf(QLatin1String(p.processor), 0, Qt::CaseInsensitive);
            if (at < 0) continue;
            const qsizetype end = at + qsizetype(qstrlen(p.processor));
            // Without this check, the ATmega8 entry would also match a name reading ATmega88; the
            // next character, 8, is a digit, so that match is skipped.
            if (end < name.size() && name[end].isLetterOrNumber()) continue;
            ++matches;
            EXPECT_EQ(board.PartText(), QLatin1String(p.part));
            EXPECT_EQ(board.ProgrammerText(), QLatin1String(p.programmer));
        }
        EXPECT_EQ(matches, 1) << "the name names one known processor";
        // The clock must be 8 or 16 MHz, and the baud rate one of the three listed.
        EXPECT_TRUE(board.Mhz == 8 || board.Mhz == 16);
        EXPECT_TRUE(board.Baud == 19200 || board.Baud == 57600 || board.Baud == 115200);
    }
}

} // namespace
