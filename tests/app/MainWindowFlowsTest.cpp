/*
 * Tests the main window's ESC flows against bench ESCs reached through a direct driver: connect,
 * check and read, writes to several members with synchronised groups, erased or flash-failed ESCs,
 * the error journal, the music editor, writes across layout revisions, the log, the end of a
 * connection, and how the window and status bar are laid out. MainWindowFlows adds
 * ConnectAndCheck, which connects, answers the check's single summary and keeps it in m_summary,
 * and OtherValue, which picks a different allowed value to edit. Parameterised suites run the
 * music, revision and connection-end cases once per row.
 */
#include "MainWindowTestSupport.h"

#include "app/EscButton.h"
#include "app/StatusLabel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/state/ErrorJournal.h"
#include "core/state/EscSlots.h"
#include "pages/ColorLed.h"
#include "pages/FrameESCCombos.h"
#include "support/CaseName.h"
#include "widgets/DropDownCombo.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>

namespace {

class MainWindowFlows : public TMainWindowBench {
protected:
    // Connect and Check, answering the summary.
    void ConnectAndCheck(TMsgButton summaryAnswer = mbOK) {
        // Connect must open the interface before the check runs; the ASSERTs end only this helper,
        // so callers that go on after a failure see its effects.
        Ui().actConnect->trigger();
        ASSERT_TRUE(Ctl().InterfaceOpen());
        TScriptedPrompt prompt;
        prompt.Answer("Found Multiple ESC configuration", summaryAnswer);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(prompt.Records().size(), 1);
        m_summary = prompt.Records()[0];
    }
    // A value within the range that differs from the current one.
    static quint16 OtherValue(const TOndrel& o, quint8 id) {
        // Returns the minimum unless the value already is the minimum, then one above it. Example:
        // minimum 0, value 5 gives 0; minimum 0, value 0 gives 1.
        const quint16 v = o.GetValue(id);
        return v == o.MinValue(id) ? quint16(v + 1) : o.MinValue(id);
    }
    // The summary box of the last ConnectAndCheck; MainWindowTransform prints it when the member
    // count is wrong.
    TScriptedPrompt::Record m_summary;
};

// Four ESCs are connected, checked, read and disconnected, with the window's buttons, title,
// summary and status following each step.
TEST_F(MainWindowFlows, ConnectCheckAndReadFourEscs) {
    StartFour();
    Ui().actConnect->trigger();
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(Ui().grb_MultipleESC->isHidden());
    EXPECT_TRUE(Ui().pgcMain->isTabVisible(Ui().pgcMain->indexOf(Ui().tbsESCTable)));
    // Only the first four ESC buttons are shown, one per connected ESC; 5 to 8 stay hidden.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(Ui().sbtnESC[n - 1]->isHidden(), n > 4) << n;
    EXPECT_TRUE(m_window->windowTitle().contains(
        QStringLiteral("[Ondrel32 Bootloader (4way-if): m4wOndrelv200.06 @COM1]")))
        << m_window->windowTitle().toStdString();

    TScriptedPrompt prompt;
    prompt.Answer("Found Multiple ESC configuration", mbOK);
    Ui().actCheckMultiESC->trigger();
    ASSERT_EQ(prompt.Records().size(), 1);
    const QString summary = prompt.Records()[0].Text;
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Information);
    EXPECT_TRUE(summary.startsWith(
        QStringLiteral("Found Multiple ESC configuration:\r\n\r\nESC# 1 : Ondrel_Demo_F051 - Rev. ")))
        << summary.toStdString();
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(summary.contains(QStringLiteral("ESC# %1 : ").arg(n))) << n;
    EXPECT_TRUE(summary.contains(QStringLiteral(" - \"Motor 1\"\r\n\t[MASTER]")));
    // ESC 1 is the master and the other three are listed as slaves.
    EXPECT_EQ(summary.count(QStringLiteral("[SLAVE]")), 3);
    EXPECT_TRUE(summary.contains(QStringLiteral("(Ondrel32 Bootloader f)")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Input Frames Good: 1003 / Bad: 3")));
    EXPECT_EQ(Ctl().StatusLine, QStringLiteral("ESC#1 setup read successfully"));
    EXPECT_EQ(Ctl().MemberCount(), 4);
    EXPECT_EQ(Ui().grb_MultipleESC->title(), QStringLiteral("Multiple ESC / Master#1"));

    TScriptedPrompt read;
    read.Answer("ESC#1 setup read successfully", mbOK);
    Ui().actReadSetup->trigger();
    ASSERT_EQ(read.Records().size(), 1);
    EXPECT_EQ(read.Records()[0].Kind, TMsgKind::Information);
    EXPECT_EQ(read.Records()[0].Text, QStringLiteral("ESC#1 setup read successfully"));
    EXPECT_EQ(Ctl().EditSetup.NameText(), QStringLiteral("Motor 1"));
    EXPECT_TRUE(Ui().actWriteSetup->isEnabled());
    EXPECT_EQ(Ui().stbPanel0->FullText(), QStringLiteral("ESC#1 setup read successfully"));

    // A second trigger of the same action disconnects and empties the members.
    Ui().actConnect->trigger();
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(Ctl().MemberCount(), 0);
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Connect"));
}

// Five groups are edited on the master and written: the name, direction, music notes, LED control
// and current calibration stay each slave's own, while the minimum throttle and beep strength
// reach every member.
TEST_F(MainWindowFlows, ThrottleSyncOnlyKeepsTheSlavesOwnValues) {
    // Boards with LEDs and current sensing, so that every group can differ;
    // the slaves' LEDs are other ones (the LED setting travels between equal
    // LED capabilities regardless of the option).
    std::vector<TSimSettings> boards;
    for (int i = 1; i <= 4; ++i) {
        TSimSettings s = BenchSettings(i);
        // ESC 1 gets a different LED set from the slaves, so that LED control is not carried
        // between them.
        s.leds = i == 1 ? std::array<quint8, 4>{{1, 2, 3, 0}} : std::array<quint8, 4>{{2, 2, 2, 0}};
        s.currentSense = 100;
        boards.push_back(s);
    }
    Start(boards);
    ConnectAndCheck();
    const TOndrel before2 = StoredSettings(*m_escs[1]);
    TOndrel& edit = Ctl().EditSetup;
    // Each value differs from the master's current one through OtherValue; the ASSERT_NE lines
    // check that LED control and current calibration also differ from slave 2's stored values, or
    // the test could not tell a copy from a kept value.
    const quint16 minThrottle = OtherValue(edit, Eep_Pgm_Ppm_Min_Throttle);
    const quint16 direction = OtherValue(edit, Eep_Pgm_Direction);
    const quint16 led = OtherValue(edit, Eep_Pgm_Beep_Strength);
    const quint16 ledControl = OtherValue(edit, Eep_Pgm_LED_Control);
    const quint16 currentCal = OtherValue(edit, Eep_Pgm_Curr_Sense_Cal);
    ASSERT_TRUE(edit.SetValue(Eep_Pgm_Ppm_Min_Throttle, minThrottle));
    ASSERT_TRUE(edit.SetValue(Eep_Pgm_Direction, direction));
    ASSERT_TRUE(edit.SetValue(Eep_Pgm_Beep_Strength, led));
    ASSERT_TRUE(edit.SetValue(Eep_Pgm_LED_Control, ledControl));
    ASSERT_TRUE(edit.SetValue(Eep_Pgm_Curr_Sense_Cal, currentCal));
    ASSERT_NE(ledControl, before2.GetValue(Eep_Pgm_LED_Control));
    ASSERT_NE(currentCal, before2.GetValue(Eep_Pgm_Curr_Sense_Cal));
    edit.SetName(QStringLiteral("Master"));
    auto notes = edit.NoteArray();
    // Flipping bits in the first note changes the music without leaving the note array's size.
    notes[0] = quint8(notes[0] ^ 0x11);
    edit.SetNoteArray(notes);

    TScriptedPrompt prompt;
    prompt.Answer("Multiple ESC Write successfull", mbOK);
    Ui().actWriteSetup->trigger();
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Information);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(
        QStringLiteral("Multiple ESC Write successfull:\r\n\r\nESC#1: Write OK.\r\n\r\nESC#2: Write OK.")))
        << prompt.Records()[0].Text.toStdString();

