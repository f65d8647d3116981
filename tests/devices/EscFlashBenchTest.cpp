// The flash flows with the real 4-way driver against the bench's box and
// the demo firmware set.
#include "FourWayBench.h"
#include "support/DecodedSettings.h"
#include "support/LogCapture.h"
#include "support/OwnSettings.h"
#include "support/ScriptedPrompt.h"

#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/firmware/FlashController.h"
#include "core/firmware/HexFile.h"
#include "core/settings/SetupCipher.h"
#include "core/state/AppPaths.h"
#include "core/state/SetupBackups.h"
#include "devices/EscFlashHost.h"
#include "sim/DemoFirmware.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using TSpec = FourWayBench::TEscSpec;

// Linear search by file name. A name that is not in the table throws, so a misspelt name fails the
// test instead of using some other firmware.
const TDemoFirmware& Demo(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

// The stored block of the demo firmware's settings with a name and a
// direction of the user's own.
QByteArray CustomBlock(const TDemoFirmware& demo, const QString& name, quint16 direction) {
    return OwnSettingsBlock(demo.Settings(), name, direction);
}

// Assistant callback that accepts the request as it was opened, without choosing a file. If
// opening or accepting fails, it reports FlashAssistantCancelled.
int OkWithoutTouching(const TFlashAssistantRequest& request) {
    TFlashAssistantModel model(*request.Catalogue);
    int result = FlashAssistantCancelled;
    if (!model.Open(request) || !model.Accept(-1, result)) return FlashAssistantCancelled;
    return result;
}

// True as soon as the bench recorded any write, page erase or full erase; read-only traffic does
// not count.
bool WritesSeen(const std::vector<TFourWayRequest>& requests) {
    for (const TFourWayRequest& r : requests)
        if (r.code == cmd_DeviceWrite || r.code == cmd_DevicePageErase || r.code == cmd_DeviceEraseAll)
            return true;
    return false;
}

class EscFlashBench : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh temporary folder, so journals, backups and firmware files from
        // one test never reach another.
        ASSERT_TRUE(m_dir.isValid());
        // Journal and backups go into a program folder of the test's own.
        SetProgramFolder(m_dir.filePath(QStringLiteral("prog")));
        QString error;
        ASSERT_TRUE(WriteDemoFirmware(m_dir.filePath(QStringLiteral("fw")), nullptr, &error))
            << error.toStdString();
        // The catalogue is loaded from the demo firmware files just written; an empty result stops
        // the test.
        m_catalogue.Load(m_dir.filePath(QStringLiteral("fw")));
        ASSERT_GT(m_catalogue.Count(), 0);
        m_controller.SetCatalogue(&m_catalogue);
        // After each connect, the driver is put into the ARM bootloader interface mode before any
        // device command.
        m_host.AfterConnect = [this] { return m_bench.driver.SetInterfaceMode(imARM_BLB, false, true); };
    }
    // Clearing the program folder keeps later code from writing into the temporary folder, which
    // is deleted with the fixture.
    void TearDown() override { SetProgramFolder(QString()); }
    // ESC 1 runs a demo firmware with the given stored block.
    void Run(const TDemoFirmware& demo, const QByteArray& block) {
        // The demo image and a filled bootloader area are loaded first, and the given settings
        // block is set after them.
        m_bench.Esc(1, [&](TSimEsc& e) {
            e.LoadImage(DemoFirmwareImage(demo.Settings(), demo.codeSize));
            e.FillBootloaderArea();
            e.SetSettingsBlock(block);
        });
    }
    QByteArray Stored() {
        return m_bench.Esc(1, [](TSimEsc& e) { return e.SettingsBlock(); });
    }
    // Returns -1 when no entry has both the layout and the revision; callers check it before use.
    int CatalogueIndex(const char* layout, const char* revision) {
        for (int i = 0; i < m_catalogue.Count(); ++i)
            if (m_catalogue.Entry(i).LayoutName == QLatin1String(layout) &&
                m_catalogue.Entry(i).RevisionText == QLatin1String(revision))
                return i;
        return -1;
    }

    QTemporaryDir m_dir;
    TFirmwareCatalogue m_catalogue;
    // The members are built in order: the host takes the bench's driver, and the controller takes
    // the host.
    FourWayBench m_bench{{TSpec()}};
    TEscFlashHost m_host{m_bench.driver, 12, 1};
    TFlashController m_controller{m_host};
};

