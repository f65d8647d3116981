// The main window on the bootloader-link kind (13) with the real driver,
// through a pseudo-terminal to the bench's ESC on a 1-wire bootloader link:
// connect, read, change a value, write, read again; flash with the settings
// restored; a lost link.
#include "MainWindowTestSupport.h"
#include "support/OwnSettings.h"

#include "app/MainFlashHost.h"
#include "core/base/PlatformInfo.h"
#include "core/base/Progress.h"
#include "core/base/WaitClock.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"
#include "core/state/ErrorJournal.h"
#include "devices/SerialPorts.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/SimBench.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>

#include <stdexcept>

namespace {

// Finds a demo firmware by file name in the demo table; an unknown name throws, which fails the
// test that asked for it.
const TDemoFirmware& DemoFile(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

// Writes the demo hex files, starts a bench ESC on a boot link, points the kind 13 port settings
// at that link, and opens the main window on it. Tests start disconnected and trigger Connect
// themselves.
class MainWindowBoot : public TProgramFolderFixture {
protected:
    void SetUp() override {
        TProgramFolderFixture::SetUp();
        QString error;
        // Fills the hex folder the window's catalogue reads, so the DemoCopter_35A 32.6 entry the
        // flash tests search for exists.
        ASSERT_TRUE(WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) << error.toStdString();
        const TDemoFirmware& demo = DemoFile("DemoCopter_35A_32.4.hex");
        auto esc = MakeBenchEsc(1, demo.Settings());
        // The ESC starts on the 32.4 demo firmware named Boot Quad; the read and flash tests look
        // for that name afterwards.
        RunOwnFirmware(*esc, demo.Settings(), demo.codeSize, QStringLiteral("Boot Quad"), 1);
        // The fixture keeps its own handle on the ESC so Stored() and the tests can inspect it
        // while the link holds it too.
        m_esc = esc;
        m_bench.Add<TBootLink>(QStringLiteral("boot"), esc);
        // The link's port number goes into the Ondrel32_ODB section, and the assertions at the end
        // confirm the kind 13 driver picked it up.
        const int port = SerialPortNumber(m_bench.Link(QStringLiteral("boot")));
        ASSERT_GT(port, 0);
        TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
        ports.WriteInteger(QStringLiteral("Ondrel32_ODB"), QStringLiteral("ComPort"), port);
        ASSERT_TRUE(ports.UpdateFile());
        WriteInterface(13);
        // The window is built only after the interface kind and port are on disk, since the checks
        // below expect it on kind 13 with that port.
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*m_window);
        m_window->FirstIdle();
        ASSERT_EQ(m_window->InterfaceKind(), 13);
        ASSERT_EQ(m_window->DriverOf(13)->PortNumber(), port);
    }
    void TearDown() override {
        // Connections are closed before the window is destroyed; the bench is stopped last, after
        // the link's mistakes are read.
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        ClearFirmwareCatalogue();
        // Collects the protocol mistakes the boot link recorded during the test; any entry fails
        // the test with the list printed.
        const QStringList mistakes = m_bench.Server(QStringLiteral("boot")).WithDevice([](TSimDevice& d) {
            return static_cast<TBootLink&>(d).Mistakes();
        });
        EXPECT_TRUE(mistakes.isEmpty()) << mistakes.join(QLatin1Char('\n')).toStdString();
        m_bench.StopAll();
        TProgramFolderFixture::TearDown();
    }
    // Returns the settings as held in the simulated ESC's memory, reached through the server's
    // WithDevice, so tests see what was written rather than the window's copy.
    TOndrel Stored() {
        return m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice&) {
            return StoredSettings(*m_esc);
        });
    }
    // Runs f on the boot link device and returns its result; used to set and clear link faults.
    template <class F> auto Link(F&& f) {
        return m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TBootLink&>(d));
        });
    }
    TMainController& Ctl() { return m_window->Controller(); }
    TMainWindowUi& Ui() { return m_window->Ui(); }
    // Triggers Read Setup and requires exactly one message, the success report; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so a failure here stops them.
    void ReadAsUser() {
        TScriptedPrompt read;
        read.Answer("ESC#1 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
        ASSERT_EQ(read.Records().size(), 1);
        EXPECT_EQ(read.Records()[0].Text, QStringLiteral("ESC#1 setup read successfully"));
    }

    TSimBench m_bench;
    std::shared_ptr<TSimEsc> m_esc;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
};

