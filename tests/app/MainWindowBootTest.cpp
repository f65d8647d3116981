// The main window on the bootloader-link kind (13) with the real driver,
// through a pseudo-terminal to the bench's ESC on a 1-wire bootloader link:
// connect, read, change a value, write, read again; flash with the settings
// restored; a lost link.
#include "MainWindowTestSupport.h"
#include "support/OwnSettings.h"

#include "app/MainFlashHost.h"
#include "core/base/PlatformInfo.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"
#include "devices/SerialPorts.h"
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/SimBench.h"

#include <QAction>
#include <QElapsedTimer>

#include <stdexcept>

namespace {

const TDemoFirmware& DemoFile(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

class MainWindowBoot : public TProgramFolderFixture {
protected:
    void SetUp() override {
        TProgramFolderFixture::SetUp();
        QString error;
        ASSERT_TRUE(WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) << error.toStdString();
        const TDemoFirmware& demo = DemoFile("DemoCopter_35A_32.4.hex");
        auto esc = MakeBenchEsc(1, demo.Settings());
        RunOwnFirmware(*esc, demo.Settings(), demo.codeSize, QStringLiteral("Boot Quad"), 1);
        m_esc = esc;
        m_bench.Add<TBootLink>(QStringLiteral("boot"), esc);
        const int port = SerialPortNumber(m_bench.Link(QStringLiteral("boot")));
        ASSERT_GT(port, 0);
        TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
        ports.WriteInteger(QStringLiteral("Ondrel32_ODB"), QStringLiteral("ComPort"), port);
        ASSERT_TRUE(ports.UpdateFile());
        WriteInterface(13);
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*m_window);
        m_window->FirstIdle();
        ASSERT_EQ(m_window->InterfaceKind(), 13);
        ASSERT_EQ(m_window->DriverOf(13)->PortNumber(), port);
    }
    void TearDown() override {
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        ClearFirmwareCatalogue();
        const QStringList mistakes = m_bench.Server(QStringLiteral("boot")).WithDevice([](TSimDevice& d) {
            return static_cast<TBootLink&>(d).Mistakes();
        });
        EXPECT_TRUE(mistakes.isEmpty()) << mistakes.join(QLatin1Char('\n')).toStdString();
        m_bench.StopAll();
        TProgramFolderFixture::TearDown();
    }
    TOndrel Stored() {
        return m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice&) {
            return StoredSettings(*m_esc);
        });
    }
    template <class F> auto Link(F&& f) {
        return m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TBootLink&>(d));
        });
    }
    TMainController& Ctl() { return m_window->Controller(); }
    TMainWindowUi& Ui() { return m_window->Ui(); }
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
    const quint16 min = edit.GetValue(Eep_Pgm_Ppm_Min_Throttle) == edit.MinValue(Eep_Pgm_Ppm_Min_Throttle)
                            ? quint16(edit.MinValue(Eep_Pgm_Ppm_Min_Throttle) + 4)
                            : edit.MinValue(Eep_Pgm_Ppm_Min_Throttle);
    edit.SetValue(Eep_Pgm_Ppm_Min_Throttle, min);
    {
        TScriptedPrompt write;
        write.Answer("ESC#1: Write OK.", mbOK);
        Ui().actWriteSetup->trigger();
        for (const auto& r : write.Records())
            EXPECT_NE(r.Kind, TMsgKind::Error) << r.Text.toStdString();
    }
    EXPECT_EQ(Stored().GetValue(Eep_Pgm_Ppm_Min_Throttle), min);
    EXPECT_EQ(Stored().NameText().trimmed(), QStringLiteral("Boot Quad"));
    ASSERT_NO_FATAL_FAILURE(ReadAsUser());
    EXPECT_EQ(Ctl().EditSetup.GetValue(Eep_Pgm_Ppm_Min_Throttle), min);

    // Disconnect restarts the ESC's firmware.
    Ui().actConnect->trigger();
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_FALSE(m_bench.Server(QStringLiteral("boot")).WithDevice([&](TSimDevice&) {
        return m_esc->InBootloader();
    }));
}

TEST_F(MainWindowBoot, FlashThroughTheAssistantRestoresTheSettings) {
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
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
    Ui().actFlashOndrel->trigger();
    QString dump;
    for (const auto& r : prompt.Records())
        dump += r.Text + QStringLiteral("\n---\n");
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
    const TOndrel after = Stored();
    EXPECT_EQ(after.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(after.NameText().trimmed(), QStringLiteral("Boot Quad"));
    EXPECT_EQ(after.GetValue(Eep_Pgm_Direction), 1);
    ASSERT_NO_FATAL_FAILURE(ReadAsUser());
    EXPECT_EQ(Ctl().EditSetup.RevisionText(), QStringLiteral("32.6"));
}

TEST_F(MainWindowBoot, LostKeepAliveClosesTheConnectionInTheWindow) {
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    Link([](TBootLink& l) { l.Faults().stopAfterFrames = l.Faults().Answered(); });
    TScriptedPrompt prompt; // the window closes the link without a question
    QElapsedTimer clock;
    clock.start();
    while (Ctl().InterfaceOpen() && clock.elapsed() < 15000)
        WaitMs(20);
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Connect"));
    Link([](TBootLink& l) { l.Faults().stopAfterFrames = 0; });
}

} // namespace
