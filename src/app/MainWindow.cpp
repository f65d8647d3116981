/*
 * The main window of the program. It creates and owns one driver for each of the three interface
 * kinds, while the controller holds only raw pointers to them, and it restores and saves the
 * window's settings and port settings. Every action that talks to hardware is wired through
 * ConnectOperation into the controller's RunOperation, so only one runs at a time, and the
 * operation lock disables all but the harmless actions meanwhile. Choosing a kind, a port or
 * certain pages closes the connection where needed. A 250 ms idle timer keeps the port text in
 * step with the driver, and FitWindowToPage sizes the window so that it only grows.
 */
#include "app/MainWindow.h"

#include "app/AboutBox.h"
#include "app/ActionSuspendGuard.h"
#include "app/EscButton.h"
#include "app/HourglassGuard.h"
#include "app/OperationLock.h"
#include "app/StatusLabel.h"
#include "app/UrlHelper.h"
#include "avrdude/AvrDudeHelper.h"
#include "core/base/TextFormat.h"
#include "core/base/UpdateCheckOffer.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/protocol/FourWayProtocol.h"
#include "core/state/AppPaths.h"
#include "core/state/DocumentLinks.h"
#include "core/state/MainSettings.h"
#include "devices/FlightCtrlIntf.h"
#include "devices/HidMain.h"
#include "devices/MyComPort.h"
#include "devices/ODBInterface.h"
#include "devices/PortChangeWatcher.h"
#include "devices/SerialPorts.h"
#include "devices/UniSerialInterface.h"
#include "log/LogForm.h"
#include "maker/FrameMakeInterfaces.h"
#include "motortest/FcMotorDriver.h"
#include "motortest/FlightCtrlMotorDriver.h"
#include "motortest/MotorSafety.h"
#include "motortest/MotorsPage.h"
#include "pages/ColorLed.h"
#include "pages/FrameESCCombos.h"
#include "pages/FrameESCTable.h"
#include "update/UpdateCheck.h"
#include "widgets/ActionDispatcher.h"
#include "widgets/DropDownCombo.h"
#include "widgets/Screenshot.h"
#include "widgets/UiHelpers.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace {
// Port settings per kind: section, whether the file holds a baud rate, defaults.
struct TPortSection {
    quint8 Kind;
    const char* Section;
    bool HasBaud;
    int DefaultBaud;
};
// Kinds 12, 13 and 14 are the four-way box, the bootloader and the flight controller; the
// bootloader's section holds no baud rate.
const TPortSection kPortSections[] = {
    {12, "Ondrel32_4wif", true, 38400},
    {13, "Ondrel32_ODB", false, 0},
    {14, "FC-4wif", true, 115200},
};
// Linear search; null for any kind without a section, such as 15, which makes loading and saving
// port settings do nothing.
const TPortSection* portSection(quint8 kind) {
    for (const TPortSection& s : kPortSections)
        if (s.Kind == kind) return &s;
    return nullptr;
}

QString portSettingsFileName() {
    return SettingsFolder() + QStringLiteral("SerialPortSettings.cfg");
}
} // namespace

// ---------------------------------------------------------------- start

bool TfrmOndrelSuiteMain::CheckAvrdudeInstallation() {
    // Without the AVRDude files the user is told to unpack the whole archive, and the caller's
    // operation stops.
    if (InitAvrdude(false)) return true;
    ShowError(FormatText(QStringLiteral(
                             "One or more AVRDude files not found!\\nPlease unpack the whole %s zip archive "
                             "and retry"),
                         {ProgramProductName()}) +
              QStringLiteral("\r\n\r\nOperation aborted"));
    return false;
}

// The title ends with a space; callers that show it alone trim it.
QString TfrmOndrelSuiteMain::ApplicationTitle() {
    return ProgramProductName() + QLatin1Char(' ') + ProgramFileVersion() + QLatin1Char(' ');
}

