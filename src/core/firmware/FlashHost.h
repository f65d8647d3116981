#pragma once

#include "core/firmware/FlashMemory.h"
#include "core/settings/SyncGroups.h"

#include <QByteArray>
#include <QString>

class TOndrel;

// What the flash flows need of the main window and of its selected
// interface driver. The main window answers with its own flows (connecting,
// reading, writing a setup, the ESC slots); the driver part forwards to the
// driver of the selected interface kind. Tests and the command-line tool
// provide their own.
class IFlashHost {
public:
    virtual ~IFlashHost() = default;

    // --- connection and reading (the main window's flows)
    virtual bool EnsureInterface(bool showErrors) = 0;
    virtual bool EnsureEsc(bool showErrors) = 0;
    virtual bool EnsureInterfaceAndEsc(bool showErrors) {
        return EnsureInterface(showErrors) && EnsureEsc(showErrors);
    }
    virtual bool CloseInterface() = 0;
    // 12 the 4-way box, 13 the bootloader over a serial port, 14 the flight controller.
    virtual quint8 InterfaceKind() const = 0;
    // Reads CurrentEsc from the ESC; true when the driver delivered a block.
    virtual bool DeviceReadSetup(bool showErrors) = 0;
    // The 256 stored bytes of the last DeviceReadSetup.
    virtual QByteArray RawSettings() const = 0;
    // Computes and keeps the read verdict of CurrentEsc and answers it
    // (0, 1, 2, 3, 4, 5, 9 or 11).
    virtual quint8 EvaluateReadVerdict() = 0;
    // Writes EditSetup (the groups of it) onto the selected ESC, as the
    // window's Write Setup does.
    virtual bool WriteSetupOfSelected(TSyncGroups groups, bool showFailure) = 0;
    virtual void AppendErrorsFile(const QString& message, const TOndrel& esc) = 0;
    // Full path of the failure journal "Errors.txt".
    virtual QString ErrorsFilePath() const = 0;
    // Keeps a backup setup file of the settings the ESC has just before it is
    // flashed; its path, or empty with the reason (empty reason: this host
    // keeps no backups).
    virtual QString BackupSetup(const TOndrel& esc, QString& error) {
        (void)esc;
        error.clear();
        return QString();
    }

    // --- the ESC slots
    virtual TOndrel& CurrentEsc() = 0;
    virtual TOndrel& EditSetup() = 0;
    virtual const TOndrel& SlotSetup(int slot) = 0;
    virtual void RefreshSetupView() {}
    // "ESC#n" of SelectedEsc.
    virtual QString EscLabel() const = 0;
    virtual int SelectedEsc() const = 0;
    virtual int MasterIndex() const = 0;
    virtual bool MultiEscMode() const = 0;
    virtual bool MultiChecked() const = 0;
    virtual int ChannelCount() const = 0;
    virtual int MemberCount() const = 0;
    virtual bool IsMember(int slot) const = 0;
    virtual void SelectSlot(int slot, bool load) = 0;
    virtual bool CheckMultipleEsc(int first, int last, bool showSummary) = 0;
    virtual void SelectSingleMember(int slot) = 0;
    // The action that checks the Multiple ESC configuration.
    virtual void CheckMultiEscAction() = 0;
    // Empties every slot's status line.
    virtual void ClearSlotStatusLines() = 0;
    // The window's status line (kept as StatusLine).
    virtual void SetStatus(const QString& text) = 0;
    virtual QString StatusLine() const = 0;
    // The status line of slot SelectedEsc.
    virtual void SetSlotStatusLine(const QString& text) = 0;
    virtual void UpdateEscButtons() {}
    // A wait that keeps the window alive.
    virtual void WaitMs(int ms) = 0;
    virtual void StartUpdateCheck() {}
    // The hourglass cursor.
    virtual void SetBusy(bool on) { (void)on; }
    // The settings an ESC had before a flash that did not end with them
    // written back (a plain 192-byte image; empty drops them, and the kept
    // settings that were written back). The flash flows keep them for the
    // run themselves; the hosts keep them on disk (TFlashRescueStore), so
    // that a later run, also on another port name, finds them.
    virtual void StoreRescueSettings(int slot, const QByteArray& image) { (void)slot, (void)image; }
    // Kept settings of the selected ESC that fit firmware of this layout
    // (empty when none). A host that finds several asks which, or stops the
    // flow (AbortSilently) after saying how to name one.
    virtual QByteArray LoadRescueSettings(int slot, const QString& layout) {
        (void)slot, (void)layout;
        return {};
    }
    // The saved folder "DirFlashOndrel".
    virtual QString FlashFolder() const = 0;
    virtual void SetFlashFolder(const QString& folder) = 0;

    // --- the flash of the selected driver's ESC (nullptr when no driver
    // is selected)
    virtual IFlashMemory* Flash() = 0;
};
