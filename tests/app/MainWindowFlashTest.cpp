// Flashing and verifying from the main window, over simulated ESCs that take
// a firmware the way the 4-way box's ESCs do.
#include "MainWindowTestSupport.h"
#include "support/HexLines.h"
#include "support/LogCapture.h"
#include "support/OwnSettings.h"

#include "app/EscButton.h"
#include "app/MainFlashHost.h"
#include "app/SetupFileFlows.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/firmware/FlashController.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"
#include "core/state/ErrorJournal.h"
#include "core/state/SetupBackups.h"
#include "devices/SerialPorts.h"
#include "sim/DemoFirmware.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"

#include <QAction>
#include <QFile>

#include <functional>

namespace {

// The direct driver with the firmware operations: the stored name marked
// first, then the code, the image's settings page last.
class TFlashDirectDriver : public TDirectEscDriver {
public:
    // Keeps its own copy of the ESC list in m_all so that esc() can turn the driver's 1-based
    // EscNumber into an ESC; the base driver gets the same list.
    explicit TFlashDirectDriver(std::vector<std::shared_ptr<TSimEsc>> escs)
        : TDirectEscDriver(escs), m_all(std::move(escs)) {}

    // Reports 0 when nothing is connected or the number points at no ESC, so a caller never sees
    // the signature of an ESC it is not talking to.
    quint32 Signature() const override { return EscConnected() && esc() ? esc()->Signature() : 0; }
    int FlashSize() const override { return EscConnected() ? TSimEsc::kFlashSize : 0; }
    // Writes in a fixed order: first the settings page at 0x7C00, holding the given settings under
    // the flash-failed marker name and enciphered, then the code pages from 0x2000 up to 0x7C00,
    // and last the image's own page at 0x7C00, which replaces the marked one. A stop anywhere
    // before that last step leaves the marker on the ESC, which is what the failure tests look
    // for. The unnamed bool is ignored, and any erase or program failure returns false.
    bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool) override {
        TSimEsc* e = esc();
        if (!EscConnected() || !e) return false;
        // Counted before any failure path, so a flash that fails still counts; the tests compare
        // Flashes before and after to see whether a flash was attempted at all.
        ++Flashes;
        if (LoseLinkInFlash) {
            // The link drops in the middle of the code: the ESC keeps the
            // marked name and half the new code.
            TOndrel marked;
            settings.CopyTo(&marked, false);
            marked.SetName(QString::fromLatin1(FlashFailedMarker()));
            QByteArray block = marked.SaveToImage();
            EncipherSetup(block, 0x7C00);
            program(*e, 0x7C00, block);
            // Only this path closes the link; the power-loss path below returns false with the
            // connection still open, and AFlashThatLosesTheLink expects the interface to be closed
            // afterwards.
            DropLink();
            return false;
        }
        TOndrel marked;
        settings.CopyTo(&marked, false);
        marked.SetName(QString::fromLatin1(FlashFailedMarker()));
        QByteArray block = marked.SaveToImage();
        EncipherSetup(block, 0x7C00);
        bool ok = program(*e, 0x7C00, block);
        // Counts the code pages started, for the power-loss cut inside the loop.
        int pages = 0;
        // Pages are 0x400 bytes, and the loop ends at 0x7C00 or at the image's end. With
        // LosePowerAfterPages 3, the checks see pages 0, 1 and 2, so 0x2000, 0x2400 and 0x2800 are
        // written; the fourth check sees 3 and returns before 0x2C00, leaving the marked settings
        // page and three new code pages.
        for (quint32 a = 0x2000; ok && a < 0x7C00 && a < quint32(image.size()); a += 0x400) {
            // The power goes away in the middle of the code.
            if (LosePowerAfterPages >= 0 && pages++ == LosePowerAfterPages) return false;
            ok = program(*e, a, image.mid(a, 0x400));
        }
        // Only an image longer than 0x7C00 bytes carries a settings page of its own; with a
        // shorter one the marked page stays in place even when every code page succeeded.
        if (ok && image.size() > 0x7C00) ok = program(*e, 0x7C00, image.mid(0x7C00, 0x400));
        return ok;
    }
    // Compares the ESC's bytes from address + skip with data from offset skip on, so the first
    // skip bytes are never compared; no connection or no ESC counts as a mismatch.
    bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override {
        TSimEsc* e = esc();
        return EscConnected() && e &&
               e->FlashBytes(address + skip, int(data.size()) - skip) == data.mid(skip);
    }
    // The address is set first because ErasePage acts on the ESC's current address.
    bool ErasePage(quint32 address) override {
        TSimEsc* e = esc();
        if (!EscConnected() || !e) return false;
        e->SetAddress(address);
        return e->ErasePage() == TSimEsc::TResult::Ok;
    }
    // Test knobs. Flashes counts calls to FlashFirmware; LoseLinkInFlash makes every flash stop
    // after the marked settings page and drop the link; LosePowerAfterPages, when 0 or more, stops
    // after that many code pages, and -1 turns the cut off.
    int Flashes = 0;
    bool LoseLinkInFlash = false;
    int LosePowerAfterPages = -1;

private:
    // Gives nullptr for 0, a negative number or a number past the list, and each operation above
    // treats that as a failure.
    TSimEsc* esc() const {
        const int n = EscNumber();
        return n >= 1 && n <= int(m_all.size()) ? m_all[size_t(n - 1)].get() : nullptr;
    }
    // Erase must succeed before Program is tried. The address is set again before Program instead
    // of relying on the one set before the erase.
    static bool program(TSimEsc& e, quint32 address, const QByteArray& data) {
        e.SetAddress(address);
        if (e.ErasePage() != TSimEsc::TResult::Ok) return false;
        e.SetAddress(address);
        return e.Program(data) == TSimEsc::TResult::Ok;
    }
    std::vector<std::shared_ptr<TSimEsc>> m_all;
};