    const TOndrel master = StoredSettings(*m_escs[0]);
    EXPECT_EQ(master.NameText(), QStringLiteral("Master"));
    EXPECT_EQ(master.GetValue(Eep_Pgm_Direction), direction);
    EXPECT_EQ(master.NoteArray(), notes);
    EXPECT_EQ(master.GetValue(Eep_Pgm_LED_Control), ledControl);
    EXPECT_EQ(master.GetValue(Eep_Pgm_Curr_Sense_Cal), currentCal);
    for (int i = 1; i < 4; ++i) {
        const TOndrel slave = StoredSettings(*m_escs[size_t(i)]);
        EXPECT_EQ(slave.NameText(), QStringLiteral("Motor %1").arg(i + 1));
        EXPECT_EQ(slave.GetValue(Eep_Pgm_Ppm_Min_Throttle), minThrottle) << i;
        EXPECT_EQ(slave.GetValue(Eep_Pgm_Direction), before2.GetValue(Eep_Pgm_Direction)) << i;
        EXPECT_EQ(slave.GetValue(Eep_Pgm_LED_Control), before2.GetValue(Eep_Pgm_LED_Control)) << i;
        EXPECT_EQ(slave.GetValue(Eep_Pgm_Curr_Sense_Cal), before2.GetValue(Eep_Pgm_Curr_Sense_Cal)) << i;
        EXPECT_EQ(slave.NoteArray(), before2.NoteArray()) << i;
        // values outside the five groups travel to every member
        EXPECT_EQ(slave.GetValue(Eep_Pgm_Beep_Strength), led) << i;
    }
    // One write per ESC: four members, four writes.
    EXPECT_EQ(m_driver->Writes, 4);

    // Written again: nothing to do.
    TScriptedPrompt again;
    again.Answer("Multiple ESC Write successfull", mbOK);
    Ui().actWriteSetup->trigger();
    ASSERT_EQ(again.Records().size(), 1);
    // The second write finds every member up to date: four Nothing to write lines and no new
    // driver write.
    EXPECT_EQ(again.Records()[0].Text.count(QStringLiteral("Nothing to write. ESC already updated.")), 4)
        << again.Records()[0].Text.toStdString();
    EXPECT_EQ(m_driver->Writes, 4);
}

