/*
 * Tests the message dialog: the screenshot button and SaveScreenshotWithText, the Ctrl+C copy of
 * its text, Escape and Enter for each set of buttons, the close box, and the title and order of
 * its buttons. TScriptedPrompt takes the place of the file dialog: AnswerFile gives it a chosen
 * path, CancelFile cancels it, and FileRecords keeps each request the dialog made. The fixture
 * points the screenshot folder at a fresh temporary folder, so proposed names and saved files
 * start from an empty folder.
 */
#include "app/MessageDialog.h"
#include "core/state/ScreenshotNaming.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"
#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>

namespace {

// The date as two-digit year, month and day, each zero-padded, as it appears in proposed
// screenshot names.
QString today() {
    const QDate d = QDate::currentDate();
    return QString::asprintf("%.2d%.2d%.2d", d.year() - 2000, d.month(), d.day());
}

// Events are processed after the release, so any work queued by the key has run before the test
// checks.
void pressKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
}

// What an error dialog with only a Cancel button copies: title, message and buttons, each between
// dashed lines, with CRLF line ends.
const QString kErrorCopy = QStringLiteral(
    "---------------------------\r\nError\r\n---------------------------\r\nESC connection lost.\r\n"
    "---------------------------\r\nCancel   <   \r\n---------------------------\r\n");

class MessageDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Each test starts from an empty screenshot folder, so proposed names begin at number 1.
        SetScreenshotFolder(m_dir.path());
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(MessageDialogTest, ErrorDialogScreenshotCopiesTextAndProposesName) {
    TScriptedPrompt prompt;
    prompt.AnswerFile(path(QStringLiteral("err.png")));
    TMessageDialog dialog(QStringLiteral("ESC connection lost."), TMsgKind::Error, mbCancel);
    dialog.show();
    QApplication::clipboard()->clear();
    dialog.ScreenshotButton()->click();

    ASSERT_EQ(prompt.FileRecords().size(), 1);
    const TFileDialogRequest& request = prompt.FileRecords()[0].Request;
    // The proposed name joins the kind, the message with its spaces and full stop removed, and the
    // button, then the date and the first free number.
    EXPECT_EQ(request.FileName, QStringLiteral("ErrorESCconnectionlostCancel_") + today() + QStringLiteral("_1"));
    EXPECT_EQ(request.Title, QStringLiteral("Save screenshot and dialog text to file..."));
    EXPECT_EQ(request.Filter, QStringLiteral("Portable Network Graphic (*.png)|*.png"));
    EXPECT_EQ(request.DefaultExt, QStringLiteral("png"));
    EXPECT_EQ(request.InitialDir, m_dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(request.OverwritePrompt);
    // The text copied to the clipboard is saved beside the picture.
    QFile txt(path(QStringLiteral("err.txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    // The text file holds the clipboard text followed by one more CRLF.
    EXPECT_EQ(QString::fromLocal8Bit(txt.readAll()), kErrorCopy + QStringLiteral("\r\n"));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("err.png"))));
    // The picture is on the clipboard now, and the dialog stays open.
    EXPECT_FALSE(QApplication::clipboard()->pixmap().isNull());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MessageDialogTest, CancelledSaveWritesNothing) {
    TScriptedPrompt prompt;
    prompt.CancelFile();
    // The folder is given without a trailing slash; both the request and ScreenshotFolder come
    // back with one added.
    SetScreenshotFolder(QStringLiteral("/tmp"));
    TMessageDialog dialog(QStringLiteral("Nothing"), TMsgKind::Warning, mbOK);
    dialog.show();
    dialog.SaveScreenshotWithText();
    ASSERT_EQ(prompt.FileRecords().size(), 1);
    EXPECT_EQ(prompt.FileRecords()[0].Request.InitialDir, QStringLiteral("/tmp/"));
    EXPECT_EQ(ScreenshotFolder(), QStringLiteral("/tmp/"));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MessageDialogTest, CtrlCCopiesTheTextLayout) {
    TMessageDialog dialog(QStringLiteral("ESC connection lost."), TMsgKind::Error, mbCancel);
    dialog.show();
    pressKey(&dialog, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), kErrorCopy);
    EXPECT_TRUE(dialog.isVisible());
}

// The name chosen in the file dialog, and whether a picture and a text file are expected.
struct SaveCase {
    const char* chosen;
    bool png;
    bool txt;
};

class ScreenshotSaveTest : public MessageDialogTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ScreenshotSaveTest, SavesPictureAndText) {
    const SaveCase& c = GetParam();
    QTemporaryDir target;
    TScriptedPrompt prompt;
    prompt.AnswerFile(target.filePath(QString::fromLatin1(c.chosen)));
    TMessageDialog dialog(QStringLiteral("Saved?"), TMsgKind::Information, mbOK);
    dialog.show();
    dialog.SaveScreenshotWithText();
    // The text file's name is the chosen name cut at its first dot, with ".txt" added.
    const QString base = target.filePath(QString::fromLatin1(c.chosen).section(QLatin1Char('.'), 0, 0));
    const QString chosen = target.filePath(QString::fromLatin1(c.chosen));
    EXPECT_EQ(QFile::exists(chosen), c.png);
    EXPECT_EQ(QFile::exists(base + QStringLiteral(".txt")), c.txt);
    if (c.png) {
        QFile png(chosen);
        ASSERT_TRUE(png.open(QIODevice::ReadOnly));
        // The first eight bytes must be the PNG signature, so the file is a real PNG and not just
        // a renamed one.
        EXPECT_EQ(png.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
    }
    if (c.txt) {
        QFile txt(base + QStringLiteral(".txt"));
        ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
        const QByteArray text = txt.readAll();
        EXPECT_TRUE(text.contains("\r\nSaved?\r\n")) << text.constData();
        EXPECT_TRUE(text.endsWith("---------------------------\r\n\r\n")) << text.constData();
    }
    EXPECT_EQ(ScreenshotFolder(), target.path() + QLatin1Char('/')); // the chosen folder is remembered
}

// The extension is compared without regard to case, and ".jpg" still gets the text file.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotSaveTest,
                         ::testing::Values(SaveCase{"shot.png", true, true}, SaveCase{"shot.PNG", true, true},
                                           SaveCase{"shot.jpg", false, true}, // no picture, but the text
                                           SaveCase{"a.pn", false, false}),
                         CaseName()); // four characters: nothing