// Looks the demo firmware up by its exact file name; an unknown name throws, which fails the
// calling test.
const TDemoFirmware& Demo(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

// Each test calls Start with one name and direction per ESC. All ESCs are reached through one
// TFlashDirectDriver, which the window owns and the fixture reaches through m_driver.
class MainWindowFlash : public TProgramFolderFixture {
protected:
    // ESCs running the demo firmware, each with its own name and direction.
    void Start(const QList<QPair<QString, quint16>>& escs, const char* firmware = "DemoCopter_35A_32.4.hex") {
        QString error;
        // The demo HEX files go to disk before the window starts; after FirstIdle the catalogue
        // must list at least one entry (checked below), and Entry() picks targets from it.
        ASSERT_TRUE(WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) << error.toStdString();
        // The same interface number 12 is used for SetDriver below.
        WriteInterface(12);
        const TDemoFirmware& demo = Demo(firmware);
        // ESC i + 1 runs the demo image and gets a settings block carrying its own name and
        // direction from escs[i].
        for (int i = 0; i < escs.size(); ++i) {
            auto esc = MakeBenchEsc(i + 1, demo.Settings());
            esc->LoadImage(DemoFirmwareImage(demo.Settings(), demo.codeSize));
            esc->SetSettingsBlock(OwnSettingsBlock(demo.Settings(), escs[i].first, escs[i].second));
            m_escs.push_back(esc);
        }
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        // Ownership passes to the window, so m_driver is a plain pointer that stays valid only
        // while m_window lives.
        auto driver = std::make_unique<TFlashDirectDriver>(m_escs);
        m_driver = driver.get();
        m_window->SetDriver(12, std::move(driver));
        // The firmware flows come first because the setup-file flows are given the flash
        // controller they return.
        m_flash = &InstallFirmwareFlows(*m_window);
        InstallSetupFileFlows(*m_window, m_flash);
        m_window->FirstIdle();
        ASSERT_GT(CatalogueCount(), 0);
        // Start ends connected, so every test begins with the interface open.
        m_window->Ui().actConnect->trigger();
        ASSERT_TRUE(m_window->Controller().InterfaceOpen());
    }
    // The window is destroyed before the catalogue is cleared and before the base fixture cleans
    // up its folder.
    void TearDown() override {
        m_window.reset();
        ClearFirmwareCatalogue();
        TProgramFolderFixture::TearDown();
    }
    // Returns the first catalogue index whose layout name and revision text both match, or -1 when
    // none does, which AnswerAssistant then receives as given.
    static int Entry(const char* layout, const char* revision) {
        for (int i = 0; i < CatalogueCount(); ++i)
            if (CatalogueEntry(i).LayoutName == QLatin1String(layout) &&
                CatalogueEntry(i).RevisionText == QLatin1String(revision))
                return i;
        return -1;
    }
    // Joins every recorded prompt text with a --- line between them; used only in failure
    // messages.
    static QString Dump(const TScriptedPrompt& prompt) {
        QString out;
        for (const auto& r : prompt.Records())
            out += r.Text + QStringLiteral("\n---\n");
        return out;
    }

    std::vector<std::shared_ptr<TSimEsc>> m_escs;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
    TFlashDirectDriver* m_driver = nullptr;
    TFlashController* m_flash = nullptr;
};

// A flash cut by a power loss leaves one backup ini of the ESC's former setup; the next Read Setup
// from ini file starts in the backup folder, and the reflash offers that backup's settings back.
TEST_F(MainWindowFlash, ABackupBeforeTheFlashRestoresNameAndSettingsAfterAPowerLoss) {
    Start({{QStringLiteral("Front Left"), 1}});
    // With 3, the flash stops before the fourth code page, so the ESC keeps the marked settings
    // page.
    m_driver->LosePowerAfterPages = 3;
    {
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        // The answers follow the flow's order: the check's summary, the assistant's target 32.6,
        // Abort on the failure box, OK on the box that follows it, then the summary of the check
        // after the flash.
        prompt.Answer("Found Multiple ESC configuration", mbOK)
            .AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
            .Answer("ESC Flash Failed!", mbAbort)
            .Answer("ESC Flash Failed!", mbOK)
            .Answer("Found Multiple ESC configuration", mbOK);
        m_window->Ui().actFlashOndrel->trigger();
        const QString dump = Dump(prompt);
        const QStringList backups = SetupBackupFiles();
        // Exactly one backup is expected, named after ESC#1 and its layout.
        ASSERT_EQ(backups.size(), 1) << dump.toStdString();
        EXPECT_TRUE(backups[0].contains(QStringLiteral("_ESC#1_DemoCopter_35A.ini")))
            << backups[0].toStdString();
        EXPECT_TRUE(
            dump.contains(QStringLiteral("The name and settings the ESC had are saved in\r\n") + backups[0]))
            << dump.toStdString();
        // The backup's section ESC0 holds the name the ESC had before the flash, not the marker.
        EXPECT_EQ(
            TIniFile(backups[0]).ReadString(QStringLiteral("ESC0"), QStringLiteral("Eep_Name"), QString()),
            QStringLiteral("Front Left"));
    }
    // The marker is still stored because the image's own settings page was never written.
    EXPECT_TRUE(StoredSettings(*m_escs[0]).IsFlashFailedMarked());
    EXPECT_TRUE(m_flash->LastFlashFailed());

    // "Read Setup from ini file" now starts in the backups.
    {
        TScriptedPrompt prompt;
        // The file dialog is cancelled; only its request's starting folder is checked.
        prompt.CancelFile();
        m_window->Ui().actReadSetupFromIniFile->trigger();
        ASSERT_EQ(prompt.FileRecords().size(), 1);
        EXPECT_EQ(prompt.FileRecords()[0].Request.InitialDir, SetupBackupFolder());
    }

    // The reflash offers the backup's settings back, name included. The
    // marked ESC is no member any more: the user picks it as the single target.
    m_driver->LosePowerAfterPages = -1;
    // The second argument true is a right click: the marked ESC, no member after the failed flash,
    // becomes the single target.
    emit m_window->Ui().sbtnESC[0]->EscClicked(1, true, false);
    ASSERT_EQ(m_window->Controller().MemberCount(), 1);
    // The first backup's name, taken before the reflash adds a second one.
    const QString backup = SetupBackupFiles().value(0);
    {
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        prompt.AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
            .Answer("ESC#1: Flashed File", mbOK)
            .Answer("Do You want to write current setting to ESC#1 ?", mbYes)
            .Answer("Found Multiple ESC configuration", mbOK);
        m_window->Ui().actFlashOndrel->trigger();
        const QString dump = Dump(prompt);
        EXPECT_TRUE(
            dump.contains(QStringLiteral("Do You want to write current setting to ESC#1 ?\r\n\r\nThey are "
                                         "taken from the backup made before the flash that failed:\r\n") +
                          backup))
            << dump.toStdString();
    }
    // After the reflash the ESC runs 32.6 with the backup's name and the direction 1 that Start
    // gave it.
    const TOndrel after = StoredSettings(*m_escs[0]);
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.NameText(), QStringLiteral("Front Left"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    EXPECT_FALSE(m_flash->LastFlashFailed());
    EXPECT_EQ(SetupBackupFiles().size(), 2) << "the reflash keeps a backup of its own";
}

// Flash Ondrel with no member to flash says why and flashes nothing: after a
// failed flash (the marked ESC is left out), and after the user clicked the
// only member away.
TEST_F(MainWindowFlash, FlashWithoutAMemberSaysWhy) {
    Start({{QStringLiteral("Front Left"), 1}});
    // One refused attempt: exactly one warning box that starts with the refusal and points to the
    // right click, and Flashes unchanged. An ASSERT inside the lambda ends only the lambda.
    const auto expectRefusal = [this](const char* when) {
        const int flashes = m_driver->Flashes;
        TScriptedPrompt prompt;
        prompt.Answer("No ESC is selected for flashing.", mbOK);
        m_window->Ui().actFlashOndrel->trigger();
        ASSERT_EQ(prompt.Records().size(), 1) << when << "\n" << Dump(prompt).toStdString();
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning) << when;
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("No ESC is selected for flashing.")))
            << when << "\n" << prompt.Records()[0].Text.toStdString();
        EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Right-click the ESC's button"))) << when;
        EXPECT_EQ(m_driver->Flashes, flashes) << when;
    };

    // The power goes in the middle of the code.
    m_driver->LosePowerAfterPages = 3;
    {
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        prompt.Answer("Found Multiple ESC configuration", mbOK)
            .AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
            .Answer("ESC Flash Failed!", mbAbort)
            .Answer("ESC Flash Failed!", mbOK)
            .Answer("Found Multiple ESC configuration", mbOK);
        m_window->Ui().actFlashOndrel->trigger();
    }
    ASSERT_TRUE(StoredSettings(*m_escs[0]).IsFlashFailedMarked());
    // The failed flash took the marked ESC out of the members, which leaves none.
    ASSERT_EQ(m_window->Controller().MemberCount(), 0);
    m_driver->LosePowerAfterPages = -1;
    expectRefusal("after the failed flash");

    // Taken alone with a right click, then clicked away again.
    emit m_window->Ui().sbtnESC[0]->EscClicked(1, true, false);
    ASSERT_EQ(m_window->Controller().MemberCount(), 1);
    emit m_window->Ui().sbtnESC[0]->EscClicked(1, false, false);
    ASSERT_EQ(m_window->Controller().MemberCount(), 0);
    expectRefusal("after the member was clicked away");
    // Neither refusal touched the ESC: the marker stays.
    EXPECT_TRUE(StoredSettings(*m_escs[0]).IsFlashFailedMarked());
}

