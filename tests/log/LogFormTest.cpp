/*
 * Drives the log window through its public log functions and menu actions, and checks the window
 * against its model. It covers the header written on opening, the tree holding one item per model
 * node, the close box, and saving and loading through scripted file dialogs. It also covers text,
 * RTF and PDF output, screenshots, cost on long logs and the drawn colours. SetUp opens the window
 * and TearDown closes it, so every test starts fresh and must leave no window, logging inactive
 * and indent level zero. writeSteps gives a shared body of coloured, indented lines, and
 * TScriptedPrompt answers and records each dialog and message box in order.
 */
#include "core/base/PlatformInfo.h"
#include "core/log/LogExport.h"
#include "core/log/LogFile.h"
#include "core/log/MsgLog.h"
#include "log/LogForm.h"
#include "log/LogPrint.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Writes a few coloured, indented steps as the drivers do.
void writeSteps() {
    LogWriteLnBlack(QStringLiteral("Connect interface /dev/ttyUSB0"));
    // Everything until LogOutdent nests one level under the connect line, which the exported text
    // shows as one tab before "Baud: 115200".
    LogIndent(1);
    // A write without Ln continues the current line, so "Baud: " and "115200" end up as two
    // coloured segments of one line.
    LogWriteBlack(QStringLiteral("Baud: "));
    LogWriteLnBlue(QStringLiteral("115200"));
    {
        // Lines written while the step is open nest a further level, exported as two tabs before
        // "Signature: 0x1F06".
        TLogStep step(QStringLiteral("cmd_DeviceInitFlash ESC#1"), LogColor::Navy);
        LogWriteBlack(QStringLiteral("Signature: "));
        LogWriteLnPurple(QStringLiteral("0x1F06"));
        // Adds a hex dump of 18 bytes inside the step.
        LogHexDump(QByteArray::fromHex("0102030405060708090A0B0C0D0E0F101112"), true, 2048);
        // Marks the step as done; the export then shows " OK" after "cmd_DeviceInitFlash ESC#1".
        step.Succeeded();
    }
    {
        // This step goes out of scope without Succeeded, giving the log an unfinished step.
        TLogStep step(QStringLiteral("cmd_DeviceRead 0x7C00"), LogColor::Navy);
        LogWriteLnMaroon(QStringLiteral("no answer"));
    }
    // Balances the LogIndent above; TearDown requires indent level zero at the end of each test.
    LogOutdent(1);
    // Applied after the outdent, the result lands on the connect line, exported as "Connect
    // interface /dev/ttyUSB0 FAILED".
    LogResult(false);
    LogWriteLnFuchsia(QStringLiteral("Ready"));
}

// Fixture whose SetUp and TearDown give each test its own log window. A test that leaves
// indentation or a window behind fails in TearDown.
class LogFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CloseBoxOnlyMinimisesUnlessAllowed reopens with (false, true), after which close()
        // succeeds and the menu bar is hidden.
        OpenLogWindow(true, false);
        ASSERT_NE(LogForm(), nullptr);
    }
    void TearDown() override {
        CloseLogWindow();
        EXPECT_EQ(LogForm(), nullptr);
        EXPECT_FALSE(LogActive());
        EXPECT_EQ(LogIndentLevel(), 0);
    }
    TfrmLogForm& form() { return *LogForm(); }
    // Counts tree items at every depth, not only top-level ones, so it can be compared with the
    // model's node count to show one item per node.
    int itemCount() const {
        int n = 0;
        for (QTreeWidgetItemIterator it(LogForm()->Tree()); *it; ++it) ++n;
        return n;
    }
};

TEST_F(LogFormTest, OpeningWritesTheHeader) {
    EXPECT_TRUE(LogWindowOpen());
    EXPECT_TRUE(LogActive());
    EXPECT_GE(LogLevel(), 1);
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Logged Messages"));
    const auto nodes = form().Model().NodesInOrder();
    // The header needs at least the date line, the system line and the program line.
    ASSERT_GE(nodes.size(), 4u);
    EXPECT_EQ(nodes[0]->Segments[0].Color, LogColor::Black); // date and time
    EXPECT_EQ(nodes[1]->Segments[0].Color, LogColor::Blue);  // operating system
    // The system line ends in a segment giving the bitness, " 64" or " 32".
    const QString bits = nodes[1]->Segments.last().Text;
    EXPECT_TRUE(bits == QLatin1String(" 64") || bits == QLatin1String(" 32"));
    bool program = false;
    // The program line's position is not fixed, so every node is scanned for a top-level fuchsia
    // line with the program's name.
    for (const TLogNode* n : nodes)
        program |= n->Level() == 0 && n->Text.startsWith(QLatin1String("OndrelSuite32 ")) &&
                   n->Segments[0].Color == LogColor::Fuchsia;
    EXPECT_TRUE(program);
    EXPECT_EQ(itemCount(), int(nodes.size()));
}