TEST_F(EscFlashBench, FlashThroughTheAssistantKeepsNameAndSettings) {
    Run(Demo("DemoCopter_35A_32.4.hex"),
        CustomBlock(Demo("DemoCopter_35A_32.4.hex"), QStringLiteral("My Quad"), 1));
    ASSERT_TRUE(m_host.EnsureInterface(true));
    ASSERT_TRUE(m_host.DeviceReadSetup(true));
    TLogCapture log;
    TScriptedPrompt prompt;
    // Flashing 32.4 up to 32.6 of the same layout should carry the user's name and direction
    // across.
    const int target = CatalogueIndex("DemoCopter_35A", "32.6");
    ASSERT_GE(target, 0);
    prompt.AnswerAssistant(target)
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbYes);
    EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Flashed);
    ASSERT_EQ(prompt.Records().size(), 2);
    // The flash leaves exactly one setup backup, and the question about writing settings names its
    // path.
    ASSERT_EQ(SetupBackupFiles().size(), 1);
    EXPECT_EQ(prompt.Records().at(1).Text,
              QStringLiteral(
                  "Do You want to write current setting to ESC#1 ?\r\n\r\nA backup of them is kept in\r\n") +
                  SetupBackupFiles().at(0));
    const TOndrel after = Decoded(Stored());
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("My Quad"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    const QByteArray file = LoadHexImage(m_catalogue.Entry(target).FilePath);
    // 0x2000 plus 0x5C00 is 0x7C00, so the 23 KiB from 0x2000 up to 0x7BFF must match the file
    // byte for byte.
    EXPECT_EQ(m_bench.Esc(1, [](TSimEsc& e) { return e.FlashBytes(0x2000, 0x5C00); }),
              file.mid(0x2000, 0x5C00));
    EXPECT_EQ(m_bench.Esc(1, [](TSimEsc& e) { return e.Mistakes(); }), QStringList());
}

TEST_F(EscFlashBench, FileForAnotherLayoutIsRefusedWithoutAWrite) {
    Run(Demo("DemoCopter_35A_32.4.hex"), Demo("DemoCopter_35A_32.4.hex").Settings().StoredBlock());
    ASSERT_TRUE(m_host.EnsureInterface(true));
    ASSERT_TRUE(m_host.DeviceReadSetup(true));
    // The same firmware under another layout name, saved from 0x2000, must be refused by the
    // layout check.
    TSimSettings other = Demo("DemoCopter_35A_32.6.hex").Settings();
    other.layout = QStringLiteral("OtherCopter_20A");
    const QString path = m_dir.filePath(QStringLiteral("other.hex"));
    ASSERT_TRUE(SaveHexImage(DemoFirmwareImage(other, 4096).mid(0x2000), 0x2000, path, false));
    // Clears the recorder, so the check for writes below sees only requests made by the refused
    // flash.
    m_bench.ClearRecorder();
    TScriptedPrompt prompt;
    prompt.Answer("Found different ESC Layouts!", mbOK);
    EXPECT_EQ(m_controller.FlashHexFile(path), TFlashResult::Failed);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records().at(0).Text.startsWith(QStringLiteral("Found different ESC Layouts!")));
    EXPECT_FALSE(WritesSeen(m_bench.Requests()));
}

