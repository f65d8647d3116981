/*
 * Saves ESC setups to files and reads them back, handles dropped files, and copies settings from
 * one ESC to another, all against the simulated ESCs of TMainWindowBench. StartWith connects and
 * runs the multiple ESC check, so each test starts with every bench ESC a member. ChangeOnBench
 * and Store rewrite an ESC's stored block directly, as another tool would, so the program only
 * learns of the change by reading again. Blocks joins all blocks so a test can prove that none
 * changed. TScriptedPrompt answers file dialogs and message boxes in scripted order and records
 * what was asked.
 */
#include "MainWindowTestSupport.h"

#include "app/EscButton.h"
#include "app/SetupFileFlows.h"
#include "core/settings/SetupCipher.h"
#include "core/settings/SetupSection.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QPushButton>

namespace {

class SetupFileFlows : public TMainWindowBench {
protected:
    // Stops the test unless the check found exactly one member for each ESC given.
    void StartWith(const std::vector<TSimSettings>& escs) {
        Start(escs);
        InstallSetupFileFlows(*m_window);
        Ui().actConnect->trigger();
        ASSERT_TRUE(Ctl().InterfaceOpen());
        TScriptedPrompt prompt;
        prompt.Answer("Found Multiple ESC configuration", mbOK);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(Ctl().MemberCount(), int(escs.size()));
    }
    // Gives the ESC on the bench other settings, as another tool would.
    void ChangeOnBench(int n, const QString& name, quint16 rampup) {
        // n counts from 1, so ESC n is m_escs[n - 1].
        TOndrel o = StoredSettings(*m_escs[size_t(n - 1)]);
        o.SetName(name);
        o.SetValue(Eep_Pgm_Rampup_Pwr, rampup);
        // Beep strength 10 + n gives each ESC its own value, 11 for ESC 1 and 12 for ESC 2, so
        // settings crossing between ESCs would show.
        o.SetValue(Eep_Pgm_Beep_Strength, quint16(10 + n));
        Store(n, o);
    }
    void Store(int n, const TOndrel& o) {
        QByteArray block = o.SaveToImage();
        EncipherSetup(block, 0x7C00);
        m_escs[size_t(n - 1)]->SetSettingsBlock(block);
    }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    // Joins the blocks in ESC order; comparing before and after shows whether any ESC was written.
    QByteArray Blocks() const {
        QByteArray all;
        for (const auto& e : m_escs)
            all += e->SettingsBlock();
        return all;
    }
};

// Saves four ESCs to one multiple file, changes them all on the bench and swaps ESC 4 for a board
// of another layout, then reads the file back. ESCs 1 to 3 return to their saved setups, and ESC 4
// takes the file's settings while keeping what belongs to its board.
TEST_F(SetupFileFlows, FourEscsRoundTripThroughAMultipleFile) {
    std::vector<TSimSettings> boards;
    for (int i = 1; i <= 4; ++i) {
        TSimSettings s = BenchSettings(i);
        s.currentSense = 100;
        boards.push_back(s);
    }
    StartWith(boards);
    // The setups as the file gets them, kept for comparison after reading back.
    std::vector<TOndrel> saved;
    for (int n = 1; n <= 4; ++n)
        saved.push_back(StoredSettings(*m_escs[size_t(n - 1)]));

    const QString path = FilePath(QStringLiteral("four.ixi"));
    {
        TScriptedPrompt prompt;
        prompt.AnswerFile(path).Answer("Saved Setup to", mbOK);
        Ui().actSaveMultipleESCSetupToIniFile->trigger();
        ASSERT_EQ(prompt.FileRecords().size(), 1);
        const TFileDialogRequest& asked = prompt.FileRecords()[0].Request;
        // The dialog offers only the multiple file type, suggests a name built from the first
        // ESC's name and layout, and asks before overwriting.
        EXPECT_EQ(asked.Filter, QStringLiteral("Ondrel32 Multiple-ESC Setup file (*.ixi)|*.ixi"));
        EXPECT_TRUE(asked.FileName.startsWith(QStringLiteral("Ondrel32_Motor 1 - Ondrel_Demo_F051 - Rev. ")))
            << asked.FileName.toStdString();
        EXPECT_TRUE(asked.OverwritePrompt);
        ASSERT_EQ(prompt.Records().size(), 1);
        // One "Saved successfully." line for each of the four ESCs, all in a single report.
        EXPECT_EQ(prompt.Records()[0].Text.count(QStringLiteral("Saved successfully.")), 4)
            << prompt.Records()[0].Text.toStdString();
    }
    TIniFile file(path);
    // The file holds one section per ESC, numbered from 1.
    EXPECT_EQ(file.ReadSections(), (QStringList{QStringLiteral("ESC1"), QStringLiteral("ESC2"),
                                                QStringLiteral("ESC3"), QStringLiteral("ESC4")}));

    // The ESCs are changed elsewhere; ESC 4 is even replaced by a board of
    // another layout with its own current sense calibration.
    for (int n = 1; n <= 3; ++n)
        ChangeOnBench(n, QStringLiteral("Changed %1").arg(n), 75);
    TSimSettings other = BenchSettings(4);
    other.layout = QStringLiteral("Other_Demo_F051");
    other.currentSense = 100;
    other.name = QStringLiteral("Swapped");
    m_escs[3]->SetSettingsBlock(other.StoredBlock());
    TOndrel swapped = StoredSettings(*m_escs[3]);
    // A calibration of this board's own, which the read must leave in place.
    swapped.SetValue(Eep_Pgm_Curr_Sense_Cal, 77);
    Store(4, swapped);
    {
        TScriptedPrompt prompt;
        prompt.Answer("Found Multiple ESC configuration", mbOK);
        // The check runs again so the program sees the changed ESCs before the read.
        Ui().actCheckMultiESC->trigger();
    }
    ASSERT_EQ(Ctl().MemberCount(), 4);
    {
        TScriptedPrompt prompt;
        // The read reports per ESC, asks before writing and confirms the write.
        prompt.AnswerFile(path)
            .Answer("Read Setups from", mbYes)
            .Answer("Multiple ESC Write successfull", mbOK);
        Ui().actReadMultipleESCSetupFromIniFile->trigger();
        ASSERT_EQ(prompt.Records().size(), 2);
        const QString report = prompt.Records()[0].Text;
        EXPECT_EQ(report.count(QStringLiteral("Read successfully.")), 4) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("ESC# 1 \"Motor 1\":\r\n\tRead successfully.")))
            << report.toStdString();
        // The report names ESC 4's layout mismatch yet still counts its read among the four
        // successes.
        EXPECT_TRUE(report.contains(QStringLiteral("the file is of layout \"Ondrel_Demo_F051\", the ESC of "
                                                   "\"Other_Demo_F051\"")))
            << report.toStdString();
        EXPECT_TRUE(prompt.Records()[1].Text.startsWith(QStringLiteral("Multiple ESC Write successfull")))
            << prompt.Records()[1].Text.toStdString();
    }
    for (int n = 1; n <= 3; ++n) {
        const TOndrel now = StoredSettings(*m_escs[size_t(n - 1)]);
        // Compared over all sync groups, ESCs 1 to 3 are back to the saved setups.
        EXPECT_TRUE(now.IsSameSetup(&saved[size_t(n - 1)], AllSyncGroups())) << n;
    }
    const TOndrel fourth = StoredSettings(*m_escs[3]);
    // ESC 4 takes the name and beep strength from the file's fourth section, while its layout and
    // calibration stay as the board had them.
    EXPECT_EQ(fourth.NameText(), QStringLiteral("Motor 4"));
    EXPECT_EQ(fourth.GetValue(Eep_Pgm_Beep_Strength), saved[3].GetValue(Eep_Pgm_Beep_Strength));
    EXPECT_EQ(fourth.LayoutName(), QStringLiteral("Other_Demo_F051")) << "the ESC keeps its layout";
    EXPECT_EQ(fourth.GetValue(Eep_Pgm_Curr_Sense_Cal), 77) << "and its current sense calibration";
}

