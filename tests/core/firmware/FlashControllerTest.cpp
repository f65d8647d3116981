/*
 * Drives TFlashController against TFakeFlashHost, a fake host whose ESCs expose their flash,
 * stored settings and write counts, and which records the calls made to it. SetUp fills a
 * catalogue with 32.4 and 32.6 Board files and starts ESCs 1 to 8 on 32.6. Each test then scripts
 * the prompt's answers, including the flash assistant's choice, calls one controller entry point
 * and checks the messages shown, what reached each ESC's flash and settings, the host calls made
 * and the log. Covers restoring settings after a flash, cancelling a multi-ESC run, refusals
 * before any write, read verdicts, power loss, re-entry and verification.
 */
#include "core/firmware/FakeFlashHost.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FirmwareFixtures.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/firmware/FlashController.h"
#include "support/LogCapture.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A log line with the text, spaces between segments counted once.
bool LogHas(const TLogCapture& log, const QString& text) {
    // simplified() collapses the extra spaces that coloured segments leave between words, so a
    // joined log line still matches plain text.
    for (const QString& line : log.Lines())
        if (line.simplified().contains(text)) return true;
    return false;
}

// The assistant's OK without touching the list.
int OkWithoutTouching(const TFlashAssistantRequest& request) {
    // Acts as the user pressing OK on the assistant without choosing a row: a model that fails to
    // open or refuses the bare OK gives Cancelled, otherwise the catalogue index of the single
    // listed file.
    TFlashAssistantModel model(*request.Catalogue);
    int result = FlashAssistantCancelled;
    if (!model.Open(request) || !model.Accept(-1, result)) return FlashAssistantCancelled;
    return result;
}

class FlashControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Catalogue files live in the fw subfolder, so files File() later writes to the folder
        // root stay out of m_fw.
        m_fw = m_dir.filePath(QStringLiteral("fw"));
        m_old = FirmwareImage({"Board", "STM32F051x6", 32, 40});
        m_new = FirmwareImage({"Board", "STM32F051x6", 32, 60});
        WriteFirmwareFile(m_fw, QStringLiteral("Board_32.4.hex"), m_old);
        WriteFirmwareFile(m_fw, QStringLiteral("Board_32.6.hex"), m_new);
        m_catalogue.Load(m_fw);
        // Both files match a Board target on the F051, so the assistant's Latest line is the 32.6
        // file.
        ASSERT_EQ(m_catalogue.Count(), 2);
        m_controller.SetCatalogue(&m_catalogue);
        // ESCs 1 to 8 start on 32.6 with default settings.
        for (int i = 1; i <= 8; ++i)
            RunFirmware(i, m_new);
    }

    // ESC i runs the image with its default settings.
    void RunFirmware(int i, const QByteArray& image) {
        m_host.Escs[i].Load(image);
        // Writes is zeroed so each test counts only its own writes to the ESC.
        m_host.Escs[i].Writes = 0;
    }
    // ESC i runs the image with its own name and direction.
    void Customise(int i, const QByteArray& image, const QString& name, quint16 direction) {
        RunFirmware(i, image);
        // The settings are decoded from the same image, changed, then stored, so the ESC runs that
        // image but holds its own name and direction.
        TOndrel own;
        ASSERT_EQ(own.LoadFromImage(image), TReadStatus::Valid);
        own.SetName(name);
        own.SetValue(Eep_Pgm_Direction, direction);
        m_host.Escs[i].StoreSettings(own);
        m_host.Escs[i].Writes = 0;
    }
    TOndrel StoredOf(int i) {
        TOndrel t;
        // Decodes whatever the ESC holds now, so tests see the settings left after a flash; the
        // read status is not checked here.
        t.LoadFromImage(m_host.Escs[i].Stored());
        return t;
    }
    QString File(const QString& name, const TFwFile& fw, int extra = 0) {
        QByteArray image = FirmwareImage(fw);
        // Bytes of 0x55 past the 0x8000-byte image make a file too large for the target, as the
        // too long case uses.
        image.append(QByteArray(extra, char(0x55)));
        return WriteFirmwareFile(m_dir.path(), name, image);
    }
    void Read() { m_host.DeviceReadSetup(true); }

    QTemporaryDir m_dir;
    QString m_fw;
    QByteArray m_old;
    QByteArray m_new;
    TFirmwareCatalogue m_catalogue;
    TFakeFlashHost m_host;
    // Declared after m_host, so the host is built before the controller takes a reference to it.
    TFlashController m_controller{m_host};
};

