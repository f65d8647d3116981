/*
 * Checks the flash assistant's list model against a catalogue built from hex files written into a
 * temporary folder. Each fixture test loads the catalogue, reads a target from a 32.4 Board image,
 * then opens a TFlashAssistantModel with a request and walks its mode, layout and revision lists,
 * reading the file lines it offers. Accept is checked for the row chosen, the prompts it raises
 * through TScriptedPrompt and the catalogue index it hands back. ShowFlashAssistant is checked for
 * targets it refuses before any dialog. Two standalone tests build their own folders to cover beta
 * and disabled revisions.
 */
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FirmwareFixtures.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/settings/Ondrel.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Board on an F051 with 32.4 and 32.6; the same layout name on another MCU;
// another layout; a 32.7 file the catalogue must leave out.
class FlashAssistantModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Sub revisions 40, 60, 70 and 66 show as 32.4, 32.6, 32.7 and 32.66 Beta in the tests
        // below; 32.7 lies past the newest revision the catalogue accepts.
        WriteFirmwareFile(m_dir.path(), QStringLiteral("Board_32.4.hex"),
                          FirmwareImage({"Board", "STM32F051x6", 32, 40}));
        WriteFirmwareFile(m_dir.path(), QStringLiteral("Board_32.6.hex"),
                          FirmwareImage({"Board", "STM32F051x6", 32, 60}));
        WriteFirmwareFile(m_dir.path(), QStringLiteral("Board_32.7.hex"),
                          FirmwareImage({"Board", "STM32F051x6", 32, 70}));
        WriteFirmwareFile(m_dir.path(), QStringLiteral("Board_GD.hex"),
                          FirmwareImage({"Board", "GD32F350x6", 32, 66}));
        WriteFirmwareFile(m_dir.path(), QStringLiteral("Other.hex"),
                          FirmwareImage({"Other", "STM32F051x6", 32, 66}));
        m_catalogue.Load(m_dir.path());
        // Four of the five files count: the 32.7 one is left out, while the GD and Other files
        // stay in so the layout and MCU filters have something to drop.
        ASSERT_EQ(m_catalogue.Count(), 4);
        // The target runs 32.4, so both Board files on its MCU match it and Latest has a newer
        // file to point at.
        ASSERT_EQ(m_target.LoadFromImage(FirmwareImage({"Board", "STM32F051x6", 32, 40})),
                  TReadStatus::Valid);
    }

    TFlashAssistantRequest Request(const QString& preselected = {}) {
        TFlashAssistantRequest r;
        // Left at 0 here, so the MCU filter follows the target, as OtherLayoutOrMcuNeverAppears
        // checks; a non-zero id overrides it.
        r.McuId = 0;
        r.Target = &m_target;
        r.EscNumber = 2;
        r.CaptionPrefix = QStringLiteral("Flash Assistant");
        r.PreselectedRevision = preselected;
        r.Catalogue = &m_catalogue;
        return r;
    }

    // Flattens the file lines to their texts so a whole list compares in one assertion.
    QStringList FileTexts(const TFlashAssistantModel& m) {
        QStringList out;
        for (const auto& line : m.Files())
            out << line.Text;
        return out;
    }

    QTemporaryDir m_dir;
    TFirmwareCatalogue m_catalogue;
    TOndrel m_target;
};

TEST_F(FlashAssistantModelTest, LatestListsOnlyTheNewestAllListsBothNewestFirst) {
    TFlashAssistantModel m(m_catalogue);
    ASSERT_TRUE(m.Open(Request()));
    EXPECT_EQ(m.Caption(), QStringLiteral("Flash Assistant for Target ESC #2:"));
    EXPECT_EQ(m.LayoutText(), QStringLiteral("Board"));
    EXPECT_EQ(m.RevisionText(), QStringLiteral("32.4"));
    EXPECT_EQ(m.TargetModeText(), QStringLiteral("MULTI"));
    // Index 3 of the mode list is the MULTI mode the target runs.
    EXPECT_EQ(m.ModeListIndex(), 3);
    EXPECT_EQ(m.Layouts(), QStringList{QStringLiteral("Board")});
    EXPECT_EQ(m.LayoutIndex(), 0);
    // The two fixed entries come first, then the revisions oldest first; index 1, Latest, is the
    // default.
    EXPECT_EQ(m.Revisions(), (QStringList{"All Ondrel_32 Revisions", "Latest available Ondrel_32 Revision",
                                          "32.4", "32.6"}));
    EXPECT_EQ(m.RevisionIndex(), 1);
    EXPECT_EQ(FileTexts(m), QStringList{QStringLiteral("[Rev: 32.6] Board MULTI ~")});
    // Index 0 lists every matching file newest first, while index 2 picks the single revision 32.4
    // by number.
    m.SetRevisionIndex(0);
    EXPECT_EQ(FileTexts(m), (QStringList{"[Rev: 32.6] Board MULTI ~", "[Rev: 32.4] Board MULTI ~"}));
    m.SetRevisionIndex(2);
    EXPECT_EQ(FileTexts(m), QStringList{QStringLiteral("[Rev: 32.4] Board MULTI ~")});
}