// The setup-file dialogs start in the settings folder; then in the folder
// the user last chose.
TEST_F(SetupFileFlows, DialogsStartInTheSettingsFolder) {
    // Three dialogs run in turn: a cancelled single read, a single save into another folder, and a
    // cancelled multiple read. The first two start in the settings folder. The third starts where
    // the save chose, though it reads a different kind of file.
    StartWith({BenchSettings(1)});
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("one.ini"));
    TScriptedPrompt prompt;
    prompt.AllowLeftovers();
    prompt.CancelFile().AnswerFile(chosen).Answer(QStringLiteral("Saved Setup to"), mbOK).CancelFile();
    Ui().actReadSetupFromIniFile->trigger();
    Ui().actSaveSetupToIniFile->trigger();
    Ui().actReadMultipleESCSetupFromIniFile->trigger();
    ASSERT_EQ(prompt.FileRecords().size(), 3);
    EXPECT_EQ(prompt.FileRecords()[0].Request.InitialDir, SettingsFolder());
    EXPECT_EQ(prompt.FileRecords()[1].Request.InitialDir, SettingsFolder());
    // Compared as QDir so different spellings of the same folder still match.
    EXPECT_EQ(QDir(prompt.FileRecords()[2].Request.InitialDir), QDir(elsewhere.path()));
}

