// ondrel-cli ports, --port A,B,C (one worker per port), help COMMAND, the
// progress line on a terminal (none when standard output is no terminal)
// and --verbose.
#include "CliRun.h"
#include "devices/FcBench.h"

#include "core/firmware/HexFile.h"
#include "sim/DemoFirmware.h"
#include "support/RunProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Starts the built tool (path from the ONDREL_CLI_PATH macro) with args and returns its exit code,
// standard output and standard error as QString; run defaults to a TProcessRun with its own
// defaults.
CliResult RunCli(const QStringList& args, const TProcessRun& run = {}) {
    return RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), args, run);
}

// The bench link reaches the tool only through ONDREL_EXTRA_PORTS, and the test checks all three
// listing forms: the text table, --json and --paths.
TEST(CliPorts, ListsTheExtraPortsLikeThePortBox) {
    FcBench bench;
    TProcessRun run;
    run.env.insert(QStringLiteral("ONDREL_EXTRA_PORTS"), bench.Link());
    const CliResult text = RunCli({QStringLiteral("ports")}, run);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // A text row is a COM name, one or more spaces, the link path taken literally (escaped), then
    // " Pseudo-terminal" and a newline.
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("COM\\d+ +") +
                                                     QRegularExpression::escape(bench.Link()) +
                                                     QStringLiteral(" Pseudo-terminal\\n"))))
        << text.out.toStdString();

    // --json comes before the command. The items array is scanned for the entry whose path is the
    // link, and found notes that it was there at least once.
    const CliResult json = RunCli({QStringLiteral("--json"), QStringLiteral("ports")}, run);
    ASSERT_EQ(json.exitCode, 0);
    bool found = false;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.out.toUtf8()).object().value(QLatin1String("items")).toArray()) {
        const QJsonObject item = v.toObject();
        if (item.value(QLatin1String("path")).toString() != bench.Link()) continue;
        found = true;
        EXPECT_FALSE(item.value(QLatin1String("usb")).toBool()) << "a pseudo-terminal is no interface for auto";
        EXPECT_TRUE(item.value(QLatin1String("available")).toBool());
        EXPECT_TRUE(item.value(QLatin1String("name")).toString().startsWith(QLatin1String("COM")));
    }
    EXPECT_TRUE(found) << json.out.toStdString();

    const CliResult paths = RunCli({QStringLiteral("ports"), QStringLiteral("--paths")}, run);
    // --paths prints one path per line, so the link must be a whole line of its own after
    // splitting at newlines.
    EXPECT_TRUE(paths.out.split(QLatin1Char('\n')).contains(bench.Link())) << paths.out.toStdString();
}

// Four paths go joined by commas into one --port value. The second is a file in the temporary
// folder that is never created, so its worker fails, while the three benches must still have ESC 2
// flashed.
TEST(CliPorts, SeveralPortsRunAtOnceAndAFailingPortDoesNotStopTheOthers) {
    FcBench a, b, c;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo_32.66.hex"));
    // WriteNewerFirmware returns the image from address 0, or an empty array when the HEX file
    // could not be written.
    const QByteArray image = WriteNewerFirmware(file);
    ASSERT_FALSE(image.isEmpty());
    const QString missing = dir.filePath(QStringLiteral("ttyNothing"));
    TProcessRun run;
    // This run may take up to 120000 ms, two minutes.
    run.timeoutMs = 120000;
    const CliResult r = RunCli({QStringLiteral("--interface"), QStringLiteral("fc"), QStringLiteral("--port"),
                                QStringList{a.Link(), missing, b.Link(), c.Link()}.join(QLatin1Char(',')),
                                QStringLiteral("flash"), QStringLiteral("--esc"), QStringLiteral("2"), file,
                                QStringLiteral("--restore-settings")},
                               run);
    // Three ports succeed and one fails, and the whole run still ends with exit code 1.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    for (FcBench* bench : {&a, &b, &c}) {
        // Only the 21 KB starting at 0x2000 are compared, the range the HEX file was written from,
        // read straight out of each bench's simulated ESC 2.
        EXPECT_EQ(bench->Esc(2, [](TSimEsc& e) { return e.Flash().mid(0x2000, 21 * 1024); }), image.mid(0x2000, 21 * 1024));
        // Each working port gets a summary row of its path, the counts "0  1" and ESC#2's result.
        EXPECT_TRUE(r.out.contains(bench->Link() + QStringLiteral("  0  1  ESC#2 ok (flashed and verified, settings kept)")))
            << r.out.toStdString();
    }
    // The port that cannot be opened has the counts reversed, "1  0".
    EXPECT_TRUE(r.out.contains(missing + QStringLiteral("  1  0  "))) << r.out.toStdString();
    // Each worker's messages come with its port in front.
    EXPECT_TRUE(r.err.contains(QStringLiteral("[%1] ").arg(missing))) << r.err.toStdString();
}

