/*
 * Tests the flash assistant dialog against a firmware catalogue built in a temporary folder. The
 * fixture writes four hex files, loads them, reads a Board 32.4 image into the target, and points
 * placement and screenshots at the same folder. Each test prepares a dialog from Request(), then
 * drives its combo boxes, file list and buttons, and checks what the list shows and what Result()
 * returns. Prompts are answered by a scripted prompt object made before the action, so no message
 * box blocks the run. Prepare is asserted before show() or any click, since the lists and the
 * title depend on it.
 */
#include "app/FormFlashAssistant.h"
#include "app/GuiPrompt.h"
#include "core/base/IniFile.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FirmwareFixtures.h"
#include "core/settings/Ondrel.h"
#include "core/state/ScreenshotNaming.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

class FormFlashAssistantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file the fixture writes lives in this folder, so an invalid folder stops the test
        // before anything is written.
        ASSERT_TRUE(m_dir.isValid());
        const QString fw = m_dir.filePath(QStringLiteral("fw"));
        // Three Board revisions (32.4, 32.6, 32.7) and one Other revision are written, but the
        // catalogue must report three entries; the list expectations in the tests rest on that
        // count.
        WriteFirmwareFile(fw, QStringLiteral("Board_32.4.hex"),
                          FirmwareImage({"Board", "STM32F051x6", 32, 40}));
        WriteFirmwareFile(fw, QStringLiteral("Board_32.6.hex"),
                          FirmwareImage({"Board", "STM32F051x6", 32, 60}));
        WriteFirmwareFile(fw, QStringLiteral("Board_32.7.hex"),
                          FirmwareImage({"Board", "STM32F051x6", 32, 70}));
        WriteFirmwareFile(fw, QStringLiteral("Other_32.6.hex"),
                          FirmwareImage({"Other", "STM32F051x6", 32, 60}));
        m_catalogue.Load(fw);
        ASSERT_EQ(m_catalogue.Count(), 3);
        // The target is read from the 32.4 Board image, and the dialog's layout list later shows
        // only that target's layout, Board.
        ASSERT_EQ(m_target.LoadFromImage(FirmwareImage({"Board", "STM32F051x6", 32, 40})),
                  TReadStatus::Valid);
        // Window placement goes to a settings file inside the temporary folder; TearDown sets an
        // empty path again so later tests do not inherit this one.
        TfrmFlashAssistant::SetPlacementFile(m_dir.filePath(QStringLiteral("Settings/test.cfg")));
        SetScreenshotFolder(m_dir.path());
    }
    void TearDown() override { TfrmFlashAssistant::SetPlacementFile(QString()); }

    // Builds the request each test hands to Prepare; ESC number 3 appears in the title checked
    // below, "Flash Assistant for Target ESC #3:".
    TFlashAssistantRequest Request() {
        TFlashAssistantRequest r;
        r.Target = &m_target;
        r.EscNumber = 3;
        r.CaptionPrefix = QStringLiteral("Flash Assistant");
        r.Catalogue = &m_catalogue;
        return r;
    }
    // Returns the list's lines in display order so whole lists can be compared at once; an empty
    // list gives an empty QStringList.
    static QStringList Items(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    QTemporaryDir m_dir;
    TFirmwareCatalogue m_catalogue;
    TOndrel m_target;
};

TEST_F(FormFlashAssistantTest, ShowsTheTargetAndTheLatestFirmware) {
    TfrmFlashAssistant dialog(m_catalogue);
    ASSERT_TRUE(dialog.Prepare(Request()));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Flash Assistant for Target ESC #3:"));
    // The Other file was written too, yet the layout list holds just Board, the target's layout.
    EXPECT_EQ(dialog.LayoutList()->currentText(), QStringLiteral("Board"));
    EXPECT_EQ(dialog.LayoutList()->count(), 1);
    EXPECT_EQ(dialog.ModeList()->currentText(), QStringLiteral("MULTI"));
    // The revision list starts on its "latest" entry, so the file list holds only the newest Board
    // line listed, 32.6.
    EXPECT_EQ(dialog.RevisionList()->currentText(), QStringLiteral("Latest available Ondrel_32 Revision"));
    EXPECT_EQ(Items(dialog.FileList()), QStringList{QStringLiteral("[Rev: 32.6] Board MULTI ~")});

    // Shown for the record: the dialog as the user sees it.
    QDir().mkpath(QStringLiteral("/tmp/shots"));
    dialog.grab().save(QStringLiteral("/tmp/shots/flash_assistant.png"));

    // At index 0 both Board lines are listed, 32.6 above 32.4.
    dialog.RevisionList()->setCurrentIndex(0);
    EXPECT_EQ(Items(dialog.FileList()),
              (QStringList{"[Rev: 32.6] Board MULTI ~", "[Rev: 32.4] Board MULTI ~"}));
    // Mode index 1 is not MULTI, and no Board file matches it, so the list is empty.
    dialog.ModeList()->setCurrentIndex(1);
    EXPECT_EQ(dialog.FileList()->count(), 0);
}

