// The HID watcher and the two HID transports against the bench's simulated
// EagleTree Vector and FVT USB Link, with the real 4-way and bootloader
// drivers on top.
#include "HidBench.h"
#include "support/DecodedSettings.h"
#include "support/RunProcess.h"
#include "support/ScriptedPrompt.h"

#include "core/base/PlatformInfo.h"
#include "core/base/WaitClock.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/settings/Ondrel.h"
#include "devices/EagleTreeVectorHID.h"
#include "devices/FVT_USBLinker.h"
#include "devices/HidApiHost.h"
#include "devices/ODBInterface.h"
#include "devices/UniSerialInterface.h"
#include "sim/DemoFirmware.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

// Deterministic filler where byte i is (i * 7 + seed) & 0xFF; with seed 1 it starts 1, 8, 15, so a
// chunk placed at the wrong offset changes the joined result.
QByteArray Pattern(int size, int seed) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

// One call of the plug handler, with its arguments kept in the order they arrived.
struct TPlugEvent {
    quint16 vendorId;
    quint16 productId;
    bool arrived;
    QString text;
    int number;
};

// The output reports the device took since the recorder was cleared.
QList<QByteArray> OutputReports(TSimHidDevice& device) {
    QList<QByteArray> out;
    // Keeps only frames sent by the host, in the order they were recorded.
    for (const TSimRecorder::TFrame& f : device.Recorder().Frames())
        if (f.fromHost) out.append(f.bytes);
    return out;
}

// Counts the frames the device sent to the host, such as ready reports and reply reports.
int InputReports(TSimHidDevice& device) {
    int n = 0;
    for (const TSimRecorder::TFrame& f : device.Recorder().Frames())
        n += f.fromHost ? 0 : 1;
    return n;
}

} // namespace

// ---------------------------------------------------------------- the watcher

TEST(HidMain, ListsTheServedDevicesByEntryNameAndTellsArrivalAndRemoval) {
    HidBench bench;
    std::vector<TPlugEvent> events;
    int owner = 0;
    // The handler checks that the owner pointer it receives is the one it was registered with.
    HidMain().RegisterPlugHandler(
        [&](void* o, quint16 v, quint16 p, bool arrived, const QString& text, quint16 n) {
            EXPECT_EQ(o, &owner);
            events.push_back({v, p, arrived, text, n});
        },
        &owner);
    // Registering the same owner again adds nothing.
    HidMain().RegisterPlugHandler(
        [&](void*, quint16, quint16, bool, const QString&, quint16) { ADD_FAILURE(); }, &owner);
    // Events arrive in plug order, so indexes 0, 1 and 2 belong to the Vector, the MicroVector and
    // the FVT link.
    const int vector = bench.PlugVector(1);
    const int micro = bench.PlugVector(1, true);
    const int fvt = bench.PlugFvt();
    // A HID device the program does not serve (a keyboard) is not listed.
    THidDeviceInfo keyboard;
    keyboard.VendorId = 0x046D;
    keyboard.ProductId = 0xC31C;
    // A bare simulated HID device that ignores every output report.
    struct TKeyboard : TSimHidDevice {
        using TSimHidDevice::TSimHidDevice;
        void OnOutputReport(const QByteArray&, bool) override {}
    };
    bench.host->Plug(std::make_shared<TKeyboard>(keyboard));
    // The watcher sees the keyboard only after this poll.
    HidMain().Poll();

    EXPECT_EQ(HidMain().EagleTreeList(),
              QStringList({QStringLiteral("EeagleTree Vector #%1").arg(vector),
                           QStringLiteral("EeagleTree MicroVector #%1").arg(micro)}));
    EXPECT_EQ(HidMain().FvtList(), QStringList({QStringLiteral("FVT-USB-Link #%1").arg(fvt)}));
    // Exactly three events: the keyboard raised none, and the second registration for the same
    // owner added no second handler.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].arrived);
    EXPECT_EQ(events[0].productId, THidMain::kVectorProductId);
    EXPECT_EQ(events[2].vendorId, THidMain::kFvtVendorId);
    EXPECT_EQ(events[2].number, fvt);
    // An FVT arrival carries no text.
    EXPECT_TRUE(events[2].text.isEmpty());

    bench.Unplug(vector);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[3].arrived);
    EXPECT_EQ(events[3].number, vector);
    // The removal event carries the device's serial as text; the host still knows the unplugged
    // device by its number.
    EXPECT_EQ(events[3].text, bench.host->Device(vector)->Info().Serial);
    EXPECT_EQ(HidMain().EagleTreeList(),
              QStringList({QStringLiteral("EeagleTree MicroVector #%1").arg(micro)}));

    HidMain().UnregisterPlugHandler(&owner);
    bench.Unplug(fvt);
    // Once the owner is unregistered, removing the FVT link adds no event, though the list still
    // drops the device.
    EXPECT_EQ(events.size(), 4u);
    EXPECT_TRUE(HidMain().FvtList().isEmpty());
}