// help set must begin with that command's synopsis, and help setting-names prints one setting name
// per line.
TEST(CliPorts, HelpOfACommandAndOfAnUnknownOne) {
    CliResult r = RunCli({QStringLiteral("help"), QStringLiteral("set")});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("ondrel-cli --interface KIND --port PATH set --esc ESCS [--dry-run]")));
    r = RunCli({QStringLiteral("help"), QStringLiteral("setting-names")});
    ASSERT_EQ(r.exitCode, 0);
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList names = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(names.first(), QStringLiteral("Eep_Pgm_Direction"));
    EXPECT_TRUE(names.contains(QStringLiteral("Eep_Pgm_Auto_Tlm_Mode")));
    EXPECT_FALSE(names.contains(QStringLiteral("Eep_Layout_Revision"))) << "not programmable";
    // An unknown command name gives exit code 1 and a message that lists the commands, starting
    // with ports and info.
    r = RunCli({QStringLiteral("help"), QStringLiteral("frobnicate")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no help for frobnicate; commands: ports, info"))) << r.err.toStdString();
    // --help prints an exit-code table; only its first row is checked.
    r = RunCli({QStringLiteral("--help")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("Exit codes:\n  0  success")));
}

// Both streams are pipes here, so a verify of ESCs 1 and 2 must write no carriage return and no
// kB/s rate on either of them.
TEST(CliPorts, NoProgressLineWhenStandardOutputIsNoTerminal) {
    FcBench bench;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.hex"));
    // The demo image from 0x2000 onward is saved as a HEX file that starts at address 0x2000.
    ASSERT_TRUE(SaveHexImage(DemoFirmwareImage(TSimSettings(), 21 * 1024).mid(0x2000), 0x2000, file, false));
    TProcessRun run;
    run.timeoutMs = 120000;
    const CliResult r = RunCli({QStringLiteral("--interface"), QStringLiteral("fc"), QStringLiteral("--port"),
                                bench.Link(), QStringLiteral("verify"), QStringLiteral("--esc"), QStringLiteral("1-2"), file},
                               run);
    EXPECT_FALSE(r.err.contains(QLatin1Char('\r'))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QLatin1Char('\r')));
    EXPECT_FALSE(r.err.contains(QStringLiteral("kB/s")));
}

TEST(CliPorts, ProgressLineIsRedrawnInPlaceOnATerminal) {
    // script(1) gives the tool a pseudo-terminal as its standard output and error.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // Without script on the PATH the test is skipped, not failed.
    if (script.isEmpty()) GTEST_SKIP() << "script (util-linux) is not installed";
    FcBench bench;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.hex"));
    ASSERT_TRUE(SaveHexImage(DemoFirmwareImage(TSimSettings(), 21 * 1024).mid(0x2000), 0x2000, file, false));
    // script -c hands the command to a shell, so the tool, port and file paths are each put in
    // single quotes to keep them as one word.
    const QString command = QStringLiteral("'%1' --interface fc --port '%2' flash --esc 1-2 '%3'")
                                .arg(QStringLiteral(ONDREL_CLI_PATH), bench.Link(), file);
    TProcessRun run;
    run.timeoutMs = 120000;
    // -q leaves out script's own start and end messages, -e passes on the tool's exit code, -c
    // gives the command, and /dev/null as typescript file keeps no copy.
    TProcessResult<QString> r = RunProcess<QString>(
        script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, run);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Standard output and error share the one pseudo-terminal, so the progress text arrives in
    // r.out; each ESC's line starts with "\r" so it is redrawn in place, and the bar reaches 100%.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\rESC 1 of 2: Flashing ESC#1 ["))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("] 100%  "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\rESC 2 of 2: Flashing ESC#2 ["))) << r.out.toStdString();

    // --quiet: the same run without it.
    r = RunProcess<QString>(script, {QStringLiteral("-qec"), command + QStringLiteral(" --quiet"), QStringLiteral("/dev/null")},
                            run);
    // With --quiet added the flash must still succeed but draw no bar for ESC#1.
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Flashing ESC#1 ["))) << r.out.toStdString();
}

// --verbose sends log lines, each beginning with "log:", to standard error; the same info run
// without it writes none.
TEST(CliPorts, VerboseShowsTheLogLines) {
    FcBench bench;
    const QStringList args{QStringLiteral("--interface"), QStringLiteral("fc"), QStringLiteral("--port"), bench.Link(),
                           QStringLiteral("info"), QStringLiteral("--esc"), QStringLiteral("1")};
    CliResult r = RunCli(args + QStringList{QStringLiteral("--verbose")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // One of the expected log lines is the MSP 4wayInit request.
    EXPECT_TRUE(r.err.contains(QStringLiteral("log:   MSP 4wayInit"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("log:"))) << "the log goes to standard error";
    r = RunCli(args);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.err.contains(QStringLiteral("log:"))) << r.err.toStdString();
}

} // namespace