TEST_F(FormFlashAssistantTest, OkWithTheSingleLineReturnsItsIndex) {
    TfrmFlashAssistant dialog(m_catalogue);
    ASSERT_TRUE(dialog.Prepare(Request()));
    dialog.show();
    // With one line listed, OK accepts without a selection and Result() is that line's catalogue
    // index, which Entry() maps back to revision 32.6.
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_GE(dialog.Result(), 0);
    EXPECT_EQ(m_catalogue.Entry(dialog.Result()).RevisionText, QStringLiteral("32.6"));
}

TEST_F(FormFlashAssistantTest, OkAmongSeveralNeedsASelection) {
    TScriptedPrompt prompt;
    // Answers the warning that OK raises when several lines are listed and none is selected, and
    // records it so the test can check it was shown once.
    prompt.Answer("Please select a Hex File from the List first.", mbOK);
    TfrmFlashAssistant dialog(m_catalogue);
    ASSERT_TRUE(dialog.Prepare(Request()));
    dialog.show();
    dialog.RevisionList()->setCurrentIndex(0);
    dialog.OkButton()->click();
    // The refused OK leaves the dialog open.
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records().at(0).Text, QStringLiteral("Please select a Hex File from the List first."));
    // Row 1 is the 32.4 line, so OK now closes the dialog and Result() maps to 32.4.
    dialog.FileList()->setCurrentRow(1);
    dialog.OkButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_catalogue.Entry(dialog.Result()).RevisionText, QStringLiteral("32.4"));
}

TEST_F(FormFlashAssistantTest, IgnoreAndCancel) {
    TfrmFlashAssistant ignore(m_catalogue);
    ASSERT_TRUE(ignore.Prepare(Request()));
    ignore.show();
    ignore.IgnoreButton()->click();
    // Ignore returns the FlashAssistantPickFile code instead of a catalogue index.
    EXPECT_EQ(ignore.Result(), FlashAssistantPickFile);

    TfrmFlashAssistant cancel(m_catalogue);
    ASSERT_TRUE(cancel.Prepare(Request()));
    cancel.show();
    // A selected row does not change Cancel's outcome: Result() is still FlashAssistantCancelled.
    cancel.FileList()->setCurrentRow(0);
    cancel.CancelButton()->click();
    EXPECT_EQ(cancel.Result(), FlashAssistantCancelled);
}

TEST_F(FormFlashAssistantTest, LayoutListClosingSearchesRevision) {
    TfrmFlashAssistant dialog(m_catalogue);
    ASSERT_TRUE(dialog.Prepare(Request()));
    // Opening and then closing the layout list, without showing the dialog, moves the revision
    // list from "latest" to the concrete revision 32.6, and the file list follows it.
    dialog.LayoutListOpened();
    dialog.LayoutListClosed();
    EXPECT_EQ(dialog.RevisionList()->currentText(), QStringLiteral("32.6"));
    EXPECT_EQ(Items(dialog.FileList()), QStringList{QStringLiteral("[Rev: 32.6] Board MULTI ~")});
}

