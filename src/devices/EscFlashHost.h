#pragma once

#include "core/firmware/FlashHost.h"
#include "core/firmware/SetupWriteFlow.h"
#include "core/settings/Ondrel.h"
#include "core/state/FlashRescueStore.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include "devices/EscInterface.h"

// The flash flows for one ESC behind a driver, without the main window: what
// the command-line tool flashes and verifies with. One slot (the ESC number
// given), no Multiple ESC configuration; settings writes with the checks of
// the main window's write of one ESC.
class TEscFlashHost : public IFlashHost {
public:
    // kind: the interface kind the driver stands for (12, 13 or 14).
    TEscFlashHost(IEscInterface& driver, quint8 kind, int escNumber);

    // Runs after the driver connected the interface (the 4-way box is put
    // into its mode here); false drops the connection again.
    std::function<bool()> AfterConnect;

    // --- connection and reading
    bool EnsureInterface(bool showErrors) override;
    bool EnsureEsc(bool showErrors) override;
    bool CloseInterface() override;
    quint8 InterfaceKind() const override { return m_kind; }
    bool DeviceReadSetup(bool showErrors) override;
    QByteArray RawSettings() const override { return m_raw; }
    quint8 EvaluateReadVerdict() override;
    bool WriteSetupOfSelected(TSyncGroups groups, bool showFailure) override;
    void AppendErrorsFile(const QString& message, const TOndrel& esc) override;
    QString ErrorsFilePath() const override;
    QString BackupSetup(const TOndrel& esc, QString& error) override;

    // --- the one slot
    TOndrel& CurrentEsc() override { return m_current; }
    TOndrel& EditSetup() override { return m_edit; }
    const TOndrel& SlotSetup(int) override { return m_current; }
    QString EscLabel() const override;
    int SelectedEsc() const override { return m_escNumber; }
    int MasterIndex() const override { return m_escNumber; }
    bool MultiEscMode() const override { return false; }
    bool MultiChecked() const override { return true; }
    int ChannelCount() const override { return 1; }
    int MemberCount() const override { return 1; }
    bool IsMember(int slot) const override { return slot == m_escNumber; }
    void SelectSlot(int slot, bool load) override;
    bool CheckMultipleEsc(int, int, bool) override { return true; }
    void SelectSingleMember(int) override {}
    void CheckMultiEscAction() override {}
    void ClearSlotStatusLines() override { m_slotStatus.clear(); }
    void SetStatus(const QString& text) override { m_status = text; }
    QString StatusLine() const override { return m_status; }
    void SetSlotStatusLine(const QString& text) override { m_slotStatus = text; }
    void WaitMs(int ms) override;
    QString FlashFolder() const override { return m_folder; }
    void SetFlashFolder(const QString& folder) override { m_folder = folder; }

    // --- the driver
    IFlashMemory* Flash() override { return &m_driver; }

    // Kept in "Settings/FlashRescue/" (TFlashRescueStore), so that the
    // next run can write them back, also when the adapter came back under
    // another port name.
    void StoreRescueSettings(int slot, const QByteArray& image) override;
    QByteArray LoadRescueSettings(int slot, const QString& layout) override;

    // Kept settings the user named (a file of Settings/FlashRescue/): taken
    // instead of a search when the ESC is one a failed flash left behind.
    void SetRescueFile(const QString& file) { m_rescueFile = file; }
    // The advice added when several kept files could belong to the ESC (how
    // to name one); the flow stops then, before anything is written.
    void SetSeveralRescuesAdvice(const QString& text) { m_severalAdvice = text; }
    // The file of kept settings offered back in this run (empty: none).
    QString RescueUsed() const { return m_rescueUsed; }

    QString SlotStatusLine() const { return m_slotStatus; }
    // What the last WriteSetupOfSelected came to (ReadFailed when it could not
    // reach the ESC).
    TSetupWriteOutcome LastWriteOutcome() const { return m_lastWrite; }

private:
    TFlashRescueStore::TIdentity rescueIdentity();

    IEscInterface& m_driver;
    quint8 m_kind;
    int m_escNumber;
    TOndrel m_current;
    TOndrel m_edit;
    QByteArray m_raw;
    QString m_status;
    QString m_slotStatus;
    TSetupWriteOutcome m_lastWrite = TSetupWriteOutcome::ReadFailed;
    QString m_folder;
    TFlashRescueStore::TIdentity m_identity;
    QString m_rescueFile;
    QString m_severalAdvice;
    QString m_rescueUsed;
};