// An ESC whose settings area reads as erased is kept out of the members and gets the verdict box;
// after a right click every read asks again, and Yes starts a flash.
TEST_F(MainWindowFlows, AnErasedSettingsAreaGivesTheVerdictTwoMessage) {
    TSimSettings erased = BenchSettings(2);
    Start({BenchSettings(1), erased});
    // Fills ESC 2's whole 256-byte settings block with 0xFF.
    m_escs[1]->SetSettingsBlock(QByteArray(256, char(0xFF)));
    Ui().actConnect->trigger();
    const QString verdict2 = QStringLiteral(
        "ESC#2: Most likely a write or flash attempt to this ESC has failed.\r\n"
        "Now the memory content is most likely corrupted, so do not try to use this ESC.\r\n\r\n"
        "Do you want to try to flash the again with Ondrel, to remedy the failure?");
    {
        // Check: the summary (an error), the verdict of the ESC that is no
        // member, the summary again; then the master is read.
        TScriptedPrompt check;
        check.Answer("Found Multiple ESC configuration", mbOK)
            .Answer("ESC#2: Most likely a write or flash attempt to this ESC has", mbCancel)
            .Answer("Found Multiple ESC configuration", mbOK);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(check.Records().size(), 3);
        EXPECT_EQ(check.Records()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(check.Records()[0].Text.contains(QStringLiteral("ESC# 2 : Erased or unknown firmware")));
        EXPECT_EQ(check.Records()[1].Text, verdict2);
        EXPECT_EQ(check.Records()[2].Kind, TMsgKind::Error);
    }
    // The erased ESC shows the caption u and is no member, so ESC 1 stays master.
    EXPECT_EQ(Ctl().Slots.Slot(2).Caption, QStringLiteral("u"));
    EXPECT_FALSE(Ctl().Slots.Slot(2).Member);
    EXPECT_EQ(Ctl().MasterIndex(), 1);

    int flashes = 0;
    // Stands in for the flash: counts calls, checks they are not from a file, and reports failure
    // so nothing changes on the ESC.
    Ctl().FlashHook = [&](bool fromFile) {
        EXPECT_FALSE(fromFile);
        ++flashes;
        return TFlashResult::Failed;
    };
    // A right click makes the ESC the single target, then it is read.
    Ctl().EscButtonClicked(2, true, false);
    EXPECT_EQ(Ctl().MasterIndex(), 2);
    TScriptedPrompt prompt;
    // With messages, the decoder reports the erased section before the verdict.
    prompt.Answer("Setup section seems to be erased", mbOK)
        .Answer("ESC#2: Most likely a write or flash attempt to this ESC has", mbCancel)
        .Answer("Setup section seems to be erased", mbOK)
        .Answer("ESC#2: Most likely a write or flash attempt to this ESC has", mbYes);
    // Two reads of the same target: the first verdict answered Cancel, the second Yes, so the hook
    // runs only once.
    Ctl().ReadSetup(true);
    Ctl().ReadSetup(true);
    ASSERT_EQ(prompt.Records().size(), 4);
    EXPECT_EQ(prompt.Records()[1].Kind, TMsgKind::Warning);
    // The verdict is a warning with Yes and Cancel.
    EXPECT_EQ(prompt.Records()[1].Buttons, TMsgButtons(mbYes | mbCancel));
    EXPECT_EQ(prompt.Records()[1].Text, verdict2);
    EXPECT_EQ(prompt.Records()[3].Text, verdict2);
    EXPECT_EQ(flashes, 1); // Yes asked for the flash, which did not flash
}

// An ESC named with the flash-failed marker is read but gets no verdict box, no membership and no
// write.
TEST_F(MainWindowFlows, AFlashFailedNameGivesNoVerdictAndNoMembership) {
    TSimSettings marked = BenchSettings(1);
    marked.name = QString::fromLatin1(FlashFailedMarker());
    Start({marked});
    Ui().actConnect->trigger();
    TScriptedPrompt prompt;
    prompt.Answer("Found Multiple ESC configuration",
                  mbOK); // the summary of the check (an error: the ESC is marked)
    // With false, the read shows only the check's summary.
    Ctl().ReadSetup(false);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("**FLASH*FAILED**")));
    EXPECT_EQ(Ctl().StatusLine, QStringLiteral("ESC#1 setup read successfully"));
    EXPECT_FALSE(Ctl().Slots.Slot(1).Member);
    // The marked ESC's button caption is f.
    EXPECT_EQ(Ctl().Slots.Slot(1).Caption, QStringLiteral("f"));
    m_window->UpdateControls();
    EXPECT_FALSE(Ui().actWriteSetup->isEnabled());
    // Writing is refused for the marked ESC with a status line telling the user to flash first,
    // and the driver sees no write.
    EXPECT_FALSE(Ctl().WriteSetupOfSelected(AllSyncGroups(), false));
    EXPECT_EQ(Ctl().Slots.Slot(1).StatusLine,
              QStringLiteral("Prior atempt to flash the ESC failed\r\nWriting settings is prohibited.\r\n\r\n"
                             "Please retry the flash procedure first"));
    EXPECT_EQ(m_driver->Writes, 0);
}