// The window itself is the view that the controller reports to.
TfrmOndrelSuiteMain::TfrmOndrelSuiteMain(QWidget* parent) : QMainWindow(parent), m_ctl(*this) {
    ui.Setup(this);
    // The lock created here keeps these actions usable while an operation runs.
    m_lock = new TOperationLock(this);
    for (QAction* a : {ui.actLogOn, ui.actLogStayOnTop, ui.actScreenshot, ui.actShowAbout,
                       ui.actLinkToOndrel32_32pdf, ui.actShowUserGuide})
        m_lock->MarkHarmless(a);
    setWindowTitle(ApplicationTitle().trimmed());
    // The tab for making interfaces is offered only when AVRDude is available.
    ui.pgcMain->setTabVisible(ui.pgcMain->indexOf(ui.tbsMakeInterfaces), AvrdudeAvailable(false));
    ui.actCheckForUpdate->setVisible(true);
    // The update check runs under an hourglass cursor.
    m_ctl.UpdateCheckHook = [] {
        THourglassGuard hourglass;
        CheckForUpdate(true);
    };
    // Messages of the drivers that an update may mend offer the same check.
    SetUpdateCheckRunner([this] {
        if (m_ctl.UpdateCheckHook) m_ctl.UpdateCheckHook();
    });
    ui.cbxComPorts->SetReadOnlyText();
    ui.cbxSerialBaudrate->SetReadOnlyText();
    m_portSettings = TIniFile(portSettingsFileName());

    // The HID watcher before the drivers: the 4-way and bootloader drivers
    // reach EagleTree devices and the FVT USB Link through it.
    EnsureHidMain();
    HidMain().RegisterPlugHandler(
        [this](void*, quint16, quint16, bool, const QString&, quint16) { UpdateControls(); }, this);
    // Both ESC drivers get their USB device enabled before they are handed over; the
    // flight-controller driver does not.
    for (quint8 kind : {quint8(ikFourWay), quint8(ikBootloader)}) {
        std::unique_ptr<IEscInterface> driver;
        if (kind == ikFourWay)
            driver = std::make_unique<TUniSerialInterface>();
        else
            driver = std::make_unique<TODBInterface>();
        driver->EnableUsbDevice();
        SetDriver(kind, std::move(driver));
    }
    SetDriver(ikFlightCtrl, std::make_unique<TFlightCtrlIntf>());

    ui.fraESCCombos1->BindSettings(
        &m_ctl.EditSetup, this, [this] { return m_ctl.EditMusic(); }, m_ctl.SelectedEsc);
    ui.fraESCTable1->BindTable(this);

    // The settings set the check states of the log actions, so they are restored before ApplyLogOn
    // and ApplyLogStayOnTop read them.
    restoreSettings();
    ApplyLogOn();
    if (LogWindowOpen()) ApplyLogStayOnTop();
    setAcceptDrops(true);

    // What the window does once it exists.
    ui.pgcMain->setCurrentIndex(0);
    // Start state: slot 1 selected, every slot cleared and the Multiple ESC check not done.
    m_ctl.SelectedEsc = 1;
    m_ctl.ResetAllSlots();
    m_ctl.MultiChecked = false;
    connectActions();
    ApplyExpertMode();

    // A device that comes or goes empties the port cache, so that the next
    // drop-down lists the ports anew.
    m_portWatcher = std::make_unique<TPortChangeWatcher>([] {});

    // While a transfer waits for a device the window repaints and its
    // timers run; clicks wait for the operation's own turns (its progress
    // window takes its Cancel).
    TMyComPort::SetWaitEvents([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

    // The desktop ending the session or the program asked to quit: motors
    // go back to idle before anything else ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { StopMotorTest(); });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { StopMotorTest(); });

    // The first timer tick waits until the event loop runs: the zero-delay shot calls FirstIdle
    // once and only then starts the 250 ms timer.
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(250);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { EveryIdle(); });
    QTimer::singleShot(0, this, [this] {
        if (!m_firstIdleDone) FirstIdle();
        m_idleTimer->start();
    });
    UpdateControls();
}

// Teardown order: event processing during waits and the update runner are cut first, motors stop
// and the Motors page lets go of its driver, connections close while the drivers still exist, the
// controller forgets its pointers before the drivers are freed, and HID goes last because the
// drivers reach USB devices through it.
TfrmOndrelSuiteMain::~TfrmOndrelSuiteMain() {
    TMyComPort::SetWaitEvents(nullptr);
    SetUpdateCheckRunner(nullptr);
    StopMotorTest();
    ui.fraCFMotorTest1->Detach();
    m_ctl.CloseAll();
    for (int k = ikFourWay; k <= ikFlightCtrl; ++k)
        m_ctl.SetDriver(quint8(k), nullptr);
    for (auto& driver : m_drivers)
        releaseDriver(driver);
    if (HidMainAvailable()) HidMain().UnregisterPlugHandler(this);
    FreeHidMain();
    DoneAvrdude();
    // The saved folders are written only when a flash folder is known.
    if (!m_savedDirs.DirFlashOndrel.isEmpty()) m_savedDirs.Save();
}

// A driver that goes reaches the window no more, also while it closes its
// connection on the way out.
void TfrmOndrelSuiteMain::releaseDriver(std::unique_ptr<IEscInterface>& driver) {
    // The callbacks are cleared before the reset, so a connection closed by the driver's
    // destructor calls nothing in the window.
    if (!driver) return;
    driver->SetOnActivity(nullptr);
    driver->SetOnConnectionLost(nullptr);
    driver.reset();
}

// Kinds outside 12 to 14 are ignored; a kind indexes m_drivers as kind minus 12, so 12 is index 0.
void TfrmOndrelSuiteMain::SetDriver(quint8 kind, std::unique_ptr<IEscInterface> driver) {
    if (kind < ikFourWay || kind > ikFlightCtrl) return;
    // A null driver, or one that is not a TFlightCtrlIntf, leaves the Motors page without a motor
    // driver; the destructor passes null here.
    if (kind == ikFlightCtrl) {
        // The Motors page drives the flight-controller driver itself; it
        // lets go of the old one before that goes.
        std::unique_ptr<IFcMotorDriver> motors;
        if (auto* fc = dynamic_cast<TFlightCtrlIntf*>(driver.get()))
            motors = std::make_unique<TFlightCtrlMotorDriver>(*fc);
        SetMotorDriver(std::move(motors));
    }
    if (driver) {
        driver->SetOnActivity([this](bool isWrite, bool on) { activity(isWrite, on); });
        // The connection-lost callback is hooked only for the two ESC kinds and only when the
        // driver offers it.
        if (kind != ikFlightCtrl && driver->OffersConnectionLost())
            driver->SetOnConnectionLost([this] { connectionLost(); });
    }
    // The controller is pointed at the new driver before the old one is freed, so it never holds a
    // freed pointer.
    m_ctl.SetDriver(kind, driver.get());
    releaseDriver(m_drivers[kind - ikFourWay]);
    m_drivers[kind - ikFourWay] = std::move(driver);
}

void TfrmOndrelSuiteMain::SetMotorDriver(std::unique_ptr<IFcMotorDriver> driver) {
    // The new driver is attached only when the Motors page is the page shown; otherwise
    // pageChanged attaches it later.
    const bool shown = ui.pgcMain->currentWidget() == ui.tbsCFMotors;
    if (ui.fraCFMotorTest1->Attached()) ui.fraCFMotorTest1->Detach();
    m_motorDriver = std::move(driver);
    if (shown) ui.fraCFMotorTest1->Attach(m_motorDriver.get());
}

void TfrmOndrelSuiteMain::StopMotorTest() {
    // All motors return to idle before the page is deactivated.
    TMotorSafety::StopAll();
    ui.fraCFMotorTest1->Deactivate();
}

void TfrmOndrelSuiteMain::restoreSettings() {
    const TMainSettings s = TMainSettings::Load(MainSettingsFile());
    ui.actShowSuccessMsg->setChecked(s.ShowSuccessMsg);
    ui.actExpertMode->setChecked(s.ExpertMode);
    ui.actLogStayOnTop->setChecked(s.LogStayOnTop);
    ui.actLogOn->setChecked(s.LogOn);
    ui.actMergeMotorDir->setChecked(s.MergeMotorDir);
    ui.actMergeThrottle->setChecked(s.MergeThrottle);
    ui.actMergeLED->setChecked(s.MergeLED);
    ui.actMergeCurrentSenseCalibration->setChecked(s.MergeCurrentSenseCalibration);
    ui.actMergeMusic->setChecked(s.MergeMusic);
    // The kind is set without SelectInterface; FirstIdle later puts it back to 15 and selects it
    // properly.
    m_ctl.InterfaceKind = s.InterfaceKind();
    m_lastTimeCheckedUpdate = s.LastTimeCheckedUpdate;
    m_autoCheckForUpdates = s.AutoCheckForUpdates;
    m_musicShowNumerator = s.ShowNumeratorInMusicScript;
    m_musicShowSpaces = s.ShowSpacesInMusicScript;
    m_musicMinusOneOctave = s.PlaybackMinusOneOctave;
    // A stored place off every present screen comes back onto one; without
    // one the window manager places the window.
    if (s.HasLocation) move(PositionOnScreen(QPoint(s.Left, s.Top), frameGeometry().size()));
}

void TfrmOndrelSuiteMain::SaveSettings() {
    TMainSettings s;
    s.ShowSuccessMsg = ui.actShowSuccessMsg->isChecked();
    s.ExpertMode = ui.actExpertMode->isChecked();
    s.LogStayOnTop = ui.actLogStayOnTop->isChecked();
    s.LogOn = ui.actLogOn->isChecked();
    s.MergeMotorDir = ui.actMergeMotorDir->isChecked();
    s.MergeThrottle = ui.actMergeThrottle->isChecked();
    s.MergeLED = ui.actMergeLED->isChecked();
    s.MergeCurrentSenseCalibration = ui.actMergeCurrentSenseCalibration->isChecked();
    s.MergeMusic = ui.actMergeMusic->isChecked();
    s.Interface = m_ctl.InterfaceKind;
    s.LastTimeCheckedUpdate = m_lastTimeCheckedUpdate;
    s.AutoCheckForUpdates = m_autoCheckForUpdates;
    s.ShowNumeratorInMusicScript = m_musicShowNumerator;
    s.ShowSpacesInMusicScript = m_musicShowSpaces;
    s.PlaybackMinusOneOctave = m_musicMinusOneOctave;
    // The current position is stored on every save, so the next start places the window there.
    s.HasLocation = true;
    s.Left = pos().x();
    s.Top = pos().y();
    QString error;
    // A failed save is only logged, and only while the log is active.
    if (!s.Save(MainSettingsFile(), &error) && LogActive()) LogWriteLnRed(error);
}

void TfrmOndrelSuiteMain::ConnectOperation(QAction* action, std::function<void()> handler) {
    // A trigger while another operation runs is refused by RunOperation, and the view says so.
    QObject::connect(action, &QAction::triggered, action,
                     [this, handler = std::move(handler)] { m_ctl.RunOperation(handler); });
}

void TfrmOndrelSuiteMain::MarkHarmless(QAction* action) {
    m_lock->MarkHarmless(action);
}

void TfrmOndrelSuiteMain::KeepAvailableDuringOperations(QWidget* widget) {
    m_lock->KeepAvailable(widget);
}

void TfrmOndrelSuiteMain::connectActions() {
    using D = TActionDispatcher;
    // The one Connect action toggles: it disconnects an open interface and connects otherwise.
    ConnectOperation(ui.actConnect, [this] {
        if (m_ctl.InterfaceOpen())
            m_ctl.Disconnect();
        else
            m_ctl.Connect();
        UpdateControls();
    });
    ConnectOperation(ui.actReadSetup, [this] {
        m_ctl.ReadSetup(true);
        UpdateControls();
    });
    ConnectOperation(ui.actWriteSetup, [this] {
        m_ctl.WriteSetups(true);
        UpdateControls();
    });
    ConnectOperation(ui.actFlashOndrel, [this] {
        if (FlashAction) FlashAction();
    });
    ConnectOperation(ui.actVerifyFlashMemory, [this] {
        if (VerifyAction) VerifyAction();
    });
    ConnectOperation(ui.actCheckMultiESC, [this] {
        m_ctl.CheckMultiEscAction();
        UpdateControls();
    });
    // Copy, paste, the log and the option actions go through the dispatcher directly, not through
    // RunOperation, so they hold no operation scope.
    D::Connect(ui.actCopyOndrel, [this] {
        if (CopyAction) CopyAction();
    });
    D::Connect(ui.actPasteOndrel, [this] {
        if (PasteAction) PasteAction();
    });
    // SetupFileAction receives the triggering action to tell which of the four file actions ran.
    for (QAction* a : {ui.actSaveSetupToIniFile, ui.actReadSetupFromIniFile,
                       ui.actSaveMultipleESCSetupToIniFile, ui.actReadMultipleESCSetupFromIniFile})
        ConnectOperation(a, [this, a] {
            if (SetupFileAction) SetupFileAction(a);
        });
    // Each interface action carries its kind in its data.
    for (QAction* a : ui.grpInterfaces->actions())
        ConnectOperation(a, [this, a] { SelectInterface(quint8(a->data().toInt())); });
    D::Connect(ui.actLogOn, [this] { ApplyLogOn(); });
    D::Connect(ui.actLogStayOnTop, [this] { ApplyLogStayOnTop(); });
    D::Connect(ui.actExpertMode, [this] { ApplyExpertMode(); });
    // A changed merge option changes the slot buttons' colours and what copy and paste may do.
    for (QAction* a : {ui.actMergeMotorDir, ui.actMergeThrottle, ui.actMergeLED,
                       ui.actMergeCurrentSenseCalibration, ui.actMergeMusic})
        D::Connect(a, [this] {
            m_ctl.UpdateEscButtons();
            RefreshCopyPaste();
        });
    D::Connect(ui.actShowAbout, [this] { TAboutBox::ShowAbout(this); });
    D::Connect(ui.actCheckForUpdate, [this] {
        if (m_ctl.UpdateCheckHook) m_ctl.UpdateCheckHook();
    });
    D::Connect(ui.actLinkToOndrel32_32pdf, [] { OpenManual(); });
    D::Connect(ui.actShowUserGuide, [this] { OpenHelp(0); });
    D::Connect(ui.actScreenshot, [this] {
        const QString saved = SaveScreenshot(this, ProgramProductName(), QString());
        SetStatus(saved.isEmpty() ? QStringLiteral("Screenshot copied to the clipboard, not saved to a file.")
                                  : QStringLiteral("Screenshot saved to %1 (and copied to the clipboard).")
                                        .arg(QDir::toNativeSeparators(saved)));
    });

    // A click on an ESC button goes through the dispatcher, not RunOperation; the controller
    // decides what the click does.
    for (TEscButton* b : ui.sbtnESC)
        connect(b, &TEscButton::EscClicked, this, [this](int n, bool right, bool shift) {
            TActionDispatcher::Run([&] { m_ctl.EscButtonClicked(n, right, shift); });
        });
    // While the list is open it shows the ports with their names and is 350 pixels wide; CloseUp
    // restores the width kept in the "closedWidth" property.
    connect(ui.cbxComPorts, &TDropDownCombo::DropDown, this, [this] {
        FillPortList(true);
        ui.cbxComPorts->setFixedWidth(350);
    });
    // The list closes before the combo takes the chosen item: the choice
    // arrives with "activated".
    connect(ui.cbxComPorts, &TDropDownCombo::CloseUp, this,
            [this] { ui.cbxComPorts->setFixedWidth(ui.cbxComPorts->property("closedWidth").toInt()); });
    connect(ui.cbxComPorts, &QComboBox::activated, this, [this](int index) {
        // Only a listed port: each carries its number.
        bool listed = false;
        // The HID entry carries 255, serial ports their number; an entry without integer data or a
        // port of 0 is ignored.
        const int port = index >= 0 ? ui.cbxComPorts->itemData(index).toInt(&listed) : 0;
        if (listed && port > 0) m_ctl.RunOperation([this, port] { SelectPort(port); });
    });
    connect(ui.cbxSerialBaudrate, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !m_ctl.Driver()) return;
        m_ctl.RunOperation([this, index] {
            // The chosen text is taken as the baud rate.
            m_ctl.Driver()->SetBaudRate(ui.cbxSerialBaudrate->itemText(index).toInt());
            UpdateControls();
        });
    });
    connect(ui.pgcMain, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
    // F1 works anywhere in the application, not only with the window focused.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::ApplicationShortcut);
    connect(help, &QShortcut::activated, this, [this] { helpKey(); });
}