// A successful flash to 32.6 keeps the ESC's own name and direction after the user answers Yes to
// writing them back.
TEST_F(MainWindowFlash, FlashKeepsTheCustomNameAndSettings) {
    Start({{QStringLiteral("Front Left"), 1}});
    TScriptedPrompt prompt;
    prompt.Answer("Found Multiple ESC configuration", mbOK)
        .AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbYes)
        .Answer("Found Multiple ESC configuration", mbOK);
    m_window->Ui().actFlashOndrel->trigger();
    const QString dump = Dump(prompt);
    EXPECT_EQ(m_driver->Flashes, 1) << dump.toStdString();
    // The check's summary, the success with its caution, the restore question, the summary again.
    ASSERT_EQ(prompt.Records().size(), 4) << dump.toStdString();
    EXPECT_TRUE(prompt.Records()[1].Text.contains(QStringLiteral("KEEP CAUTION WHILE TESTING THE ESC:")));
    const TOndrel after = StoredSettings(*m_escs[0]);
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6")) << dump.toStdString();
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Front Left")) << dump.toStdString();
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    EXPECT_EQ(m_window->Controller().EditSetup.NameText().trimmed(), QStringLiteral("Front Left"));
    // The restore question must name the first backup file; every record is searched instead of
    // relying on a fixed position.
    bool asked = false;
    for (const auto& r : prompt.Records())
        asked |= r.Text ==
                 QStringLiteral("Do You want to write current setting to ESC#1 ?\r\n\r\nA backup of them "
                                "is kept in\r\n") +
                     SetupBackupFiles().value(0);
    EXPECT_TRUE(asked) << dump.toStdString();
}