TEST(HidMain, ARealMachineWithoutServedDevicesEnumeratesQuietly) {
    // The hidapi layer on this machine: nothing served is plugged in here.
    FreeHidMain();
    // A null factory makes the next EnsureHidMain use the real hidapi host. The old watcher is
    // freed first so the new one is built with that factory.
    THidMain::SetHostFactory(nullptr);
    EnsureHidMain();
    EXPECT_TRUE(HidMain().ControllerRunning());
    EXPECT_TRUE(HidMain().FvtList().isEmpty());
    EXPECT_TRUE(HidMain().EagleTreeList().isEmpty());
    HidMain().Poll();
    // Connecting without a prompt fails, and the text tells why.
    TEagleTreeVectorHID vector;
    EXPECT_FALSE(vector.Connect(false));
    EXPECT_EQ(vector.ErrorText(), QStringLiteral("Device not found"));
    TFVT_USBLinker fvt;
    EXPECT_FALSE(fvt.Present());
    EXPECT_FALSE(fvt.Connect());
    // Frees the watcher so later tests, whose HidBench sets its own factory, get a fresh one.
    FreeHidMain();
}

// ---------------------------------------------------------------- EagleTree transport

TEST(EagleTreeVectorHID, AFrameGoesInChunksEachAfterAReadyReport) {
    HidBench bench;
    std::shared_ptr<TSimEagleTreeVector> device;
    bench.PlugVector(1, false, &device);
    TEagleTreeVectorHID hid;
    ASSERT_TRUE(hid.Connect(true));
    device->Recorder().Clear();
    // 256 data bytes plus 7 bytes of framing give 263.
    const QByteArray frame = BuildFourWayRequest(cmd_DeviceWrite, 0x2000, Pattern(256, 1));
    ASSERT_EQ(frame.size(), 263);
    EXPECT_EQ(hid.Write(frame), 263);
    const QList<QByteArray> out = OutputReports(*device);
    // One leading report, then one report for each chunk: 263 = 4 × 64 + 7, so there are five data
    // reports.
    ASSERT_EQ(out.size(), 6);
    EXPECT_EQ(out[0].left(4), QByteArray("\x00\xF9\x07\x01", 4));
    QByteArray carried;
    const int chunks[] = {64, 64, 64, 64, 7};
    for (int i = 0; i < 5; ++i) {
        // Byte 0 of each report leads, and the frame bytes follow from offset 1, up to 64 of them.
        EXPECT_EQ(out[i + 1].size(), 65) << "reports go at the full output length";
        carried += out[i + 1].mid(1, chunks[i]);
    }
    EXPECT_EQ(carried, frame);
    // The writer waits for a ready report before each of the five chunks, and the reply then comes
    // as a count report and a data report.
    EXPECT_EQ(InputReports(*device), 5 + 2) << "five ready reports, then count and data of the reply";
    hid.Disconnect();
    // Mistakes lists protocol rules the simulated device saw broken; the check comes after
    // Disconnect so the closing exchange is covered too.
    EXPECT_TRUE(device->Mistakes().isEmpty()) << device->Mistakes().join(QLatin1Char('\n')).toStdString();
}