// One failed write answered Abort is added to an almost full error journal, which is cut back to
// ErrorsFileMaxLines lines.
TEST_F(MainWindowFlows, AbortAfterAFailedWriteIsJournalledAndTheJournalStaysShort) {
    {
        QFile f(ErrorsFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 999 old lines are written before the fixture starts, so the new entry pushes the file
        // over its limit.
        for (int i = 0; i < 999; ++i)
            f.write(QByteArray("old entry ") + QByteArray::number(i) + "\n");
    }
    Start({BenchSettings(1), BenchSettings(2)});
    ConnectAndCheck();
    Ctl().EditSetup.SetValue(Eep_Pgm_Ppm_Min_Throttle, OtherValue(Ctl().EditSetup, Eep_Pgm_Ppm_Min_Throttle));
    // Only the next write fails.
    m_driver->FailWrites = 1;
    TScriptedPrompt prompt;
    prompt.Answer("Write Setup Section Failed!", mbAbort)
        .Answer("Write Setup section to ESC Failed!", mbOK)
        .Answer("Multiple ESC Write failed", mbOK);
    Ui().actWriteSetup->trigger();
    ASSERT_EQ(prompt.Records().size(), 3);
    EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Write Setup Section Failed!\r\nRetry?"));
    // The failure asks with Abort and Retry.
    EXPECT_EQ(prompt.Records()[0].Buttons, TMsgButtons(mbAbort | mbRetry));
    EXPECT_TRUE(
        prompt.Records()[1].Text.startsWith(QStringLiteral("Write Setup section to ESC Failed!\r\n")));
    EXPECT_TRUE(prompt.Records()[1].Text.contains(ErrorsFileName()));
    EXPECT_EQ(prompt.Records()[2].Kind, TMsgKind::Error);
    EXPECT_TRUE(prompt.Records()[2].Text.startsWith(
        QStringLiteral("Multiple ESC Write failed:\r\n\r\nESC#1: Write Failed.")))
        << prompt.Records()[2].Text.toStdString();
    // The slave still gets the edited value after the master failed.
    EXPECT_TRUE(prompt.Records()[2].Text.contains(QStringLiteral("\r\n\r\nESC#2: Write OK.")))
        << prompt.Records()[2].Text.toStdString();

    QFile f(ErrorsFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    f.close();
    ASSERT_FALSE(lines.isEmpty());
    // The new entry is the first line, naming the failed write and the master's title.
    EXPECT_TRUE(lines[0].contains(QStringLiteral(": \"Write Setup Section Failed\" [Target ESC: ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(StoredSettings(*m_escs[0]).Title())) << lines[0].toStdString();
    QFile whole(ErrorsFileName());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Counting newlines in the whole file gives exactly ErrorsFileMaxLines after the cut.
    EXPECT_EQ(whole.readAll().count('\n'), ErrorsFileMaxLines);
}

// A failed write answered Retry writes on the second attempt, reports one success and creates no
// error journal.
TEST_F(MainWindowFlows, RetryAfterAFailedWriteWritesAndJournalsNothing) {
    Start({BenchSettings(1)});
    Ui().actConnect->trigger();
    {
        TScriptedPrompt check;
        check.Answer("Found Multiple ESC configuration", mbOK);
        Ctl().ReadSetup(false);
    }
    Ctl().EditSetup.SetValue(Eep_Pgm_Ppm_Min_Throttle, OtherValue(Ctl().EditSetup, Eep_Pgm_Ppm_Min_Throttle));
    m_driver->FailWrites = 1;
    TScriptedPrompt prompt;
    prompt.Answer("Write Setup Section Failed!", mbRetry).Answer("ESC#1: Write OK.", mbOK);
    Ui().actWriteSetup->trigger();
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("ESC#1: Write OK."));
    // The retry leaves the driver's write count at 1.
    EXPECT_EQ(m_driver->Writes, 1);
    EXPECT_FALSE(QFile::exists(ErrorsFileName()));
}

// Button captions, colours and tooltips show master, synced slave and a slave that differs only in
// motor direction; left clicks take a member out and back, a right click makes a single target.
TEST_F(MainWindowFlows, ButtonsShowMasterSyncedSlaveAndDirectionOnlySlave) {
    TSimSettings third = BenchSettings(3);
    Start({BenchSettings(1), BenchSettings(2), third});
    {
        // ESC 3 differs from the master only in its motor direction.
        TOndrel o = StoredSettings(*m_escs[2]);
        // Only the direction changes on ESC 3.
        o.SetValue(Eep_Pgm_Direction, OtherValue(o, Eep_Pgm_Direction));
        QByteArray block = o.SaveToImage();
        // The saved block is padded with 0xFF to the full 256 bytes before it goes back to the
        // ESC.
        m_escs[2]->SetSettingsBlock(block + QByteArray(256 - block.size(), char(0xFF)));
    }
    ConnectAndCheck();
    struct {
        int n;
        const char* caption;
        quint32 color;
        const char* hintPart;
    } expected[] = {
        {1, "1", EscButtonColor::Blue, "ESC#1: [MASTER]"},
        {2, "2", EscButtonColor::Green, "ESC#2: [SLAVE]\r\n\r\nSetup in Sync with Master\r\n\r\n"},
        {3, "3", EscButtonColor::Orange, "Setup in Sync with Master\r\n     -> Motor Direction: "},
    };
    // Each button's tooltip ends with the click help naming its own ESC number.
    for (const auto& e : expected) {
        TEscButton* b = Ui().sbtnESC[size_t(e.n - 1)];
        EXPECT_EQ(b->text(), QLatin1String(e.caption)) << e.n;
        EXPECT_EQ(b->CaptionColor(), e.color) << e.n;
        EXPECT_TRUE(b->toolTip().contains(QLatin1String(e.hintPart)))
            << e.n << " " << b->toolTip().toStdString();
        EXPECT_TRUE(b->toolTip().endsWith(
            QStringLiteral(
                "Left click adds ESC#%1 to Multiple ESC configuration.\r\nRight click selects ESC#%1 as a "
                "Single target.")
                .arg(e.n)));
    }
    // With the direction synchronised, the third ESC is out of sync.
    Ui().actMergeMotorDir->trigger();
    EXPECT_EQ(Ui().sbtnESC[2]->CaptionColor(), EscButtonColor::Grey);
    EXPECT_TRUE(Ui().sbtnESC[2]->toolTip().contains(QStringLiteral("Setup NOT in Sync with Master")));
    // A left click takes a member out, a second one adds it again.
    Ctl().EscButtonClicked(2, false, false);
    // A removed member shows .. as its caption while the group title keeps Master#1.
    EXPECT_EQ(Ui().sbtnESC[1]->text(), QStringLiteral(".."));
    EXPECT_EQ(Ui().grb_MultipleESC->title(), QStringLiteral("Multiple ESC / Master#1"));
    Ctl().EscButtonClicked(2, false, false);
    EXPECT_EQ(Ui().sbtnESC[1]->text(), QStringLiteral("2"));
    // The right click on ESC 3 turns the group into a single target.
    Ctl().EscButtonClicked(3, true, false);
    EXPECT_EQ(Ui().grb_MultipleESC->title(), QStringLiteral("Single ESC#3"));
}

TEST_F(MainWindowFlows, ALostConnectionClosesTheInterface) {
    Start({BenchSettings(1), BenchSettings(2)});
    ConnectAndCheck();
    // The driver drops the link by itself, without any action in the window.
    m_driver->DropLink();
    EXPECT_EQ(m_window->StatusText(), QStringLiteral("Connection lost."));
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Connect"));
    // The group box is hidden and the read LED is off once the interface is closed.
    EXPECT_TRUE(Ui().grb_MultipleESC->isHidden());
    EXPECT_FALSE(Ui().Led_Read->IsLit());
}

// The music editor's callback: with the music kept in step the editor's work
// goes into the edited setup only; with it off and several members each ESC
// gets its own music, written after the question; an editor closed with
// Abort changes nothing.
TEST_F(MainWindowFlows, EditMusicTakesTheEditorsWorkByMode) {
    // The music editor's work goes into the edited setup only with music kept in step, goes to
    // each ESC after the question with it off, and changes nothing when the editor is closed with
    // Abort.
    StartFour();
    ConnectAndCheck();
    ASSERT_EQ(Ctl().MemberCount(), 4);
    // Music for ESC n: note i is 0x20 + n + i % 7. For n = 1 the notes run 0x21 to 0x27 and
    // repeat.
    const auto own = [](int n) {
        auto notes = TOndrel().NoteArray();
        for (size_t i = 0; i < notes.size(); ++i)
            notes[i] = quint8(0x20 + n + int(i % 7));
        return notes;
    };
    bool askedIndividual = false;
    bool accept = true;
    // Stands in for the editor: records the individual flag, fills MusicWork with each ESC's own
    // music, and returns accept as the editor's result.
    Ctl().MusicEditorHook = [&](bool individual) {
        askedIndividual = individual;
        for (int n = 1; n <= 4; ++n)
            Ctl().MusicWork[size_t(n - 1)].Notes = own(n);
        return accept;
    };
    const int writes = m_driver->Writes;
    const TOndrel stored3 = StoredSettings(*m_escs[2]);

    // Closed with Abort: nothing changes.
    accept = false;
    Ui().actMergeMusic->setChecked(true);
    const auto editBefore = Ctl().EditSetup.NoteArray();
    // With the editor aborted the edited setup keeps its notes even though the hook filled
    // MusicWork.
    EXPECT_FALSE(Ctl().EditMusic());
    EXPECT_EQ(Ctl().EditSetup.NoteArray(), editBefore);

    // In step: the master's work into the edited setup, nothing written.
    accept = true;
    EXPECT_TRUE(Ctl().EditMusic());
    EXPECT_FALSE(askedIndividual);
    // In step, only the selected ESC's music reaches the page, and nothing is written.
    EXPECT_EQ(Ctl().EditSetup.NoteArray(), own(Ctl().SelectedEsc));
    EXPECT_EQ(m_driver->Writes, writes);
    EXPECT_EQ(StoredSettings(*m_escs[2]).NoteArray(), stored3.NoteArray());

    // Not in step: each ESC its own music after Yes.
    Ui().actMergeMusic->setChecked(false);
    {
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        prompt.Answer("Do you want to write the Music paramters now to each", mbYes)
            .Answer("Multiple ESC Write successfull", mbOK);
        EXPECT_TRUE(Ctl().EditMusic());
        ASSERT_GE(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(
            QStringLiteral("Do you want to write the Music paramters now to each individual ESC?")));
    }
    EXPECT_TRUE(askedIndividual);
    // Each ESC keeps exactly its own music.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(StoredSettings(*m_escs[size_t(n - 1)]).NoteArray(), own(n)) << n;
}

// Writing each ESC's own music re-reads the ESCs into the page: changes on
// the page that were never written (here as a setup file leaves them) are
// asked about first. Yes writes them with the music, No discards them,
// Cancel writes nothing and keeps them on the page.
struct TMusicPageCase {
    // One row per answer to the question about unwritten changes on the page.
    const char* name;
    TMsgButton answer;
    // True when the page's beep strength reached the master's stored settings.
    bool strengthWritten; // the page's value reached the master
    bool musicWritten;
    bool pageKeepsValue;
};

class MainWindowMusicOverPageChanges : public MainWindowFlows,
                                       public ::testing::WithParamInterface<TMusicPageCase> {};

// The beep strength edited on the page is never written; writing each ESC's own music must ask
// first, with Yes, No and Cancel.
TEST_P(MainWindowMusicOverPageChanges, AsksBeforeTheWriteReplacesThePage) {
    const TMusicPageCase c = GetParam();
    StartFour();
    ConnectAndCheck();
    ASSERT_EQ(Ctl().MemberCount(), 4);
    // Music kept per ESC, so the editor's work is written to each ESC.
    Ui().actMergeMusic->setChecked(false);
    const int master = Ctl().MasterIndex();
    const TOndrel stored = StoredSettings(*m_escs[size_t(master - 1)]);
    const quint16 strength = OtherValue(Ctl().EditSetup, Eep_Pgm_Beep_Strength);
    Ctl().EditSetup.SetValue(Eep_Pgm_Beep_Strength, strength);
    auto notes = TOndrel().NoteArray();
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i] = quint8(0x31 + int(i % 5));
    Ctl().MusicEditorHook = [&](bool) {
        for (int n = 1; n <= 4; ++n)
            Ctl().MusicWork[size_t(n - 1)].Notes = notes;
        return true;
    };
    const int writes = m_driver->Writes;
    TScriptedPrompt prompt;
    prompt.AllowLeftovers();
    // The answers in order: Yes to writing each ESC's music, the case's answer to the unwritten
    // page changes of the master, and OK on the write's summary.
    prompt.Answer(QStringLiteral("each individual ESC"), mbYes)
        .Answer(QStringLiteral("not written to ESC#%1 yet").arg(master), c.answer)
        .Answer(QStringLiteral("Multiple ESC Write"), mbOK);
    Ctl().EditMusic();
    ASSERT_GE(prompt.Records().size(), 2);
    EXPECT_EQ(prompt.Records()[1].Buttons, TMsgButtons(mbYes | mbNo | mbCancel));
    const TOndrel after = StoredSettings(*m_escs[size_t(master - 1)]);
    EXPECT_EQ(after.GetValue(Eep_Pgm_Beep_Strength),
              c.strengthWritten ? strength : stored.GetValue(Eep_Pgm_Beep_Strength));
    EXPECT_EQ(after.NoteArray() == notes, c.musicWritten);
    // Music written means the driver's write count went up.
    EXPECT_EQ(m_driver->Writes > writes, c.musicWritten);
    // Yes and Cancel keep the edited value on the page; No discards it.
    EXPECT_EQ(Ctl().EditSetup.GetValue(Eep_Pgm_Beep_Strength) == strength, c.pageKeepsValue);
}

// CaseName turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(Answers, MainWindowMusicOverPageChanges,
                         ::testing::Values(TMusicPageCase{"YesWritesThePageToo", mbYes, true, true, true},
                                           TMusicPageCase{"NoDiscardsThePage", mbNo, false, true, false},
                                           TMusicPageCase{"CancelWritesNothing", mbCancel, false, false, true}),
                         CaseName());

// Write Setup between ESCs of different layout revisions: a master's
// direction 5 (bidirectional soft, layout 42) has no equal on a layout-41 ESC.
// Yes writes the nearest value (3) there; No leaves that ESC as it was.
struct TTransformCase {
    // The slave's sub-revision, which sets the revision the question prints for it.
    const char* name;
    quint8 slaveSub;
    TMsgButton answer;
    // The source and destination part of the question's text.
    const char* question; // the revisions as the question gives them
};

class MainWindowTransform : public MainWindowFlows, public ::testing::WithParamInterface<TTransformCase> {};

// The master's direction 5 has no equal on the slave with layout revision 41; Yes writes the
// nearest value 3 with the other edits, No leaves the slave as it was.
TEST_P(MainWindowTransform, WriteSetupAsksBeforeAdaptingTheSlave) {
    const TTransformCase c = GetParam();
    TSimSettings master = BenchSettings(1);
    TSimSettings slave = BenchSettings(2);
    slave.subRevision = c.slaveSub;
    slave.layoutRevision = 41;
    Start({master, slave});
    ConnectAndCheck();
    ASSERT_EQ(Ctl().MemberCount(), 2) << m_summary.Text.toStdString();
    // The direction group is synchronised, so the master's direction is carried to the slave.
    Ui().actMergeMotorDir->setChecked(true);
    const TOndrel slaveBefore = StoredSettings(*m_escs[1]);
    // The slave must not already hold 3, or the Yes case could not show the change.
    ASSERT_NE(slaveBefore.GetValue(Eep_Pgm_Direction), 3);
    ASSERT_TRUE(Ctl().EditSetup.SetValue(Eep_Pgm_Direction, 5));
    const quint16 beep = OtherValue(Ctl().EditSetup, Eep_Pgm_Beep_Strength);
    ASSERT_TRUE(Ctl().EditSetup.SetValue(Eep_Pgm_Beep_Strength, beep));

    // The question, then the summary: written, or ESC#2 not written.
    TScriptedPrompt prompt;
    // The question, then the summary of the write.
    prompt.Answer("Found different version of Ondrel.", c.answer).Answer("Multiple ESC Write", mbOK);
    Ui().actWriteSetup->trigger();
    ASSERT_EQ(prompt.Records().size(), 2);
    // Yes gives an informational summary, No an error summary, since ESC#2 stays unwritten.
    EXPECT_EQ(prompt.Records()[1].Kind, c.answer == mbYes ? TMsgKind::Information : TMsgKind::Error)
        << prompt.Records()[1].Text.toStdString();
    QString asked;
    for (const auto& r : prompt.Records())
        if (r.Text.startsWith(QStringLiteral("Found different version of Ondrel."))) asked += r.Text;
    // Exactly one question with the revision text of the row.
    EXPECT_EQ(asked, QStringLiteral("Found different version of Ondrel.\r\nSource: ") +
                         QLatin1String(c.question) +
                         QStringLiteral("\r\nDo you want to transform the parameters to the best match?"));

    // The master is written with 5 whatever the answer.
    EXPECT_EQ(StoredSettings(*m_escs[0]).GetValue(Eep_Pgm_Direction), 5);
    const TOndrel after = StoredSettings(*m_escs[1]);
    if (c.answer == mbYes) {
        EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 3);
        EXPECT_EQ(after.GetValue(Eep_Pgm_Beep_Strength), beep);
    } else {
        // Compares the whole saved image, so No changed nothing on the slave.
        EXPECT_EQ(after.SaveToImage(), slaveBefore.SaveToImage()) << "No leaves the ESC as it was";
    }
    // The slave keeps layout revision 41 and its own name in both cases.
    EXPECT_EQ(after.LayoutRevision(), 41);
    EXPECT_EQ(after.NameText(), slaveBefore.NameText());
}

// Sub-revision 40 prints Rev.32.4; with 60 both ESCs print Rev.32.6, so the question adds the
// differing layout revisions.
INSTANTIATE_TEST_SUITE_P(
    Answers, MainWindowTransform,
    ::testing::Values(TTransformCase{"older_yes", 40, mbYes, "Rev.32.6 vs. destination: Rev.32.4"},
                      TTransformCase{"older_no", 40, mbNo, "Rev.32.6 vs. destination: Rev.32.4"},
                      // Revisions that print alike name the layout revision that differs.
                      TTransformCase{"same_print_yes", 60, mbYes,
                                     "Rev.32.6 (layout rev. 42) vs. destination: Rev.32.6 (layout rev. 41)"},
                      TTransformCase{"same_print_no", 60, mbNo,
                                     "Rev.32.6 (layout rev. 42) vs. destination: Rev.32.6 (layout rev. 41)"}),
    CaseName());

} // namespace