// ---------------------------------------------------------------- idle

void TfrmOndrelSuiteMain::FirstIdle() {
    m_firstIdleDone = true;
    const quint8 k = m_ctl.InterfaceKind;
    m_ctl.InterfaceKind = ikNone;
    TActionDispatcher::Run([&] { SelectInterface(k == ikNone ? quint8(ikBootloader) : k); });
    UpdateControls();
    resize(minimumSize());
    if (isVisible()) KeepOnScreen(this);
}

// Text for the port box: "EagleTree" for a four-way box on USB, "FVT" for the bootloader on USB,
// otherwise "COM n" from the driver's port number.
QString TfrmOndrelSuiteMain::portText() const {
    const IEscInterface* d = m_ctl.Driver();
    if (!d) return QString();
    if (m_ctl.InterfaceKind == ikFourWay && d->UsesUsbDevice()) return QStringLiteral("EagleTree");
    if (m_ctl.InterfaceKind == ikBootloader && d->UsesUsbDevice()) return QStringLiteral("FVT");
    return QStringLiteral("COM ") + QString::number(d->PortNumber());
}

// Nothing changes while the list is open. For the flight controller the text is set on every tick
// without refreshing controls; for the other kinds only a changed text is set, followed by
// UpdateControls.
void TfrmOndrelSuiteMain::EveryIdle() {
    if (ui.cbxComPorts->DroppedDown() || !m_ctl.Driver()) return;
    const QString text = portText();
    if (m_ctl.InterfaceKind == ikFlightCtrl) {
        ui.cbxComPorts->setEditText(text);
    } else if (ui.cbxComPorts->currentText() != text) {
        ui.cbxComPorts->setEditText(text);
        UpdateControls();
    }
}