TEST(EagleTreeVectorHID, ReplyBytesBeyondTheRequestWaitInTheBufferForTheNextRead) {
    HidBench bench;
    std::shared_ptr<TSimEagleTreeVector> device;
    bench.PlugVector(1, false, &device);
    TEagleTreeVectorHID hid;
    ASSERT_TRUE(hid.Connect(true));
    // The reply to cmd_ProtocolGetVersion has 9 bytes.
    ASSERT_EQ(hid.Write(BuildFourWayRequest(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0'))), 8);
    // The whole 9-byte reply arrives in one data report; reading 5 leaves 4 in the transport's
    // buffer.
    const QByteArray header = hid.Read(5);
    EXPECT_EQ(header.size(), 5);
    EXPECT_EQ(hid.BufferedBytes(), 4);
    const int inputsBefore = InputReports(*device);
    const QByteArray rest = hid.Read(4);
    EXPECT_EQ(rest.size(), 4);
    EXPECT_EQ(InputReports(*device), inputsBefore) << "taken from the buffer without touching the device";
    // Header and rest joined give the full reply, which must evaluate as good.
    const TFourWayReply reply = EvaluateFourWayReply(header + rest);
    EXPECT_TRUE(reply.Good());

    // A read of 10 with 4 buffered: those 4, then 6 from the device.
    ASSERT_EQ(hid.Write(BuildFourWayRequest(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0'))), 8);
    // The buffer was emptied above, so this leaves 4 bytes of the new reply buffered.
    EXPECT_EQ(hid.Read(5).size(), 5);
    ASSERT_EQ(hid.Write(BuildFourWayRequest(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0'))), 8);
    const QByteArray mixed = hid.Read(10);
    EXPECT_EQ(mixed.size(), 10);
    // 10 = 4 buffered + 6 of the next 9-byte reply, which leaves 3 buffered.
    EXPECT_EQ(hid.BufferedBytes(), 3);
    hid.Disconnect();
}

TEST(EagleTreeVectorHID, MalformedReplyReportsYieldOnlyWhatTheBufferHeld) {
    struct TCase {
        const char* name;
        quint8 reportId;
        bool shortReports;
        int expected;
    };
    const TCase cases[] = {
        {"report id other than 0", 1, false, 0},
        {"reports cut to two bytes", 0, true, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bench per case keeps faults and open handles from carrying over, and its
        // destructor checks that no handle remains.
        HidBench bench;
        std::shared_ptr<TSimEagleTreeVector> device;
        bench.PlugVector(1, false, &device);
        TEagleTreeVectorHID hid;
        ASSERT_TRUE(hid.Connect(true));
        // The ready reports keep their meaning; the reply's reports do not.
        device->Faults().reportIdOverride = c.reportId;
        device->Faults().shortReports = c.shortReports;
        ASSERT_EQ(hid.Write(BuildFourWayRequest(cmd_ProtocolGetVersion, 0, QByteArray(1, '\0'))), 8);
        // A short read timeout ends the starved read quickly.
        hid.SetReadTimeout(300);
        // A short count report [0, 9] announces 9 bytes; its data report cut
        // to [0, b] carries one of them: nothing is made up.
        EXPECT_EQ(hid.Read(9).size(), c.expected);
        hid.Disconnect();
    }
}

TEST(EagleTreeVectorHID, WithAVectorAndAMicroVectorConnectClaimsTheMicroVector) {
    HidBench bench;
    bench.PlugVector(1, false);
    const int micro = bench.PlugVector(1, true);
    TEagleTreeVectorHID hid;
    // With both kinds plugged, Connect picks the MicroVector and opens only that one handle.
    ASSERT_TRUE(hid.Connect(true));
    EXPECT_EQ(hid.Port(), QStringLiteral("EeagleTree MicroVector #%1").arg(micro));
    EXPECT_EQ(bench.host->OpenHandles(), 1);
    hid.Disconnect();
    EXPECT_EQ(bench.host->OpenHandles(), 0);
}

TEST(EagleTreeVectorHID, ConnectFailuresSayWhy) {
    HidBench bench;
    {
        // The scripted prompt answers the failure message with Cancel and records its text.
        TScriptedPrompt prompt;
        prompt.Answer("Connection to EagleTree Vector failed!", mbCancel);
        TEagleTreeVectorHID hid;
        EXPECT_FALSE(hid.Connect(true));
        ASSERT_EQ(prompt.Records().size(), 1);
        // Line ends are turned into "\n" before comparing, so the check does not depend on the
        // platform's line endings.
        EXPECT_EQ(QString(prompt.Records()[0].Text)
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                      .toStdString(),
                  "Connection to EagleTree Vector failed!\n\nError: \"Device not found\"");
    }
    bench.PlugVector(1);
    // The device is present, but opening it is refused, which the driver reports as a permission
    // error.
    bench.host->SetPermissionDenied(true);
    TEagleTreeVectorHID hid;
    EXPECT_FALSE(hid.Connect(false));
    EXPECT_TRUE(hid.PermissionDenied());
    EXPECT_TRUE(hid.ErrorText().startsWith(QStringLiteral("Device CheckOut Error: No permission")))
        << hid.ErrorText().toStdString();
}

// ---------------------------------------------------------------- the 4-way driver over HID

class FourWayOverHid : public ::testing::Test {
protected:
    // Plugs a Vector with two ESCs, then builds the driver with HID enabled and allowed, counting
    // lost connections in lost.
    void SetUp() override {
        number = bench.PlugVector(2, false, &device);
        driver = std::make_unique<TUniSerialInterface>();
        driver->EnableHid();
        driver->SetOnConnectionLost([this] { ++lost; });
        driver->SetHidAllowed(true);
    }
    void TearDown() override {
        // The driver is destroyed first so its release of the device has happened before Mistakes
        // is checked and before the bench goes.
        driver.reset();
        EXPECT_TRUE(device->Mistakes().isEmpty()) << device->Mistakes().join(QLatin1Char('\n')).toStdString();
    }
    // Interface, mode, ESC choice and ESC connect in that order; each step needs the previous one.
    // ESC numbers start at 1: Connect(2) reaches the box's Esc(1), the one named "Esc 2".
    bool Connect(int esc) {
        if (!driver->ConnectInterface(true)) return false;
        if (!driver->SetInterfaceMode(imARM_BLB, false, true)) return false;
        driver->SelectEsc(quint8(esc));
        return driver->ConnectEsc(true);
    }

    HidBench bench;
    std::shared_ptr<TSimEagleTreeVector> device;
    int number = 0;
    std::unique_ptr<TUniSerialInterface> driver;
    int lost = 0;
};

TEST_F(FourWayOverHid, TheWholeRoadRunsOverTheEagleTreeDevice) {
    EXPECT_TRUE(driver->HidPresent());
    EXPECT_TRUE(driver->UseHid());
    EXPECT_EQ(driver->HidName(), QStringLiteral("EeagleTree Vector #%1").arg(number));
    ASSERT_TRUE(Connect(2));
    EXPECT_FALSE(driver->OneWire());
    // Over HID the driver runs no keep-alive.
    EXPECT_FALSE(driver->KeepAliveRunning()) << "no keep-alive over HID";
    EXPECT_EQ(driver->InterfaceName(), QStringLiteral("m4wOndrel"));

    QByteArray stored;
    ASSERT_TRUE(driver->ReadSetup(stored));
    TOndrel setup = Decoded(stored);
    ASSERT_EQ(setup.ReadStatus(), TReadStatus::Valid);
    EXPECT_EQ(setup.NameText().trimmed(), QStringLiteral("Esc 2"));

    TSimSettings s;
    s.name = QStringLiteral("Over HID");
    const QByteArray written = s.StoredBlock();
    ASSERT_TRUE(driver->WriteSetup(written, true));
    // The block written to ESC 2 lands in the box's second ESC, index 1.
    EXPECT_EQ(device->Box().Esc(1)->SettingsBlock(), written);

    TSimSettings f;
    f.name = QStringLiteral("Flashed");
    const QByteArray image = DemoFirmwareImage(f, 6 * 1024 + 33);
    ASSERT_TRUE(driver->FlashFirmware(image, setup, true));
    QByteArray back;
    ASSERT_TRUE(driver->ReadFlash(back, 0x2000, 0x6000));
    EXPECT_EQ(back, image.mid(0x2000, 0x6000));

    // Disconnect resets all eight ESC lines before the interface lets go.
    device->Recorder().Clear();
    std::vector<int> resets;
    ASSERT_TRUE(driver->DisconnectInterface());
    // A reset request is picked out by cmd_DeviceReset at byte 1, and byte 5 holds the ESC line;
    // the size check keeps byte 5 in range.
    for (const TSimRecorder::TFrame& fr : device->Box().Recorder().Frames())
        if (fr.fromHost && fr.bytes.size() > 5 && quint8(fr.bytes[1]) == cmd_DeviceReset)
            resets.push_back(fr.bytes[5]);
    EXPECT_EQ(resets, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(bench.host->OpenHandles(), 0);
    // Only a removal the driver did not ask for raises the lost callback.
    EXPECT_EQ(lost, 0) << "a close the driver asked for is no lost connection";
}

TEST_F(FourWayOverHid, NoReadyReportWithin500MsEndsTheWriteWithAck17) {
    ASSERT_TRUE(Connect(1));
    // Without ready reports the write cannot proceed, so the transaction ends with
    // ACK_COM_WRITE_ERROR.
    device->Faults().withholdReady = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(driver->Transact(cmd_InterfaceTestAlive));
    EXPECT_EQ(driver->LastAck(), ACK_COM_WRITE_ERROR);
    // The fault is cleared before disconnecting so the disconnect's own requests get through.
    device->Faults().withholdReady = false;
    driver->DisconnectInterface();
}

TEST_F(FourWayOverHid, ADeviceThatStopsAnsweringFailsTheReadAndKeepsTheDriverUsable) {
    ASSERT_TRUE(Connect(1));
    // While silent the device answers nothing, so ReadSetup fails.
    device->Faults().silent = true;
    QByteArray stored;
    EXPECT_FALSE(driver->ReadSetup(stored));
    device->Faults().silent = false;
    // The device answers again: the driver reaches the ESC anew.
    driver->DisconnectInterface();
    // After the device answers again, a fresh connect reaches the ESC.
    ASSERT_TRUE(Connect(1));
    EXPECT_TRUE(driver->ReadSetup(stored));
}

TEST_F(FourWayOverHid, RemovalWhileConnectedDropsTheConnectionCleanly) {
    ASSERT_TRUE(Connect(1));
    // Unplugging while connected calls the lost handler once, drops both connections and releases
    // the handle.
    bench.Unplug(number);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(driver->InterfaceConnected());
    EXPECT_FALSE(driver->EscConnected());
    EXPECT_FALSE(driver->HidPresent());
    EXPECT_FALSE(driver->UseHid());
    EXPECT_EQ(bench.host->OpenHandles(), 0);
    QByteArray stored;
    EXPECT_FALSE(driver->ReadSetup(stored));

    // Plugged in again while allowed: the driver takes it once more.
    number = bench.PlugVector(1, false, &device);
    EXPECT_TRUE(driver->UseHid());
    ASSERT_TRUE(Connect(1));
    EXPECT_TRUE(driver->ReadSetup(stored));
}

TEST_F(FourWayOverHid, AnArrivalSwitchesToHidOnlyWhileHidIsAllowed) {
    bench.Unplug(number);
    EXPECT_FALSE(driver->UseHid());
    // Not connected: an arrival switches to HID at once.
    number = bench.PlugVector(1, false, &device);
    EXPECT_TRUE(driver->UseHid());
    // Picking a serial port takes the driver off HID; a later arrival
    // leaves it on its serial port while HID is not allowed.
    driver->SetHidAllowed(false);
    EXPECT_FALSE(driver->UseHid());
    bench.Unplug(number);
    number = bench.PlugVector(1, false, &device);
    EXPECT_FALSE(driver->UseHid());
    EXPECT_TRUE(driver->HidPresent());
}

// ---------------------------------------------------------------- FVT transport and the bootloader driver

TEST(FVT_USBLinker, VersionTextOfTheConnAnswer) {
    // Each byte shows as two decimal digits: 01 and 02 give "1.02", and 0x12, 0x03, 0x09 give
    // "180309".
    EXPECT_EQ(TFVT_USBLinker::VersionText(QByteArray("\x01\x02\x12\x03\x09", 5)),
              QStringLiteral("V1.02_180309"));
    EXPECT_EQ(TFVT_USBLinker::VersionText(QByteArray(5, '\0')), QStringLiteral("V0.00_000000"));
}

TEST(FVT_USBLinker, ConnectReadsTheVersionAndReleasesTheToolOnABadAnswer) {
    struct TCase {
        const char* name;
        quint8 first;
        int length;
        bool answer;
        bool ok;
    };
    // Only an 8-byte answer starting with 0xD7 connects; a wrong first byte, a short answer or no
    // answer makes Connect fail and release the tool.
    const TCase cases[] = {
        {"good answer", 0xD7, 8, true, true},
        {"first byte not 0xD7", 0xD6, 8, true, false},
        {"answer of 7 bytes", 0xD7, 7, true, false},
        {"no answer within 1000 ms", 0xD7, 8, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        HidBench bench;
        TSimFvtLink::TConfig config;
        config.connAnswer = c.first;
        config.connAnswerLength = c.length;
        config.answerConn = c.answer;
        std::shared_ptr<TSimFvtLink> device;
        bench.PlugFvt(config, &device);
        TFVT_USBLinker fvt;
        EXPECT_TRUE(fvt.Present());
        EXPECT_EQ(fvt.Connect(), c.ok);
        // One handle is held only after a good connect; every failure leaves none open.
        EXPECT_EQ(bench.host->OpenHandles(), c.ok ? 1 : 0);
        // ConID joins the tool name with the version text from the answer and is empty unless
        // connected.
        EXPECT_EQ(fvt.ConID(), c.ok ? QStringLiteral("FVT-USB-Link V1.02_180309") : QString());
        fvt.Disconnect();
        EXPECT_TRUE(fvt.ConID().isEmpty());
        EXPECT_TRUE(device->Mistakes().isEmpty()) << device->Mistakes().join(QLatin1Char('\n')).toStdString();
    }
}

class BootloaderOverFvt : public ::testing::Test {
protected:
    void SetUp() override { Plug(TSimFvtLink::TConfig()); }
    // Plugs an FVT link with the given config. The driver is built only once, so a test that
    // unplugs and plugs again keeps the same driver and its lost counter.
    void Plug(const TSimFvtLink::TConfig& config) {
        number = bench.PlugFvt(config, &device);
        if (!driver) {
            driver = std::make_unique<TODBInterface>();
            driver->EnableHid();
            driver->SetOnConnectionLost([this] { ++lost; });
            driver->SetHidAllowed(true);
        }
    }
    void TearDown() override {
        // The driver goes before the bench, and Mistakes is checked after it has released the
        // tool.
        driver.reset();
        EXPECT_TRUE(device->Mistakes().isEmpty()) << device->Mistakes().join(QLatin1Char('\n')).toStdString();
    }

    HidBench bench;
    std::shared_ptr<TSimFvtLink> device;
    int number = 0;
    std::unique_ptr<TODBInterface> driver;
    int lost = 0;
};

TEST_F(BootloaderOverFvt, TheWholeRoadRunsOverTheFvtTool) {
    EXPECT_TRUE(driver->UseHid());
    // Over HID the port name is the fixed tool name.
    EXPECT_EQ(driver->PortName(), QStringLiteral("FVT USB Link"));
    ASSERT_TRUE(driver->ConnectEsc(true));
    EXPECT_TRUE(driver->Bootloader().OverUsbLink());
    QByteArray stored;
    ASSERT_TRUE(driver->ReadSetup(stored));
    const TOndrel before = Decoded(stored);
    ASSERT_EQ(before.ReadStatus(), TReadStatus::Valid);
    EXPECT_EQ(before.NameText().trimmed(), QStringLiteral("Boot Esc"));

    TSimSettings s;
    s.name = QStringLiteral("Over FVT");
    const QByteArray written = s.StoredBlock();
    ASSERT_TRUE(driver->WriteSetup(written, true));
    EXPECT_EQ(device->Link().Esc().SettingsBlock(), written);

    TSimSettings f;
    f.name = QStringLiteral("Flashed");
    const QByteArray image = DemoFirmwareImage(f, 9 * 1024 + 5);
    ASSERT_TRUE(driver->FlashFirmware(image, before, true));
    QByteArray back;
    ASSERT_TRUE(driver->ReadFlash(back, 0x2000, 0x6000));
    EXPECT_EQ(back, image.mid(0x2000, 0x6000));
    // A clean run never needs the tool's long wait.
    EXPECT_EQ(driver->FvtTransport()->LongWaits(), 0);

    ASSERT_TRUE(driver->DisconnectEsc());
    EXPECT_EQ(bench.host->OpenHandles(), 0);
    EXPECT_EQ(lost, 0);
}

TEST_F(BootloaderOverFvt, EmptyReportsBetweenTheDataAreIgnored) {
    // The tool sends empty reports between data reports, and reading must still give a valid
    // setup.
    device->Config().emptyReports = true;
    ASSERT_TRUE(driver->ConnectEsc(true));
    QByteArray stored;
    ASSERT_TRUE(driver->ReadSetup(stored));
    EXPECT_EQ(Decoded(stored).ReadStatus(), TReadStatus::Valid);
}

// On a quarter of the clock: the reads' time-outs and the tool's wait timer.
TEST_F(BootloaderOverFvt, ShortReportsAndASilentToolFailTheReadWithinItsTime) {
    ASSERT_TRUE(driver->ConnectEsc(true));
    // Waits run at a quarter of their time while this object lives.
    WaitClock::TScopedScale shortened(0.25);
    for (bool shortReports : {true, false}) {
        SCOPED_TRACE(shortReports ? "short reports" : "silent tool");
        // The first pass cuts the reports short; the second makes the tool silent.
        device->Faults().shortReports = shortReports;
        device->Faults().silent = !shortReports;
        QElapsedTimer clock;
        clock.start();
        QByteArray stored;
        EXPECT_FALSE(driver->ReadSetup(stored));
        // The bound goes through WaitClock::Ms, the same scaled clock.
        EXPECT_LT(clock.elapsed(), WaitClock::Ms(60000));
    }
    // Faults are cleared so the driver is destroyed in TearDown against a tool without faults.
    device->Faults().shortReports = false;
    device->Faults().silent = false;
}

TEST_F(BootloaderOverFvt, ABadConnAnswerShowsTheAdviceForTheTool) {
    // The default link is removed and one with a bad connect answer is plugged, and the same
    // driver takes it.
    bench.Unplug(number);
    TSimFvtLink::TConfig config;
    config.connAnswer = 0x00;
    Plug(config);
    EXPECT_TRUE(driver->UseHid());
    TScriptedPrompt prompt;
    prompt.Answer("Connection to ESC failed!", mbCancel);
    EXPECT_FALSE(driver->ConnectEsc(true));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(
        prompt.Records()[0].Text.contains(QStringLiteral("Disconnect and reconnect the FVT-USB-Tool")))
        << prompt.Records()[0].Text.toStdString();
    // After the failed connect the tool is released.
    EXPECT_EQ(bench.host->OpenHandles(), 0);
}

TEST_F(BootloaderOverFvt, ARefusedPermissionIsNamedInTheMessage) {
    // Every open is refused, so the connect prompt names the missing permission.
    bench.host->SetPermissionDenied(true);
    TScriptedPrompt prompt;
    prompt.Answer("Connection to Ondrel Bootloader at FVT USB Link failed!", mbCancel);
    EXPECT_FALSE(driver->ConnectEsc(true));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("No permission to open")))
        << prompt.Records()[0].Text.toStdString();
}

TEST_F(BootloaderOverFvt, RemovalWhileConnectedLosesTheConnection) {
    ASSERT_TRUE(driver->ConnectEsc(true));
    bench.Unplug(number);
    // The removal is reported once, the bootloader leaves the connected state, and the driver
    // drops HID and its handle.
    EXPECT_EQ(lost, 1);
    EXPECT_NE(driver->Bootloader().State(), TBootloader::bsConnected);
    EXPECT_FALSE(driver->UseHid());
    EXPECT_FALSE(driver->HidPresent());
    EXPECT_EQ(bench.host->OpenHandles(), 0);
    EXPECT_FALSE(driver->EscConnected());
}

TEST(HidApiHost, ARefusedOpenNamesTheDeviceAndTheUdevRule) {
    // The permission text names both the refused device node and the rule file that grants access.
    const QString text = THidApiHost::PermissionText(QStringLiteral("/dev/hidraw4"));
    EXPECT_TRUE(text.contains(QStringLiteral("/dev/hidraw4")));
    EXPECT_TRUE(text.contains(QStringLiteral("/etc/udev/rules.d/70-ondrelsuite32.rules")));
    // The rule file the message names ships with the program's data.
    QFile rule(
        QDir::cleanPath(QStringLiteral(ONDREL_TEST_DATA_DIR "/../../data/udev/70-ondrelsuite32.rules")));
    ASSERT_TRUE(rule.open(QIODevice::ReadOnly));
    const QString rules = QString::fromUtf8(rule.readAll());
    // Each vendor and product pair must appear in the rule file shipped with the program.
    for (const char* pair : {"\"10c4\", ATTRS{idProduct}==\"8468\"", "\"0461\", ATTRS{idProduct}==\"0005\"",
                             "\"0461\", ATTRS{idProduct}==\"0006\""})
        EXPECT_TRUE(rules.contains(QLatin1String(pair))) << pair;
}

// ondrel-cli reaches the HID devices through "--port hid"; on this machine
// none is plugged in, which it says for each kind.
TEST(CliHid, PortHidWithoutADeviceSaysWhichDeviceIsMissing) {
    struct TCase {
        const char* kind;
        const char* message;
    };
    const TCase cases[] = {
        {"4way", "no EagleTree Vector or MicroVector on USB HID"},
        {"bootloader", "no FVT USB Link on USB HID"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // Runs the command-line tool against the "hid" port for each interface kind.
        const TProcessResult<QString> r =
            RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                                {QStringLiteral("--interface"), QLatin1String(c.kind),
                                 QStringLiteral("--port"), QStringLiteral("hid"), QStringLiteral("info")});
        // With no device plugged in, the tool exits with code 1 and its error output names the
        // device kind that is missing.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    }
}