#include "support/LogCapture.h"

namespace {

// Connect, check, read, write and disconnect each leave a line in the log that starts with the
// expected title and outcome.
TEST_F(MainWindowFlows, EveryStepLeavesItsTitleAndOutcomeInTheLog) {
    StartFour();
    TLogCapture log;
    ConnectAndCheck();
    {
        TScriptedPrompt read;
        read.Answer("ESC#1 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
    }
    Ctl().EditSetup.SetValue(Eep_Pgm_Ppm_Min_Throttle, OtherValue(Ctl().EditSetup, Eep_Pgm_Ppm_Min_Throttle));
    {
        TScriptedPrompt write;
        write.Answer("Multiple ESC Write successfull", mbOK);
        Ui().actWriteSetup->trigger();
    }
    Ui().actConnect->trigger();
    // Each wanted text need only start one log line, compared after simplified() has collapsed
    // runs of whitespace.
    const QStringList wanted = {
        QStringLiteral("Connect to Interface/Device: OK"),
        QStringLiteral("Checking Multiple ESC: 4 found"),
        QStringLiteral("Check for ESC#1 Motor 1 - Ondrel_Demo_F051"),
        QStringLiteral("DeviceReadSetup: OK"),
        QStringLiteral("Input Protocol: DShot"),
        QStringLiteral("Input Frames Good: 1001 / Bad: 1"),
        QStringLiteral("Reading Setup for ESC#1 OK"),
        QStringLiteral("Write Setup: OK"),
        QStringLiteral("Writing Setup for ESC#4 OK"),
        QStringLiteral("Disconnect Interface/Device: OK"),
    };
    QStringList lines;
    for (const QString& line : log.Lines())
        lines << line.simplified();
    for (const QString& w : wanted)
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(w); }))
            << w.toStdString() << "\n"
            << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace

namespace {

// While the driver connects, Connect, Read Setup, Check and Flash are disabled, and a second
// Connect does nothing; afterwards the actions are enabled again.
TEST_F(MainWindowFlows, ActionsAreSuspendedWhileTheDriverConnects) {
    StartFour();
    QList<bool> enabledDuring;
    // Runs inside the driver's connect, while the first connection is still being made.
    m_driver->DuringConnect = [&] {
        for (QAction* a : {Ui().actConnect, Ui().actReadSetup, Ui().actCheckMultiESC, Ui().actFlashOndrel})
            enabledDuring << a->isEnabled();
        // A second press of Connect meanwhile does nothing.
        Ui().actConnect->trigger();
    };
    Ui().actConnect->trigger();
    EXPECT_EQ(enabledDuring, QList<bool>({false, false, false, false}));
    // The press inside the callback did not start a second connect.
    EXPECT_EQ(m_driver->ConnectCount, 1);
    EXPECT_TRUE(Ui().actConnect->isEnabled());
    EXPECT_TRUE(Ui().actReadSetup->isEnabled());
    EXPECT_TRUE(Ctl().InterfaceOpen());
}

} // namespace

namespace {

// When the connection ends, the status of the last read and the setup page's
// values go: the page shows no ESC until the next read.
struct TConnectionEnd {
    // Name is the case name, End ends the connection its own way, and Status is the status text
    // expected afterwards.
    const char* Name;
    std::function<void(TfrmOndrelSuiteMain&, TDirectEscDriver&)> End;
    const char* Status;
};

// Lets googletest print a row by its name.
void PrintTo(const TConnectionEnd& c, std::ostream* os) {
    *os << c.Name;
}

class ConnectionEnd : public MainWindowFlows, public ::testing::WithParamInterface<TConnectionEnd> {};

// Each way of ending the connection clears the status of the last read and shows the setup page as
// not read.
TEST_P(ConnectionEnd, ClearsTheStatusAndShowsThePageAsNotRead) {
    Start({BenchSettings(1)});
    Ui().actConnect->trigger();
    {
        TScriptedPrompt read;
        read.Answer("Found Multiple ESC configuration", mbOK)
            .Answer("ESC#1 setup read successfully", mbOK); // the check's summary, the read's success
        Ui().actReadSetup->trigger();
    }
    ASSERT_EQ(m_window->StatusText(), QStringLiteral("ESC#1 setup read successfully"));
    ASSERT_EQ(Ctl().EditSetup.ReadStatus(), TReadStatus::Valid);
    ASSERT_NE(Ui().fraESCCombos1->findChild<QGroupBox*>(QStringLiteral("grb_ESC_Description"))->title(),
              QStringLiteral("Unknown ESC"));

    GetParam().End(*m_window, *m_driver);

    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(m_window->StatusText(), QLatin1String(GetParam().Status));
    EXPECT_EQ(Ui().stbPanel0->FullText(), QLatin1String(GetParam().Status));
    // The read status of the page and of the current ESC must be ordered after UnknownMcu, which
    // the test takes as not read.
    EXPECT_GT(Ctl().EditSetup.ReadStatus(), TReadStatus::UnknownMcu);
    EXPECT_GT(Ctl().CurrentEsc().ReadStatus(), TReadStatus::UnknownMcu);
    EXPECT_EQ(Ui().fraESCCombos1->findChild<QGroupBox*>(QStringLiteral("grb_ESC_Description"))->title(),
              QStringLiteral("Unknown ESC"));
    // The firmware revision label shows xx.x, as with no ESC read.
    EXPECT_EQ(Ui().fraESCCombos1->findChild<QLabel*>(QStringLiteral("lblFirmwareRevision"))->text(),
              QStringLiteral("xx.x"));
    EXPECT_FALSE(Ui().actWriteSetup->isEnabled());
}

// Disconnect and a change of interface kind leave an empty status; a lost link leaves Connection
// lost.
INSTANTIATE_TEST_SUITE_P(
    MainWindowFlows, ConnectionEnd,
    ::testing::Values(
        TConnectionEnd{"Disconnect",
                       [](TfrmOndrelSuiteMain& w, TDirectEscDriver&) { w.Ui().actConnect->trigger(); }, ""},
        TConnectionEnd{
            "KindChange",
            [](TfrmOndrelSuiteMain& w, TDirectEscDriver&) { w.Ui().InterfaceAction(13)->trigger(); }, ""},
        TConnectionEnd{"ConnectionLost", [](TfrmOndrelSuiteMain&, TDirectEscDriver& d) { d.DropLink(); },
                       "Connection lost."}),
    [](const ::testing::TestParamInfo<TConnectionEnd>& info) { return std::string(info.param.Name); });

} // namespace

