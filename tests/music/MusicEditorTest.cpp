// The music editor: its tabs, the frame's controls, Apply and Abort, the
// script files, playback into the WAV file, and the main window's callback.
#include "app/InstallMusicEditor.h"
#include "app/MainWindow.h"
#include "core/base/IniFile.h"
#include "core/settings/MusicWave.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "core/state/EscSlots.h"
#include "music/FormMusicEditor.h"
#include "music/FormMusicSelect.h"
#include "music/FrameMusicEditor.h"
#include "music/MusicPlayback.h"
#include "sim/SimSettings.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"
#include "widgets/DropDownCombo.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTemporaryDir>

namespace {

// C5 1/4 E5 1/4 G5 1/2
const std::array<quint8, NoteArraySize> kTriad = [] {
    // Entries the triad does not use stay 0xFF; after Apply, a one-note script likewise leaves
    // 0xFF right after its only note, as the Output check further down shows.
    std::array<quint8, NoteArraySize> a{};
    a.fill(0xFF);
    a[0] = 0x50;
    a[1] = 0x54;
    a[2] = 0x97;
    return a;
}();

// Holds a temporary program folder, a slot set and an edit copy; each test fills the slots with
// Fill and opens editors over them with Open.
class MusicEditor : public ::testing::Test {
protected:
    // Points the program folder at a fresh temporary directory so saved scripts and the playback
    // file land there, and clears both dialog hooks so no hook set by an earlier test answers this
    // test's dialogs.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolder(m_dir.path());
        TfrmMusicSelect::Runner() = nullptr;
        TfrmMusicEditor::Runner() = nullptr;
    }
    // Clears the hooks again and then the program folder, so neither outlives the temporary
    // directory that is removed with the fixture.
    void TearDown() override {
        TfrmMusicSelect::Runner() = nullptr;
        TfrmMusicEditor::Runner() = nullptr;
        SetProgramFolder(QString());
    }
    // Slots 1..count hold valid ESCs and are members; slot 2 plays the triad.
    void Fill(int count) {
        // Each slot starts from the default simulated settings image, named M1, M2 and so on; a
        // load that is not Valid ends the test at once.
        for (int n = 1; n <= count; ++n) {
            TSimSettings s;
            s.name = QStringLiteral("M%1").arg(n);
            TOndrel& o = m_slots.Setup(n);
            ASSERT_EQ(o.LoadFromImage(s.StoredBlock()), TReadStatus::Valid);
            // Only slot 2 gets music: the triad and config 0x35, whose high nibble the editor
            // shows as length 3 and low nibble as interval 5.
            if (n == 2) {
                o.SetNoteArray(kTriad);
                o.SetValue(Eep_Note_Config, 0x35);
            }
            m_slots.Slot(n).Present = true;
            m_slots.Slot(n).Member = true;
        }
        // The edit copy starts as slot 1, the slot a single-tab editor shows as current.
        m_slots.Setup(1).CopyTo(&m_edit, true);
    }
    // With individual true the editor shows one tab per member slot; with false only the current
    // slot, as the first test checks.
    std::unique_ptr<TfrmMusicEditor> Open(bool individual, TMusicOptions options = {}) {
        return std::make_unique<TfrmMusicEditor>(nullptr, m_slots, m_edit, individual, options);
    }

    QTemporaryDir m_dir;
    TEscSlots m_slots;
    TOndrel m_edit;
};