// Three members on 32.6: ESC 1 is flashed to 32.66 through the assistant, the assistant for ESC 2
// is cancelled, and ESC 3 is never reached.
TEST_F(MainWindowFlash, ThreeMembersSecondCancelledInTheAssistant) {
    Start({{QStringLiteral("A"), 1}, {QStringLiteral("B"), 1}, {QStringLiteral("C"), 1}},
          "DemoCopter_35A_32.6.hex");
    TLogCapture log;
    TScriptedPrompt prompt;
    // The check's summary, ESC 1 through the assistant, its success, the
    // restore question, ESC 2 cancelled, the summary of the final check.
    prompt.Answer("Found Multiple ESC configuration", mbOK)
        .AnswerAssistant(Entry("DemoCopter_35A", "32.66"))
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbNo);
    QString shownRevision;
    // The second assistant call cancels and keeps the revision reported by the ESC it shows, or an
    // empty text when it has no target.
    prompt.AnswerAssistantWith([&shownRevision](const TFlashAssistantRequest& request) {
        shownRevision = request.Target ? request.Target->RevisionText() : QString();
        return FlashAssistantCancelled;
    });
    prompt.Answer("Found Multiple ESC configuration", mbOK);
    m_window->Ui().actFlashOndrel->trigger();
    const QString dump = Dump(prompt);
    EXPECT_EQ(m_driver->Flashes, 1) << dump.toStdString();
    // Only ESC 1 changed; the cancel also stopped ESC 3.
    EXPECT_EQ(StoredSettings(*m_escs[0]).RevisionText(), QStringLiteral("32.66"));
    EXPECT_EQ(StoredSettings(*m_escs[1]).RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(StoredSettings(*m_escs[2]).RevisionText(), QStringLiteral("32.6"));
    ASSERT_EQ(prompt.AssistantRecords().size(), 2) << dump.toStdString();
    ASSERT_EQ(prompt.Records().size(), 4) << dump.toStdString();
    // A slave is offered the master's revision: 32.66, as just flashed.
    EXPECT_EQ(prompt.AssistantRecords()[1].PreselectedRevision, QStringLiteral("32.66"));
    // It shows the slave itself: ESC 2 still runs 32.6.
    EXPECT_EQ(prompt.AssistantRecords()[1].EscNumber, 2);
    EXPECT_EQ(shownRevision, QStringLiteral("32.6"));
    // Keeps the last log node whose text starts with Flash Ondrel, so the assertions read the
    // flash's final line.
    const TLogNode* top = nullptr;
    for (const TLogNode* node : log.Model().NodesInOrder())
        if (node->Text.simplified().startsWith(QStringLiteral("Flash Ondrel"))) top = node;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Text.simplified(), QStringLiteral("Flash Ondrel #1 #2 Aborted"));
    // ESC 1's segment is green and ESC 2's purple, matching the line's text #1 and #2 Aborted.
    EXPECT_TRUE(top->Segments.contains(TColStrRec{LogColor::Green, QStringLiteral(" #1")}));
    EXPECT_TRUE(top->Segments.contains(TColStrRec{LogColor::Purple, QStringLiteral(" #2")}));
}