// ---------------------------------------------------------------- kinds and ports

bool TfrmOndrelSuiteMain::SelectInterface(quint8 kind) {
    const auto check = [this] {
        for (quint8 k = ikFourWay; k <= ikFlightCtrl; ++k)
            ui.InterfaceAction(k)->setChecked(m_ctl.InterfaceKind == k);
    };
    // Selecting the kind already chosen only fixes the check marks.
    if (kind == m_ctl.InterfaceKind) {
        check();
        return true;
    }
    {
        // The old connection closes and the slots lose their read setups before anything of the
        // new kind is set up.
        m_ctl.CloseInterface();
        m_ctl.ConnectionEnded();
        SuspendRedraw(this, true);
        // TResume turns redrawing back on at every way out of this block, including the early
        // return after a failed catalogue load.
        struct TResume {
            QWidget* w;
            ~TResume() { SuspendRedraw(w, false); }
        } resume{this};
        if (m_ctl.InterfaceKind == ikNone) {
            m_savedDirs = TSavedDirs::Load();
            SetStatus(QStringLiteral("ESC Data loading..."));
            // A failed catalogue load returns false with the kind still at 15, so a later
            // selection tries the load again.
            if (LoadFirmwareCatalogue && !LoadFirmwareCatalogue()) {
                SetStatus(QStringLiteral("Loading ESC Data FAILED."));
                check();
                return false;
            }
            SetStatus(QStringLiteral("ESC Data loaded."));
        }
        m_ctl.InterfaceKind = kind;
        // Setups read through the old kind belong to no ESC of the new one: the edit buffer, the
        // selected slot and the clipboard are reset.
        m_ctl.EditSetup.Reset();
        m_ctl.CurrentEsc().Reset();
        m_ctl.ClipboardSetup.Reset();
        ui.pgcMain->setTabVisible(ui.pgcMain->indexOf(ui.tbsCFMotors), kind == ikFlightCtrl);
        FillPortList(false);
        FillBaudRates();
        IEscInterface* d = m_ctl.Driver();
        if (kind == ikFourWay) {
            d->SetUseUsbDevice(true);
            d->SetInterfaceMode(imARM_BLB, true, false);
        } else if (kind == ikBootloader) {
            d->SetUseUsbDevice(true);
        } else if (kind == ikFlightCtrl) {
            // The flight-controller driver starts without a connected ESC.
            d->DisconnectEsc();
        }
        LoadPortSettings();
        UpdateControls();
        RefreshSetupView();
        pageChanged();
    }
    check();
    return m_ctl.InterfaceKind != ikNone;
}

// The file is read again on each load, so the last saved values are used. The port is bounded to
// 0..255 with a default of 1; a baud rate is read only for kinds whose section holds one, e.g.
// 38400 for the four-way box.
void TfrmOndrelSuiteMain::LoadPortSettings() {
    const TPortSection* s = portSection(m_ctl.InterfaceKind);
    IEscInterface* d = m_ctl.Driver();
    if (!s || !d) return;
    m_portSettings = TIniFile(portSettingsFileName());
    const QString section = QLatin1String(s->Section);
    d->SetPortNumber(quint8(qBound(0, m_portSettings.ReadInteger(section, QStringLiteral("ComPort"), 1), 255)));
    if (s->HasBaud)
        d->SetBaudRate(m_portSettings.ReadInteger(section, QStringLiteral("Baudrate"), s->DefaultBaud));
}