TEST_F(LogFormTest, TreeFollowsTheModelAndRefusesSelection) {
    ClearLog();
    // ClearLog can leave header lines, so the count is taken after it and writeSteps must add more
    // than 8 on top.
    const int header = form().Model().NodeCount();
    writeSteps();
    EXPECT_EQ(itemCount(), form().Model().NodeCount());
    EXPECT_GT(form().Model().NodeCount(), header + 8);
    QTreeWidget* tree = form().Tree();
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(tree->indentation(), 19);
    EXPECT_EQ(tree->font().pixelSize(), 13);
    QTreeWidgetItem* last = tree->topLevelItem(tree->topLevelItemCount() - 1);
    // Making the item current would select it in a normal view; with NoSelection the selection
    // stays empty.
    tree->setCurrentItem(last);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}

TEST_F(LogFormTest, CloseBoxOnlyMinimisesUnlessAllowed) {
    form().show();
    // The refused close minimises the window instead, and the log stays open and active.
    EXPECT_FALSE(form().close());
    EXPECT_TRUE(LogWindowOpen());
    EXPECT_TRUE(LogActive());
    EXPECT_TRUE(form().isMinimized());
    OpenLogWindow(false, true); // reuses the window
    EXPECT_FALSE(form().menuBar()->isVisible());
    EXPECT_TRUE(form().close());
    // Flushes pending deferred deletions so the closed form is really destroyed before LogForm()
    // is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(LogForm(), nullptr);
    EXPECT_FALSE(LogWindowOpen());
    EXPECT_FALSE(LogActive());
}

TEST_F(LogFormTest, MenuCommandsChangeLevelSuspendAndStayOnTop) {
    // Level actions map index to level plus one: actLevel[2] gives level 3.
    form().actLevel[2]->trigger();
    EXPECT_EQ(LogLevel(), 3);
    EXPECT_TRUE(form().actLevel[2]->isChecked());
    form().actSuspend->trigger();
    EXPECT_FALSE(LogActive());
    EXPECT_TRUE(form().actSuspend->isChecked());
    // Written while suspended, so after resuming this text must not appear in the export.
    LogWriteLnRed(QStringLiteral("not taken"));
    form().actSuspend->trigger();
    EXPECT_TRUE(LogActive());
    EXPECT_FALSE(form().Model().NodeCount() == 0);
    EXPECT_FALSE(QString(TLogExport::PlainText(form().Model())).contains(QLatin1String("not taken")));
    form().actStayOnTop->trigger();
    EXPECT_TRUE(form().StaysOnTop());
    form().actStayOnTop->trigger();
    EXPECT_FALSE(form().StaysOnTop());
    form().actLevel[0]->trigger();
    form().actClear->trigger();
    EXPECT_FALSE(TLogExport::PlainText(form().Model()).contains(QLatin1String("Ready")));
}

TEST_F(LogFormTest, SaveToTlgAndLoadGiveTheSameTree) {
    writeSteps();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Log.tlg"));
    TScriptedPrompt prompt;
    // No filter index is given, so the dialog keeps its preselected third filter, which is the log
    // file type.
    prompt.AnswerFile(file); // third filter preselected: .tlg
    form().actSaveToFile->trigger();
    ASSERT_EQ(prompt.FileRecords().size(), 1);
    const TFileDialogRequest& request = prompt.FileRecords()[0].Request;
    EXPECT_EQ(request.FilterIndex, 3);
    EXPECT_EQ(request.FileName, QStringLiteral("Log"));
    EXPECT_EQ(request.DefaultExt, QStringLiteral("tlg"));
    EXPECT_TRUE(request.Title.startsWith(QLatin1String("Save OndrelSuite32 ")));
    EXPECT_TRUE(request.Title.endsWith(QLatin1String(" Log file")));
    // Encoded bytes of the model before the load, used as the reference for a byte-exact
    // comparison.
    const QByteArray saved = TLogFile::Encode(form().Model());

    ClearLog();
    // This line must vanish, because loading replaces the model rather than appending to it.
    LogWriteLnRed(QStringLiteral("replaced by the load"));
    prompt.AnswerFile(file);
    form().actLoadfromFile->trigger();
    // The second dialog proposes the file name used by the last save.
    EXPECT_EQ(prompt.FileRecords()[1].Request.FileName, QStringLiteral("Log.tlg"));
    EXPECT_EQ(TLogFile::Encode(form().Model()), saved);
    EXPECT_EQ(itemCount(), form().Model().NodeCount());
    // The next write starts a fresh top-level line with no stale parent.
    LogIndent(1);
    LogWriteLnGreen(QStringLiteral("after load"));
    LogOutdent(1);
    const auto& roots = form().Model().Roots();
    // With indent 1 the new line becomes a child of the last root, and it is that root's only
    // child.
    EXPECT_EQ(roots.back()->Children.size(), 1u);
    EXPECT_EQ(roots.back()->Children[0]->Text, QStringLiteral("after load"));
}

