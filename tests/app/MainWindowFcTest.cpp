// The main window on the flight-controller kind (14) with the real driver,
// through a pseudo-terminal to the bench's flight controller and the ESCs
// behind its pass-through: connect, Check, read, write to all members, flash
// through the assistant and disconnect.
#include "MainWindowTestSupport.h"

#include "app/MainFlashHost.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/settings/OndrelCatalogue.h"
#include "devices/SerialPorts.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"

#include <QAction>
#include <QGroupBox>

#include <stdexcept>

namespace {

// Finds a demo firmware by file name in the demo table; an unknown name throws and fails the test.
const TDemoFirmware& DemoFile(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

// Start takes the ESC count and the flight controller's recent-firmware flag, so each test builds
// its own bench; m_started tells TearDown whether a served device exists to ask for mistakes.
class MainWindowFc : public TProgramFolderFixture {
protected:
    void Start(int escCount, bool recent) {
        QString error;
        ASSERT_TRUE(WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) << error.toStdString();
        const TDemoFirmware& demo = DemoFile("DemoCopter_35A_32.4.hex");
        TFourWayBox::TEscList escs;
        // Each ESC gets the 32.4 demo image, the name "Motor 1", "Motor 2" and so on, and a filled
        // bootloader area.
        for (int i = 1; i <= escCount; ++i) {
            TSimSettings s = demo.Settings();
            s.name = QStringLiteral("Motor %1").arg(i);
            auto esc = MakeBenchEsc(i, s);
            esc->LoadImage(DemoFirmwareImage(s, demo.codeSize));
            esc->FillBootloaderArea();
            escs.push_back(esc);
        }
        TFcConfig config;
        config.escCount = escCount;
        config.recentFirmware = recent;
        m_fc = std::make_unique<TFcDevice>(config);
        // The four-way box holding the ESC list sits behind the controller's pass-through.
        m_fc->SetPassThroughDevice(std::make_unique<TFourWayBox>(escs));
        ASSERT_NE(m_bench.Serve(*m_fc, QStringLiteral("fc")), nullptr);
        m_started = true;
        const int port = SerialPortNumber(m_bench.Link(QStringLiteral("fc")));
        ASSERT_GT(port, 0);
        TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
        // Port and baud rate go into the FC-4wif section, and the kind 14 driver is checked below
        // to use this port.
        ports.WriteInteger(QStringLiteral("FC-4wif"), QStringLiteral("ComPort"), port);
        ports.WriteInteger(QStringLiteral("FC-4wif"), QStringLiteral("Baudrate"), 115200);
        ASSERT_TRUE(ports.UpdateFile());
        WriteInterface(14);
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*m_window);
        m_window->FirstIdle();
        ASSERT_EQ(m_window->InterfaceKind(), 14);
        ASSERT_EQ(m_window->DriverOf(14)->PortNumber(), port);
    }
    // Runs f on the flight controller device on the bench server and returns its result.
    template <class F> auto Fc(F&& f) {
        return m_bench.Server(QStringLiteral("fc")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TFcDevice&>(d));
        });
    }
    TOndrel Stored(int n) {
        return Fc([&](TFcDevice& fc) {
            // ESC n counts from 1, and the box's list counts from 0.
            return StoredSettings(*static_cast<TFourWayBox&>(*fc.PassThroughDevice()).Esc(n - 1));
        });
    }
    void TearDown() override {
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        ClearFirmwareCatalogue();
        // Mistakes are read only when Start reached serving the device.
        if (m_started) {
            const QStringList mistakes = Fc([](TFcDevice& fc) { return fc.Mistakes(); });
            EXPECT_TRUE(mistakes.isEmpty()) << mistakes.join(QLatin1Char('\n')).toStdString();
        }
        m_bench.StopAll();
        TProgramFolderFixture::TearDown();
    }
    TMainController& Ctl() { return m_window->Controller(); }
    TMainWindowUi& Ui() { return m_window->Ui(); }

    // Declared before the bench, so the controller is destroyed after the bench that serves it.
    std::unique_ptr<TFcDevice> m_fc;
    TSimBench m_bench;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
    bool m_started = false;
};