TEST_F(FlashControllerTest, FlashKeepsNameAndSettingsWhenTheUserSaysYes) {
    // ESC 1 runs 32.4 with a name and direction 1, so the assistant's Latest is an upgrade to
    // 32.6.
    Customise(1, m_old, QStringLiteral("Front Left"), 1);
    TLogCapture log;
    TScriptedPrompt prompt;
    // Answers are keyed by the start of the message text; the success message carries further
    // lines after it.
    prompt.AnswerAssistantWith(OkWithoutTouching)
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbYes);
    EXPECT_TRUE(m_controller.FlashEscs(false));

    // Exactly two records, the success message and the restore question, so no other ESC was asked
    // about.
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_TRUE(prompt.Records().at(0).Text.startsWith(
        QStringLiteral("ESC#1: Flashed File \r\nBoard\r\nsuccessfully in ")));
    EXPECT_TRUE(prompt.Records().at(0).Text.contains(QStringLiteral("KEEP CAUTION WHILE TESTING THE ESC:")));
    EXPECT_EQ(prompt.Records().at(1).Text, QStringLiteral("Do You want to write current setting to ESC#1 ?"));
    const TOndrel after = StoredOf(1);
    // The stored revision is the new one, but the name and direction from before the flash were
    // written back after the Yes.
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Front Left"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    EXPECT_EQ(m_host.Edit.NameText().trimmed(), QStringLiteral("Front Left")); // the master's view follows
    EXPECT_TRUE(m_host.SlotStatus[1].contains(QStringLiteral("successfully")));
    EXPECT_TRUE(LogHas(log, QStringLiteral("Flash Ondrel #1 OK")))
        << log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.Contains(QStringLiteral("Flash ESC#1 OK")));
}

TEST_F(FlashControllerTest, AnsweringNoKeepsTheFirmwareDefaults) {
    Customise(1, m_old, QStringLiteral("Front Left"), 1);
    Read();
    TScriptedPrompt prompt;
    prompt.AnswerAssistantWith(OkWithoutTouching)
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbNo);
    EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Flashed);
    // Direction 2 is what the 32.6 image carries by default, so the 1 set before the flash is
    // gone.
    EXPECT_EQ(StoredOf(1).GetValue(Eep_Pgm_Direction), 2);
    // No skips the setup write entirely.
    EXPECT_FALSE(m_host.Calls.contains(QStringLiteral("write setup")));
}

