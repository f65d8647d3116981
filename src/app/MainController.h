#pragma once

#include "devices/EscInterface.h"
#include "app/MainView.h"
#include "core/firmware/FlashController.h"
#include "core/state/EscSlots.h"
#include "core/state/InterfaceKind.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

// The interface kinds: 12 the 4-way box, 13 the bootloader over a serial
// port, 14 the flight controller; 15 none selected.

// The music of one slot while the music editor works on it.
struct TMusicWork {
    quint8 NoteConfig = 0;
    std::array<quint8, NoteArraySize> Notes{};
};

class TMainController;

// One operation that talks to an ESC or changes the connection, for its
// lifetime. Every such flow holds one; nested scopes are one operation. While
// any is held the view keeps every hardware and connection action unavailable
// (only the progress window's Cancel and harmless actions stay).
class TOperationScope {
public:
    explicit TOperationScope(TMainController& controller);
    ~TOperationScope();
    TOperationScope(const TOperationScope&) = delete;
    TOperationScope& operator=(const TOperationScope&) = delete;

private:
    TMainController& m_ctl;
};

// The flows of the main window that talk to ESCs: connecting, reading and
// writing setups, the ESC slots and the Multiple ESC configuration. It owns
// the slots and the edit buffer; the drivers belong to the window.
class TMainController {
public:
    explicit TMainController(IMainView& view);

    // --- drivers and kind
    void SetDriver(quint8 kind, IEscInterface* driver);
    IEscInterface* DriverOf(quint8 kind) const;
    // The driver of the selected kind (null for kind 15).
    IEscInterface* Driver() const { return DriverOf(InterfaceKind); }
    quint8 InterfaceKind = ikNone;

    // --- state
    TEscSlots Slots;
    TOndrel EditSetup;
    TOndrel ClipboardSetup;
    int SelectedEsc = 1;
    bool MultiChecked = false;
    QByteArray RawSettings;
    quint8 ReadVerdict = 1;
    std::array<TMusicWork, TEscSlots::Count> MusicWork{};
    QString StatusLine;

    // Seams of later parts: flashing (a value above 0 when the ESC was
    // flashed; not flashed without one), the update check, the music editor
    // (true when the user accepted a change; false without one).
    std::function<TFlashResult(bool fromFile)> FlashHook;
    std::function<void()> UpdateCheckHook;
    std::function<bool(bool individual)> MusicEditorHook;

    // --- operations
    // True while an operation runs (a TOperationScope is held).
    bool OperationRunning() const { return m_operationDepth > 0; }
    // Runs a user action as one operation through the action dispatcher. A
    // user action that arrives while another operation runs is refused (the
    // view says so) and answers false; true when the action ran to its end.
    bool RunOperation(const std::function<void()>& action);

    // --- queries
    bool InterfaceOpen() const;
    bool DriverEscConnected() const;
    bool MultiEscMode() const;
    int ChannelCount() const;
    int MasterIndex() const { return Slots.MasterIndex(); }
    int MemberCount() const { return Slots.MemberCount(); }
    TOndrel& CurrentEsc() { return Slots.Setup(SelectedEsc); }
    QString EscLabel() const;

    // --- slots
    void SelectSlot(int index, bool load);
    void ResetAllSlots() { ClearSlots(1, TEscSlots::Count); }
    void ClearSlots(int first, int last);
    void UpdateEscButtons();

    // --- connecting
    bool Connect();
    bool Disconnect();
    bool EnsureInterface(bool showErrors);
    bool EnsureEsc(bool showErrors);
    bool EnsureInterfaceAndEsc(bool showErrors);
    bool ReleaseEsc();
    bool CloseInterface();
    void CloseAll();
    bool CheckEscAlive();
    // The driver dropped its connection.
    void ConnectionLost();
    // The connection ended or the kind changed: no slot holds a read setup
    // any more, the setup page shows no ESC and the status line is empty.
    void ConnectionEnded();

    // --- reading and writing
    bool DeviceReadSetup(bool showErrors);
    void ReadStatusBlock(TOndrel& target);
    bool EvaluateReadVerdict();
    bool ShowReadVerdict();
    bool ReadSetup(bool showMessages);
    // Writes the edited settings (the groups of them) onto the selected ESC.
    bool WriteSetupOfSelected(TSyncGroups groups, bool showFailure);
    void WriteSetups(bool syncFromMaster);
    void AppendErrorsFile(const QString& message, const TOndrel& esc);
    TFlashResult FlashSelectedEsc(bool fromFile);

    // --- Multiple ESC configuration
    bool CheckMultipleEsc(int first, int last, bool showSummary);
    bool MultiEscSummary(QString& text);
    // The action Check.
    void CheckMultiEscAction();
    // A click on ESC button n.
    void EscButtonClicked(int n, bool rightButton, bool shift);
    bool EditMusic();

private:
    friend class TOperationScope;
    void setStatus(const QString& text);
    void clearSlot(int n);

    IMainView& m_view;
    IEscInterface* m_drivers[3] = {nullptr, nullptr, nullptr};
    int m_operationDepth = 0;
    QString m_lastSummary; // the Multiple ESC summary shown last
};