TEST_F(FlashAssistantModelTest, OkWithoutTouchingTheListReturnsTheSingleMatch) {
    TScriptedPrompt prompt;
    TFlashAssistantModel m(m_catalogue);
    ASSERT_TRUE(m.Open(Request()));
    int result = -5;
    // -1 means no row selected; with a single line listed the model takes it without asking.
    ASSERT_TRUE(m.Accept(-1, result));
    EXPECT_EQ(m_catalogue.Entry(result).RevisionText, QStringLiteral("32.6"));
    EXPECT_EQ(m_catalogue.Entry(result).LayoutName, QStringLiteral("Board"));
    EXPECT_TRUE(prompt.Records().isEmpty());
}

TEST_F(FlashAssistantModelTest, OkWithoutSelectionAmongSeveralAsksForOne) {
    TScriptedPrompt prompt;
    prompt.Answer("Please select a Hex File from the List first.", mbOK);
    TFlashAssistantModel m(m_catalogue);
    ASSERT_TRUE(m.Open(Request()));
    // All revisions gives two lines, so a bare OK has to ask which one.
    m.SetRevisionIndex(0);
    int result = -5;
    EXPECT_FALSE(m.Accept(-1, result));
    // A refused OK leaves result untouched.
    EXPECT_EQ(result, -5);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records().at(0).Text, QStringLiteral("Please select a Hex File from the List first."));
    EXPECT_EQ(prompt.Records().at(0).Kind, TMsgKind::Information);
    // In newest-first order row 1 is the 32.4 file.
    ASSERT_TRUE(m.Accept(1, result));
    EXPECT_EQ(m_catalogue.Entry(result).RevisionText, QStringLiteral("32.4"));
}

TEST_F(FlashAssistantModelTest, OtherLayoutOrMcuNeverAppears) {
    TFlashAssistantModel m(m_catalogue);
    ASSERT_TRUE(m.Open(Request()));
    // Modes 0 to 3 and every revision index of each, so each list the user can reach is checked.
    for (int mode = 0; mode < 4; ++mode) {
        m.SetModeListIndex(mode);
        for (int rev = 0; rev < m.Revisions().size(); ++rev) {
            m.SetRevisionIndex(rev);
            for (const auto& line : m.Files()) {
                const TOndrelResource& e = m_catalogue.Entry(line.CatalogueIndex);
                EXPECT_EQ(e.LayoutName, QStringLiteral("Board"));
                EXPECT_EQ(e.McuId, m_target.McuId());
            }
        }
    }
    // The driver's MCU id rules over the target's: the GD build of Board only.
    TFlashAssistantRequest gd = Request();
    // The expected message in FlashControllerTest's other-MCU case names GD32F350x6 for this id,
    // so only the Board_GD file, sub 66, matches.
    gd.McuId = 0x3506;
    ASSERT_TRUE(m.Open(gd));
    m.SetRevisionIndex(0);
    EXPECT_EQ(FileTexts(m), QStringList{QStringLiteral("[Rev: 32.66 Beta] Board MULTI ~")});
}

TEST_F(FlashAssistantModelTest, PreselectedRevisionAndReopeningLists) {
    TFlashAssistantModel m(m_catalogue);
    // The preselection picks the 32.4 entry, index 2, over the default Latest.
    ASSERT_TRUE(m.Open(Request(QStringLiteral("32.4"))));
    EXPECT_EQ(m.Revisions().at(m.RevisionIndex()), QStringLiteral("32.4"));
    EXPECT_EQ(FileTexts(m), QStringList{QStringLiteral("[Rev: 32.4] Board MULTI ~")});
    m.SetRevisionIndex(0);
    m.SetModeListIndex(1);
    EXPECT_TRUE(m.Files().isEmpty()); // no MAIN firmware
    // Opening the mode list resets it to the target's mode, and opening the revision list resets
    // it to the preselection.
    m.ModeListOpened();
    EXPECT_EQ(m.ModeListIndex(), 3);
    m.RevisionListOpened();
    EXPECT_EQ(m.RevisionIndex(), 2); // the preselection again
    // A preselection not in the list falls back to the latest.
    ASSERT_TRUE(m.Open(Request(QStringLiteral("32.1"))));
    EXPECT_EQ(m.RevisionIndex(), 1);
}