TEST_F(FlashControllerTest, SecondOfThreeCancelledStopsTheRun) {
    // Three channels in multi mode; Members marks channels 1 to 3, with slot 0 unused.
    m_host.Multi = true;
    m_host.Channels = 3;
    m_host.Members = {false, true, true, true};
    TLogCapture log;
    TScriptedPrompt prompt;
    prompt.AnswerAssistantWith(OkWithoutTouching)
        .Answer("ESC#1: Flashed File", mbOK)
        .AnswerAssistant(FlashAssistantCancelled);
    EXPECT_FALSE(m_controller.FlashEscs(false));

    // Only ESC 1 was written, and the two assistant records show ESC 3 was never offered.
    EXPECT_GT(m_host.Escs[1].Writes, 0);
    EXPECT_EQ(m_host.Escs[2].Writes, 0);
    EXPECT_EQ(m_host.Escs[3].Writes, 0);
    ASSERT_EQ(prompt.AssistantRecords().size(), 2);
    // A slave is offered the master's firmware.
    EXPECT_EQ(prompt.AssistantRecords().at(1).EscNumber, 2);
    EXPECT_EQ(prompt.AssistantRecords().at(1).PreselectedRevision, QStringLiteral("32.6"));
    const TLogNode* top = nullptr;
    // The last matching node is the run's summary line built from coloured segments.
    for (const TLogNode* node : log.Model().NodesInOrder())
        if (node->Text.startsWith(QStringLiteral("Flash")) && node->Text.contains(QStringLiteral("Ondrel")))
            top = node;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Text.simplified(), QStringLiteral("Flash Ondrel #1 #2 Aborted"));
    // The finished ESC is green, the cancelled one and the Aborted mark are purple; each segment
    // carries its leading space.
    EXPECT_TRUE(top->Segments.contains(TColStrRec{LogColor::Green, QStringLiteral(" #1")}));
    EXPECT_TRUE(top->Segments.contains(TColStrRec{LogColor::Purple, QStringLiteral(" #2")}));
    EXPECT_TRUE(top->Segments.contains(TColStrRec{LogColor::Purple, QStringLiteral(" Aborted")}));
    // The selection returns to ESC 1 after the run.
    EXPECT_EQ(m_host.Selected, 1);
}

TEST_F(FlashControllerTest, FileForAnotherLayoutIsRefusedBeforeAnyWrite) {
    Read();
    TScriptedPrompt prompt;
    prompt.Answer("Found different ESC Layouts!", mbOK);
    // File() writes to the folder root; the layout check fails before any write, with only the one
    // message shown.
    EXPECT_EQ(m_controller.FlashHexFile(File(QStringLiteral("other.hex"), {"Other"})), TFlashResult::Failed);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records().at(0).Text.startsWith(
        QStringLiteral("Found different ESC Layouts!\r\nCurrent Target ESC#1: Board\r\nHex File is for: "
                       "Other\r\n\r\nChoosing the wrong")));
    // The message goes on with a manuals folder path and advice, checked only in part.
    EXPECT_TRUE(
        prompt.Records().at(0).Text.contains(QStringLiteral("(folder: \\OndrelSuite\\manuals\r\nand check")));
    EXPECT_EQ(m_host.Escs[1].Writes, 0);
}