TEST_F(MainWindowFc, ConnectCheckReadWriteFlashAndDisconnect) {
    ASSERT_NO_FATAL_FAILURE(Start(2, true));
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    EXPECT_TRUE(Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
    EXPECT_TRUE(m_window->windowTitle().contains(QStringLiteral("[m4wOndrel ARM-ODB @COM")))
        << m_window->windowTitle().toStdString();
    // One channel per bench ESC, two here.
    EXPECT_EQ(Ctl().ChannelCount(), 2);
    {
        TScriptedPrompt check;
        check.Answer("Found Multiple ESC configuration", mbOK);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(check.Records().size(), 1);
        EXPECT_TRUE(check.Records()[0].Text.startsWith(QStringLiteral("Found Multiple ESC configuration:")))
            << check.Records()[0].Text.toStdString();
        // With two ESCs exactly one line is marked slave.
        EXPECT_EQ(check.Records()[0].Text.count(QStringLiteral("[SLAVE]")), 1);
    }
    EXPECT_EQ(Ctl().MemberCount(), 2);
    {
        TScriptedPrompt read;
        read.Answer("ESC#1 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
        ASSERT_EQ(read.Records().size(), 1);
        EXPECT_EQ(read.Records()[0].Text, QStringLiteral("ESC#1 setup read successfully"));
    }
    TOndrel& edit = Ctl().EditSetup;
    // Lowering max throttle by 8 makes the write change a stored value.
    const quint16 maxThrottle = quint16(edit.GetValue(Eep_Pgm_Ppm_Max_Throttle) - 8);
    edit.SetValue(Eep_Pgm_Ppm_Max_Throttle, maxThrottle);
    {
        TScriptedPrompt write;
        write.Answer("Multiple ESC Write successfull", mbOK);
        Ui().actWriteSetup->trigger();
        ASSERT_EQ(write.Records().size(), 1);
        // The combined write report holds one Write OK per ESC, two here.
        EXPECT_EQ(write.Records()[0].Text.count(QStringLiteral("Write OK.")), 2)
            << write.Records()[0].Text.toStdString();
    }
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(Stored(n).GetValue(Eep_Pgm_Ppm_Max_Throttle), maxThrottle) << n;
        EXPECT_EQ(Stored(n).NameText().trimmed(), QStringLiteral("Motor %1").arg(n));
    }

    // Flash the master alone through the assistant, keeping its settings.
    Ctl().Slots.SelectSingleMember(1);
    ASSERT_EQ(Ctl().MemberCount(), 1);
    int target = -1;
    for (int i = 0; i < CatalogueCount(); ++i)
        if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
            CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
            target = i;
    ASSERT_GE(target, 0);
    {
        // The report of the flash, the question to write the settings back,
        // and the summary of the check that follows.
        TScriptedPrompt flash;
        flash.AnswerAssistant(target)
            .Answer("ESC#1: Flashed File", mbOK)
            .Answer("Do You want to write current setting to ESC#1 ?", mbYes)
            .Answer("Found Multiple ESC configuration", mbOK);
        Ui().actFlashOndrel->trigger();
        // Three messages: the flash report, the write-back question, and the summary of the check
        // that follows.
        ASSERT_EQ(flash.Records().size(), 3);
        EXPECT_TRUE(flash.Records()[0].Text.startsWith(
            QStringLiteral("ESC#1: Flashed File \r\nDemoCopter_35A\r\nsuccessfully in ")))
            << flash.Records()[0].Text.toStdString();
        // The question names the backup taken before the flash.
        EXPECT_TRUE(flash.Records()[1].Text.startsWith(QStringLiteral(
            "Do You want to write current setting to ESC#1 ?\r\n\r\nA backup of them is kept in\r\n")))
            << flash.Records()[1].Text.toStdString();
        EXPECT_TRUE(flash.Records()[2].Text.startsWith(QStringLiteral("Found Multiple ESC configuration:")));
    }
    const TOndrel flashed = Stored(1);
    EXPECT_EQ(flashed.RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(flashed.NameText().trimmed(), QStringLiteral("Motor 1"));
    // The lowered max throttle survived the flash, so the settings were written back.
    EXPECT_EQ(flashed.GetValue(Eep_Pgm_Ppm_Max_Throttle), maxThrottle);
    // The other ESC was left on its original revision.
    EXPECT_EQ(Stored(2).RevisionText(), QStringLiteral("32.4"));

    // Disconnect: the ESCs run their firmware, the board speaks MSP again.
    Ui().actConnect->trigger();
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_FALSE(Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
    // The first ESC left its bootloader when the window disconnected.
    EXPECT_FALSE(Fc([](TFcDevice& fc) {
        return static_cast<TFourWayBox&>(*fc.PassThroughDevice()).Esc(0)->InBootloader();
    }));
}

TEST_F(MainWindowFc, AnArmedBoardIsRefusedAndNothingStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(Start(4, false));
    // The board is armed before Connect, so the window must refuse to go on.
    Fc([](TFcDevice& fc) {
        fc.SetArmed(true);
        return 0;
    });
    TScriptedPrompt prompt;
    prompt.Answer("Initialization of flight controller denied!", mbOK);
    Ui().actConnect->trigger();
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text,
              QStringLiteral(
                  "Initialization of flight controller denied!\r\nPlease check all motors are disarmed!"));
    // Nothing stays open: the interface is closed, the action reads Connect again, and the board
    // is not in pass-through.
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(Fc([](TFcDevice& fc) { return fc.InPassThrough(); }));
}

} // namespace