namespace {

// The window holds still: the same size on every page and for ESCs of
// different revisions, so the buttons below the pages stay in place.
TEST_F(MainWindowFlows, TheWindowKeepsItsSizeAndButtonsAcrossPagesAndEscs) {
    // ESC 2 is of an older revision and layout, so its setup page may need a different size.
    TSimSettings older = BenchSettings(2);
    older.subRevision = 40;
    older.layoutRevision = 41;
    Start({BenchSettings(1), older});
    m_window->show();
    ConnectAndCheck();
    QApplication::processEvents();
    QTabWidget* pages = Ui().pgcMain;
    pages->setTabVisible(pages->indexOf(Ui().tbsMakeInterfaces), true);
    // A widget's top left corner in window coordinates.
    const auto place = [](QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)); };
    // processEvents runs twice so that events posted while handling the first batch are handled
    // too.
    const auto settle = [&] {
        QApplication::processEvents();
        QApplication::processEvents();
    };
    // Visit everything once: the window takes the largest need.
    pages->setCurrentWidget(Ui().tbsMakeInterfaces);
    pages->setCurrentWidget(Ui().tbsESCSetup);
    ConnectAndCheck();
    Ctl().EscButtonClicked(2, true, false);
    m_window->RefreshSetupView();
    Ctl().EscButtonClicked(1, true, false);
    m_window->RefreshSetupView();
    settle();
    const QSize size = m_window->size();
    const QPoint buttons = place(Ui().btnReadSetup);
    const QPoint pageArea = place(pages);
    struct TStep {
        const char* what;
        std::function<void()> go;
    };
    const std::vector<TStep> steps{
        {"setup, ESC 2 (older revision)",
         [&] {
             pages->setCurrentWidget(Ui().tbsESCSetup);
             Ctl().EscButtonClicked(2, true, false);
             m_window->RefreshSetupView();
         }},
        {"setup, ESC 1",
         [&] {
             Ctl().EscButtonClicked(1, true, false);
             m_window->RefreshSetupView();
         }},
        {"make interfaces", [&] { pages->setCurrentWidget(Ui().tbsMakeInterfaces); }},
        {"setup again", [&] { pages->setCurrentWidget(Ui().tbsESCSetup); }},
    };
    // After each step the window's size and the page area's place must not change, and on the
    // setup page the Read Setup button stays where it was.
    for (const TStep& step : steps) {
        step.go();
        settle();
        EXPECT_EQ(m_window->size(), size) << step.what;
        EXPECT_EQ(place(pages), pageArea) << step.what;
        if (pages->currentWidget() == Ui().tbsESCSetup) {
            EXPECT_EQ(place(Ui().btnReadSetup), buttons) << step.what;
        }
    }
}