// A flash that drops the link is written to the error journal with the title read before the
// flash, closes the interface, and after reconnecting the check reports the marked ESC.
TEST_F(MainWindowFlash, AFlashThatLosesTheLinkIsJournalledWithTheSettingsReadBefore) {
    Start({{QStringLiteral("Rear"), 1}});
    m_driver->LoseLinkInFlash = true;
    {
        TScriptedPrompt prompt;
        // The check's summary, the driver's failure, its warning with the
        // layout, and nothing else: the flow ends with the connection.
        prompt.Answer("Found Multiple ESC configuration", mbOK)
            .AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
            .Answer("ESC Flash Failed!", mbAbort)
            .Answer("ESC Flash Failed!", mbOK);
        prompt.AllowLeftovers();
        m_window->Ui().actFlashOndrel->trigger();
        // At least three boxes are expected because AllowLeftovers lets the flow ask fewer than
        // the answers given.
        ASSERT_GE(prompt.Records().size(), 3) << Dump(prompt).toStdString();
        EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("ESC Flash Failed!"));
        // The warning after the failure names the ESC as read before the flash: Rear on 32.4, not
        // the target revision.
        EXPECT_TRUE(
            prompt.Records()[2].Text.contains(QStringLiteral("\r\n\r\n Rear - DemoCopter_35A - Rev. 32.4")))
            << prompt.Records()[2].Text.toStdString();
    }
    QFile f(ErrorsFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString journal = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(journal.contains(
        QStringLiteral(": \"ESC Flash failed\" [Target ESC: Rear - DemoCopter_35A - Rev. 32.4 - ")))
        << journal.toStdString();
    // The flash ended with the connection, as the driver dropped the link.
    EXPECT_FALSE(m_window->Controller().InterfaceOpen());

    // Reconnected, Check reports the failed ESC once: the summary is not
    // repeated at once when nothing came between.
    m_driver->LoseLinkInFlash = false;
    m_window->Ui().actConnect->trigger();
    TScriptedPrompt check;
    check.Answer("Found Multiple ESC configuration", mbOK);
    m_window->Ui().actCheckMultiESC->trigger();
    // One box only: the summary of the check is not shown a second time right after the first.
    ASSERT_EQ(check.Records().size(), 1) << Dump(check).toStdString();
    EXPECT_EQ(check.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(check.Records()[0].Text.contains(QStringLiteral("**FLASH*FAILED**")));
}

// Verify compares the ESC with a HEX chosen in the assistant; an ESC whose settings differ from
// the image's own is reported as differing in parameters only.
TEST_F(MainWindowFlash, VerifyReportsChangedParameters) {
    Start({{QStringLiteral("Changed"), 1}}, "DemoCopter_35A_32.6.hex");
    TScriptedPrompt prompt;
    prompt.AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
        .Answer("Target successfully verified. Only Parameters seems to be", mbOK);
    m_window->Ui().actVerifyFlashMemory->trigger();
    ASSERT_EQ(prompt.Records().size(), 1) << Dump(prompt).toStdString();
    EXPECT_EQ(prompt.Records()[0].Text,
              QStringLiteral("Target successfully verified. Only Parameters seems to be different."));
    ASSERT_EQ(prompt.AssistantRecords().size(), 1);
    // The assistant opened for the verify uses the caption prefix Read original HEX.
    EXPECT_EQ(prompt.AssistantRecords()[0].CaptionPrefix, QStringLiteral("Read original HEX"));
}

// An error with nothing to decide closes with OK; a HEX file's error names
// its line and what it means. One row a road to an error box.
TEST_F(MainWindowFlash, ErrorBoxesCloseWithOk) {
    // One row per road to an error box: Act drives the window, Text picks out the box whose
    // buttons are checked, and Buttons are the buttons it must show.
    struct TErrorCase {
        const char* Name;
        std::function<void(TScriptedPrompt&)> Act;
        const char* Text; // a part of the error box's text
        TMsgButtons Buttons;
    };
    const TErrorCase cases[] = {
        {"a damaged HEX file",
         [this](TScriptedPrompt& prompt) {
             const QString file = m_dir.filePath(QStringLiteral("damaged.hex"));
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Three HEX lines; the second, written by hand, is the line the expected text names
             // for its checksum.
             f.write(HexLine(0, 0, QByteArray(16, '\x11')) + ":0400000001020304F1\r\n" + HexLine(1, 0, {}));
             f.close();
             prompt.Answer("Found Multiple ESC configuration", mbOK)
                 .AnswerAssistant(FlashAssistantPickFile)
                 .AnswerFile(file)
                 .Answer("Hex File Read Error.", mbOK);
             m_window->Ui().actFlashOndrel->trigger();
         },
         "Checksum error.\r\n\r\nLine 2: the record's checksum does not match its bytes", mbOK},
        {"the link lost in the flash",
         [this](TScriptedPrompt& prompt) {
             m_driver->LoseLinkInFlash = true;
             prompt.Answer("Found Multiple ESC configuration", mbOK)
                 .AnswerAssistant(Entry("DemoCopter_35A", "32.6"))
                 .Answer("ESC Flash Failed!", mbAbort)
                 .Answer("ESC Flash Failed!", mbOK);
             m_window->Ui().actFlashOndrel->trigger();
         },
         // The flash's own box keeps its single Abort: it ends the flash.
         "ESC Flash Failed!", mbAbort},
    };
    // Each case starts from a new window, new ESCs and an empty catalogue, so the link loss of one
    // case cannot reach the next. ASSERT_NO_FATAL_FAILURE ends the test when Start fails.
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_window.reset();
        m_escs.clear();
        ClearFirmwareCatalogue();
        ASSERT_NO_FATAL_FAILURE(Start({{QStringLiteral("Rear"), 1}}));
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        c.Act(prompt);
        int errors = 0;
        for (const auto& r : prompt.Records()) {
            if (r.Kind != TMsgKind::Error) continue;
            ++errors;
            // No error box may offer Cancel alone, whatever its text.
            EXPECT_NE(r.Buttons, TMsgButtons(mbCancel))
                << "an error box with only Cancel: " << r.Text.toStdString();
            if (r.Text.contains(QLatin1String(c.Text))) {
                EXPECT_EQ(r.Buttons, c.Buttons) << r.Text.toStdString();
            }
        }
        // Every case must have produced at least one error box.
        EXPECT_GT(errors, 0) << Dump(prompt).toStdString();
    }
}

