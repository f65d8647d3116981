// HEX files written by other tools load byte for byte, and files this
// program writes are read back by them. The tools come with the project's
// dependencies; a test is skipped only when its tool is missing.

#include "core/firmware/HexFile.h"

#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QByteArray randomBytes(int size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray b(size, '\0');
    for (char& c : b) c = char(gen.bounded(256));
    return b;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a tool; returns its standard error on failure, empty on success.
QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return program + QStringLiteral(" did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return {};
}

struct ToolCase {
    const char* name;
    const char* tool;
    QStringList args; // %IN and %OUT stand for the binary and the HEX file
    int imageSize;
    bool crlf;          // the tool writes CR LF line ends
    int recordSize;     // the tool's data record size
    QList<int> types;   // record types that must appear in the file
};

class HexFromOtherTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(HexFromOtherTools, LoadsLikeTheBinary) {
    const ToolCase& c = GetParam();
    const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(c.tool));
    if (tool.isEmpty()) GTEST_SKIP() << c.tool << " is not installed";
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("in.bin"));
    const QString hex = dir.filePath(QStringLiteral("out.hex"));
    const QByteArray binary = randomBytes(c.imageSize, quint32(c.imageSize));
    ASSERT_TRUE(writeFile(bin, binary));
    QStringList args = c.args;
    args.replaceInStrings(QStringLiteral("%IN"), bin);
    args.replaceInStrings(QStringLiteral("%OUT"), hex);
    ASSERT_EQ(runTool(tool, args), QString());

    // The file holds what this case is meant to cover.
    const QByteArray text = readFile(hex);
    EXPECT_EQ(text.contains("\r\n"), c.crlf);
    const QString recordStart = QStringLiteral(":%1").arg(c.recordSize, 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(text.startsWith(recordStart.toLatin1()) || text.contains("\n" + recordStart.toLatin1()));
    for (int type : c.types)
        EXPECT_TRUE(text.contains(QStringLiteral("0000%1").arg(type, 2, 10, QLatin1Char('0')).toLatin1()))
            << "record type " << type;

    TScriptedPrompt prompt; // any prompt fails the test
    const QByteArray image = LoadHexImage(hex);
    EXPECT_EQ(image.size(), binary.size());
    EXPECT_TRUE(image == binary);
}

const QStringList objcopyBase = {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), QStringLiteral("ihex")};

INSTANTIATE_TEST_SUITE_P(
    Tools, HexFromOtherTools,
    ::testing::Values(
        ToolCase{"ObjcopyAtZero", "objcopy", objcopyBase + QStringList{"%IN", "%OUT"}, 70000, true, 16, {2}},
        ToolCase{"ObjcopyStartSegment", "objcopy", objcopyBase + QStringList{"--set-start", "0x1234", "%IN", "%OUT"},
                 1000, true, 16, {3}},
        ToolCase{"ObjcopyStm32", "objcopy",
                 objcopyBase + QStringList{"--change-addresses", "0x08000000", "--set-start", "0x08000123", "%IN", "%OUT"},
                 140000, true, 16, {4, 5}},
        ToolCase{"SrecCatAtZero", "srec_cat",
                 {"%IN", "-binary", "-o", "%OUT", "-intel", "-Output_Block_Size", "32", "-line-termination=nl"}, 70000,
                 false, 32, {4}},
        ToolCase{"SrecCatStm32", "srec_cat",
                 {"%IN", "-binary", "-offset", "0x08000000", "-o", "%OUT", "-intel", "-Output_Block_Size", "32",
                  "-line-termination=nl"},
                 140000, false, 32, {4}}),
    [](const auto& info) { return std::string(info.param.name); });

// What this program writes, objcopy reads back to the same binary.
TEST(HexToOtherTools, ObjcopyReadsWhatWeWrite) {
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (objcopy.isEmpty()) GTEST_SKIP() << "objcopy is not installed";
    struct Case {
        int size;
        quint32 start;
        bool skipFill;
    };
    const Case cases[] = {{70000, 0, false}, {140000, 0x08000000, false}, {140000, 0x08000000, true},
                          {0x110000, 0, true}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QByteArray image = randomBytes(c.size, 7);
        image.replace(c.size / 2, 300, QByteArray(300, char(0xFF)));
        image[c.size - 1] = 0x11; // objcopy's output ends at the last byte written
        const QString hex = dir.filePath(QStringLiteral("w.hex"));
        const QString bin = dir.filePath(QStringLiteral("w.bin"));
        ASSERT_TRUE(SaveHexImage(image, c.start, hex, c.skipFill));
        ASSERT_EQ(runTool(objcopy, {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                                    QStringLiteral("binary"), QStringLiteral("--gap-fill"), QStringLiteral("0xFF"), hex, bin}),
                  QString());
        EXPECT_TRUE(readFile(bin) == image) << c.size << " at " << c.start;
    }
}

} // namespace