TEST_F(MessageDialogTest, AllNumbersTakenProposesNine) {
    const QString stem = QStringLiteral("ErrorESCconnectionlostCancel_") + today() + QLatin1Char('_');
    // Empty files take every number from 1 to 9 for today's stem.
    for (int n = 1; n <= 9; ++n) QFile(path(stem + QString::number(n) + QStringLiteral(".png"))).open(QIODevice::WriteOnly);
    TScriptedPrompt prompt;
    prompt.CancelFile();
    TMessageDialog dialog(QStringLiteral("ESC connection lost."), TMsgKind::Error, mbCancel);
    dialog.show();
    dialog.SaveScreenshotWithText();
    ASSERT_EQ(prompt.FileRecords().size(), 1);
    // With every number taken, 9 is proposed again and the overwrite prompt guards the existing
    // file.
    EXPECT_EQ(prompt.FileRecords()[0].Request.FileName, stem + QStringLiteral("9"));
    EXPECT_TRUE(prompt.FileRecords()[0].Request.OverwritePrompt);
}

struct KeyCase {
    TMsgButtons buttons;
    TMsgButton escape;  // mbNone: Escape does nothing
    TMsgButton enter;   // mbNone: no default button
};

// Used by googletest to print a parameter; the buttons are printed in hex.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "buttons_" << std::hex << int(c.buttons) << "_escape_" << int(c.escape) << "_enter_"
        << int(c.enter);
}

class MessageDialogKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The first dialog tests Escape and then the close box; a second, fresh dialog tests Enter.
TEST_P(MessageDialogKeyTest, EscapeEnterAndCloseBox) {
    const KeyCase& c = GetParam();
    {
        TMessageDialog dialog(QStringLiteral("?"), TMsgKind::Confirmation, c.buttons);
        dialog.show();
        pressKey(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.isVisible(), c.escape == mbNone);
        if (c.escape != mbNone) {
            EXPECT_EQ(dialog.Answer(), c.escape);
        }
        if (dialog.isVisible()) {
            dialog.close(); // the close box
            EXPECT_FALSE(dialog.isVisible());
            // Closing with the close box answers mbCancel, even when the dialog has no Cancel
            // button.
            EXPECT_EQ(dialog.Answer(), mbCancel);
        }
    }
    {
        TMessageDialog dialog(QStringLiteral("?"), TMsgKind::Confirmation, c.buttons);
        dialog.show();
        dialog.setFocus(); // no button focused: Enter goes to the default button
        pressKey(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.isVisible(), c.enter == mbNone);
        if (c.enter != mbNone) {
            EXPECT_EQ(dialog.Answer(), c.enter);
            EXPECT_TRUE(dialog.Button(c.enter)->isDefault());
        }
    }
}

// Escape picks Cancel, No or OK when present and does nothing when only Abort, Retry and Ignore
// are offered; Enter picks Yes, OK or Retry, and nothing with Ignore alone.
INSTANTIATE_TEST_SUITE_P(Cases, MessageDialogKeyTest,
                         ::testing::Values(KeyCase{mbAbort | mbRetry, mbNone, mbRetry},
                                           KeyCase{mbYes | mbNo, mbNo, mbYes},
                                           KeyCase{mbOK | mbCancel, mbCancel, mbOK},
                                           KeyCase{mbOK, mbOK, mbOK},
                                           KeyCase{mbAbort | mbRetry | mbIgnore, mbNone, mbRetry},
                                           KeyCase{mbIgnore, mbNone, mbNone}),
                         CaseName());

TEST(MessageDialog, TitleButtonsInOrderAndHint) {
    TMessageDialog dialog(QStringLiteral("Write the settings of ESC#1 to all ESCs?\r\nThis cannot be undone."),
                          TMsgKind::Confirmation,
                          mbIgnore | mbRetry | mbAbort | mbCancel | mbOK | mbNo | mbYes);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Confirm"));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    // Buttons are sorted by x to get the order on screen, whatever order the flags were passed in.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList captions;
    for (QPushButton* b : buttons) captions << b->text();
    EXPECT_EQ(captions, (QStringList{"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore"}));
    QToolButton* shot = dialog.ScreenshotButton();
    EXPECT_EQ(shot->size(), QSize(20, 20));
    EXPECT_LT(shot->x(), buttons.first()->x());
    const QString folder = qEnvironmentVariable("ONDREL_SCREENSHOT_DIR");
    // The picture is saved only when ONDREL_SCREENSHOT_DIR is set; the test passes either way.
    if (!folder.isEmpty()) dialog.grab().save(folder + QStringLiteral("/MessageDialog.png"));
    EXPECT_EQ(shot->toolTip(),
              QStringLiteral("Click here to save screenshot and text to file\r\n...and copy text to clipboard as well."));
}

} // namespace