TEST_F(FlashAssistantModelTest, ClosingTheLayoutListSearchesARevisionWithFiles) {
    TFlashAssistantModel m(m_catalogue);
    ASSERT_TRUE(m.Open(Request()));
    // Opening and closing without a change of layout still runs the search for a revision with
    // files.
    m.LayoutListOpened();
    m.LayoutListClosed();
    EXPECT_EQ(m.RevisionIndex(), 3); // the highest text, which has a file
    EXPECT_EQ(FileTexts(m), QStringList{QStringLiteral("[Rev: 32.6] Board MULTI ~")});
    // Nothing of the chosen mode anywhere: back to "Latest available".
    m.SetModeListIndex(2);
    m.LayoutListClosed();
    EXPECT_EQ(m.RevisionIndex(), 1);
    EXPECT_TRUE(m.Files().isEmpty());
}

TEST_F(FlashAssistantModelTest, TargetsThatCannotBeFlashedCloseTheAssistant) {
    TOndrel empty; // never read: status 4
    TOndrel proto;
    ASSERT_EQ(proto.LoadFromImage(FirmwareImage({"Board", "STM32F051x6", 31, 60})), TReadStatus::Valid);
    TOndrel tooNew;
    ASSERT_EQ(tooNew.LoadFromImage(FirmwareImage({"Board", "STM32F051x6", 32, 70})),
              TReadStatus::FirmwareTooNew);
    // Each target paired with the error text ShowFlashAssistant must show before returning
    // Cancelled.
    const struct {
        const TOndrel* target;
        const char* message;
    } cases[] = {
        {&empty, "Unknown ESC \"UNKNOWN\""},
        {&proto, "Unable to flash target ESC \"Board\" pre-release Rev31.x prototype sample"},
        {&tooNew, "Unknown ESC \"Board\""},
    };
    for (const auto& c : cases) {
        // A fresh prompt each pass so the records count one case only.
        TScriptedPrompt prompt;
        prompt.Answer(QString::fromUtf8(c.message), mbOK);
        TFlashAssistantRequest r = Request();
        r.Target = c.target;
        EXPECT_EQ(ShowFlashAssistant(r), FlashAssistantCancelled);
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records().at(0).Text, QString::fromUtf8(c.message));
        EXPECT_EQ(prompt.Records().at(0).Kind, TMsgKind::Error);
        // No assistant dialog was requested for a refused target.
        EXPECT_TRUE(prompt.AssistantRecords().isEmpty());
    }
}

TEST_F(FlashAssistantModelTest, ShowFlashAssistantGoesThroughThePrompt) {
    TScriptedPrompt prompt;
    // The scripted assistant answers PickFile, and ShowFlashAssistant passes that answer straight
    // back.
    prompt.AnswerAssistant(FlashAssistantPickFile);
    EXPECT_EQ(ShowFlashAssistant(Request(QStringLiteral("32.6"))), FlashAssistantPickFile);
    ASSERT_EQ(prompt.AssistantRecords().size(), 1);
    EXPECT_EQ(prompt.AssistantRecords().at(0).EscNumber, 2);
    EXPECT_EQ(prompt.AssistantRecords().at(0).PreselectedRevision, QStringLiteral("32.6"));
    // Without a prompt that shows dialogs the assistant cancels.
    SetUserPrompt(nullptr);
    EXPECT_EQ(ShowFlashAssistant(Request()), FlashAssistantCancelled);
    SetUserPrompt(&prompt);
}

// A beta revision (sub revision not ending in 0) is marked in both lists and
// "Latest available" lists the newest release; only without any release
// does it list a beta, marked.
TEST(FlashAssistantBeta, LatestAvailableIsTheNewestReleaseAndBetasAreMarked) {
    // Each case: the sub revisions written, the revision entries expected after the two fixed
    // ones, and the single file line Latest should list.
    struct TCase {
        const char* Name;
        QList<int> SubRevisions;
        QStringList RevisionList;
        QString Latest;
    };
    const QList<TCase> cases = {
        {"release and newer beta", {60, 66}, {"32.6", "32.66 Beta"}, "[Rev: 32.6] Board MULTI ~"},
        {"two releases", {40, 60}, {"32.4", "32.6"}, "[Rev: 32.6] Board MULTI ~"},
        {"only a beta", {66}, {"32.66 Beta"}, "[Rev: 32.66 Beta] Board MULTI ~"},
    };
    for (const TCase& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // For example sub 66 writes Board_66.hex holding a 32.66 Beta image.
        for (const int sub : c.SubRevisions)
            WriteFirmwareFile(dir.path(), QStringLiteral("Board_%1.hex").arg(sub),
                              FirmwareImage({"Board", "STM32F051x6", 32, quint8(sub)}));
        TFirmwareCatalogue catalogue;
        catalogue.Load(dir.path());
        TOndrel target;
        // The target is 32.4 in every case; only the folder changes between cases.
        ASSERT_EQ(target.LoadFromImage(FirmwareImage({"Board", "STM32F051x6", 32, 40})), TReadStatus::Valid);
        TFlashAssistantRequest r;
        r.Target = &target;
        r.Catalogue = &catalogue;
        r.CaptionPrefix = QStringLiteral("Flash Assistant");
        TFlashAssistantModel m(catalogue);
        ASSERT_TRUE(m.Open(r)) << c.Name;
        // AllRevisionsText and LatestRevisionText are the two fixed entries at indexes 0 and 1.
        QStringList expected{TFlashAssistantModel::AllRevisionsText(),
                             TFlashAssistantModel::LatestRevisionText()};
        expected += c.RevisionList;
        EXPECT_EQ(m.RevisionListTexts(), expected) << c.Name;
        EXPECT_EQ(m.RevisionIndex(), 1) << c.Name;
        QStringList files;
        for (const auto& line : m.Files())
            files << line.Text;
        EXPECT_EQ(files, QStringList{c.Latest}) << c.Name;
    }
}