// Four broken files, each read as a multiple file and as a single setup. Every read is refused
// with an error naming the cause and ending in "Nothing was changed." Neither the ESCs, their
// slots nor the edited setup change.
TEST_F(SetupFileFlows, BadFilesChangeNothingOnAnyEsc) {
    StartWith({BenchSettings(1), BenchSettings(2)});
    const QString good = FilePath(QStringLiteral("good.ixi"));
    {
        TScriptedPrompt prompt;
        prompt.AnswerFile(good).Answer("Saved Setup to", mbOK);
        Ui().actSaveMultipleESCSetupToIniFile->trigger();
    }
    ChangeOnBench(1, QStringLiteral("Now 1"), 70);
    ChangeOnBench(2, QStringLiteral("Now 2"), 70);
    {
        TScriptedPrompt prompt;
        prompt.Answer("Found Multiple ESC configuration", mbOK);
        Ui().actCheckMultiESC->trigger();
    }
    const QByteArray before = Blocks();
    // Snapshots are taken after the check, so any later change comes from the reads below.
    const TOndrel editBefore = Ctl().EditSetup;

    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray goodText = in.readAll();
    QByteArray badSecond = goodText;
    // The faults go after the [ESC2] header, leaving ESC1's section intact. The file is still
    // refused whole, so ESC 1 keeps its name as well.
    badSecond.replace("[ESC2]\n", "[ESC2]\nEep_Pgm_Rampup_Pwr_Turbo=1\n");
    QByteArray badMusic = goodText;
    badMusic.replace("[ESC2]\n", "[ESC2]\nEep_Note_Array=C5 1/4 H5 1/4\n");
    struct TCase {
        const char* name;
        QByteArray data;
        const char* reason;
    };
    const TCase cases[] = {
        {"empty.ixi", "", "is empty"},
        {"letter.ixi", "Hello,\nthis is no setup.\n", "holds no section"},
        {"unknown.ixi", badSecond, "unknown key \"Eep_Pgm_Rampup_Pwr_Turbo\""},
        {"music.ixi", badMusic, "Wrong Note \"H\""},
    };
    for (const TCase& c : cases) {
        const QString path = FilePath(QLatin1String(c.name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.data);
        out.close();
        TScriptedPrompt prompt;
        prompt.AnswerFile(path).Answer(QLatin1String(c.name), mbOK);
        Ui().actReadMultipleESCSetupFromIniFile->trigger();
        ASSERT_EQ(prompt.Records().size(), 1) << c.name;
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(prompt.Records()[0].Text.contains(QLatin1String(c.reason)))
            << prompt.Records()[0].Text.toStdString();
        EXPECT_TRUE(prompt.Records()[0].Text.endsWith(QStringLiteral("Nothing was changed."))) << c.name;
        // The slots keep the names the bench ESCs have now.
        EXPECT_EQ(Ctl().Slots.Setup(1).NameText(), QStringLiteral("Now 1")) << c.name;
        EXPECT_EQ(Ctl().Slots.Setup(2).NameText(), QStringLiteral("Now 2")) << c.name;

        // The same file read as a single setup is refused as well.
        TScriptedPrompt single;
        single.AnswerFile(path).Answer(QLatin1String(c.name), mbOK);
        Ui().actReadSetupFromIniFile->trigger();
        ASSERT_EQ(single.Records().size(), 1);
        EXPECT_EQ(single.Records()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(Ctl().EditSetup.IsSameSetup(&editBefore, AllSyncGroups())) << c.name;
    }
    EXPECT_EQ(Blocks(), before);
    // No ESC block changed, and the driver saw no write at all.
    EXPECT_EQ(m_driver->Writes, 0);
}

// Dropping several files is refused. Dropping the single setup under a .ixi name raises no
// question and changes nothing. Dropping the .ini asks first, then loads the file into the edited
// setup only.
TEST_F(SetupFileFlows, DroppedFiles) {
    StartWith({BenchSettings(1), BenchSettings(2)});
    const QString single = FilePath(QStringLiteral("one.ini"));
    {
        TScriptedPrompt prompt;
        prompt.AnswerFile(single).Answer("Saved Setup to", mbOK);
        Ui().actSaveSetupToIniFile->trigger();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Saved Setup to \"%1\"").arg(single));
    }
    // The same single setup, under a multiple file's extension.
    QFile::copy(single, FilePath(QStringLiteral("one.ixi")));
    ChangeOnBench(1, QStringLiteral("Elsewhere"), 70);
    {
        TScriptedPrompt prompt;
        prompt.Answer("ESC#1 setup read successfully", mbOK);
        // Reading after the bench change makes the edited setup "Elsewhere", unlike the file's
        // "Motor 1".
        Ui().actReadSetup->trigger();
    }
    ASSERT_EQ(Ctl().EditSetup.NameText(), QStringLiteral("Elsewhere"));
    {
        TScriptedPrompt prompt;
        prompt.Answer("Drag and drop is only allowed for a single file.", mbOK);
        m_window->HandleDroppedFiles({single, single});
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text,
                  QStringLiteral("Drag and drop is only allowed for a single file."));
        // The refusal also shows in the status line.
        EXPECT_EQ(Ctl().StatusLine, QStringLiteral("Drag and drop is only allowed for a single file."));
    }
    {
        TScriptedPrompt prompt; // no question for a ".ixi" file
        m_window->HandleDroppedFiles({FilePath(QStringLiteral("one.ixi"))});
        EXPECT_TRUE(prompt.Records().isEmpty());
        EXPECT_EQ(Ctl().EditSetup.NameText(), QStringLiteral("Elsewhere"));
    }
    {
        TScriptedPrompt prompt;
        prompt.Answer("Import settings from file", mbYes);
        m_window->HandleDroppedFiles({single});
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Import settings from file \"%1\"?").arg(single));
    }
    // The import replaced the edited setup, while the ESC still holds "Elsewhere" and no write was
    // made.
    EXPECT_EQ(Ctl().EditSetup.NameText(), QStringLiteral("Motor 1"));
    EXPECT_EQ(StoredSettings(*m_escs[0]).NameText(), QStringLiteral("Elsewhere"))
        << "only Write Setup writes";
    EXPECT_EQ(m_driver->Writes, 0);
}