TEST_F(MainWindowBoot, ConnectReadChangeWriteAndReadAgain) {
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    ASSERT_TRUE(Ctl().DriverEscConnected());
    EXPECT_TRUE(m_window->windowTitle().contains(QStringLiteral("@COM")))
        << m_window->windowTitle().toStdString();
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Disconnect"));
    ASSERT_NO_FATAL_FAILURE(ReadAsUser());
    EXPECT_EQ(Ctl().EditSetup.NameText().trimmed(), QStringLiteral("Boot Quad"));

    TOndrel& edit = Ctl().EditSetup;
    // Picks a value sure to differ from the current one: min + 4 when the current value equals the
    // minimum, otherwise the minimum itself.
    const quint16 min = edit.GetValue(Eep_Pgm_Ppm_Min_Throttle) == edit.MinValue(Eep_Pgm_Ppm_Min_Throttle)
                            ? quint16(edit.MinValue(Eep_Pgm_Ppm_Min_Throttle) + 4)
                            : edit.MinValue(Eep_Pgm_Ppm_Min_Throttle);
    edit.SetValue(Eep_Pgm_Ppm_Min_Throttle, min);
    {
        TScriptedPrompt write;
        write.Answer("ESC#1: Write OK.", mbOK);
        Ui().actWriteSetup->trigger();
        // Writing may raise several messages; only error messages fail the test.
        for (const auto& r : write.Records())
            EXPECT_NE(r.Kind, TMsgKind::Error) << r.Text.toStdString();
    }
    // Both the changed value and the untouched name are checked in the ESC's memory.
    EXPECT_EQ(Stored().GetValue(Eep_Pgm_Ppm_Min_Throttle), min);
    EXPECT_EQ(Stored().NameText().trimmed(), QStringLiteral("Boot Quad"));
    ASSERT_NO_FATAL_FAILURE(ReadAsUser());
    EXPECT_EQ(Ctl().EditSetup.GetValue(Eep_Pgm_Ppm_Min_Throttle), min);

    // Disconnect restarts the ESC's firmware.
    Ui().actConnect->trigger();
    EXPECT_FALSE(Ctl().InterfaceOpen());
    // After disconnect the ESC is no longer in its bootloader.
    EXPECT_FALSE(m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice&) {
        return m_esc->InBootloader();
    }));
}

TEST_F(MainWindowBoot, FlashThroughTheAssistantRestoresTheSettings) {
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    // Finds the catalogue index of DemoCopter_35A revision 32.6; with several matches the last one
    // wins.
    int target = -1;
    for (int i = 0; i < CatalogueCount(); ++i)
        if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
            CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
            target = i;
    ASSERT_GE(target, 0);
    TScriptedPrompt prompt;
    // The assistant, the report of the flash, the question to write the
    // previous settings back.
    prompt.AnswerAssistant(target)
        .Answer("ESC#1: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#1 ?", mbYes);
    // The assistant picks the target, the flash runs, and the Yes answer writes the settings from
    // before the flash onto the new firmware.
    Ui().actFlashOndrel->trigger();
    QString dump;
    for (const auto& r : prompt.Records())
        dump += r.Text + QStringLiteral("\n---\n");
    // Messages are matched by prefix and suffix because the flash duration and the backup path
    // vary between runs.
    bool flashed = false, asked = false;
    for (const auto& r : prompt.Records()) {
        flashed |=
            r.Text.startsWith(QStringLiteral("ESC#1: Flashed File \r\nDemoCopter_35A\r\nsuccessfully in "));
        // The question names the backup taken before the flash.
        asked |= r.Text.startsWith(QStringLiteral("Do You want to write current setting to ESC#1 ?\r\n\r\nA "
                                                  "backup of them is kept in\r\n")) &&
                 r.Text.endsWith(QStringLiteral("_ESC#1_DemoCopter_35A.ini"));
        EXPECT_NE(r.Kind, TMsgKind::Error) << r.Text.toStdString();
    }
    EXPECT_TRUE(flashed) << dump.toStdString();
    EXPECT_TRUE(asked) << dump.toStdString();
    // Revision 32.6 with name and direction unchanged shows the settings were written back after
    // the flash.
    const TOndrel after = Stored();
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Boot Quad"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    ASSERT_NO_FATAL_FAILURE(ReadAsUser());
    EXPECT_EQ(Ctl().EditSetup.RevisionText(), QStringLiteral("32.6"));
}