TEST_F(LogFormTest, SaveAsTextAndRichText) {
    ClearLog();
    writeSteps();
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    // Answers are used in order: the first save gets filter 2 (text), the second filter 1 (RTF).
    prompt.AnswerFile(dir.filePath(QStringLiteral("Log.txt")), 2).AnswerFile(dir.filePath(QStringLiteral("Log.rtf")), 1);
    form().actSaveToFile->trigger();
    form().actSaveToFile->trigger();
    QFile txt(dir.filePath(QStringLiteral("Log.txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QByteArray text = txt.readAll();
    EXPECT_EQ(text, TLogExport::PlainText(form().Model()).toLocal8Bit());
    // The text format uses CRLF line ends, one tab per nesting level, and puts the OK or FAILED
    // result at the end of the step's line.
    EXPECT_TRUE(text.contains("\r\nConnect interface /dev/ttyUSB0 FAILED\r\n\tBaud: 115200\r\n\tcmd_DeviceInitFlash ESC#1 OK\r\n"
                              "\t\tSignature: 0x1F06\r\n")) << text.constData();
    QFile rtf(dir.filePath(QStringLiteral("Log.rtf")));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rtf.readAll().startsWith("{\\rtf1"));
}

TEST_F(LogFormTest, LoadingAFileThatIsNoLogKeepsTheLog) {
    writeSteps();
    const QByteArray before = TLogFile::Encode(form().Model());
    const int items = itemCount();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.tlg"));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Hello, this is a text file and not a log.\r\n");
    text.close();
    TScriptedPrompt prompt;
    // The file dialog picks the text file; the error message box that follows is answered with OK.
    prompt.AnswerFile(file).Answer(QStringLiteral("Cannot read file"), mbOK);
    form().actLoadfromFile->trigger();
    ASSERT_EQ(prompt.Records().size(), 1);
    // The error message tells the user that the current log was kept.
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QLatin1String("kept as it was")));
    // Both the model bytes and the tree item count must be unchanged after the failed load.
    EXPECT_EQ(TLogFile::Encode(form().Model()), before);
    EXPECT_EQ(itemCount(), items);
    // The log goes on where it was: the next line joins the last step.
    LogWriteLnGreen(QStringLiteral("after the failed load"));
    EXPECT_EQ(form().Model().Roots().back()->Text.trimmed(), QStringLiteral("after the failed load"));
}

// One save case. filterIndex 1 means RTF, 2 plain text, and any other value the log file format.
// written is the only file expected in the folder afterwards.
struct SaveTypeCase {
    const char* name;
    const char* answered; // the file name the dialog gave back
    int filterIndex;
    const char* written;
};

class LogFormSaveTypeTest : public LogFormTest, public ::testing::WithParamInterface<SaveTypeCase> {};

TEST_P(LogFormSaveTypeTest, TheChosenTypeDecidesNameAndFormat) {
    const SaveTypeCase& c = GetParam();
    writeSteps();
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    prompt.AnswerFile(dir.filePath(QString::fromUtf8(c.answered)), c.filterIndex);
    form().actSaveToFile->trigger();
    // Exactly one file with the expected name shows that the chosen type replaced or added the
    // extension: "Log.tlg" with filter 2 is written as "Log.txt" only.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files, QStringList{QString::fromUtf8(c.written)});
    QFile saved(dir.filePath(files[0]));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray data = saved.readAll();
    switch (c.filterIndex) {
    case 1:
        EXPECT_TRUE(data.startsWith("{\\rtf1"));
        break;
    case 2:
        EXPECT_EQ(data, TLogExport::PlainText(form().Model()).toLocal8Bit());
        break;
    default:
        EXPECT_EQ(data, TLogFile::Encode(form().Model()));
    }
}

// Covers a type chosen over the proposed .tlg name, a bare name without extension, and the log
// type kept.
INSTANTIATE_TEST_SUITE_P(Types, LogFormSaveTypeTest,
                         ::testing::Values(SaveTypeCase{"TextOverProposedTlg", "Log.tlg", 2, "Log.txt"},
                                           SaveTypeCase{"RtfOverProposedTlg", "Log.tlg", 1, "Log.rtf"},
                                           SaveTypeCase{"TextTyped", "Log", 2, "Log.txt"},
                                           SaveTypeCase{"LogFileKept", "Log.tlg", 3, "Log.tlg"}),
                         CaseName());

