/*
 * Tests how a save-dialog filter of "description|pattern" pairs chooses a file name's extension,
 * and how a save prompt uses that name. FileNameForFilter and FileFilterExtension take a 1-based
 * filter index: with the three pairs of kLogFilter, index 0 yields no extension and index 4 leaves
 * the name as it is. PromptSaveFile gets its dialog result and its overwrite answer from a
 * TScriptedPrompt, so no window is shown.
 */
#include "core/base/UserPrompt.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Three pairs: index 1 is rtf, 2 is txt and 3 is tlg.
const QString kLogFilter =
    QStringLiteral("Rich Text Format (*.rtf)|*.rtf|Text File (*.txt)|*.txt|Log File (*.tlg)|*.tlg");

struct FitCase {
    const char* name;
    const char* fileName;
    int filterIndex;
    const char* expected;
};

class FileNameForFilterTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FileNameForFilterTest, TheChosenTypeDecidesTheExtension) {
    const FitCase& c = GetParam();
    // An extension of another filter entry is replaced by the chosen one (Log.tlg with index 2
    // becomes Log.txt). A matching extension is kept in its own case, an extension the filter does
    // not know (".2026") is kept, and a dot in a folder name is not taken as an extension.
    EXPECT_EQ(FileNameForFilter(QString::fromUtf8(c.fileName), kLogFilter, c.filterIndex).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameForFilterTest,
    ::testing::Values(FitCase{"ProposedTypeAddedButTextChosen", "/d/Log.tlg", 2, "/d/Log.txt"},
                      FitCase{"NoExtensionRtf", "/d/Log", 1, "/d/Log.rtf"},
                      FitCase{"MatchingKept", "/d/Log.tlg", 3, "/d/Log.tlg"},
                      FitCase{"CaseOfMatchKept", "/d/LOG.TXT", 2, "/d/LOG.TXT"},
                      FitCase{"OwnExtensionKept", "/d/run.2026", 2, "/d/run.2026"},
                      FitCase{"FolderWithDot", "/d.tlg/Log", 3, "/d.tlg/Log.tlg"},
                      FitCase{"LastFilterOutOfRangeUnchanged", "/d/Log.rtf", 4, "/d/Log.rtf"}),
    CaseName());

// A pattern list joined by ";" or a wildcard extension such as "*.*" names no single extension, so
// the result is empty.
TEST(FileFilterExtension, OnlyASinglePlainPatternNamesAnExtension) {
    EXPECT_EQ(FileFilterExtension(kLogFilter, 3), QStringLiteral("tlg"));
    EXPECT_EQ(FileFilterExtension(kLogFilter, 1), QStringLiteral("rtf"));
    EXPECT_EQ(FileFilterExtension(QStringLiteral("Hex (*.hex;*.ihx)|*.hex;*.ihx"), 1), QString());
    EXPECT_EQ(FileFilterExtension(QStringLiteral("All (*.*)|*.*"), 1), QString());
    EXPECT_EQ(FileFilterExtension(kLogFilter, 0), QString());
}

TEST(PromptSaveFile, AnExistingFileUnderTheFittedNameIsOnlyReplacedAfterAsking) {
    QTemporaryDir dir;
    const QString txt = dir.filePath(QStringLiteral("Log.txt"));
    QFile existing(txt);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    TFileDialogRequest request;
    request.Filter = kLogFilter;
    request.FilterIndex = 3;
    request.OverwritePrompt = true;
    TScriptedPrompt prompt;
    // The scripted dialog returns Log.tlg with 2, which fits to the existing Log.txt; the
    // overwrite question is answered No, so PromptSaveFile returns false.
    prompt.AnswerFile(dir.filePath(QStringLiteral("Log.tlg")), 2).Answer(QStringLiteral("already exists"), mbNo);
    EXPECT_FALSE(PromptSaveFile(request));
    prompt.AnswerFile(dir.filePath(QStringLiteral("Log.tlg")), 2).Answer(QStringLiteral("already exists"), mbYes);
    // The second call works on a copy of request, and this time the question is answered Yes;
    // FileName must then be the fitted .txt path, not the .tlg one that was picked.
    TFileDialogRequest again = request;
    EXPECT_TRUE(PromptSaveFile(again));
    EXPECT_EQ(again.FileName, txt);
}

} // namespace