TEST_F(EscFlashBench, PowerLossMidFlashIsMarkedAndAReflashRestoresIt) {
    const TDemoFirmware& demo = Demo("DemoCopter_35A_32.4.hex");
    Run(demo, CustomBlock(demo, QStringLiteral("Heli"), 1));
    ASSERT_TRUE(m_host.EnsureInterface(true));
    ASSERT_TRUE(m_host.DeviceReadSetup(true));
    const int target = CatalogueIndex("DemoCopter_35A", "32.6");
    // Power drops after 3256 bytes have been received, in the middle of the flash.
    m_bench.Esc(1, [](TSimEsc& e) { e.SetPowerLossAfterBytes(256 + 3000); });
    {
        TScriptedPrompt prompt;
        prompt.AnswerAssistant(target)
            .Answer("Failed to write Flash!", mbOK)
            .Answer("ESC Flash Failed!", mbAbort)
            .Answer("ESC Flash Failed!", mbOK);
        // The prompts run in order: write error, the failure question answered with Abort, then a
        // closing box that names the errors file and the backup.
        EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Failed);
        ASSERT_EQ(prompt.Records().size(), 3);
        EXPECT_TRUE(prompt.Records().at(0).Text.contains(QStringLiteral("Failed to write Flash!")));
        EXPECT_EQ(prompt.Records().at(1).Text, QStringLiteral("ESC Flash Failed!"));
        EXPECT_TRUE(prompt.Records().at(2).Text.contains(m_host.ErrorsFilePath()));
        ASSERT_EQ(SetupBackupFiles().size(), 1);
        EXPECT_TRUE(prompt.Records().at(2).Text.contains(SetupBackupFiles().at(0)))
            << prompt.Records().at(2).Text.toStdString();
    }
    // The failure is also written to the errors journal with the target ESC.
    QFile journal(m_host.ErrorsFilePath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(journal.readAll()).contains(QStringLiteral("\"ESC Flash failed\" [Target ESC: ")));

    // Power back: the next read finds the marker, and a new flash repairs the ESC.
    m_bench.Esc(1, [](TSimEsc& e) { e.SetPowered(true); });
    // The ESC must be reconnected after power returns before its setup can be read again.
    ASSERT_TRUE(m_bench.driver.ConnectEsc(false));
    ASSERT_TRUE(m_host.DeviceReadSetup(true));
    EXPECT_TRUE(m_host.CurrentEsc().IsFlashFailedMarked());
    EXPECT_EQ(m_host.EvaluateReadVerdict(), 9);
    const QString backup = SetupBackupFiles().value(0);
    {
        TScriptedPrompt prompt;
        prompt.AnswerAssistant(target)
            .Answer("ESC#1: Flashed File", mbOK)
            .Answer("Do You want to write current setting to ESC#1 ?", mbYes);
        // The second flash takes its settings from the backup made before the failed one, and the
        // question ends with that backup's path.
        EXPECT_EQ(m_controller.FlashSelectedEsc(false), TFlashResult::Flashed);
        ASSERT_EQ(prompt.Records().size(), 2);
        EXPECT_TRUE(prompt.Records().at(1).Text.endsWith(
            QStringLiteral("They are taken from the backup made before the flash that failed:\r\n") + backup))
            << prompt.Records().at(1).Text.toStdString();
    }
    const TOndrel after = Decoded(Stored());
    EXPECT_EQ(after.ReadStatus(), TReadStatus::Valid);
    EXPECT_FALSE(after.IsFlashFailedMarked());
    // The name can only come from the backup, since the ESC's own block was left marked after the
    // failure.
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Heli")) << "the name comes back from the backup";
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
}

TEST_F(EscFlashBench, VerifyReportsChangedParameters) {
    const TDemoFirmware& demo = Demo("DemoCopter_35A_32.6.hex");
    // Only the settings block differs from the catalogue file, so verify reports changed
    // parameters, not a code mismatch.
    Run(demo, CustomBlock(demo, QStringLiteral("Changed"), 1));
    TScriptedPrompt prompt;
    prompt.AnswerAssistantWith(OkWithoutTouching)
        .Answer("Target successfully verified. Only Parameters seems to be", mbOK);
    m_controller.VerifyFlashMemory();
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records().at(0).Text,
              QStringLiteral("Target successfully verified. Only Parameters seems to be different."));
    EXPECT_EQ(m_controller.LastVerifyOutcome(), TFlashController::voParametersDiffer);
}

TEST_F(EscFlashBench, VerifyOfAnUntouchedEscIsIdentical) {
    const TDemoFirmware& demo = Demo("DemoCopter_35A_32.6.hex");
    // The stored block is the demo's own, so verify finds nothing different.
    Run(demo, demo.Settings().StoredBlock());
    TScriptedPrompt prompt;
    prompt.AnswerAssistantWith(OkWithoutTouching)
        .Answer("Target successfully verified. No differences found.", mbOK);
    m_controller.VerifyFlashMemory();
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records().at(0).Text,
              QStringLiteral("Target successfully verified. No differences found."));
}

} // namespace