TEST_F(LogFormTest, PrintToPdf) {
    writeSteps();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.pdf"));
    // Prints straight to a PDF file with no print dialog, so the test runs without user input.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    PrintLog(form().Model(), printer);
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray data = pdf.readAll();
    EXPECT_TRUE(data.startsWith("%PDF-"));
    // The page object check accepts a newline, space or slash after "/Type /Page".
    EXPECT_TRUE(data.contains("/Type /Page\n") || data.contains("/Type /Page ") || data.contains("/Type /Page/"))
        << "no page object";
    EXPECT_TRUE(data.contains("/Title (\xfe\xff")) << "document title missing";
    EXPECT_GT(data.size(), 2000);
    EXPECT_TRUE(data.trimmed().endsWith("%%EOF"));
}

TEST_F(LogFormTest, ScreenshotCommandProposesLogWindowName) {
    TScriptedPrompt prompt;
    // The dialog is cancelled, so nothing is saved and only the request is checked.
    prompt.CancelFile();
    form().actSaveScreenshot->trigger();
    ASSERT_EQ(prompt.FileRecords().size(), 1);
    const TFileDialogRequest& request = prompt.FileRecords()[0].Request;
    // The proposed name is the prefix, then an underscore and six digits, then an underscore and
    // one digit from 1 to 9.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^OndrelSuiteLogWindow_\\d{6}_[1-9]$")).match(request.FileName).hasMatch())
        << request.FileName.toStdString();
    EXPECT_EQ(request.Title, QStringLiteral("Save screenshot to file..."));
    EXPECT_EQ(form().actSaveScreenshot->toolTip(), QStringLiteral("Take a Screenshot and save to file..."));
}

TEST_F(LogFormTest, ScreenshotSaysWhereItSaved) {
    // The window is shown before the screenshot is taken.
    form().show();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.png"));
    TScriptedPrompt prompt;
    prompt.AnswerFile(file);
    form().actSaveScreenshot->trigger();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(form().statusBar()->currentMessage(), QStringLiteral("Screenshot saved to %1").arg(file));
}

// A flash logs thousands of lines; each must cost about the same however
// long the log already is (no re-measuring or repainting all lines per line).
TEST_F(LogFormTest, LongLogsStayCheap) {
    form().show();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3000; ++i) {
        TLogStep step(QStringLiteral("cmd_DeviceWrite ") + QString::number(i));
        LogWriteLnBlue(QStringLiteral("256 bytes"));
        step.Succeeded();
    }
    // 3000 steps must finish within 10 seconds.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(itemCount(), form().Model().NodeCount());
    // Each step adds at least its own line and the blue line under it, so 3000 steps give at least
    // 6000 nodes.
    EXPECT_GE(form().Model().NodeCount(), 6000);
}

// The window's picture: coloured segments on the info background. With
// ONDREL_SCREENSHOT_DIR set, the picture is kept there as LogWindow.png.
TEST_F(LogFormTest, DrawsColouredSegments) {
    ClearLog();
    writeSteps();
    form().resize(520, 460);
    form().showNormal();
    // The view lays its lines out on a later turn of the event loop: wait
    // until the last line is in view.
    QTreeWidget* tree = form().Tree();
    QTreeWidgetItem* last = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        last = *it;
    ASSERT_NE(last, nullptr);
    // The last line counts as in view when its rectangle is valid and its top-left corner lies
    // inside the viewport.
    const auto lastInView = [&] {
        const QRect r = tree->visualItemRect(last);
        return r.isValid() && tree->viewport()->rect().contains(r.topLeft());
    };
    // Polls the event loop in 10 ms slices for at most 10 seconds before the final assertion.
    QDeadlineTimer deadline(10000);
    while (!lastInView() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(lastInView());
    const QImage image = form().grab().toImage();
    const QString folder = qEnvironmentVariable("ONDREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) image.save(QDir(folder).filePath(QStringLiteral("LogWindow.png")));
    // Counts only exact colour matches, so anti-aliased edge pixels are not counted.
    int red = 0, background = 0, fuchsia = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += p == qRgb(255, 0, 0);
            fuchsia += p == qRgb(255, 0, 255);
            background += p == qRgb(255, 255, 225);
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(fuchsia, 10);
    // The background colour must cover over a third of the image; for a 520 by 460 grab that is
    // more than 79,733 pixels.
    EXPECT_GT(background, image.width() * image.height() / 3);
}

} // namespace
