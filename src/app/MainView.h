#pragma once

#include "core/state/EscSlots.h"

#include <QString>

#include <memory>

class TActionSuspendGuard;

// What the connect, read and write flows need of the window that drives
// them. The main window implements it; tests may use the window itself.
class IMainView {
public:
    virtual ~IMainView() = default;

    // The status line (shown at once).
    virtual void SetStatus(const QString& text) = 0;
    virtual void UpdateControls() = 0;
    // The setup page shows the selected slot, the overview all channels.
    virtual void RefreshSetupView() = 0;
    // The slots' captions, colours and hints changed: show them.
    virtual void ShowEscButtons() = 0;
    // The copy/paste state after a slot change.
    virtual void RefreshCopyPaste() = 0;
    // The overview table is busy during a check (it shows no data meanwhile).
    virtual void SetOverviewBusy(bool busy) = 0;
    // The interface connected: store its port settings.
    virtual void SavePortSettings() = 0;
    // One run of the idle processing (the port text follows the driver).
    virtual void ProcessIdle() = 0;
    // Suspends the user actions for the guard's lifetime.
    virtual std::unique_ptr<TActionSuspendGuard> SuspendActions() = 0;
    // An operation that talks to an ESC or changes the connection began
    // (true) or ended (false): every action that would talk to the hardware
    // or change the connection is unavailable meanwhile.
    virtual void SetOperationRunning(bool running) = 0;
    // A user action was refused because an operation runs: say so.
    virtual void OperationRefused() = 0;

    virtual bool ShowSuccessInfos() const = 0;
    virtual TSyncOptions SyncOptions() const = 0;
    virtual bool SetupPageActive() const = 0;
};