TEST_F(MainWindowBoot, LostKeepAliveClosesTheConnectionInTheWindow) {
    // Waits run at a quarter of their time while this object lives; the 15000 ms bound below is
    // scaled through WaitClock::Ms as well.
    WaitClock::TScopedScale shortened(0.25);
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    // The link stops answering after the frames already answered, so the next keep-alive goes
    // unanswered.
    Link([](TBootLink& l) { l.Faults().stopAfterFrames = l.Faults().Answered(); });
    TScriptedPrompt prompt; // the window closes the link without a question
    QElapsedTimer clock;
    clock.start();
    // Polls, letting events run in WaitMs, until the window closes the link or the scaled bound
    // passes.
    while (Ctl().InterfaceOpen() && clock.elapsed() < WaitClock::Ms(15000))
        WaitMs(20);
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Connect"));
    // Answering is switched back on before TearDown closes the connection.
    Link([](TBootLink& l) { l.Faults().stopAfterFrames = 0; });
}

// An ESC whose bootloader answers with a signature this version does not
// know: the window names the signature and offers the update check; Yes
// runs it, No leaves it.
TEST_F(MainWindowBoot, UnknownMcuSignatureOffersTheUpdateCheck) {
    // From now on the ESC's bootloader answers with signature 0x3377.
    m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice&) { m_esc->SetSignature(0x3377); });
    int checks = 0;
    // The hook counts update checks instead of running one.
    Ctl().UpdateCheckHook = [&] { ++checks; };
    // No runs first and Yes second, so the count stays 0 after No and becomes 1 after Yes.
    for (const TMsgButton answer : {mbNo, mbYes}) {
        SCOPED_TRACE(answer);
        TScriptedPrompt prompt;
        prompt.Answer("the MCU signature 0x3377", answer);
        Ui().actConnect->trigger();
        EXPECT_FALSE(Ctl().DriverEscConnected());
        ASSERT_FALSE(prompt.Records().isEmpty());
        const TScriptedPrompt::Record& offer = prompt.Records().first();
        EXPECT_TRUE(offer.Text.contains(QStringLiteral("Check for an update now?")))
            << offer.Text.toStdString();
        EXPECT_EQ(offer.Buttons, TMsgButtons(mbYes | mbNo));
        EXPECT_EQ(checks, answer == mbYes ? 1 : 0);
        // Disconnects if the refused connect left the interface open, so the next round starts
        // closed.
        if (Ctl().InterfaceOpen()) Ui().actConnect->trigger();
    }
}

// A progress view that pulls the cable (the link's port vanishes) as soon as
// the firmware code is being written.
class TPullCableView : public IProgressView {
public:
    explicit TPullCableView(std::function<void()> pull) : m_pull(std::move(pull)) {}
    void Open(TMode, int, bool, const QString& text) override { m_text = text; }
    // Pulls at the first position above zero while the text says Writing Flash; the function is
    // moved out and cleared before the call, so it runs once even if pulling causes more progress
    // updates.
    void SetPosition(int position) override {
        if (position > 0 && m_text.contains(QLatin1String("Writing Flash")) && m_pull) {
            auto pull = std::move(m_pull);
            m_pull = nullptr;
            pull();
        }
    }
    void SetText(const QString& text) override { m_text = text; }
    void ProcessMessages() override {}
    // Release deletes the view, so views must be made with new, as the factory in the test does.
    void Release() override { delete this; }

private:
    std::function<void()> m_pull;
    QString m_text;
};

