#pragma once

#include "core/firmware/FlashHost.h"
#include "core/state/FlashRescueStore.h"

class TfrmOndrelSuiteMain;
class TFlashController;
class TMainController;

// The flash flows' view of the main window: its controller's connect, read
// and write flows and slots, and the driver of the selected interface kind.
class TMainFlashHost : public IFlashHost {
public:
    explicit TMainFlashHost(TfrmOndrelSuiteMain& window);

    bool EnsureInterface(bool showErrors) override;
    bool EnsureEsc(bool showErrors) override;
    bool EnsureInterfaceAndEsc(bool showErrors) override;
    bool CloseInterface() override;
    quint8 InterfaceKind() const override;
    bool DeviceReadSetup(bool showErrors) override;
    QByteArray RawSettings() const override;
    quint8 EvaluateReadVerdict() override;
    bool WriteSetupOfSelected(TSyncGroups groups, bool showFailure) override;
    void AppendErrorsFile(const QString& message, const TOndrel& esc) override;
    QString ErrorsFilePath() const override;
    QString BackupSetup(const TOndrel& esc, QString& error) override;

    TOndrel& CurrentEsc() override;
    TOndrel& EditSetup() override;
    const TOndrel& SlotSetup(int slot) override;
    void RefreshSetupView() override;
    QString EscLabel() const override;
    int SelectedEsc() const override;
    int MasterIndex() const override;
    bool MultiEscMode() const override;
    bool MultiChecked() const override;
    int ChannelCount() const override;
    int MemberCount() const override;
    bool IsMember(int slot) const override;
    void SelectSlot(int slot, bool load) override;
    bool CheckMultipleEsc(int first, int last, bool showSummary) override;
    void SelectSingleMember(int slot) override;
    void CheckMultiEscAction() override;
    void ClearSlotStatusLines() override;
    void SetStatus(const QString& text) override;
    QString StatusLine() const override;
    void SetSlotStatusLine(const QString& text) override;
    void UpdateEscButtons() override;
    void WaitMs(int ms) override;
    void StartUpdateCheck() override;
    void SetBusy(bool on) override;
    QString FlashFolder() const override;
    void SetFlashFolder(const QString& folder) override;

    IFlashMemory* Flash() override;

    // Kept in "Settings/FlashRescue/" as the command line keeps them, so that
    // a flash after a restart or on another port name finds them; several
    // that fit are offered in a file dialog.
    void StoreRescueSettings(int slot, const QByteArray& image) override;
    QByteArray LoadRescueSettings(int slot, const QString& layout) override;

private:
    TFlashRescueStore::TIdentity rescueIdentity(int slot);

    TfrmOndrelSuiteMain& m_window;
    TMainController& m_ctl;
    TFlashRescueStore::TIdentity m_identity;
    QString m_rescueUsed;
};

// Plugs the firmware catalogue, flashing and verifying into the window: its
// catalogue loader, the actions "Flash Ondrel" and "Verify flash memory",
// and the read verdict's offer to flash. The flows live as long as the window;
// the answer is theirs for other callers (a dropped HEX file is flashed with
// FlashHexFile).
TFlashController& InstallFirmwareFlows(TfrmOndrelSuiteMain& window);