TEST_F(FlashControllerTest, RefusedImagesNeverReachTheEsc) {
    struct Case {
        const char* name;
        TFwFile fw;
        quint32 escSignature;
        int extra;
        bool aborts;
        const char* message;
    } cases[] = {
        {"too new",
         {"Board", "STM32F051x6", 32, 70},
         0x3306,
         0,
         true,
         "!!!CAUTION!!!\r\n\r\nEither the Flash file is wrong or corrupted\r\nor of an unsupported "
         "revision.\r\n\r\nCause: This application supports firmware up to revision 32.60. Found firmware "
         "revision: 32.7"},
        {"too long",
         {"Board", "STM32F051x6", 32, 60},
         0x3306,
         0x10,
         true,
         "The size of the Hex you picked exceeds the available target space\r\nAvailable space: 24576 "
         "Bytes.\r\n"
         "Required space: 32784 Bytes.\r\n\r\nOperation aborted"},
        {"other MCU",
         {"Board", "STM32F051x6", 32, 60},
         0x3506,
         0,
         true,
         "Found different MCU classes!\r\nCurrent Target: ESC#1: GD32F350x6\r\nHex File is for: "
         "STM32F051x6\r\n\r\n"
         "Operation aborted"},
        {"disabled",
         {"Board", "STM32F051x6", 32, 50},
         0x3306,
         0,
         false,
         "The ESC hex file is of rev. 32.5, which was disabled for flashing due to a compatibility "
         "issue.\r\nIt may "
         "not be flashed."},
        {"prototype",
         {"Board", "STM32F051x6", 31, 60},
         0x3306,
         0,
         false,
         "The ESC hex file is only for prototype, made for testing only.\r\nIt may not be flashed with this "
         "application revision"},
    };
    // In the too long case the file ends at 0x8000 + 0x10 = 32784 bytes counted from address 0,
    // against 0x8000 - 0x2000 = 24576 bytes of room above 0x2000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The signature decides the MCU class ESC 1 reports; the other-MCU message shows
        // GD32F350x6 for 0x3506 against the file's F051.
        m_host.Escs[1].Signature = c.escSignature;
        m_host.Escs[1].Writes = 0;
        Read();
        TScriptedPrompt prompt;
        prompt.Answer(QString::fromUtf8(c.message), mbOK);
        // Each case overwrites f.hex with its own image.
        const QString file = File(QStringLiteral("f.hex"), c.fw, c.extra);
        // The aborting refusals throw EAbortSilent after their message; the disabled and prototype
        // ones return Failed instead.
        if (c.aborts)
            EXPECT_THROW(m_controller.FlashHexFile(file), EAbortSilent);
        else
            EXPECT_EQ(m_controller.FlashHexFile(file), TFlashResult::Failed);
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records().at(0).Text, QString::fromUtf8(c.message))
            << prompt.Records().at(0).Text.toStdString();
        EXPECT_EQ(prompt.Records().at(0).Kind, TMsgKind::Error);
        EXPECT_EQ(m_host.Escs[1].Writes, 0);
        EXPECT_FALSE(m_host.Calls.contains(QStringLiteral("flash")));
        // Busy has to clear on both the throwing and the returning paths.
        EXPECT_FALSE(m_controller.Busy());
    }
    // After all five cases the slot status still holds the first case's text, so the later
    // refusals left it unchanged.
    EXPECT_EQ(m_host.SlotStatus[1],
              QStringLiteral("!!!CAUTION!!!\r\n\r\nEither the Flash file is wrong or "
                             "corrupted\r\nor of an unsupported revision.\r\n\r\nCause: This "
                             "application supports firmware up to revision 32.60. Found "
                             "firmware revision: 32.7"));
}

TEST_F(FlashControllerTest, EscNewerThanSupportedWarnsTwiceThenOpensTheAssistant) {
    // Sub 70 is 32.7, past the supported 32.60, so reading ESC 1 gives FirmwareTooNew.
    RunFirmware(1, FirmwareImage({"Board", "STM32F051x6", 32, 70}));
    Read();
    ASSERT_EQ(m_host.CurrentEsc().ReadStatus(), TReadStatus::FirmwareTooNew);
    const QString warning = TFlashController::TooNewText(QStringLiteral("32.7"));
    EXPECT_EQ(warning,
              QStringLiteral("This application supports firmware up to revision 32.60.\r\nFound firmware "
                             "revision: 32.7\r\n\r\nPlease contact the Ondrel team in order to get the "
                             "latest revision of OndrelSuite32..."));
    {
        // The assistant itself refuses a target whose settings do not decode cleanly.
        TScriptedPrompt prompt;
        // The warning shows twice before the assistant opens, and the assistant then refuses this
        // target.
        prompt.Answer("This application supports firmware up to revision 32.60.", mbOK)
            .Answer("This application supports firmware up to revision 32.60.", mbOK)
            .Answer("Unknown ESC \"Board", mbOK);
        // NotAttempted: the assistant refused the target before any file was chosen.
        EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::NotAttempted);
        ASSERT_EQ(prompt.Records().size(), 3);
        EXPECT_EQ(prompt.Records().at(0).Text, warning);
        EXPECT_EQ(prompt.Records().at(1).Text, warning);
        EXPECT_EQ(prompt.Records().at(2).Text, QStringLiteral("Unknown ESC \"Board\""));
    }
    {
        // From a file the layout checks are skipped and the flash goes on.
        TScriptedPrompt prompt;
        prompt.Answer("This application supports firmware up to revision 32.60.", mbOK)
            .Answer("This application supports firmware up to revision 32.60.", mbOK)
            .AnswerFile(m_fw + QStringLiteral("/Board_32.6.hex"))
            .Answer("ESC#1: Flashed File", mbOK);
        // true asks for a file through the file dialog instead of the assistant; the answer is the
        // catalogue's 32.6 file, and the flash goes through.
        EXPECT_EQ(m_controller.FlashSelectedEsc(true), TFlashResult::Flashed);
        EXPECT_EQ(prompt.Records().size(), 3); // no restore question: nothing valid to restore
        ASSERT_EQ(prompt.FileRecords().size(), 1);
        EXPECT_EQ(prompt.FileRecords().at(0).Request.Filter, QStringLiteral("Hex file (*.hex)|*.hex"));
        // The dialog's suggested name is a Board_ pattern in /tmp.
        EXPECT_EQ(prompt.FileRecords().at(0).Request.FileName, QStringLiteral("/tmp/Board_*.hex"));
        // The host keeps the picked file's folder with a trailing slash.
        EXPECT_EQ(m_host.Folder, m_fw + QLatin1Char('/'));
        EXPECT_EQ(StoredOf(1).RevisionText(), QStringLiteral("32.6"));
    }
}