// The same through the real 4-way driver and a pseudo-terminal to the
// bench's box.
class MainWindowFlashPty : public TProgramFolderFixture {
protected:
    // One ESC running its own firmware as Bench Quad behind a simulated 4-way box, reached through
    // the port UseFourWayPort returns; the window uses the real 4-way driver there.
    void SetUp() override {
        TProgramFolderFixture::SetUp();
        QString error;
        ASSERT_TRUE(WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) << error.toStdString();
        const TDemoFirmware& demo = Demo("DemoCopter_35A_32.4.hex");
        auto esc = MakeBenchEsc(1, demo.Settings());
        RunOwnFirmware(*esc, demo.Settings(), demo.codeSize, QStringLiteral("Bench Quad"), 1);
        m_bench.Add<TFourWayBox>(QStringLiteral("box"), TFourWayBox::TEscList{esc});
        m_esc = esc;
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(UseFourWayPort(m_bench.Link(QStringLiteral("box")), port));
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*m_window);
        m_window->FirstIdle();
    }
    void TearDown() override {
        // The connections are closed while the window still exists, before the box's Mistakes are
        // read.
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        ClearFirmwareCatalogue();
        // Any entry in the box's Mistakes list fails the test, printed one per line.
        const QStringList mistakes = m_bench.Server(QStringLiteral("box")).WithDevice([](TSimDevice& d) {
            return static_cast<TFourWayBox&>(d).Mistakes();
        });
        EXPECT_TRUE(mistakes.isEmpty()) << mistakes.join(QLatin1Char('\n')).toStdString();
        // The bench is stopped only after the box's list was read.
        m_bench.StopAll();
        TProgramFolderFixture::TearDown();
    }
    // Reads the ESC's stored settings through the box's server WithDevice, the same way TearDown
    // reads the box, instead of touching the ESC directly.
    TOndrel Stored() {
        return m_bench.Server(QStringLiteral("box")).WithDevice([&](TSimDevice&) {
            return StoredSettings(*m_esc);
        });
    }

    TSimBench m_bench;
    std::shared_ptr<TSimEsc> m_esc;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
};