// Copy takes the setup read from ESC 1 alone. After ESC 2 is read, Paste appears and brings ESC
// 1's values over except the name, and Write Setup stores them on ESC 2. With two members, both
// buttons are hidden.
TEST_F(SetupFileFlows, CopyAndPasteBetweenSingleEscs) {
    std::vector<TSimSettings> boards{BenchSettings(1), BenchSettings(2)};
    StartWith(boards);
    ChangeOnBench(2, QStringLiteral("Second"), 70);
    // Right click: ESC 1 alone.
    m_window->Ui().sbtnESC[0]->EscClicked(1, true, false);
    ASSERT_EQ(Ctl().MemberCount(), 1);
    {
        TScriptedPrompt prompt;
        prompt.Answer("ESC#1 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
    }
    EXPECT_FALSE(Ui().btnCopyOndrel->isHidden());
    EXPECT_TRUE(Ui().btnPasteOndrel->isHidden()) << "nothing in the clipboard";
    EXPECT_EQ(Ui().actCopyOndrel->toolTip(),
              QStringLiteral("Copy current Ondrel paramter values to clipboard"));
    Ui().actCopyOndrel->trigger();
    // Paste stays hidden while the clipboard equals the setup read. The Copy button turns dark
    // green and its tooltip lists the clipboard.
    EXPECT_TRUE(Ui().btnPasteOndrel->isHidden()) << "the clipboard holds what the ESC has";
    EXPECT_EQ(Ui().btnCopyOndrel->palette().color(QPalette::ButtonText), QColor(Qt::darkGreen));
    EXPECT_TRUE(Ui().actCopyOndrel->toolTip().startsWith(QStringLiteral("Clipboard:\r\n")));

    m_window->Ui().sbtnESC[1]->EscClicked(2, true, false);
    {
        TScriptedPrompt prompt;
        prompt.Answer("ESC#2 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
    }
    ASSERT_EQ(Ctl().EditSetup.NameText(), QStringLiteral("Second"));
    // ESC 2's setup differs from the clipboard, so Paste shows.
    EXPECT_FALSE(Ui().btnPasteOndrel->isHidden());
    EXPECT_TRUE(Ui().actPasteOndrel->toolTip().startsWith(QStringLiteral("Paste:\r\n")));
    Ui().actPasteOndrel->trigger();
    EXPECT_EQ(Ctl().EditSetup.NameText(), QStringLiteral("Second")) << "the name is never pasted";
    EXPECT_EQ(Ctl().EditSetup.GetValue(Eep_Pgm_Rampup_Pwr),
              StoredSettings(*m_escs[0]).GetValue(Eep_Pgm_Rampup_Pwr));
    // After pasting, the setup equals the clipboard, so Paste hides again.
    EXPECT_TRUE(Ui().btnPasteOndrel->isHidden());
    {
        TScriptedPrompt prompt;
        prompt.Answer("ESC#2: Write OK.", mbOK);
        Ui().actWriteSetup->trigger();
    }
    const TOndrel second = StoredSettings(*m_escs[1]);
    EXPECT_EQ(second.NameText(), QStringLiteral("Second"));
    EXPECT_EQ(second.GetValue(Eep_Pgm_Rampup_Pwr), StoredSettings(*m_escs[0]).GetValue(Eep_Pgm_Rampup_Pwr));

    // Two members: neither Copy nor Paste.
    m_window->Ui().sbtnESC[0]->EscClicked(1, false, false);
    // This click leaves two members, and then neither button shows.
    EXPECT_EQ(Ctl().MemberCount(), 2);
    EXPECT_TRUE(Ui().btnCopyOndrel->isHidden());
    EXPECT_TRUE(Ui().btnPasteOndrel->isHidden());
}

} // namespace