void TfrmOndrelSuiteMain::SavePortSettings() {
    const TPortSection* s = portSection(m_ctl.InterfaceKind);
    IEscInterface* d = m_ctl.Driver();
    if (!s || !d) return;
    m_portSettings = TIniFile(portSettingsFileName());
    const QString section = QLatin1String(s->Section);
    // A port number is written only for the flight controller or when no USB device is used, since
    // a HID device has no port number.
    if (m_ctl.InterfaceKind == ikFlightCtrl || !d->UsesUsbDevice())
        m_portSettings.WriteInteger(section, QStringLiteral("ComPort"), d->PortNumber());
    // Only the flight controller stores its baud rate, although the four-way section is read for
    // one too.
    if (m_ctl.InterfaceKind == ikFlightCtrl)
        m_portSettings.WriteInteger(section, QStringLiteral("Baudrate"), d->BaudRate());
    m_portSettings.UpdateFile();
}

void TfrmOndrelSuiteMain::FillPortList(bool withNames) {
    // Signals are blocked so that clearing and refilling the list does not fire "activated" and
    // select a port.
    QSignalBlocker block(ui.cbxComPorts);
    const QString text = ui.cbxComPorts->currentText();
    ui.cbxComPorts->clear();
    TPortEntries entries;
    if (withNames)
        ListSerialPorts(entries);
    else
        ListSerialPortsPlain(entries);
    for (const TPortEntry& e : entries)
        ui.cbxComPorts->addItem(e.Text, e.Tag);
    const IEscInterface* d = m_ctl.Driver();
    // A present USB device is listed first and carries 255, the value SelectPort takes for USB.
    if (d && d->UsbDevicePresent()) {
        if (m_ctl.InterfaceKind == ikFourWay)
            ui.cbxComPorts->insertItem(0, d->UsbDeviceName() + QStringLiteral(" [HID]"), 255);
        if (m_ctl.InterfaceKind == ikBootloader)
            ui.cbxComPorts->insertItem(0, QStringLiteral("FVT USB Link [HID]"), 255);
    }
    // No item is selected and the previous text is put back, so the box shows the current port
    // rather than the first item.
    ui.cbxComPorts->setCurrentIndex(-1);
    ui.cbxComPorts->setEditText(text);
}

void TfrmOndrelSuiteMain::SelectPort(int port) {
    const int index = ui.cbxComPorts->findData(port);
    if (index >= 0) ui.cbxComPorts->setCurrentIndex(index);
    IEscInterface* d = m_ctl.Driver();
    if (!d) return;
    const bool wasOpen = m_ctl.InterfaceOpen();
    const QString previousPort = d->PortName();
    // 255 means the USB device. Example: a four-way box on USB and COM 5 chosen: the connection
    // closes and USB is switched off, then 5 differs from the driver's port, so it closes again
    // and the port becomes 5.
    if (m_ctl.InterfaceKind == ikFourWay || m_ctl.InterfaceKind == ikBootloader) {
        if (d->UsesUsbDevice() && port != 255) {
            m_ctl.CloseAll();
            d->SetUseUsbDevice(false);
        } else if (!d->UsesUsbDevice() && port == 255) {
            m_ctl.CloseAll();
            d->SetUseUsbDevice(true);
        }
        if (!d->UsesUsbDevice() && port != d->PortNumber()) {
            m_ctl.CloseAll();
            d->SetPortNumber(quint8(port));
        }
    } else if (m_ctl.InterfaceKind == ikFlightCtrl && port != d->PortNumber()) {
        m_ctl.CloseAll();
        d->SetPortNumber(quint8(port));
    }
    // Another port closes the connection: the status bar says so, instead
    // of the last operation's result.
    if (wasOpen && !m_ctl.InterfaceOpen())
        SetStatus(
            QStringLiteral("Interface connection closed (%1): another port was chosen. Connect to use %2.")
                .arg(previousPort, SerialPortName(port)));
    UpdateControls();
}

void TfrmOndrelSuiteMain::FillBaudRates() {
    const quint8 kind = m_ctl.InterfaceKind;
    // Expert mode lists every rate; otherwise the list depends on the kind.
    const QStringList& rates =
        m_expertMode ? AllBaudRates() : (kind == ikFlightCtrl ? FlightCtrlBaudRates() : SerialBaudRates());
    QSignalBlocker block(ui.cbxSerialBaudrate);
    const QString text = ui.cbxSerialBaudrate->currentText();
    ui.cbxSerialBaudrate->clear();
    ui.cbxSerialBaudrate->addItems(rates);
    // The shown rate survives the refill.
    ui.cbxSerialBaudrate->setEditText(text);
}

// ---------------------------------------------------------------- options

void TfrmOndrelSuiteMain::ApplyExpertMode() {
    m_expertMode = ui.actExpertMode->isChecked();
    ui.fraCFMotorTest1->SetExpertMode(m_expertMode);
    FillBaudRates();
    UpdateControls();
}

void TfrmOndrelSuiteMain::ApplyLogOn() {
    // The log window is opened or closed to match the check; stay-on-top can be changed only while
    // the window is open.
    if (LogWindowOpen() && !ui.actLogOn->isChecked())
        CloseLogWindow();
    else if (!LogWindowOpen() && ui.actLogOn->isChecked())
        OpenLogWindow(true, false);
    ui.actLogStayOnTop->setEnabled(LogWindowOpen());
}

void TfrmOndrelSuiteMain::ApplyLogStayOnTop() {
    if (!LogWindowOpen() || !LogForm()) return;
    LogForm()->SetStayOnTop(ui.actLogStayOnTop->isChecked());
    // Leaving stay-on-top brings the main window forward, so the log window does not remain in
    // front.
    if (!ui.actLogStayOnTop->isChecked()) {
        raise();
        activateWindow();
    }
}

// ---------------------------------------------------------------- state shown

void TfrmOndrelSuiteMain::SetStatus(const QString& text) {
    m_ctl.StatusLine = text;
    ui.stbPanel0->SetFullText(text);
    // The immediate repaint shows the text also while an operation blocks the event loop.
    ui.stbMain->repaint();
}

