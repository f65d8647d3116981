// The main window with the bench's simulated USB HID devices: the port list
// shows a present device on top (tag 255), the drivers take it, and arrival
// and removal reach the window.
#include "MainWindowTestSupport.h"

#include "core/base/PlatformInfo.h"
#include "devices/HidMain.h"
#include "sim/SimHidHost.h"
#include "sim/SimHidLinks.h"
#include "widgets/DropDownCombo.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>

namespace {

// Fixture that routes every HID host the suite creates to one shared simulated host, so tests can
// plug and unplug devices while the real window runs.
class MainWindowHid : public TProgramFolderFixture {
protected:
    void SetUp() override {
        TProgramFolderFixture::SetUp();
        m_host = std::make_shared<TSimHidHost>();
        // The lambda holds its own copy of the shared pointer, so the simulated host stays alive
        // for as long as the factory is installed.
        THidMain::SetHostFactory([h = m_host] { return TSimHidHost::Proxy(h); });
    }
    // The order matters: connections are closed and the window destroyed before the factory is
    // cleared, so the final check sees every handle the window opened already released.
    void TearDown() override {
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        THidMain::SetHostFactory(nullptr);
        EXPECT_EQ(m_host->OpenHandles(), 0);
        TProgramFolderFixture::TearDown();
    }
    // The interface kind is written before the window is built, because the window reads it during
    // construction and its first idle pass.
    void Open(int kind) {
        WriteInterface(kind);
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        m_window->FirstIdle();
        ASSERT_EQ(m_window->InterfaceKind(), kind);
    }
    // Bench ESC number 1 with its bootloader area filled, shared by both link types.
    static std::shared_ptr<TSimEsc> Esc() {
        auto esc = MakeBenchEsc(1, BenchSettings(1));
        esc->FillBootloaderArea();
        return esc;
    }
    // The count is taken before plugging so the wait targets exactly one more listed device; the
    // returned number is the one shown as "#n" in the entry text.
    int PlugVector() {
        const int listed = Listed();
        const int n = m_host->Plug(std::make_shared<TSimEagleTreeVector>(
            std::make_shared<TFourWayBox>(TFourWayBox::TEscList{Esc()})));
        WaitUntilListed(listed + 1);
        return n;
    }
    int PlugFvt() {
        const int listed = Listed();
        TBootLink::TConfig lc;
        // With echo off, the boot link does not echo what it receives back over the FVT link.
        lc.echo = false;
        const int n = m_host->Plug(std::make_shared<TSimFvtLink>(std::make_shared<TBootLink>(Esc(), lc)));
        WaitUntilListed(listed + 1);
        return n;
    }
    void Unplug(int n) {
        const int listed = Listed();
        m_host->Unplug(n);
        WaitUntilListed(listed - 1);
    }
    static int Listed() {
        // Returns -1 when the HID layer is unavailable, so a wait for a count one higher than
        // that, which is 0, can still succeed with empty lists.
        if (!HidMainAvailable()) return -1;
        return int(HidMain().EagleTreeList().size() + HidMain().FvtList().size());
    }
    // The watcher looks on its next turn of the event loop when told of a
    // change, and tells the window in the same look: wait until its lists
    // show the change.
    static void WaitUntilListed(int count) {
        // Waits at most 10 seconds, pumping events in 10 ms slices; the assert then fails the test
        // if the count was never reached.
        QDeadlineTimer deadline(10000);
        while (Listed() != count && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(Listed(), count);
    }
    // Refills the port list first; when it is empty, the tag is left untouched and an empty string
    // is returned.
    QString TopEntry(int* tag) {
        m_window->FillPortList(false);
        if (Ui().cbxComPorts->count() == 0) return QString();
        *tag = Ui().cbxComPorts->itemData(0).toInt();
        return Ui().cbxComPorts->itemText(0);
    }
    TMainController& Ctl() { return m_window->Controller(); }
    TMainWindowUi& Ui() { return m_window->Ui(); }

    std::shared_ptr<TSimHidHost> m_host;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
};

TEST_F(MainWindowHid, AnEagleTreeDeviceIsListedOnTopTakenAndItsRemovalEndsTheConnection) {
    Open(12);
    int tag = 0;
    // right(6) takes exactly the " [HID]" suffix, so this checks only that the top entry is not a
    // HID device.
    EXPECT_NE(TopEntry(&tag).right(6), QStringLiteral(" [HID]")) << "nothing plugged in yet";
    const int n = PlugVector();
    EXPECT_EQ(TopEntry(&tag), QStringLiteral("EeagleTree Vector #%1 [HID]").arg(n));
    EXPECT_EQ(tag, 255);
    ASSERT_TRUE(m_window->DriverOf(12)->UsesUsbDevice());
    // The idle pass shows the taken device by name in the port combo and "[HID]" in the baud rate
    // combo.
    m_window->EveryIdle();
    EXPECT_EQ(Ui().cbxComPorts->currentText(), QStringLiteral("EagleTree"));
    EXPECT_EQ(Ui().cbxSerialBaudrate->currentText(), QStringLiteral("[HID]"));

    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    EXPECT_TRUE(m_window->windowTitle().endsWith(QStringLiteral(" @USB]")))
        << m_window->windowTitle().toStdString();

    // Removing the device while connected has to close the interface and release the driver's hold
    // on the USB device.
    Unplug(n);
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(m_window->StatusText(), QStringLiteral("Connection lost."));
    EXPECT_EQ(Ui().actConnect->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(m_window->DriverOf(12)->UsesUsbDevice());
    EXPECT_NE(TopEntry(&tag).right(6), QStringLiteral(" [HID]"));
}

TEST_F(MainWindowHid, PickingASerialPortLeavesTheFvtToolAndPickingItsEntryTakesItAgain) {
    Open(13);
    PlugFvt();
    int tag = 0;
    EXPECT_EQ(TopEntry(&tag), QStringLiteral("FVT USB Link [HID]"));
    EXPECT_EQ(tag, 255);
    IEscInterface* d = m_window->DriverOf(13);
    ASSERT_TRUE(d->UsesUsbDevice());
    // Selecting serial port 1 moves the driver off USB; selecting tag 255 moves it back to the HID
    // device.
    m_window->SelectPort(1);
    EXPECT_FALSE(d->UsesUsbDevice());
    EXPECT_EQ(d->PortNumber(), 1);
    m_window->SelectPort(255);
    EXPECT_TRUE(d->UsesUsbDevice());
    m_window->EveryIdle();
    EXPECT_EQ(Ui().cbxComPorts->currentText(), QStringLiteral("FVT"));
}

TEST_F(MainWindowHid, ReadThroughTheFvtToolAndLoseItWhileConnected) {
    Open(13);
    const int n = PlugFvt();
    {
        // The prompt is scoped so it answers only the success box that the read raises, and its
        // single record can be checked right away.
        TScriptedPrompt read;
        read.Answer("ESC#1 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
        ASSERT_EQ(read.Records().size(), 1);
        EXPECT_EQ(read.Records()[0].Text, QStringLiteral("ESC#1 setup read successfully"));
    }
    // The read opened the interface on its own, and it stays open afterwards.
    ASSERT_TRUE(Ctl().InterfaceOpen());
    EXPECT_TRUE(m_window->windowTitle().endsWith(QStringLiteral(" @USB]")));
    Unplug(n);
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_EQ(m_window->StatusText(), QStringLiteral("Connection lost."));
    EXPECT_FALSE(m_window->DriverOf(13)->UsesUsbDevice());
}

} // namespace
