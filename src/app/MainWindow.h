#pragma once

#include "devices/EscInterface.h"
#include "app/MainController.h"
#include "app/MainView.h"
#include "app/MainWindowUi.h"
#include "avrdude/AvrDude.h"
#include "core/base/IniFile.h"
#include "core/state/SavedDirs.h"
#include "pages/EscSlotSource.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IFcMotorDriver;
class QTimer;
class TOperationLock;
class TPortChangeWatcher;

// The program's main window: pages, bottom panels, actions and menus, the
// stored settings, the interface kind and its port and baud controls. The
// connect, read and write flows run in its controller.
class TfrmOndrelSuiteMain : public QMainWindow, public IMainView, public IEscSlotSource {
    Q_OBJECT
public:
    explicit TfrmOndrelSuiteMain(QWidget* parent = nullptr);
    ~TfrmOndrelSuiteMain() override;

    // The avrdude installation the program needs; shows the message and
    // answers false when the program must end.
    static bool CheckAvrdudeInstallation();

    TMainController& Controller() { return m_ctl; }
    TMainWindowUi& Ui() { return ui; }
    // Replaces the driver of a kind (12..14); the window owns it.
    void SetDriver(quint8 kind, std::unique_ptr<IEscInterface> driver);
    IEscInterface* DriverOf(quint8 kind) const { return m_ctl.DriverOf(kind); }
    // What the Motors page drives: the flight-controller driver behind the
    // motor seam (none while the kind has no driver).
    void SetMotorDriver(std::unique_ptr<IFcMotorDriver> driver);
    IFcMotorDriver* MotorDriver() const { return m_motorDriver.get(); }

    quint8 InterfaceKind() const { return m_ctl.InterfaceKind; }
    bool SelectInterface(quint8 kind);
    // The first idle moment (also callable directly).
    void FirstIdle();
    void EveryIdle();
    void UpdateLayout();
    void FitWindowToPage();
    void FillPortList(bool withNames);
    void SelectPort(int port);
    void FillBaudRates();
    void LoadPortSettings();
    void ApplyExpertMode();
    void ApplyLogOn();
    void ApplyLogStayOnTop();
    // Opens the user guide at a help context (0: its beginning); says so and
    // returns false when no guide is installed and no address is set.
    bool OpenHelp(int context);
    // The installed user guide, else where a portable folder keeps it.
    QString HelpFileName() const;
    void HandleDroppedFiles(const QStringList& files);
    QString StatusText() const { return m_ctl.StatusLine; }
    // The saved folders ("DirFlashOndrel" and the others).
    TSavedDirs& SavedDirs() { return m_savedDirs; }
    // The application title: product name and version, each followed by a blank.
    static QString ApplicationTitle();

    // Connects an action that talks to the hardware or changes the connection:
    // it runs as one operation of the controller and is refused while another
    // runs. Every action the window owns is unavailable during an operation
    // unless marked harmless; see TOperationLock.
    void ConnectOperation(QAction* action, std::function<void()> handler);
    // The action stays available while an operation runs.
    void MarkHarmless(QAction* action);
    // The widget (a page's own stop control) stays available while an
    // operation runs; everything else on the pages is locked.
    void KeepAvailableDuringOperations(QWidget* widget);
    TOperationLock& OperationLock() { return *m_lock; }

    // Seams of the parts that plug in later: the firmware catalogue (true
    // when it loaded), dropped files, flashing, verifying, setup files, copy and paste.
    std::function<bool()> LoadFirmwareCatalogue;
    std::function<void(const QStringList&)> FilesDropped;
    std::function<void()> FlashAction;
    std::function<void()> VerifyAction;
    std::function<void(QAction*)> SetupFileAction;
    std::function<void()> CopyAction;
    std::function<void()> PasteAction;
    // Visibility, colour and hints of Copy and Paste after a slot or option change.
    std::function<void()> CopyPasteRefresh;

    // IMainView
    void SetStatus(const QString& text) override;
    void UpdateControls() override;
    void RefreshSetupView() override;
    void ShowEscButtons() override;
    void RefreshCopyPaste() override {
        if (CopyPasteRefresh) CopyPasteRefresh();
    }
    void SetOverviewBusy(bool busy) override;
    void SavePortSettings() override;
    void ProcessIdle() override { EveryIdle(); }
    std::unique_ptr<TActionSuspendGuard> SuspendActions() override;
    void SetOperationRunning(bool running) override;
    void OperationRefused() override;
    bool ShowSuccessInfos() const override;
    TSyncOptions SyncOptions() const override;
    bool SetupPageActive() const override;

    // IEscSlotSource
    TOndrel* SlotSetup(int escNumber) const override;
    QString SlotButtonCaption(int escNumber) const override;
    QColor SlotButtonColor(int escNumber) const override;
    QString SlotHint(int escNumber) const override;
    quint8 SlotBootloaderKind(int escNumber) const override;
    QChar SlotBootloaderRevision(int escNumber) const override;

    void SaveSettings();
    // The music editor's stored options.
    bool& MusicShowNumerator() { return m_musicShowNumerator; }
    bool& MusicShowSpaces() { return m_musicShowSpaces; }
    bool& MusicMinusOneOctave() { return m_musicMinusOneOctave; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectActions();
    void restoreSettings();
    void pageChanging();
    void pageChanged();
    // Ends a running motor test (window closed, program quitting).
    void StopMotorTest();
    void activity(bool isWrite, bool on);
    void connectionLost();
    void helpKey();
    QString portText() const;

    TMainWindowUi ui;
    TMainController m_ctl;
    static void releaseDriver(std::unique_ptr<IEscInterface>& driver);
    std::unique_ptr<IEscInterface> m_drivers[3];
    std::unique_ptr<IFcMotorDriver> m_motorDriver;
    TIniFile m_portSettings;
    TSavedDirs m_savedDirs;
    TAVRDude m_avrDude; // lent to the make-interfaces page for its 4-way flow
    QTimer* m_idleTimer = nullptr;
    std::unique_ptr<TPortChangeWatcher> m_portWatcher;
    TOperationLock* m_lock = nullptr;
    bool m_closeWhenIdle = false;
    bool m_firstIdleDone = false;
    bool m_inPageChange = false;
    bool m_expertMode = false;
    int m_lastPage = 0;
    // The largest page area and window the fitting has made so far: they
    // only grow.
    QSize m_largestPageArea;
    QSize m_largestWindow;
    int m_lastTimeCheckedUpdate = 0;
    int m_autoCheckForUpdates = 24;
    bool m_musicShowNumerator = true;
    bool m_musicShowSpaces = true;
    bool m_musicMinusOneOctave = true;
};