TEST_F(MusicEditor, TabsOfTheSlotsBeingEdited) {
    Fill(3);
    auto individual = Open(true);
    // All three member slots get a tab, and tab index n-1 is named ESC#n.
    EXPECT_EQ(individual->ShownSlots(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(individual->windowTitle(), QStringLiteral("Music Editor"));
    EXPECT_EQ(individual->tabs->tabText(1), QStringLiteral("ESC#2"));
    EXPECT_EQ(individual->Frame(2)->Script(), QStringLiteral("C5 1/4 E5 1/4 G5 1/2"));
    EXPECT_EQ(individual->Frame(2)->Config(), 0x35);
    EXPECT_EQ(individual->Frame(2)->cbxLength->currentText(), QStringLiteral("3"));
    EXPECT_TRUE(individual->Frame(2)->btnPlay->isEnabled());
    EXPECT_FALSE(individual->Frame(2)->btnUndo->isEnabled());
    // Each Propagate action names the slot currently active; after ActivateSlot(2) the action in
    // another frame names ESC#2.
    EXPECT_EQ(individual->Frame(1)->actPropagateMusic->text(),
              QStringLiteral("Propagate Music of Editor for \"ESC#1\" to all other ESC Editors"));
    individual->ActivateSlot(2);
    EXPECT_EQ(
        individual->Frame(3)->actPropagateInterval->text(),
        QStringLiteral("Propagate general Note interval of Editor for \"ESC#2\" to all other ESC Editors"));

    auto together = Open(false);
    EXPECT_EQ(together->ShownSlots(), QList<int>{1});
    EXPECT_EQ(together->CurrentSlot(), 1);

    // With no ESC present at all, the individual editor falls back to all 8 tabs.
    TEscSlots empty;
    auto none = std::make_unique<TfrmMusicEditor>(nullptr, empty, TOndrel(), true, TMusicOptions{});
    EXPECT_EQ(none->ShownSlots().size(), 8) << "no ESC at all: every tab";
}

TEST_F(MusicEditor, MusicOnLengthIntervalUndoAndDefault) {
    Fill(2);
    auto editor = Open(true);
    TfraMusicEditor* f = editor->Frame(2);
    // Turning music off sets the whole config to 0xFF and disables length, interval and Play; Undo
    // enables because the config now differs from the slot.
    f->chbMusicOn->click();
    EXPECT_EQ(f->Config(), 0xFF);
    EXPECT_FALSE(f->cbxLength->isEnabled());
    EXPECT_FALSE(f->cbxInterval->isEnabled());
    EXPECT_FALSE(f->btnPlay->isEnabled());
    EXPECT_TRUE(f->btnUndo->isEnabled());
    f->chbMusicOn->click();
    EXPECT_EQ(f->Config(), 0x35) << "the earlier nibbles come back";

    // Length 15 together with interval 15 would read as 0xFF, which means music off, so the length
    // setter stops at 14 while the interval may reach 15.
    f->SetLength(15);
    f->SetInterval(15);
    EXPECT_EQ(f->Length(), 14) << "0xFF only through Music On";
    EXPECT_EQ(f->Interval(), 15);
    // Undo returns to the slot's stored 0x35, not to the step before it.
    f->btnUndo->click();
    EXPECT_EQ(f->Config(), 0x35);
    // Default clears the script and sets music off, after which Default has nothing left to
    // restore and disables itself.
    f->btnDefault->click();
    EXPECT_EQ(f->Config(), 0xFF);
    EXPECT_TRUE(f->Script().isEmpty());
    EXPECT_FALSE(f->btnDefault->isEnabled());
    // Music on from 0xFF finds no earlier nibbles, so length 8 and interval 0 give 0x80.
    f->chbMusicOn->click();
    EXPECT_EQ(f->Config(), 0x80) << "no earlier nibbles: 8 and 0";
    // The preset button fills in a fixed script and leaves the config as it was.
    f->btnSetGotMusic->click();
    EXPECT_TRUE(f->Script().startsWith(QStringLiteral("G5 1/4 C5 1/4 D#5 1/8"))) << f->Script().toStdString();
    EXPECT_EQ(f->Config(), 0x80);

    // Display options render the bytes anew.
    editor->chbShowSpaces->setChecked(false);
    // Without spaces and numerators each note is rendered compactly, G5 1/4 becoming G54, the same
    // form the saved file holds.
    editor->chbShowNumerator->setChecked(false);
    EXPECT_TRUE(f->Script().startsWith(QStringLiteral("G54C54D#58"))) << f->Script().toStdString();
}

TEST_F(MusicEditor, AnalyzeMarksErrorsAndApplyKeepsTheWindowOpen) {
    Fill(2);
    auto editor = Open(true);
    TfraMusicEditor* f = editor->Frame(1);
    // A4 with 1/16 fails the analysis while C5 1/4 passes; right after the edit Play is off and
    // Analyze is on.
    f->SetScript(QStringLiteral("C5 1/4 A4 1/16"));
    EXPECT_FALSE(f->btnPlay->isEnabled());
    EXPECT_TRUE(f->btnAnalyze->isEnabled());
    {
        // The prompt answers a message matching the given text and records every message shown, so
        // the record count proves no other message appeared.
        TScriptedPrompt prompt;
        prompt.Answer("Error in Music script!", mbOK);
        f->btnAnalyze->click();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Wrong Length \"A416\" at index 6")))
            << prompt.Records()[0].Text.toStdString();
        EXPECT_EQ(f->memMusicNotes->textCursor().selectedText(), QStringLiteral("1/16")) << "the error is marked";
    }
    {
        TScriptedPrompt prompt;
        prompt.Answer("Error in Music script!", mbOK);
        // Apply refuses while any tab holds an error: the dialog keeps result 0 and the tab of
        // slot 1, index 0, comes to the front.
        EXPECT_FALSE(editor->ApplyMusic());
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("Error in Music script!")));
        EXPECT_EQ(editor->result(), 0);
        EXPECT_EQ(editor->tabs->currentIndex(), 0) << "the tab with the error is shown";
    }
    f->SetScript(QStringLiteral("E5 1/8"));
    {
        TScriptedPrompt prompt;
        prompt.Answer("All Script commands for ESC#1 seem to be valid.", mbOK)
            .Answer("All Script commands for ESC#2 seem to be valid.", mbOK);
        // AnalyzeAll reports once for each shown tab, in slot order.
        editor->AnalyzeAll();
        ASSERT_EQ(prompt.Records().size(), 2);
        EXPECT_EQ(prompt.Records()[0].Text,
                  QStringLiteral("All Script commands for ESC#1 seem to be valid."));
        EXPECT_EQ(prompt.Records()[1].Text,
                  QStringLiteral("All Script commands for ESC#2 seem to be valid."));
    }
    // With every script valid, Apply accepts; Output holds one entry per tab in slot order, slot 1
    // with its single note and slot 2 unchanged.
    EXPECT_TRUE(editor->ApplyMusic());
    EXPECT_EQ(editor->result(), int(QDialog::Accepted));
    EXPECT_EQ(editor->Output()[0].Notes[0], 0x14);
    EXPECT_EQ(editor->Output()[0].Notes[1], 0xFF);
    EXPECT_EQ(editor->Output()[1].Notes, kTriad);
    EXPECT_EQ(editor->Output()[1].NoteConfig, 0x35);
}