TEST_F(FlashControllerTest, PowerLossMarksTheEscAndAReflashRestoresIt) {
    Customise(1, m_old, QStringLiteral("Rear"), 1);
    Read();
    // The fake ESC loses power during the flash, leaving it half written.
    m_host.Escs[1].LosePowerInFlash = true;
    {
        TScriptedPrompt prompt;
        prompt.AnswerAssistantWith(OkWithoutTouching)
            .Answer("ESC Flash Failed!", mbAbort)
            .Answer("ESC Flash Failed!", mbOK);
        EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Failed);
        ASSERT_EQ(prompt.Records().size(), 2);
        EXPECT_EQ(prompt.Records().at(0).Text, QStringLiteral("ESC Flash Failed!"));
        EXPECT_EQ(prompt.Records().at(0).Buttons, TMsgButtons(mbAbort));
        EXPECT_TRUE(prompt.Records().at(1).Text.contains(
            QStringLiteral("This information is also saved to /prog/Errors.txt")));
        EXPECT_TRUE(prompt.Records().at(1).Text.contains(m_host.CurrentEsc().Title()));
        // One journal line records the failure.
        ASSERT_EQ(m_host.Journal.size(), 1);
        EXPECT_TRUE(m_host.Journal.at(0).startsWith(QStringLiteral("ESC Flash failed | ")));
    }
    Read();
    // The re-read finds the flash-failed marker and the host gives verdict 9, which still lets the
    // reflash below go ahead.
    EXPECT_TRUE(m_host.CurrentEsc().IsFlashFailedMarked());
    EXPECT_EQ(m_host.EvaluateReadVerdict(), 9);
    {
        TScriptedPrompt prompt;
        prompt.AnswerAssistantWith(OkWithoutTouching)
            .Answer("ESC#1: Flashed File", mbOK)
            .Answer("Do You want to write current setting to ESC#1 ?", mbYes);
        EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Flashed);
    }
    const TOndrel after = StoredOf(1);
    EXPECT_EQ(after.ReadStatus(), TReadStatus::Valid);
    EXPECT_FALSE(after.IsFlashFailedMarked()); // the marker is not written back
    // The settings from before the failed flash come back, the name too.
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Rear"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    // The code from 0x2000 up to the settings at 0x7C00, 0x5C00 bytes, matches the 32.6 image.
    EXPECT_EQ(m_host.Escs[1].Flash.mid(0x2000, 0x5C00), m_new.mid(0x2000, 0x5C00));
}

