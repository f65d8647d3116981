/*
 * Adapts the main window and its controller to the host interface of the flash flows. Most methods
 * forward one to one to the controller, its slots or the window, so a flash reads and changes the
 * same connection, slot and status state that the window shows. The rescue-settings pair keys a
 * store by an identity of kind, slot, signature and port that is cached across calls, so a flash
 * that loses the connection still finds the ESC it began on. InstallFirmwareFlows creates the host
 * and the flash controller as one child object of the window and points the window's hooks at
 * them.
 */
#include "app/MainFlashHost.h"

#include "app/MainWindow.h"
#include "core/base/PlatformInfo.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FlashController.h"
#include "core/log/MsgLog.h"
#include "core/state/ErrorJournal.h"
#include "core/state/SetupBackups.h"
#include "widgets/UiHelpers.h"

#include <QDateTime>
#include <QObject>

TMainFlashHost::TMainFlashHost(TfrmOndrelSuiteMain& window) : m_window(window), m_ctl(window.Controller()) {}

bool TMainFlashHost::EnsureInterface(bool showErrors) {
    return m_ctl.EnsureInterface(showErrors);
}
bool TMainFlashHost::EnsureEsc(bool showErrors) {
    return m_ctl.EnsureEsc(showErrors);
}
bool TMainFlashHost::EnsureInterfaceAndEsc(bool showErrors) {
    return m_ctl.EnsureInterfaceAndEsc(showErrors);
}
bool TMainFlashHost::CloseInterface() {
    return m_ctl.CloseInterface();
}
quint8 TMainFlashHost::InterfaceKind() const {
    return m_ctl.InterfaceKind;
}
bool TMainFlashHost::DeviceReadSetup(bool showErrors) {
    return m_ctl.DeviceReadSetup(showErrors);
}
QByteArray TMainFlashHost::RawSettings() const {
    return m_ctl.RawSettings;
}

// The controller's call answers a bool, but the host answers the verdict code, so the evaluation
// must run first and fill ReadVerdict.
quint8 TMainFlashHost::EvaluateReadVerdict() {
    m_ctl.EvaluateReadVerdict();
    return m_ctl.ReadVerdict;
}

bool TMainFlashHost::WriteSetupOfSelected(TSyncGroups groups, bool showFailure) {
    return m_ctl.WriteSetupOfSelected(groups, showFailure);
}

void TMainFlashHost::AppendErrorsFile(const QString& message, const TOndrel& esc) {
    m_ctl.AppendErrorsFile(message, esc);
}
// The backup is named from the selected ESC's label and the current time; on failure the error
// text is filled in.
QString TMainFlashHost::BackupSetup(const TOndrel& esc, QString& error) {
    return WriteSetupBackup(esc, m_ctl.EscLabel(), QDateTime::currentDateTime(), &error);
}

QString TMainFlashHost::ErrorsFilePath() const {
    return ErrorsFileName();
}

TOndrel& TMainFlashHost::CurrentEsc() {
    return m_ctl.CurrentEsc();
}
TOndrel& TMainFlashHost::EditSetup() {
    return m_ctl.EditSetup;
}
const TOndrel& TMainFlashHost::SlotSetup(int slot) {
    return m_ctl.Slots.Setup(slot);
}
void TMainFlashHost::RefreshSetupView() {
    m_window.RefreshSetupView();
}
QString TMainFlashHost::EscLabel() const {
    return m_ctl.EscLabel();
}
int TMainFlashHost::SelectedEsc() const {
    return m_ctl.SelectedEsc;
}
int TMainFlashHost::MasterIndex() const {
    return m_ctl.MasterIndex();
}
bool TMainFlashHost::MultiEscMode() const {
    return m_ctl.MultiEscMode();
}
bool TMainFlashHost::MultiChecked() const {
    return m_ctl.MultiChecked;
}
int TMainFlashHost::ChannelCount() const {
    return m_ctl.ChannelCount();
}
int TMainFlashHost::MemberCount() const {
    return m_ctl.MemberCount();
}
bool TMainFlashHost::IsMember(int slot) const {
    return m_ctl.Slots.Slot(slot).Member;
}
void TMainFlashHost::SelectSlot(int slot, bool load) {
    m_ctl.SelectSlot(slot, load);
}
bool TMainFlashHost::CheckMultipleEsc(int first, int last, bool showSummary) {
    return m_ctl.CheckMultipleEsc(first, last, showSummary);
}
void TMainFlashHost::SelectSingleMember(int slot) {
    m_ctl.Slots.SelectSingleMember(slot);
}
void TMainFlashHost::CheckMultiEscAction() {
    m_ctl.CheckMultiEscAction();
}

// Slots are numbered from 1 to Count.
void TMainFlashHost::ClearSlotStatusLines() {
    for (int i = 1; i <= TEscSlots::Count; ++i)
        m_ctl.Slots.Slot(i).StatusLine.clear();
}