TEST_F(FormFlashAssistantTest, PlacementIsStoredAndRestored) {
    {
        // The scope ends the dialog, so whatever it saves on close or destruction is on disk
        // before the file is read below.
        TfrmFlashAssistant dialog(m_catalogue);
        ASSERT_TRUE(dialog.Prepare(Request()));
        // An unusual size like 777 by 444 can only come back from the stored placement.
        dialog.resize(777, 444);
        dialog.show();
        dialog.CancelButton()->click();
    }
    const TIniFile ini(m_dir.filePath(QStringLiteral("Settings/test.cfg")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("frmFlashAssistant"), QStringLiteral("Width"), 0), 777);
    // A fresh dialog takes the stored size in Prepare, before it is ever shown.
    TfrmFlashAssistant again(m_catalogue);
    ASSERT_TRUE(again.Prepare(Request()));
    EXPECT_EQ(again.size(), QSize(777, 444));
}

TEST_F(FormFlashAssistantTest, ScreenshotButtonSavesThePicture) {
    TScriptedPrompt prompt;
    const QString png = m_dir.filePath(QStringLiteral("fa.png"));
    // The file dialog answer is this path, so the picture lands in the temporary folder.
    prompt.AnswerFile(png);
    TfrmFlashAssistant dialog(m_catalogue);
    ASSERT_TRUE(dialog.Prepare(Request()));
    dialog.show();
    dialog.ScreenshotButton()->click();
    ASSERT_EQ(prompt.FileRecords().size(), 1);
    EXPECT_TRUE(prompt.FileRecords().at(0).Request.FileName.startsWith(QStringLiteral("FlashAssistant_")));
    // A size above zero shows a picture was actually written to the answered path.
    EXPECT_TRUE(QFileInfo(png).size() > 0);
}

TEST_F(FormFlashAssistantTest, GuiPromptRunsTheDialogModally) {
    TGuiPrompt gui;
    // The GUI prompt shows the real dialog; the previous prompt is kept and restored afterwards.
    IUserPrompt* previous = SetUserPrompt(&gui);
    bool clicked = false;
    // The zero-delay timer fires once ShowFlashAssistant's modal loop is running; it finds the
    // dialog as the active modal widget and presses OK, which ends the loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmFlashAssistant*>(QApplication::activeModalWidget());
        if (!dialog) return;
        clicked = true;
        dialog->OkButton()->click();
    });
    const int answer = ShowFlashAssistant(Request());
    SetUserPrompt(previous);
    // clicked proves the timer found the dialog rather than the call returning on its own.
    EXPECT_TRUE(clicked);
    ASSERT_GE(answer, 0);
    EXPECT_EQ(m_catalogue.Entry(answer).RevisionText, QStringLiteral("32.6"));
}

// A revision disabled for flashing shows in the file list, greyed and not
// selectable, with the reason in the line and in its hint.
TEST_F(FormFlashAssistantTest, DisabledRevisionIsListedButCannotBeSelected) {
    // Adds a 32.5 Board file and loads it into a separate catalogue of four entries, leaving the
    // fixture's catalogue at three.
    const QString fw = m_dir.filePath(QStringLiteral("fw"));
    WriteFirmwareFile(fw, QStringLiteral("Board_32.5.hex"), FirmwareImage({"Board", "STM32F051x6", 32, 50}));
    TFirmwareCatalogue catalogue;
    catalogue.Load(fw);
    ASSERT_EQ(catalogue.Count(), 4);
    TFlashAssistantRequest request = Request();
    // Request and dialog must use the same catalogue so Result() indexes and list lines agree.
    request.Catalogue = &catalogue;
    TfrmFlashAssistant dialog(catalogue);
    ASSERT_TRUE(dialog.Prepare(request));
    dialog.show();
    dialog.RevisionList()->setCurrentIndex(0);
    QListWidget* list = dialog.FileList();
    QListWidgetItem* refused = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(QLatin1String("32.5"))) refused = list->item(i);
    ASSERT_NE(refused, nullptr) << Items(list).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(refused->text().endsWith(QLatin1String("(not selectable: compatibility issue)")));
    EXPECT_FALSE(refused->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(refused->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(refused->toolTip(),
              QStringLiteral("Not selectable: rev. 32.5 is disabled for flashing due to a compatibility issue"));
    // Selecting the greyed item from code has no effect because it lacks the selectable flag.
    refused->setSelected(true);
    EXPECT_FALSE(refused->isSelected());
}

} // namespace