// Applying straight after opening finds no difference from the slots, so ApplyMusic returns false
// and the dialog ends Rejected, not left at 0.
TEST_F(MusicEditor, ApplyWithoutAChangeAppliesNothing) {
    Fill(2);
    auto editor = Open(true);
    EXPECT_FALSE(editor->ApplyMusic());
    EXPECT_EQ(editor->result(), int(QDialog::Rejected));
}

TEST_F(MusicEditor, PropagateMusicLengthAndInterval) {
    Fill(3);
    auto editor = Open(true);
    // With slot 2 current, each Propagate call copies from slot 2's frame into the other frames.
    editor->ActivateSlot(2);
    editor->PropagateMusic();
    editor->PropagateLength();
    for (int n : {1, 3}) {
        EXPECT_EQ(editor->Frame(n)->Bytes(), editor->Frame(2)->Bytes()) << n;
        EXPECT_EQ(editor->Frame(n)->Length(), 3) << n;
        // This check relies on the default image's interval differing from 5, so only
        // PropagateInterval can make it 5.
        EXPECT_NE(editor->Frame(n)->Interval(), 5) << "the interval stays " << n;
    }
    editor->PropagateInterval();
    EXPECT_EQ(editor->Frame(3)->Interval(), 5);
}

TEST_F(MusicEditor, ScriptFilesSaveLoadAndDelete) {
    Fill(2);
    auto editor = Open(true);
    // A name holding a path separator is refused with a warning before any file is written.
    editor->cbbLoadSaveMusic->setEditText(QStringLiteral("../escape"));
    {
        TScriptedPrompt prompt;
        prompt.Answer("A Music Script name cannot hold any of the characters \\ /", mbOK);
        editor->SaveScript();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning);
    }
    // Nothing was written into the program folder either.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("escape.txt"))));

    editor->cbbLoadSaveMusic->setEditText(QStringLiteral("Triad"));
    // For a name with no file yet, Save is on, Load is off, and the Save hint names the file.
    EXPECT_TRUE(editor->btnSave->isEnabled());
    EXPECT_FALSE(editor->btnLoad->isEnabled());
    EXPECT_EQ(editor->btnSave->toolTip(),
              QStringLiteral("Analyze Music Script in the editor and save to a file \"Triad\"."));
    {
        TScriptedPrompt prompt;
        prompt.Answer("Music Script saved to", mbOK);
        editor->SaveScript();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("Music Script saved to")));
    }
    // Scripts go to MusicFolder with .txt appended; the ini file holds one MUSIC#n section for
    // each slot that has music, its notes in compact form plus length and interval.
    const QString file = MusicFolder() + QStringLiteral("Triad.txt");
    TIniFile saved(file);
    EXPECT_EQ(saved.ReadSections(), QStringList{QStringLiteral("MUSIC#2")}) << "ESC#1 has no music";
    EXPECT_EQ(saved.ReadString(QStringLiteral("MUSIC#2"), QStringLiteral("NOTES"), QString()),
              QStringLiteral("C54E54G52"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("MUSIC#2"), QStringLiteral("NOTE_LENGTH"), -1), 3);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("MUSIC#2"), QStringLiteral("NOTE_INTERVAL"), -1), 5);
    EXPECT_TRUE(editor->btnLoad->isEnabled());

    // A file of another tool with an interval out of range.
    TIniFile other(MusicFolder() + QStringLiteral("Other.txt"));
    other.WriteString(QStringLiteral("MUSIC#1"), QStringLiteral("NOTES"), QStringLiteral("A44"));
    other.WriteInteger(QStringLiteral("MUSIC#1"), QStringLiteral("NOTE_LENGTH"), 6);
    // Interval 20 does not fit the nibble's range 0 to 15.
    other.WriteInteger(QStringLiteral("MUSIC#1"), QStringLiteral("NOTE_INTERVAL"), 20);
    ASSERT_TRUE(other.UpdateFile());
    editor->cbbLoadSaveMusic->setEditText(QStringLiteral("Other"));
    QStringList offered;
    // The select hook replaces the dialog: it records the first two choices offered and confirms.
    TfrmMusicSelect::Runner() = [&](TfrmMusicSelect& select) {
        offered << select.Choice(1) << select.Choice(2);
        return true;
    };
    {
        TScriptedPrompt prompt;
        prompt.Answer("Music Script", mbOK);
        editor->LoadScript();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.endsWith(QStringLiteral("loaded successfully for ESC# 1.")))
            << prompt.Records()[0].Text.toStdString();
    }
    // The empty second choice shows that only the file's one section is offered.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("MUSIC#1"), QString()}))
        << "one section: the current slot";
    EXPECT_EQ(editor->Frame(1)->Script(), QStringLiteral("A4 1/4"));
    EXPECT_EQ(editor->Frame(1)->Length(), 6);
    // Interval 20 comes out as 15, the largest a nibble holds, while length 6 is kept.
    EXPECT_EQ(editor->Frame(1)->Interval(), 15);

    // Deleting a name with no file only says so.
    editor->cbbLoadSaveMusic->setEditText(QStringLiteral("Missing"));
    {
        TScriptedPrompt prompt;
        prompt.Answer("Music Script \"Missing\" does not exist.", mbOK);
        editor->DeleteScript();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Music Script \"Missing\" does not exist."));
    }
    editor->cbbLoadSaveMusic->setEditText(QStringLiteral("Other"));
    {
        TScriptedPrompt prompt;
        // Answering No leaves the file in place, as the check below confirms.
        prompt.Answer("Move Music Script \"Other\" to Recycle Bin?", mbNo);
        editor->DeleteScript();
        EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Move Music Script \"Other\" to Recycle Bin?"));
    }
    EXPECT_TRUE(QFileInfo::exists(MusicFolder() + QStringLiteral("Other.txt")));
}