void TfrmOndrelSuiteMain::UpdateControls() {
    const TOndrel& edit = m_ctl.EditSetup;
    const bool editValid = edit.IsValid();
    // Writing needs a connected ESC, a valid edit setup that is no prototype and carries neither
    // the flash-failed nor the invalid mark, and at least one member slot.
    ui.actWriteSetup->setEnabled(m_ctl.DriverEscConnected() && editValid && !edit.IsPrototype() &&
                                 !edit.IsFlashFailedMarked() && !edit.IsInvalidMarked() &&
                                 m_ctl.MemberCount() >= 1);
    ui.actSaveSetupToIniFile->setEnabled(editValid);
    ui.actReadSetupFromIniFile->setEnabled(editValid);
    ui.actSaveMultipleESCSetupToIniFile->setEnabled(editValid && m_ctl.MultiEscMode());
    ui.actReadMultipleESCSetupFromIniFile->setEnabled(m_ctl.MultiEscMode());

    const IEscInterface* d = m_ctl.Driver();
    if (d) {
        const QString t = ApplicationTitle().trimmed();
        const QString c = TMainWindowUi::InterfaceCaption(m_ctl.InterfaceKind);
        const bool open = m_ctl.InterfaceOpen();
        const QString com = QStringLiteral(" @COM") + QString::number(d->PortNumber());
        QString caption;
        QString baud = QString::number(d->BaudRate());
        QString baudLabel = QStringLiteral("Baud:");
        switch (m_ctl.InterfaceKind) {
        case ikFourWay: {
            const QString name =
                open ? QStringLiteral(": ") + d->InterfaceName() + QStringLiteral("v") + d->InterfaceVersionText()
                     : QString();
            // A four-way box on USB shows "[HID]" in the baud box and hides the baud label, since
            // no baud rate applies.
            if (d->UsesUsbDevice()) {
                baud = QStringLiteral("[HID]");
                baudLabel.clear();
                caption = t + QStringLiteral(" [") + c + name + QStringLiteral(" @USB]");
            } else {
                caption = t + QStringLiteral(" [") + c + name + com + QStringLiteral("]");
            }
            break;
        }
        case ikBootloader:
            caption = t + QStringLiteral(" [") + c + (d->UsesUsbDevice() ? QStringLiteral(" @USB") : com) +
                      QStringLiteral("]");
            break;
        case ikFlightCtrl:
            // The flight controller's caption uses the controller's own name once the driver knows
            // it, otherwise the kind's caption.
            caption = t + QStringLiteral(" [") + (d->ControllerName().isEmpty() ? c : d->ControllerName()) +
                      com + QStringLiteral("]");
            break;
        default:
            break;
        }
        setWindowTitle(caption);
        ui.cbxSerialBaudrate->setEditText(baud);
        ui.lblSeriallBaud->setText(baudLabel);
    }
    if (ui.cbxComPorts->currentIndex() >= 0) ui.cbxComPorts->setToolTip(ui.cbxComPorts->currentText());
    ui.actConnect->setText(m_ctl.InterfaceOpen() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    UpdateLayout();
    // In Multiple ESC mode the buttons above the channel count are hidden: with 4 channels,
    // buttons 5 and up disappear.
    if (m_ctl.MultiEscMode())
        for (int n = 1; n <= TEscSlots::Count; ++n)
            ui.sbtnESC[n - 1]->setVisible(n <= m_ctl.ChannelCount());
    RefreshCopyPaste();
}

void TfrmOndrelSuiteMain::UpdateLayout() {
    QWidget* current = ui.pgcMain->currentWidget();
    const bool setupPage = current == ui.tbsESCSetup;
    const bool overviewPage = current == ui.tbsESCTable;
    const bool motorsPage = current == ui.tbsCFMotors;
    const bool makePage = current == ui.tbsMakeInterfaces;
    // The overview tab exists only in Multiple ESC mode.
    ui.pgcMain->setTabVisible(ui.pgcMain->indexOf(ui.tbsESCTable), m_ctl.MultiEscMode());
    // A collapsed panel is squeezed to 1 pixel instead of hidden; expanding lifts both bounds
    // again.
    const auto collapse = [](QWidget* panel, QWidget* inner, bool collapsed) {
        inner->setVisible(!collapsed);
        if (collapsed)
            panel->setFixedHeight(1);
        else {
            panel->setMinimumHeight(0);
            panel->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    };
    collapse(ui.pnlBottomButtons, ui.pnlBottomButtonsInner, !setupPage);
    collapse(ui.pnlBottom, ui.pnlBottomInner, makePage);
    // The bottom row keeps the height of the "Multiple ESC" group also while
    // the group is hidden (no interface open): connecting or closing does not
    // move the buttons above it.
    if (QLayout* row = ui.pnlBottomInner->layout()) {
        const QMargins m = row->contentsMargins();
        ui.pnlBottomInner->setMinimumHeight(ui.grb_MultipleESC->sizeHint().height() + m.top() + m.bottom());
    }
    ui.pnlBottomConnect->setVisible(!motorsPage && !makePage);
    ui.cbxSerialBaudrate->setEnabled(m_ctl.InterfaceKind == ikFlightCtrl);
    ui.grb_MultipleESC->setVisible(m_ctl.MultiEscMode());
    // The merge options apply only on the ESC pages, and only without a connection or in Multiple
    // ESC mode.
    const bool sync = (!m_ctl.InterfaceOpen() || m_ctl.MultiEscMode()) && (setupPage || overviewPage);
    for (QAction* a : {ui.actMergeMotorDir, ui.actMergeThrottle, ui.actMergeLED,
                       ui.actMergeCurrentSenseCalibration, ui.actMergeMusic})
        a->setEnabled(sync);
}

void TfrmOndrelSuiteMain::RefreshSetupView() {
    // The setup page shows the selected slot, any other page the overview of all channels and the
    // master.
    if (SetupPageActive())
        ui.fraESCCombos1->SetEscNumber(m_ctl.SelectedEsc);
    else
        ui.fraESCTable1->RefreshTable(m_ctl.ChannelCount(), m_ctl.MasterIndex());
    FitWindowToPage();
}

TOndrel* TfrmOndrelSuiteMain::SlotSetup(int escNumber) const {
    // Slot numbers outside 1..Count give null; the const_cast reaches the non-const Setup.
    if (escNumber < 1 || escNumber > TEscSlots::Count) return nullptr;
    return &const_cast<TMainController&>(m_ctl).Slots.Setup(escNumber);
}

QString TfrmOndrelSuiteMain::SlotButtonCaption(int escNumber) const {
    return escNumber >= 1 && escNumber <= TEscSlots::Count ? m_ctl.Slots.Slot(escNumber).Caption : QString();
}

QColor TfrmOndrelSuiteMain::SlotButtonColor(int escNumber) const {
    // The colour is stored with red in the low byte and blue in bits 16 to 23: 0x00FF0000 gives
    // blue.
    const quint32 bgr = escNumber >= 1 && escNumber <= TEscSlots::Count ? m_ctl.Slots.Slot(escNumber).Color
                                                                        : EscButtonColor::Grey;
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString TfrmOndrelSuiteMain::SlotHint(int escNumber) const {
    return escNumber >= 1 && escNumber <= TEscSlots::Count ? m_ctl.Slots.Slot(escNumber).Hint : QString();
}

quint8 TfrmOndrelSuiteMain::SlotBootloaderKind(int escNumber) const {
    return escNumber >= 1 && escNumber <= TEscSlots::Count ? m_ctl.Slots.Slot(escNumber).BootloaderKind : 0;
}

QChar TfrmOndrelSuiteMain::SlotBootloaderRevision(int escNumber) const {
    return escNumber >= 1 && escNumber <= TEscSlots::Count ? m_ctl.Slots.Slot(escNumber).BootloaderRevision
                                                           : QLatin1Char(' ');
}

void TfrmOndrelSuiteMain::ShowEscButtons() {
    for (int n = 1; n <= TEscSlots::Count; ++n) {
        const TEscSlot& s = m_ctl.Slots.Slot(n);
        TEscButton* b = ui.sbtnESC[n - 1];
        b->setText(s.Caption);
        b->SetCaptionColor(s.Color);
        b->setToolTip(s.Hint);
        b->repaint();
    }
    // The group's title follows the slots as well.
    ui.grb_MultipleESC->setTitle(m_ctl.Slots.GroupCaption());
}

void TfrmOndrelSuiteMain::SetOverviewBusy(bool busy) {
    ui.fraESCTable1->SetTableUpdating(busy);
}

std::unique_ptr<TActionSuspendGuard> TfrmOndrelSuiteMain::SuspendActions() {
    return std::make_unique<TActionSuspendGuard>(ui.aclMain);
}

void TfrmOndrelSuiteMain::SetOperationRunning(bool running) {
    // When an operation ends the controls are refreshed, and a close deferred by closeEvent is
    // posted so that it runs after the operation's call stack has unwound.
    if (running) {
        m_lock->Lock();
        return;
    }
    m_lock->Unlock();
    UpdateControls();
    if (m_closeWhenIdle) QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmOndrelSuiteMain::OperationRefused() {
    QApplication::beep();
    // The message disappears after 4 seconds and is logged when the log is active.
    const QString text = QStringLiteral("Busy: wait until the running operation ends, or press Cancel.");
    ui.stbMain->showMessage(text, 4000);
    if (LogActive()) LogWriteLnFuchsia(text);
}

bool TfrmOndrelSuiteMain::ShowSuccessInfos() const {
    return ui.actShowSuccessMsg->isChecked();
}

TSyncOptions TfrmOndrelSuiteMain::SyncOptions() const {
    TSyncOptions s;
    s.Direction = ui.actMergeMotorDir->isChecked();
    s.Throttle = ui.actMergeThrottle->isChecked();
    s.Led = ui.actMergeLED->isChecked();
    s.CurrentSense = ui.actMergeCurrentSenseCalibration->isChecked();
    s.Music = ui.actMergeMusic->isChecked();
    return s;
}

bool TfrmOndrelSuiteMain::SetupPageActive() const {
    return ui.pgcMain->currentWidget() == ui.tbsESCSetup;
}

// ---------------------------------------------------------------- pages

void TfrmOndrelSuiteMain::pageChanged() {
    // m_inPageChange stops a page change caused inside this one from running the whole sequence
    // again.
    if (m_inPageChange) {
        // A page change inside a page change: the Motors page still lets go
        // of its driver when it is not the page any more.
        if (ui.pgcMain->currentWidget() != ui.tbsCFMotors && ui.fraCFMotorTest1->Attached())
            ui.fraCFMotorTest1->Detach();
        return;
    }
    m_inPageChange = true;
    QWidget* previous = ui.pgcMain->widget(m_lastPage);
    m_lastPage = ui.pgcMain->currentIndex();
    QWidget* current = ui.pgcMain->currentWidget();
    // TEnd fits the window, turns redrawing on, ends the hourglass and clears the guard on every
    // way out.
    struct TEnd {
        TfrmOndrelSuiteMain* w;
        ~TEnd() {
            w->FitWindowToPage();
            SuspendRedraw(w, false);
            EndHourglass();
            w->m_inPageChange = false;
        }
    };
    if (current != ui.tbsCFMotors && ui.fraCFMotorTest1->Attached()) ui.fraCFMotorTest1->Detach();
    // Leaving the Motors page refreshes the controls that the page's layout hid or changed.
    if (previous == ui.tbsCFMotors && current != ui.tbsCFMotors) UpdateControls();
    ui.pnlMain->setMinimumWidth(1);
    BeginHourglass();
    SuspendRedraw(this, true);
    TEnd end{this};
    const bool escPages = current == ui.tbsESCSetup || current == ui.tbsESCTable;
    ui.mniESCSetup->setEnabled(escPages);
    ui.mniESCTools->setEnabled(escPages);
    ui.actShowSuccessMsg->setEnabled(escPages);
    if ((current == ui.tbsMakeInterfaces || current == ui.tbsCFMotors) && m_ctl.InterfaceOpen()) {
        // These pages use connections of their own: the interface's goes,
        // and the user is told so.
        const IEscInterface* d = m_ctl.Driver();
        const QString port = d ? d->PortName() : QString();
        // Closing is tried up to three times; the status line says whether it worked.
        for (int tries = 0; tries < 3 && m_ctl.InterfaceOpen(); ++tries)
            m_ctl.CloseInterface();
        const QString page = ui.pgcMain->tabText(ui.pgcMain->indexOf(current)).remove(QLatin1Char('&'));
        SetStatus(m_ctl.InterfaceOpen()
                      ? QStringLiteral("The interface connection could not be closed.")
                      : QStringLiteral("Interface connection closed (%1): \"%2\" uses its own connection. "
                                       "Connect again on the ESC pages.")
                            .arg(port, page));
        if (LogActive()) LogWriteLnMaroon(m_ctl.StatusLine);
    }
    if (current == ui.tbsCFMotors && previous != ui.tbsCFMotors)
        ui.fraCFMotorTest1->Attach(m_motorDriver.get());
    if (current == ui.tbsMakeInterfaces) {
        TPortEntries ports;
        for (int i = 0; i < ui.cbxComPorts->count(); ++i)
            ports.append({ui.cbxComPorts->itemText(i), ui.cbxComPorts->itemData(i).toInt()});
        // The board's port is the user's choice: never the interface's own
        // port by default, so that a hurried click cannot flash the box.
        const IEscInterface* d = m_ctl.Driver();
        const bool portKind = m_ctl.InterfaceKind == ikFourWay || m_ctl.InterfaceKind == ikBootloader;
        // For the flight controller there is no interface port to avoid, so the comparison is with
        // 0.
        const int interfacePort = d && portKind ? d->PortNumber() : 0;
        const int chosen = ui.fraMakeInterfaces1->ComPort();
        ui.fraMakeInterfaces1->Show(&m_avrDude, ports, chosen != interfacePort ? chosen : 0);
    }
    UpdateLayout();
    if (escPages) RefreshSetupView();
}

void TfrmOndrelSuiteMain::FitWindowToPage() {
    // The page area is as large as the largest page the user can reach needs,
    // and it only grows: the window keeps its size across pages and ESCs, so
    // that the buttons below the pages stay where the user's hand expects
    // them. On a screen too small for that, the window stays within the
    // screen unless the page shown needs more.
    QWidget* current = ui.pgcMain->currentWidget();
    // The space taken by the tab bar and frame, added later to each page's need.
    const QSize tabs = current ? ui.pgcMain->size() - current->size() : QSize(0, 0);
    const auto need = [](const QWidget* frame) {
        return frame->minimumSizeHint().expandedTo(frame->minimumSize()).expandedTo(QSize(1, 1));
    };
    const std::pair<QWidget*, QWidget*> pages[] = {{ui.tbsESCSetup, ui.fraESCCombos1},
                                                   {ui.tbsESCTable, ui.fraESCTable1},
                                                   {ui.tbsCFMotors, ui.fraCFMotorTest1},
                                                   {ui.tbsMakeInterfaces, ui.fraMakeInterfaces1}};
    // 420x760 is used as the current page's need when the current page is none of the four.
    QSize own(420, 760);
    QSize largest(1, 1);
    for (const auto& [page, frame] : pages) {
        if (page == current) own = need(frame);
        // Pages the user cannot reach now (a hidden tab) do not count.
        if (page == current || ui.pgcMain->isTabVisible(ui.pgcMain->indexOf(page)))
            largest = largest.expandedTo(need(frame));
    }
    own += tabs;
    // Example: the setup page needs 500x600 and the visible overview 700x400; largest becomes
    // 700x600 plus the tabs, and never less than the area kept from earlier calls.
    largest = (largest + tabs).expandedTo(m_largestPageArea);
    m_largestPageArea = largest;
    const auto windowFor = [this](const QSize& pageArea) {
        if (ui.pnlMain->minimumSize() != pageArea) ui.pnlMain->setMinimumSize(pageArea);
        if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
        // Never narrower than the menu bar, which would fold its menus away.
        QSize size = minimumSizeHint();
        if (menuBar()) size.setWidth(qMax(size.width(), menuBar()->sizeHint().width()));
        return size;
    };
    const QSize ownWindow = windowFor(own);
    // The rows below the pages come and go with the page: the window keeps
    // the largest size it had, and the page area takes what they leave.
    QSize wanted = windowFor(largest).expandedTo(m_largestWindow);
    m_largestWindow = wanted;
    const QScreen* screen = this->screen();
    if (screen) {
        const QMargins frame = FrameMargins(this);
        const QSize room = screen->availableGeometry().size() -
                           QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        // The screen bounds the size, but never below what the shown page needs.
        const QSize capped = wanted.boundedTo(room).expandedTo(ownWindow);
        if (capped != wanted) {
            windowFor(own); // the page area may be smaller than the largest page
            wanted = capped;
        }
    }
    if (wanted.isValid() && wanted != minimumSize()) {
        // Resizing keeps the frame's corner; moving to pos() again would put
        // the client area there and push the title bar off the screen.
        setMinimumSize(wanted);
        resize(wanted);
        if (isVisible()) KeepOnScreen(this);
    }
}

// ---------------------------------------------------------------- help, drop, close

QString TfrmOndrelSuiteMain::HelpFileName() const {
    // An installed user guide wins over the one in the program folder.
    const QString installed = InstalledUserGuide();
    return installed.isEmpty() ? ProgramFolder() + UserGuideFileName() : installed;
}

bool TfrmOndrelSuiteMain::OpenHelp(int context) {
    return OpenUserGuide(context);
}

void TfrmOndrelSuiteMain::helpKey() {
    // Walks from the widget under the pointer up its parents to the first one with a help topic of
    // 1 or more.
    for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
        const int context = w->property("helpContext").toInt();
        if (context >= 1) {
            OpenHelp(context);
            return;
        }
    }
    // No topic of its own under the pointer: the guide's table of contents.
    OpenHelp(0);
}

void TfrmOndrelSuiteMain::HandleDroppedFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    // Dropped files are handled as an operation, so a drop during another operation is refused.
    if (FilesDropped) m_ctl.RunOperation([&] { FilesDropped(files); });
}

void TfrmOndrelSuiteMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmOndrelSuiteMain::dropEvent(QDropEvent* event) {
    QStringList files;
    // Only local files are kept; the drop is accepted even when none remain.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.append(url.toLocalFile());
    event->acceptProposedAction();
    HandleDroppedFiles(files);
}

bool TfrmOndrelSuiteMain::eventFilter(QObject* watched, QEvent* event) {
    return QMainWindow::eventFilter(watched, event);
}

void TfrmOndrelSuiteMain::closeEvent(QCloseEvent* event) {
    if (m_ctl.OperationRunning()) {
        // Closing would cut the connection in the middle of the operation:
        // the window closes once it has ended.
        event->ignore();
        m_closeWhenIdle = true;
        ui.stbMain->showMessage(QStringLiteral("The window closes when the running operation has ended."));
        return;
    }
    // Closing now, so a close request left over from an earlier operation no longer applies.
    m_closeWhenIdle = false;
    StopMotorTest();
    // Motors stop and connections close before the idle timer stops and the settings are saved.
    TActionDispatcher::Run([this] { m_ctl.CloseAll(); });
    if (m_idleTimer) m_idleTimer->stop();
    SaveSettings();
    CloseLogWindow();
    QMainWindow::closeEvent(event);
}

void TfrmOndrelSuiteMain::activity(bool isWrite, bool on) {
    (isWrite ? ui.Led_Write : ui.Led_Read)->SetLit(on);
    // Processing events here repaints the LED while a transfer keeps the event loop from running.
    QCoreApplication::processEvents();
}

void TfrmOndrelSuiteMain::connectionLost() {
    // A lost connection leaves no LED lit before the controller forgets the ESC.
    ui.Led_Read->SetLit(false);
    ui.Led_Write->SetLit(false);
    m_ctl.ConnectionLost();
}