// Save Screenshot says where the picture went, or that it went nowhere.
TEST_F(MainWindowFlows, SaveScreenshotSaysWhereItSaved) {
    // The first screenshot is saved to the chosen file; the second dialog is cancelled, so that
    // one only goes to the clipboard.
    Start({BenchSettings(1)});
    m_window->show();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("window.png"));
    TScriptedPrompt prompt;
    prompt.AnswerFile(file).CancelFile();
    Ui().actScreenshot->trigger();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(m_window->StatusText(),
              QStringLiteral("Screenshot saved to %1 (and copied to the clipboard).").arg(file));
    Ui().actScreenshot->trigger();
    EXPECT_EQ(m_window->StatusText(), QStringLiteral("Screenshot copied to the clipboard, not saved to a file."));
}

// A long message with line breaks is shown on one elided line, while the bar keeps its height and
// the full text stays in the tooltip and StatusText.
TEST_F(MainWindowFlows, TheStatusBarStaysOneLineHighWithALongMultiLineMessage) {
    Start({BenchSettings(1)});
    m_window->show();
    QApplication::processEvents();
    // Height of the bar with its ordinary text, measured before the long message.
    const int oneLine = Ui().stbMain->height();
    const QRect page = Ui().pgcMain->geometry();
    const QString flashed = QStringLiteral(
        "ESC#1: Flashed File \r\nDemoCopter_35A with a name long enough to pass the width of the window "
        "several times over, as a file name may\r\nsuccessfully in 12.3 s");
    m_window->SetStatus(flashed);
    QApplication::processEvents();
    EXPECT_EQ(Ui().stbMain->height(), oneLine);
    EXPECT_EQ(Ui().pgcMain->geometry(), page);
    // Both line break characters are removed from the shown text.
    EXPECT_FALSE(Ui().stbPanel0->text().contains(QLatin1Char('\n')));
    EXPECT_FALSE(Ui().stbPanel0->text().contains(QLatin1Char('\r')));
    EXPECT_TRUE(Ui().stbPanel0->text().startsWith(QStringLiteral("ESC#1: Flashed File DemoCopter_35A with")))
        << Ui().stbPanel0->text().toStdString();
    // The shown text ends with an ellipsis and fits the label's width.
    EXPECT_TRUE(Ui().stbPanel0->text().endsWith(QChar(0x2026))) << Ui().stbPanel0->text().toStdString();
    EXPECT_LE(Ui().stbPanel0->fontMetrics().horizontalAdvance(Ui().stbPanel0->text()),
              Ui().stbPanel0->contentsRect().width());
    EXPECT_EQ(Ui().stbPanel0->toolTip(), flashed);
    EXPECT_EQ(m_window->StatusText(), flashed);
}

} // namespace

namespace {

// Choosing another port closes the connection; the status bar says so
// instead of still showing the last operation's result.
TEST_F(MainWindowFlows, AnotherPortSaysTheConnectionClosed) {
    // A connection is open and the status shows a read result before another port is chosen.
    StartFour();
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    Ctl().StatusLine = QStringLiteral("ESC#1 setup read successfully");
    // Selecting a port one above the driver's own closes the connection, and the status line says
    // why.
    m_window->SelectPort(Ctl().Driver()->PortNumber() + 1);
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_TRUE(Ctl().StatusLine.startsWith(QStringLiteral("Interface connection closed (")))
        << Ctl().StatusLine.toStdString();
    EXPECT_TRUE(Ctl().StatusLine.contains(QStringLiteral("another port was chosen")))
        << Ctl().StatusLine.toStdString();
}

} // namespace