TEST_F(MusicEditor, PlayWritesThePlaybackFileAndGoesOnWithoutAudio) {
    Fill(2);
    TLogCapture log;
    auto editor = Open(true, TMusicOptions{true, true, false});
    // Play writes the tones to a WAV file at 44.1 samples per millisecond, two bytes per sample
    // after a fixed header.
    editor->Frame(2)->btnPlay->click();
    const QString wav = TMusicPlayback::WaveFileName();
    ASSERT_TRUE(QFileInfo::exists(wav));
    // 1/4 lasts (125 * 3) / 8 = 46 ms and 7 ms gap, 1/2 93 ms and 14 ms.
    const qint64 samples = 2 * (46 * 441 / 10 + 7 * 441 / 10) + 93 * 441 / 10 + 14 * 441 / 10;
    // Worked: 46 ms gives 2028 samples, 7 ms 308, 93 ms 4101 and 14 ms 617, so 2 × 2336 + 4718 =
    // 9390 samples or 18780 bytes.
    EXPECT_EQ(QFileInfo(wav).size(), MusicWaveHeaderSize + 2 * samples);

    // Slot 1 now plays one whole note at length 8 with no gap: 500 ms, or 22050 samples.
    editor->Frame(1)->SetScript(QStringLiteral("C5 1/1"));
    editor->Frame(1)->SetMusicOn(true);
    editor->Frame(1)->SetLength(8);
    editor->Frame(1)->SetInterval(0);
    editor->btnPlayAll->click();
    // Play All writes one file as long as its longest slot: 500 ms beats slot 2's 46 + 7 + 46 + 7
    // + 93 + 14 = 213 ms.
    EXPECT_EQ(QFileInfo(wav).size(), MusicWaveHeaderSize + 2 * qint64(500 * 441 / 10)) << "the longest slot";
    // On a machine with no audio output, the missing output is logged exactly once across both
    // plays.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        int said = 0;
        for (const QString& line : log.Lines())
            said += line.startsWith(QStringLiteral("No audio output found")) ? 1 : 0;
        EXPECT_EQ(said, 1) << log.Lines().join(QLatin1Char('\n')).toStdString();
    }
    // After Stop All the slot's Play button is shown again.
    editor->btnStopAll->click();
    EXPECT_FALSE(editor->Frame(1)->btnPlay->isHidden());
}