TEST_F(FlashControllerTest, ReadVerdictBranches) {
    // Each case: the setup the host holds for slot 1, the answers in order, the expected result,
    // the start of the first message and the host calls expected.
    struct Case {
        const char* name;
        QByteArray stored; // what the slot holds before the flash
        QList<TMsgButton> answers;
        TFlashResult result;
        const char* firstText;
        QStringList calls;
    };
    // Main revision 31 makes a prototype; a different MCU name drives the unknown MCU branch.
    TTestImage proto = TTestImage::Standard();
    proto.Rev(31, 60, 42).Layout("Board");
    TTestImage alien = TTestImage::Standard();
    alien.Layout("Board").Mcu("STM32F999x9");
    // 256 bytes all 0xFF, as an erased settings area reads.
    const QByteArray erased(256, char(0xFF));
    const Case cases[] = {
        {"read failed",
         QByteArray(8, '\0'),
         {mbOK},
         TFlashResult::NotAttempted,
         "ESC#1: Reading the Setup of this ESC has failed for unknown reason.\r\n\r\n\r\nPlease check the "
         "connections and try again.",
         {}},
        {"prototype",
         proto.Bytes(),
         {mbOK},
         TFlashResult::NotAttempted,
         "Unable to flash target ESC \"Board\" pre-release Rev31.x prototype sample",
         {}},
        {"unknown MCU",
         alien.Bytes(),
         {mbYes},
         TFlashResult::NotAttempted,
         "ESC#1: Ondrel_32 MCU \"",
         {"update check"}},
        {"unknown, no erase",
         QByteArray(),
         {mbNo},
         TFlashResult::NotAttempted,
         "The ESC is marked as \"unknown\"",
         {}},
        {"unknown, erased, still erased",
         QByteArray(),
         {mbYes, mbOK},
         TFlashResult::NotAttempted,
         "The ESC is marked as \"unknown\"",
         {"erase 7c00", "close", "open"}},
        {"erased",
         erased,
         {mbOK},
         TFlashResult::NotAttempted,
         "Unable to flash target ESC \"\" Unknown ESC",
         {"close", "open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFirmware(1, m_new);
        // For the unknown and erased cases the ESC's own settings area, 0x400 bytes at 0x7C00, is
        // wiped to 0xFF as well.
        if (QByteArray(c.name).startsWith("unknown,") || QByteArray(c.name) == "erased")
            m_host.Escs[1].Flash.replace(0x7C00, 0x400, QByteArray(0x400, char(0xFF)));
        m_host.Calls.clear();
        // Slot 1's setup is reset first; an empty stored array leaves it reset, which the unknown
        // cases rely on.
        m_host.Setups[1].Reset();
        if (!c.stored.isEmpty()) m_host.Setups[1].LoadFromImage(c.stored);
        TScriptedPrompt prompt;
        // The only second question: the ESC still holds no settings after the erase.
        const QString questions[] = {QString::fromUtf8(c.firstText),
                                     QStringLiteral("Unable to flash target ESC \"\" Unknown ESC")};
        // The first answer goes to the case's own question and any later one to the still-empty
        // question; min caps the index at 1.
        for (qsizetype i = 0; i < c.answers.size(); ++i)
            prompt.Answer(questions[std::min<qsizetype>(i, 1)], c.answers[i]);
        EXPECT_EQ(m_controller.FlashSelectedEsc(false), c.result);
        ASSERT_FALSE(prompt.Records().isEmpty());
        EXPECT_TRUE(prompt.Records().at(0).Text.startsWith(QString::fromUtf8(c.firstText)))
            << prompt.Records().at(0).Text.toStdString();
        EXPECT_EQ(m_host.Calls, c.calls);
        EXPECT_TRUE(prompt.AssistantRecords().isEmpty());
        // The settings erase is the only write any branch makes.
        EXPECT_EQ(m_host.Escs[1].Writes, c.calls.contains(QStringLiteral("erase 7c00")) ? 1 : 0);
    }
}

TEST_F(FlashControllerTest, NoSecondFlashWhileOneRuns) {
    Read();
    TFlashResult inner = TFlashResult::Flashed;
    bool innerHex = true;
    // Runs inside the flash, trying both entry points again while the first flash is still in
    // progress.
    m_host.DuringFlash = [&] {
        inner = m_controller.FlashSelectedEsc(false);
        innerHex = m_controller.FlashEscs(false);
    };
    TScriptedPrompt prompt;
    prompt.AnswerAssistantWith(OkWithoutTouching).Answer("ESC#1: Flashed File", mbOK);
    EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Flashed);
    // Both re-entries are turned away without asking: one assistant call and one flash in all.
    EXPECT_EQ(inner, TFlashResult::NotAttempted);
    EXPECT_FALSE(innerHex);
    EXPECT_EQ(prompt.AssistantRecords().size(), 1);
    EXPECT_EQ(m_host.Calls.count(QStringLiteral("flash")), 1);
    EXPECT_FALSE(m_controller.Busy());
}

TEST_F(FlashControllerTest, VerifyFlashMemoryOutcomes) {
    struct Case {
        const char* name;
        bool changeSettings;
        bool damageCode;
        TFlashController::TVerifyOutcome outcome;
        TMsgKind kind;
        const char* text;
    } cases[] = {
        {"identical", false, false, TFlashController::voIdentical, TMsgKind::Information,
         "Target successfully verified. No differences found."},
        {"settings changed", true, false, TFlashController::voParametersDiffer, TMsgKind::Information,
         "Target successfully verified. Only Parameters seems to be different."},
        {"code differs", false, true, TFlashController::voFailed, TMsgKind::Error,
         "Target verification failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Customise stores different settings over the same 32.6 code, which verify reports as
        // parameters differing.
        if (c.changeSettings)
            Customise(1, m_new, QStringLiteral("Tail"), 1);
        else
            RunFirmware(1, m_new);
        // Inverts one code byte at 0x2010, inside the 64 code bytes written from 0x2000.
        if (c.damageCode) m_host.Escs[1].Flash[0x2010] = char(~m_new.at(0x2010));
        TLogCapture log;
        TScriptedPrompt prompt;
        // The assistant supplies the file to compare against; a bare OK gives the 32.6 file.
        prompt.AnswerAssistantWith(OkWithoutTouching).Answer(QString::fromUtf8(c.text), mbOK);
        m_controller.VerifyFlashMemory();
        EXPECT_EQ(m_controller.LastVerifyOutcome(), c.outcome);
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records().at(0).Text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompt.Records().at(0).Kind, c.kind);
        ASSERT_EQ(prompt.AssistantRecords().size(), 1);
        // Verify opens the assistant under its own caption, preselected to the ESC's running 32.6.
        EXPECT_EQ(prompt.AssistantRecords().at(0).CaptionPrefix, QStringLiteral("Read original HEX"));
        EXPECT_EQ(prompt.AssistantRecords().at(0).PreselectedRevision, QStringLiteral("32.6"));
        EXPECT_TRUE(LogHas(log, c.outcome == TFlashController::voIdentical
                                    ? QStringLiteral("Verify flash memory OK")
                                    : QStringLiteral("Verify flash memory FAILED")))
            << log.Lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.Contains(QStringLiteral("Time elapsed (s): ")));
        // Verify only reads; no case writes to the ESC.
        EXPECT_EQ(m_host.Escs[1].Writes, 0);
    }
}

TEST_F(FlashControllerTest, VerifyMemoryOfNothing) {
    TScriptedPrompt prompt;
    prompt.Answer("Nothing to verify (memory size = 0).", mbOK);
    // Size 0 returns false before any verify call reaches the host.
    EXPECT_FALSE(m_controller.VerifyMemory(QByteArray(), 0x2000, 0));
    EXPECT_EQ(prompt.Records().at(0).Text, QStringLiteral("Nothing to verify (memory size = 0)."));
    EXPECT_FALSE(m_host.Calls.contains(QStringLiteral("verify")));
}

TEST_F(FlashControllerTest, EmptyImageAborts) {
    Read();
    TScriptedPrompt prompt;
    prompt.Answer("CodeMem empty.", mbOK);
    // An empty image aborts with EAbortSilent after the message, which gains the Operation aborted
    // suffix.
    EXPECT_THROW(m_controller.FlashImage(QByteArray(), QString()), EAbortSilent);
    EXPECT_EQ(prompt.Records().at(0).Text, QStringLiteral("CodeMem empty.\r\n\r\nOperation aborted"));
}

} // namespace