// The cable pulled in the middle of a flash: the same road as every failed
// flash (the failure said, the journal entry, the backup named), and the
// recovery flash offers the settings from before the failed flash, with
// the ESC's name, from that backup.
TEST_F(MainWindowBoot, ACablePulledMidFlashIsReportedAndTheRecoveryOffersTheBackup) {
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    ASSERT_NO_FATAL_FAILURE(ReadAsUser());
    int target = -1;
    for (int i = 0; i < CatalogueCount(); ++i)
        if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
            CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
            target = i;
    ASSERT_GE(target, 0);
    bool pulled = false;
    // Every progress view made during the flash pulls the cable; the previous factory is restored
    // right after the flash.
    const TProgressViewFactory previous = SetProgressViewFactory([this, &pulled]() -> IProgressView* {
        return new TPullCableView([this, &pulled] {
            // pulled records whether VanishPort succeeded.
            pulled = m_bench.Server(QStringLiteral("boot")).VanishPort();
        });
    });
    QString backup;
    {
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        prompt.AnswerAssistant(target)
            .Answer(QStringLiteral("Error - closing Port now"), mbOK)
            .Answer(QStringLiteral("ESC Flash Failed!"), mbAbort)
            .Answer(QStringLiteral("The name and settings the ESC had are saved in"), mbOK);
        Ui().actFlashOndrel->trigger();
        SetProgressViewFactory(previous);
        ASSERT_TRUE(pulled);
        QString dump;
        for (const auto& r : prompt.Records())
            dump += r.Text + QStringLiteral("\n---\n");
        ASSERT_GE(prompt.Records().size(), 3) << dump.toStdString();
        // Record 1 is the failure notice and record 2 the warning naming the backup.
        EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("ESC Flash Failed!")) << dump.toStdString();
        const QString warning = prompt.Records()[2].Text;
        const qsizetype at = warning.indexOf(QStringLiteral("saved in\r\n"));
        ASSERT_GE(at, 0) << dump.toStdString();
        // The backup path is the line after the marker; 10 skips "saved in" (8 characters) plus
        // "\r\n" (2).
        backup = warning.mid(at + 10).section(QStringLiteral("\r\n"), 0, 0);
        EXPECT_TRUE(backup.endsWith(QStringLiteral("_ESC#1_DemoCopter_35A.ini"))) << backup.toStdString();
        EXPECT_TRUE(QFile::exists(backup)) << backup.toStdString();
    }
    QFile journal(ErrorsFileName());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    // The error journal holds an entry for the failed flash with the target ESC.
    EXPECT_TRUE(QString::fromUtf8(journal.readAll()).contains(QStringLiteral(": \"ESC Flash failed\" [Target ESC: ")));

    // The cable back in: the link is found lost, connected again, the
    // marked ESC flashed once more.
    ASSERT_TRUE(m_bench.Server(QStringLiteral("boot")).RestorePort());
    QElapsedTimer clock;
    clock.start();
    while (Ctl().InterfaceOpen() && clock.elapsed() < 15000)
        WaitMs(20);
    ASSERT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(m_window->StatusText(), QStringLiteral("Connection lost."));
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    {
        TScriptedPrompt prompt;
        prompt.AllowLeftovers();
        prompt.Answer(QStringLiteral("ESC#1"), mbOK);
        Ui().actReadSetup->trigger();
    }
    // The ESC read after reconnecting carries the flash-failed mark left by the interrupted flash.
    ASSERT_TRUE(Ctl().CurrentEsc().IsFlashFailedMarked()) << Ctl().CurrentEsc().NameText().toStdString();
    TScriptedPrompt prompt;
    prompt.AllowLeftovers();
    prompt.AnswerAssistant(target)
        .Answer(QStringLiteral("successfully"), mbOK)
        .Answer(QStringLiteral("Do You want to write current setting to ESC#1 ?"), mbYes)
        .Answer(QStringLiteral("ESC#1"), mbOK)
        .Answer(QStringLiteral("ESC#1"), mbOK);
    Ui().actFlashOndrel->trigger();
    QString dump;
    for (const auto& r : prompt.Records())
        dump += r.Text + QStringLiteral("\n---\n");
    bool offered = false;
    // The recovery question must quote the backup path taken from the failed flash's warning.
    for (const auto& r : prompt.Records())
        offered |= r.Text.startsWith(QStringLiteral("Do You want to write")) &&
                   r.Text.contains(QStringLiteral("backup made before the flash that failed:\r\n") + backup);
    EXPECT_TRUE(offered) << dump.toStdString();
    // The name Boot Quad comes back from that backup onto the 32.6 firmware.
    EXPECT_EQ(Stored().NameText().trimmed(), QStringLiteral("Boot Quad"));
    EXPECT_EQ(Stored().RevisionText(), QStringLiteral("32.6"));
}

} // namespace