// Writes the controller's copy as well as the window's status bar, so StatusLine reads back
// exactly what was shown.
void TMainFlashHost::SetStatus(const QString& text) {
    m_ctl.StatusLine = text;
    m_window.SetStatus(text);
}

QString TMainFlashHost::StatusLine() const {
    return m_ctl.StatusLine;
}
// The line belongs to the slot selected at the time of the call.
void TMainFlashHost::SetSlotStatusLine(const QString& text) {
    m_ctl.Slots.Slot(m_ctl.SelectedEsc).StatusLine = text;
}
void TMainFlashHost::UpdateEscButtons() {
    m_ctl.UpdateEscButtons();
}
// Qualified with :: to reach the free function of the same name instead of recursing.
void TMainFlashHost::WaitMs(int ms) {
    ::WaitMs(ms);
}

void TMainFlashHost::StartUpdateCheck() {
    if (m_ctl.UpdateCheckHook) m_ctl.UpdateCheckHook();
}

void TMainFlashHost::SetBusy(bool on) {
    if (on)
        BeginHourglass();
    else
        EndHourglass();
}

QString TMainFlashHost::FlashFolder() const {
    return TSavedDirs::ForUse(m_window.SavedDirs().DirFlashOndrel);
}

void TMainFlashHost::SetFlashFolder(const QString& folder) {
    m_window.SavedDirs().DirFlashOndrel = folder;
}

// The driver of the selected kind serves as the flash memory; null while kind 15 is selected.
IFlashMemory* TMainFlashHost::Flash() {
    return m_ctl.Driver();
}

// The identity is renewed only when a connected ESC reports a nonzero signature or another slot is
// asked for. Example: slot 2 connected with signature S gives {kind, 2, S, port}; the connection
// drops, the signature reads 0 and slot 2 keeps that cached identity; asking for slot 3 without a
// connection gives {kind, 3, 0, port}.
TFlashRescueStore::TIdentity TMainFlashHost::rescueIdentity(int slot) {
    // A failed flash may have ended the connection: keep the identity of the
    // ESC that was connected.
    const IEscInterface* driver = m_ctl.Driver();
    const quint32 signature = driver && driver->EscConnected() ? driver->Signature() : 0;
    if (signature != 0 || m_identity.Esc != slot) {
        m_identity.Kind = m_ctl.InterfaceKind;
        m_identity.Esc = slot;
        m_identity.Signature = signature;
        m_identity.Port = driver ? driver->PortName() : QString();
    }
    return m_identity;
}

// An empty image means the settings are no longer needed: the entry for this identity and the file
// taken last are dropped, and the remembered file is forgotten.
void TMainFlashHost::StoreRescueSettings(int slot, const QByteArray& image) {
    TFlashRescueStore store;
    const TFlashRescueStore::TIdentity id = rescueIdentity(slot);
    if (image.isEmpty()) {
        store.Drop(id, m_rescueUsed);
        m_rescueUsed.clear();
        return;
    }
    QString error;
    // A failed store is only logged, and only while the log is active.
    if (!store.Store(id, image, &error) && LogActive()) LogWriteLnRed(error);
}

// m_rescueUsed goes along here; the Drop in StoreRescueSettings uses the same member.
QByteArray TMainFlashHost::LoadRescueSettings(int slot, const QString& layout) {
    return TFlashRescueStore().Take(rescueIdentity(slot), layout, QString(), EscLabel(), QString(),
                                    m_rescueUsed);
}

namespace {

// Owns the host and the flows; a child of the window.
class TFirmwareFlows : public QObject {
public:
    // Parented to the window, so Qt deletes it together with the window; Host is declared before
    // Flows and therefore exists when Flows receives it.
    explicit TFirmwareFlows(TfrmOndrelSuiteMain& window) : QObject(&window), Host(window), Flows(Host) {}
    TMainFlashHost Host;
    TFlashController Flows;
};

} // namespace

// The lambdas hold a raw controller pointer and a window reference; both stay valid because the
// flows object is deleted only with the window.
TFlashController& InstallFirmwareFlows(TfrmOndrelSuiteMain& window) {
    auto* flows = new TFirmwareFlows(window);
    TFlashController* controller = &flows->Flows;
    window.LoadFirmwareCatalogue = [] { return LoadFirmwareCatalogue(); };
    // After flashing or verifying, UpdateControls refreshes the enabled states, which may depend
    // on what the flow changed.
    window.FlashAction = [&window, controller] {
        controller->FlashEscs(false);
        window.UpdateControls();
    };
    window.VerifyAction = [&window, controller] {
        controller->VerifyFlashMemory();
        window.UpdateControls();
    };
    // The controller's own flash requests, such as the read verdict's offer, reach the flash
    // controller through this hook.
    window.Controller().FlashHook = [controller](bool fromFile) {
        return controller->FlashSelectedEsc(fromFile);
    };
    return *controller;
}
