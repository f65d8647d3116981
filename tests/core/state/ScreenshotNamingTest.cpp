/*
 * Checks the text helpers behind screenshots and system facts: the plain-text copy of a message
 * dialog, a file name taken from such text, and the numbered name proposed for a screenshot. It
 * also covers the product name read from os-release text and the text of a system error. The last
 * two tests check file dialogs, which a TScriptedPrompt answers from its script and records, and
 * which cancel when no prompt is present.
 */
#include "core/base/PlatformInfo.h"
#include "core/state/ScreenshotNaming.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

namespace {

// Each part sits between dash lines ending in CRLF, and each button caption is followed by three
// spaces.
const QString kErrorCopy = QStringLiteral(
    "---------------------------\r\nError\r\n---------------------------\r\nESC connection lost.\r\n"
    "---------------------------\r\nCancel   <   \r\n---------------------------\r\n");

TEST(ScreenshotNaming, CopyTextLayout) {
    EXPECT_EQ(MessageDialogCopyText(QStringLiteral("Error"), QStringLiteral("ESC connection lost."),
                                    {QStringLiteral("Cancel"), QStringLiteral("<")}),
              kErrorCopy);
    // The '&' mnemonic marks are dropped from the button captions.
    EXPECT_TRUE(MessageDialogCopyText(QStringLiteral("Confirm"), QStringLiteral("?"),
                                      {QStringLiteral("&Yes"), QStringLiteral("&No")})
                    .contains(QLatin1String("\r\nYes   No   \r\n")));
}

struct NameCase {
    QString text;
    QString expected;
};

class ScreenshotNameTest : public ::testing::TestWithParam<NameCase> {};

// Only letters and digits are kept, and at most 30 of them: the 36 characters 0-9a-z give
// 0123456789abcdefghijklmnopqrst.
TEST_P(ScreenshotNameTest, FromText) { EXPECT_EQ(ScreenshotNameFromText(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotNameTest,
    ::testing::Values(NameCase{kErrorCopy, QStringLiteral("ErrorESCconnectionlostCancel")},
                      NameCase{QStringLiteral("a\"()*+,/:;<=>?[\\]^|.b -c"), QStringLiteral("abc")},
                      NameCase{QString(), QString()},
                      NameCase{QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz"),
                               QStringLiteral("0123456789abcdefghijklmnopqrst")}),
    CaseName());

TEST(ScreenshotNaming, ProposalNumbersAndFolders) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Given without a trailing slash, the folder comes back with one.
    SetScreenshotFolder(dir.path());
    EXPECT_EQ(ScreenshotFolder(), folder);
    const QDate day(2026, 3, 7);

    TScreenshotProposal p = ProposeScreenshotName(QStringLiteral("Shot"), day);
    EXPECT_EQ(p.Folder, folder);
    // The name is the suggestion, '_', the day as six digits year-month-day, '_' and a counter
    // from 1. The extension defaults to .png.
    EXPECT_EQ(p.Name, QStringLiteral("Shot_260307_1"));
    EXPECT_EQ(p.Extension, QStringLiteral(".png"));

    for (int n = 1; n <= 3; ++n) QFile(folder + QStringLiteral("Shot_260307_%1.png").arg(n)).open(QIODevice::WriteOnly);
    EXPECT_EQ(ProposeScreenshotName(QStringLiteral("Shot"), day).Name, QStringLiteral("Shot_260307_4"));
    // another extension counts its own files
    EXPECT_EQ(ProposeScreenshotName(QStringLiteral("Shot.bmp"), day).Name, QStringLiteral("Shot_260307_1"));
    for (int n = 4; n <= 9; ++n) QFile(folder + QStringLiteral("Shot_260307_%1.png").arg(n)).open(QIODevice::WriteOnly);
    // With 1 to 9 taken the proposal stays at 9, so the counter goes no higher than 9.
    EXPECT_EQ(ProposeScreenshotName(QStringLiteral("Shot"), day).Name, QStringLiteral("Shot_260307_9"));

    // a folder in the suggested name wins over the screenshot folder
    p = ProposeScreenshotName(QStringLiteral("/tmp/elsewhere/Log.png"), day);
    // The folder in the suggestion is used as given, and the extension is cut from the name.
    EXPECT_EQ(p.Folder, QStringLiteral("/tmp/elsewhere/"));
    EXPECT_EQ(p.Name, QStringLiteral("Log_260307_1"));
    // empty name: begins with "_"
    EXPECT_EQ(ProposeScreenshotName(QString(), day).Name, QStringLiteral("_260307_1"));
}

struct OsReleaseCase {
    const char* text;
    const char* expected;
};

class OsReleaseTest : public ::testing::TestWithParam<OsReleaseCase> {};

// PRETTY_NAME wins over NAME, and otherwise NAME and VERSION are joined by a space. Quotes are
// removed, '#' lines are skipped, and empty text gives an empty name.
TEST_P(OsReleaseTest, Name) {
    EXPECT_EQ(ParseOsReleaseName(QString::fromUtf8(GetParam().text)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OsReleaseTest,
    ::testing::Values(
        OsReleaseCase{"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                      "Debian GNU/Linux 12 (bookworm)"},
        OsReleaseCase{"NAME=Fedora\nVERSION='39 (Workstation)'\n", "Fedora 39 (Workstation)"},
        OsReleaseCase{"# comment=x\nNAME=Arch\n", "Arch"}, OsReleaseCase{"", ""}),
    CaseName());

TEST(PlatformInfo, SystemErrorTextOfACodeOrOfTheLastError) {
    EXPECT_EQ(SystemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    // Without a code the thread's last error speaks.
    errno = EACCES;
    EXPECT_EQ(SystemErrorText(0), QStringLiteral("Permission denied"));
    errno = 0;
    // With errno at 0 there is no last error, which gives empty text.
    EXPECT_TRUE(SystemErrorText(0).isEmpty());
}

TEST(PlatformInfo, ProductNameComesFromOsRelease) {
    QFile file(QStringLiteral("/etc/os-release"));
    // Skips rather than fails where the file is absent or names no product.
    if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /etc/os-release here";
    const QString parsed = ParseOsReleaseName(QString::fromUtf8(file.readAll()));
    if (parsed.isEmpty()) GTEST_SKIP() << "/etc/os-release names no product";
    EXPECT_EQ(OsProductName(), parsed);
}

TEST(ScriptedPrompt, FileDialogsAnswerFromScriptAndRecordTheProposal) {
    TScriptedPrompt prompt;
    // Answers are used in order: the first dialog gets a file and filter index 1, and the next one
    // is cancelled.
    prompt.AnswerFile(QStringLiteral("/x/y.rtf"), 1).CancelFile();
    TFileDialogRequest request;
    request.Title = QStringLiteral("Save");
    request.FileName = QStringLiteral("Log");
    request.FilterIndex = 3;
    ASSERT_TRUE(PromptSaveFile(request));
    EXPECT_EQ(request.FileName, QStringLiteral("/x/y.rtf"));
    EXPECT_EQ(request.FilterIndex, 1);
    EXPECT_FALSE(PromptOpenFile(request));
    ASSERT_EQ(prompt.FileRecords().size(), 2);
    EXPECT_TRUE(prompt.FileRecords()[0].Save);
    // The record keeps the request as proposed, before the answer overwrote it.
    EXPECT_EQ(prompt.FileRecords()[0].Request.FileName, QStringLiteral("Log"));
    EXPECT_FALSE(prompt.FileRecords()[1].Save);
}

// With no TScriptedPrompt alive, both dialogs cancel and leave the request untouched.
TEST(UserPrompt, FileDialogsWithoutFrontEndCancel) {
    TFileDialogRequest request;
    request.FileName = QStringLiteral("keep");
    EXPECT_FALSE(PromptOpenFile(request));
    EXPECT_FALSE(PromptSaveFile(request));
    EXPECT_EQ(request.FileName, QStringLiteral("keep"));
}

} // namespace