// A revision disabled for flashing is listed, marked as not selectable
// with the reason; "Latest" never points at it, and OK on it refuses with
// the reason and keeps the assistant open.
TEST(FlashAssistantRefused, DisabledRevisionsAreListedWithTheReasonAndCannotBeChosen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sub 50 reads as 32.5, a revision the model marks as disabled for flashing; 40 is the usable
    // 32.4.
    for (const int sub : {40, 50})
        WriteFirmwareFile(dir.path(), QStringLiteral("Board_%1.hex").arg(sub),
                          FirmwareImage({"Board", "STM32F051x6", 32, quint8(sub)}));
    TFirmwareCatalogue catalogue;
    catalogue.Load(dir.path());
    ASSERT_EQ(catalogue.Count(), 2);
    TOndrel target;
    ASSERT_EQ(target.LoadFromImage(FirmwareImage({"Board", "STM32F051x6", 32, 40})), TReadStatus::Valid);
    TFlashAssistantRequest r;
    r.Target = &target;
    r.Catalogue = &catalogue;
    r.CaptionPrefix = QStringLiteral("Flash Assistant");
    TFlashAssistantModel m(catalogue);
    ASSERT_TRUE(m.Open(r));
    // Latest skips 32.5 although it is newer, leaving one line.
    ASSERT_EQ(m.Files().size(), 1);
    EXPECT_EQ(m.Files()[0].Text, QStringLiteral("[Rev: 32.4] Board MULTI ~")) << "Latest is the newest that can be flashed";
    EXPECT_TRUE(m.Files()[0].Refusal.isEmpty());
    m.SetRevisionIndex(0);
    ASSERT_EQ(m.Files().size(), 2);
    // The refused row is searched for, so the test holds whatever order the two rows take.
    int refusedRow = -1;
    for (int row = 0; row < m.Files().size(); ++row)
        if (!m.Files()[row].Refusal.isEmpty()) refusedRow = row;
    ASSERT_GE(refusedRow, 0);
    const QString reason = QStringLiteral("rev. 32.5 is disabled for flashing due to a compatibility issue");
    EXPECT_EQ(m.Files()[refusedRow].Refusal, reason);
    EXPECT_EQ(m.Files()[refusedRow].Text,
              QStringLiteral("[Rev: 32.5] Board MULTI ~  (not selectable: compatibility issue)"));
    // The disabled revision stays in the revision list with its own suffix.
    EXPECT_EQ(m.RevisionListTexts(),
              (QStringList{TFlashAssistantModel::AllRevisionsText(), TFlashAssistantModel::LatestRevisionText(),
                           QStringLiteral("32.4"), QStringLiteral("32.5 (not for flashing)")}));
    TScriptedPrompt prompt;
    // Answers are matched by the start of the message text; this one carries the reason after a
    // fixed prefix.
    prompt.Answer(QStringLiteral("This file cannot be flashed: ") + reason, mbOK);
    int result = -5;
    EXPECT_FALSE(m.Accept(refusedRow, result));
    EXPECT_EQ(result, -5);
    ASSERT_EQ(prompt.Records().size(), 1);
    // With two rows, 1 - refusedRow is the other one, the 32.4 file.
    ASSERT_TRUE(m.Accept(1 - refusedRow, result));
    EXPECT_EQ(catalogue.Entry(result).RevisionText, QStringLiteral("32.4"));
    // Chosen by number, the disabled revision alone is still refused.
    m.SetRevisionIndex(int(m.Revisions().indexOf(QStringLiteral("32.5"))));
    ASSERT_EQ(m.Files().size(), 1);
    prompt.Answer(QStringLiteral("This file cannot be flashed"), mbOK);
    // A lone line is taken on a bare OK only when it can be flashed; here the refusal prompt fires
    // and Accept fails.
    EXPECT_FALSE(m.Accept(-1, result));
}

} // namespace