// Play on a machine without an audio output says so in the window, with
// where the tones went.
TEST_F(MusicEditor, PlayWithoutAudioSaysSoInTheWindow) {
    Fill(2);
    auto editor = Open(true, TMusicOptions{true, true, false});
    // AudioPresent is replaced so that the missing output is reported even on a machine that has
    // one.
    editor->Playback().AudioPresent = [] { return false; };
    // The window must be shown for isVisible to report the label's state.
    editor->show();
    EXPECT_FALSE(editor->lblPlayback->isVisible());
    editor->Frame(2)->btnPlay->click();
    EXPECT_TRUE(editor->lblPlayback->isVisible());
    EXPECT_EQ(editor->lblPlayback->text(),
              QStringLiteral("No audio output found: the music cannot be heard here. It was written to %1.")
                  .arg(TMusicPlayback::WaveFileName()));
}

TEST_F(MusicEditor, TheMainWindowsCallbackTakesTheAppliedMusic) {
    // Creates the settings folder under the temporary program folder before the window is built.
    QDir().mkpath(SettingsFolder());
    TfrmOndrelSuiteMain window;
    // After this, EditMusic on the controller opens a TfrmMusicEditor, which the Runner hook below
    // answers.
    InstallMusicEditor(window);
    TMainController& ctl = window.Controller();
    TSimSettings s;
    ASSERT_EQ(ctl.Slots.Setup(1).LoadFromImage(s.StoredBlock()), TReadStatus::Valid);
    ctl.Slots.Setup(1).CopyTo(&ctl.EditSetup, true);
    // The window's display options reach the editor when it opens and are read back after it
    // closes, as the two checks after EditMusic show.
    window.MusicShowNumerator() = false;
    bool seenNumerator = true;
    TfrmMusicEditor::Runner() = [&](TfrmMusicEditor& editor) {
        seenNumerator = editor.chbShowNumerator->isChecked();
        editor.chbShowSpaces->setChecked(false);
        editor.Frame(1)->SetScript(QStringLiteral("C5 1/4 E5 1/4 G5 1/2"));
        editor.Frame(1)->SetLength(3);
        editor.Frame(1)->SetInterval(5);
        // The hook's return becomes the dialog's outcome; a true ApplyMusic means the music was
        // taken.
        return editor.ApplyMusic();
    };
    // No interface open: each slot on its own.
    EXPECT_TRUE(ctl.EditMusic());
    EXPECT_FALSE(seenNumerator);
    EXPECT_FALSE(window.MusicShowSpaces()) << "the option is written back";
    // The slot itself now holds the triad and config 0x35 from the editor.
    EXPECT_EQ(ctl.Slots.Setup(1).NoteArray(), kTriad);
    EXPECT_EQ(ctl.Slots.Setup(1).GetValue(Eep_Note_Config), 0x35);
}

} // namespace