// The same flash as FlashKeepsTheCustomNameAndSettings, this time over the 4-way box.
TEST_F(MainWindowFlashPty, FlashThroughTheBoxAndReadBack) {
    m_window->Ui().actConnect->trigger();
    ASSERT_TRUE(m_window->Controller().InterfaceOpen());
    int target = -1;
    // Unlike Entry, this loop keeps the last matching index; -1 means no match and fails the
    // ASSERT below.
    for (int i = 0; i < CatalogueCount(); ++i)
        if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
            CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
            target = i;
    ASSERT_GE(target, 0);
    TScriptedPrompt prompt;
    prompt.Answer("Found Multiple ESC configuration", mbOK)
        .AnswerAssistant(target)
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbYes)
        .Answer("Found Multiple ESC configuration", mbOK);
    m_window->Ui().actFlashOndrel->trigger();
    // Four boxes: the summary, the success, the restore question and the summary after the flash.
    ASSERT_EQ(prompt.Records().size(), 4);
    EXPECT_TRUE(prompt.Records()[1].Text.startsWith(
        QStringLiteral("ESC#1: Flashed File \r\nDemoCopter_35A\r\nsuccessfully in ")));
    EXPECT_EQ(prompt.Records()[2].Text,
              QStringLiteral(
                  "Do You want to write current setting to ESC#1 ?\r\n\r\nA backup of them is kept in\r\n") +
                  SetupBackupFiles().value(0));
    // The stored settings must show the new revision with the name and direction the ESC had
    // before.
    const TOndrel after = Stored();
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Bench Quad"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);

    // Read back as the user does.
    TScriptedPrompt read;
    read.Answer("ESC#1 setup read successfully", mbOK);
    // Reading the setup afterwards must bring the flashed revision and the kept name onto the
    // page.
    m_window->Ui().actReadSetup->trigger();
    ASSERT_EQ(read.Records().size(), 1);
    EXPECT_EQ(read.Records()[0].Text, QStringLiteral("ESC#1 setup read successfully"));
    EXPECT_EQ(m_window->Controller().EditSetup.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(m_window->Controller().EditSetup.NameText().trimmed(), QStringLiteral("Bench Quad"));
}

} // namespace
