/*
 * Drives connecting, reading, writing and the multi-ESC check through the driver picked by
 * InterfaceKind. It keeps the per-ESC slots, the edit buffer EditSetup and the status line in step
 * with the view. Steps nest freely: each opens a TOperationScope, and the depth counter tells the
 * view "running" only on the outermost entry and exit. Connecting goes interface first, then ESC.
 * Reading fills the selected slot and compares it with the master. Writing runs the write flow for
 * each member slot and then re-reads the master. Flashing and music editing are reached only
 * through FlashHook and MusicEditorHook.
 */
#include "app/MainController.h"

#include "app/HourglassGuard.h"
#include "core/base/Progress.h"
#include "core/base/ScopeExit.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/SetupWriteFlow.h"
#include "core/log/MsgLog.h"
#include "core/settings/SetupCipher.h"
#include "core/state/AppPaths.h"
#include "core/state/ErrorJournal.h"
#include "core/state/ReadVerdict.h"
#include "widgets/ActionDispatcher.h"

#include <utility>

namespace {
// Appends to the title line of the step that is running.
void appendToTitle(const QString& text, quint32 color) {
    // Writes one indent level above the current one, so the text joins the line opened by the
    // enclosing step.
    if (LogActive()) LogAppend(LogIndentLevel() - 1, text, color);
}

QString trimmedReport(const QString& text) {
    return text.trimmed();
}
} // namespace

TMainController::TMainController(IMainView& view) : m_view(view) {}

// ---------------------------------------------------------------- operations

TOperationScope::TOperationScope(TMainController& controller) : m_ctl(controller) {
    // Post-increment means only the 0-to-1 change reaches the view. Nested scopes change the count
    // alone.
    if (m_ctl.m_operationDepth++ == 0) m_ctl.m_view.SetOperationRunning(true);
}

TOperationScope::~TOperationScope() {
    if (--m_ctl.m_operationDepth == 0) m_ctl.m_view.SetOperationRunning(false);
}

// Refuses while any scope is open and tells the view instead. Otherwise the action runs inside a
// scope through the dispatcher, and Run's result is returned.
bool TMainController::RunOperation(const std::function<void()>& action) {
    if (OperationRunning()) {
        m_view.OperationRefused();
        return false;
    }
    return TActionDispatcher::Run([&] {
        TOperationScope operation(*this);
        action();
    });
}

// ---------------------------------------------------------------- drivers

void TMainController::SetDriver(quint8 kind, IEscInterface* driver) {
    // Drivers are stored at kind minus ikFourWay. Kinds outside ikFourWay..ikFlightCtrl are
    // ignored here and give null in DriverOf.
    if (kind >= ikFourWay && kind <= ikFlightCtrl) m_drivers[kind - ikFourWay] = driver;
}

IEscInterface* TMainController::DriverOf(quint8 kind) const {
    return (kind >= ikFourWay && kind <= ikFlightCtrl) ? m_drivers[kind - ikFourWay] : nullptr;
}

// ---------------------------------------------------------------- queries

bool TMainController::InterfaceOpen() const {
    const IEscInterface* d = Driver();
    if (!d) return false;
    // For the bootloader kind, "open" means the ESC is connected, because connecting that ESC is
    // what opens the interface.
    return InterfaceKind == ikBootloader ? d->EscConnected() : d->InterfaceConnected();
}

bool TMainController::DriverEscConnected() const {
    const IEscInterface* d = Driver();
    return d && d->EscConnected();
}

bool TMainController::MultiEscMode() const {
    const IEscInterface* d = Driver();
    if (!d) return false;
    // Only a four-way interface whose driver can do it, or a flight controller, runs several ESCs,
    // and only while open.
    switch (InterfaceKind) {
    case ikFourWay:
        return InterfaceOpen() && d->MultiEscCapable();
    case ikFlightCtrl:
        return InterfaceOpen();
    default:
        return false;
    }
}

int TMainController::ChannelCount() const {
    if (!MultiEscMode()) return 1;
    // The driver's count is clamped. A count of 0 gives 1, and one larger than the slot array
    // gives TEscSlots::Count.
    return qBound(1, Driver()->MaxEscCount(), int(TEscSlots::Count));
}

QString TMainController::EscLabel() const {
    return QStringLiteral("ESC#") + QString::number(SelectedEsc);
}

void TMainController::setStatus(const QString& text) {
    StatusLine = text;
    m_view.SetStatus(text);
}

// ---------------------------------------------------------------- slots

void TMainController::SelectSlot(int index, bool load) {
    // Without load, EditSetup keeps what it holds; WriteSetups relies on this when syncing from
    // the master. With load, the slot's setup replaces the edit buffer.
    SelectedEsc = qBound(1, index, int(TEscSlots::Count));
    if (load) {
        CurrentEsc().CopyTo(&EditSetup, true);
        m_view.RefreshSetupView();
    }
    m_view.RefreshCopyPaste();
}

void TMainController::ClearSlots(int first, int last) {
    const int channels = ChannelCount();
    for (int i = 1; i <= TEscSlots::Count; ++i)
        if ((i >= first && i <= last) || i > channels) Slots.Clear(i);
    UpdateEscButtons();
    // Reselecting the master with load makes EditSetup follow the master after the clear.
    SelectSlot(MasterIndex(), true);
}

void TMainController::UpdateEscButtons() {
    // Single-ESC mode has no ESC buttons, so nothing is done.
    if (!MultiEscMode()) return;
    Slots.RefreshButtons(m_view.SyncOptions());
    m_view.ShowEscButtons();
    if (!m_view.SetupPageActive()) m_view.RefreshSetupView();
}

// ---------------------------------------------------------------- connecting

bool TMainController::Connect() {
    TOperationScope operation(*this);
    TLogStep step(QStringLiteral("Connect to Interface/Device:"), LogColor::Blue);
    bool result;
    if (InterfaceOpen()) {
        if (LogActive()) LogWriteLnBlue(QStringLiteral("Interface connected."));
        result = true;
    } else {
        // Only when the interface was closed. For a bootloader interface in single-ESC mode on
        // slot 1, the ESC is connected as well.
        result = EnsureInterface(true);
        if (result && !MultiEscMode() && SelectedEsc == 1 && InterfaceKind == ikBootloader)
            result = EnsureEsc(true);
    }
    step.Succeeded(result);
    return result;
}

bool TMainController::Disconnect() {
    TOperationScope operation(*this);
    TLogStep step(QStringLiteral("Disconnect Interface/Device:"), LogColor::Blue);
    bool result = true;
    if (InterfaceOpen()) {
        // The ESC is released before the interface is closed.
        ReleaseEsc();
        result = CloseInterface();
        ConnectionEnded();
    } else if (LogActive()) {
        LogWriteLnBlue(QStringLiteral("Interface/Device not connected."));
    }
    step.Succeeded(result);
    return result;
}

bool TMainController::EnsureInterface(bool showErrors) {
    if (InterfaceOpen()) return true;
    IEscInterface* d = Driver();
    if (!d) return false;
    THourglassGuard hourglass;
    // Every connect attempt starts from empty slots.
    ResetAllSlots();
    {
        TOperationScope operation(*this);
        switch (InterfaceKind) {
        case ikFourWay:
            d->SetWaitForBootloader(true);
            // If the mode cannot be set after connecting, the interface is dropped again, so it
            // never counts as open half set up.
            if (d->ConnectInterface(showErrors) && !d->SetInterfaceMode(d->InterfaceMode(), false, true))
                d->DisconnectInterface();
            break;
        case ikBootloader:
            break; // connecting the ESC is connecting the interface
        case ikFlightCtrl:
            d->ConnectInterface(showErrors);
            break;
        default:
            break;
        }
    }
    // The bootloader kind opens here, through the ESC connection.
    if (InterfaceKind == ikBootloader) EnsureEsc(showErrors);
    m_view.UpdateControls();
    if (InterfaceOpen()) m_view.SavePortSettings();
    m_view.RefreshSetupView();
    // The result is the interface state as queried again, not the driver's return value.
    return InterfaceOpen();
}

bool TMainController::EnsureEsc(bool showErrors) {
    IEscInterface* d = Driver();
    if (!d) return false;
    THourglassGuard hourglass;
    // The bootloader kind only needs a connected ESC. The others also reconnect when the connected
    // ESC number differs from SelectedEsc, for example when ESC 2 is connected while slot 3 is
    // selected.
    const bool needed = InterfaceKind == ikBootloader ? !d->EscConnected()
                                                      : (!d->EscConnected() || d->EscNumber() != SelectedEsc);
    if (needed) {
        TOperationScope operation(*this);
        switch (InterfaceKind) {
        case ikFourWay:
            d->SelectEscNumber(SelectedEsc);
            if (!d->EscConnected()) d->ConnectEsc(showErrors);
            break;
        case ikBootloader:
            if (d->ConnectInterface(showErrors)) m_view.SavePortSettings();
            break;
        case ikFlightCtrl:
            if (d->SelectEscNumber(SelectedEsc)) d->ConnectEsc(showErrors);
            break;
        default:
            break;
        }
    }
    // A flight controller that lost its interface forgets every slot and the earlier multi check.
    if (InterfaceKind == ikFlightCtrl && !d->InterfaceConnected()) {
        ResetAllSlots();
        MultiChecked = false;
    }
    // The slot is updated even when no connection was needed. BootloaderKind is 1 for a bootloader
    // interface or ODB mode, and a revision byte of 0 is shown as a space.
    TEscSlot& slot = Slots.Slot(SelectedEsc);
    if (d->EscConnected()) {
        slot.Present = true;
        slot.BootloaderKind = (InterfaceKind == ikBootloader || d->InOdbMode()) ? 1 : 0;
        const char rev = d->BootloaderRevision();
        slot.BootloaderRevision = rev ? QChar::fromLatin1(rev) : QLatin1Char(' ');
    } else {
        slot.Present = false;
        slot.BootloaderRevision = QLatin1Char(' ');
    }
    // The view is refreshed only after a connect attempt.
    if (needed) m_view.UpdateControls();
    return d->EscConnected();
}

bool TMainController::EnsureInterfaceAndEsc(bool showErrors) {
    return EnsureInterface(showErrors) && EnsureEsc(showErrors);
}

bool TMainController::ReleaseEsc() {
    IEscInterface* d = Driver();
    if (!d) return true;
    if (d->EscConnected()) {
        THourglassGuard hourglass;
        {
            TOperationScope operation(*this);
            // For the bootloader kind, dropping the ESC means closing the interface.
            if (InterfaceKind == ikBootloader)
                d->DisconnectInterface();
            else
                d->DisconnectEsc();
        }
        m_view.UpdateControls();
    }
    // Also true when no ESC was connected.
    return !d->EscConnected();
}

bool TMainController::CloseInterface() {
    IEscInterface* d = Driver();
    if (!d) return true;
    if (InterfaceOpen()) {
        // Slots are reset and the multi check is forgotten before the disconnect.
        ResetAllSlots();
        MultiChecked = false;
        THourglassGuard hourglass;
        {
            TOperationScope operation(*this);
            d->DisconnectInterface();
        }
        ConnectionEnded();
    }
    return !InterfaceOpen();
}

void TMainController::ConnectionEnded() {
    ResetAllSlots();
    MultiChecked = false;
    EditSetup.Reset();
    setStatus(QString());
    m_view.RefreshSetupView();
    m_view.UpdateControls();
}

void TMainController::CloseAll() {
    ReleaseEsc();
    CloseInterface();
}

bool TMainController::CheckEscAlive() {
    TOperationScope operation(*this);
    IEscInterface* d = Driver();
    if (!d || !d->EscConnected()) return false;
    bool alive;
    {
        THourglassGuard hourglass;
        // Four-way only checks the connection flag. The other kinds ask the ESC.
        alive = InterfaceKind == ikFourWay ? d->EscConnected() : d->EscAlive();
    }
    // An ESC that was never connected returns false earlier, without this message.
    if (!alive) ShowError(QStringLiteral("ESC connection lost."));
    return alive;
}

void TMainController::ConnectionLost() {
    TOperationScope operation(*this);
    CloseInterface();
    ConnectionEnded();
    setStatus(QStringLiteral("Connection lost."));
}

// ---------------------------------------------------------------- reading

bool TMainController::DeviceReadSetup(bool showErrors) {
    TOperationScope operation(*this);
    // Cleared first, so a failed read leaves RawSettings empty.
    RawSettings.clear();
    bool ok = false;
    {
        TLogStep step(QStringLiteral("DeviceReadSetup:"));
        TProgressTitle reading(QStringLiteral("Reading ") + EscLabel());
        if (EnsureEsc(true)) ok = Driver()->ReadSetup(RawSettings);
        TOndrel& esc = CurrentEsc();
        if (!ok) {
            esc.Invalidate();
        } else if (QString failure; !HoldsDecodedValues(esc.LoadFromImage(RawSettings, &failure))) {
            if (showErrors) ShowError(failure);
            esc.Invalidate();
        } else {
            if (!esc.IsInvalidMarked() && !esc.IsPrototype()) ReadStatusBlock(esc);
            if (LogActive() && esc.HasFalseCurrentSensor()) {
                LogWriteBlack(QStringLiteral("ESC "));
                LogWriteGreen(esc.LayoutName());
                LogWriteLnBlue(QStringLiteral(" with falsely indicating current sensor firmware."));
            }
            // Prototype, flash-failed and too-new images never join the members. The others join
            // only when their mode matches the master.
            if (!esc.IsPrototype() && !esc.IsFlashFailedMarked() && !esc.IsTooNew()) {
                Slots.CompareWithMaster(m_view.SyncOptions());
                TEscSlot& slot = Slots.Slot(SelectedEsc);
                if (!slot.ModeDiffers) slot.Member = true;
            }
        }
        step.Succeeded(ok);
    }
    // The buttons are refreshed whether or not the read succeeded.
    UpdateEscButtons();
    return ok;
}

void TMainController::ReadStatusBlock(TOndrel& target) {
    // Starts from zero counters, so a failed block read leaves zeros.
    target.SetInputStatus(target.InputProtocol(), 0, 0);
    QByteArray block;
    const bool ok = Driver() && Driver()->ReadFlash(block, 0xEB00, 16) && block.size() >= 16;
    // Counters are taken only for layout revisions above 40. Byte 3 is the protocol, with values
    // above 6 read as 0. Bytes 4–7 hold the good frame count and bytes 8–11 the bad count, each
    // little-endian; for example, bytes 0x10 00 00 00 give 16.
    if (ok && target.LayoutRevision() > 40) {
        const auto u8 = [&](int i) { return quint32(quint8(block.at(i))); };
        quint8 protocol = quint8(block.at(3));
        if (protocol > 6) protocol = 0;
        const quint32 good = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
        const quint32 bad = u8(8) | u8(9) << 8 | u8(10) << 16 | u8(11) << 24;
        target.SetInputStatus(protocol, good, bad);
    }
    if (LogActive() && target.LayoutRevision() > 40) {
        LogWriteLnBlack(
            FormatText(QStringLiteral("Input Protocol: %s"), {InputProtocolText(target.InputProtocol())}));
        LogWriteLnBlack(FormatText(QStringLiteral("Input Frames Good: %u / Bad: %u"),
                                   {target.InputFramesGood(), target.InputFramesBad()}));
    }
}

bool TMainController::EvaluateReadVerdict() {
    // Stored for ShowReadVerdict. Any verdict other than rvGood returns true and asks for user
    // attention.
    ReadVerdict = ::EvaluateReadVerdict(CurrentEsc());
    return ReadVerdict != rvGood;
}

bool TMainController::ShowReadVerdict() {
    const TReadVerdictMessage m =
        ReadVerdictMessage(ReadVerdict, EscLabel(), CurrentEsc(), ProgramProductName());
    if (!m.Show) return false;
    const TMsgButton answer = ShowMessageDialog(m.Text, m.Kind, m.Buttons);
    // Yes on an update message runs UpdateCheckHook if one is set. Only Yes on a message that
    // offers flashing returns true.
    if (answer == mbYes && m.UpdateOnYes && UpdateCheckHook) UpdateCheckHook();
    return answer == mbYes && m.FlashOnYes;
}

TFlashResult TMainController::FlashSelectedEsc(bool fromFile) {
    TOperationScope operation(*this);
    // Without a hook, every flash reports Failed.
    return FlashHook ? FlashHook(fromFile) : TFlashResult::Failed;
}

bool TMainController::ReadSetup(bool showMessages) {
    TOperationScope operation(*this);
    if (!EnsureInterface(true)) return false;
    // The multi check runs once per connection, until MultiChecked is cleared.
    if (MultiEscMode() && !MultiChecked) CheckMultipleEsc(1, ChannelCount(), true);
    bool result = false;
    {
        TLogStep step(QStringLiteral("Reading Setup for"), LogColor::Blue);
        setStatus(QString());
        // The master is selected without load and then reset, so the read below fills the master
        // slot fresh.
        SelectSlot(MasterIndex(), false);
        CurrentEsc().Reset();
        appendToTitle(EscLabel(), LogColor::Blue);
        for (;;) {
            if (!(EnsureEsc(true) && CheckEscAlive())) {
                result = false;
                break;
            }
            const bool ok = DeviceReadSetup(showMessages);
            CurrentEsc().CopyTo(&EditSetup, true);
            m_view.RefreshSetupView();
            result = ok;
            if (EvaluateReadVerdict()) {
                // After a successful flash on the user's request, the loop reads again from the
                // freshly flashed ESC. Every other path leaves after one pass.
                if (ShowReadVerdict() && FlashSelectedEsc(false) == TFlashResult::Flashed) continue;
                // The user has already seen a verdict message, so the success info is suppressed.
                showMessages = false;
            }
            break;
        }
        step.Succeeded(result);
    }
    setStatus(EscLabel() +
              (result ? QStringLiteral(" setup read successfully") : QStringLiteral(" setup read failed")));
    Slots.Slot(SelectedEsc).StatusLine = StatusLine;
    m_view.ProcessIdle();
    if (showMessages && result && m_view.ShowSuccessInfos()) ShowInfo(StatusLine);
    return result;
}

// ---------------------------------------------------------------- writing

void TMainController::WriteSetups(bool syncFromMaster) {
    TOperationScope operation(*this);
    TLogStep step(QStringLiteral("Write Setup:"), LogColor::Navy);
    bool good = true;
    // Refreshes the buttons and closes the step on every way out of this method.
    TScopeExit finish([&] {
        UpdateEscButtons();
        step.Succeeded(good);
    });
    for (int i = 1; i <= TEscSlots::Count; ++i)
        Slots.Slot(i).StatusLine.clear();
    QString report;
    const TSyncOptions sync = m_view.SyncOptions();
    // A failed write re-checks its ESC, which reloads the edit buffer from the
    // new master; the members after it still get what the user edited.
    TOndrel wanted;
    EditSetup.CopyTo(&wanted, true);
    for (int i = 1; i <= ChannelCount(); ++i) {
        if (!Slots.Slot(i).Member) continue;
        bool ok;
        // When syncing, each member gets the user's edited values limited to the chosen sync
        // groups, while the master gets every group. Without syncing, each slot's own setup is
        // loaded and written whole.
        if (syncFromMaster) {
            if (wanted.IsValid()) wanted.CopyTo(&EditSetup, true);
            SelectSlot(i, false);
            const bool m = i == MasterIndex();
            ok = WriteSetupOfSelected(m ? AllSyncGroups() : sync.Groups(), false);
        } else {
            SelectSlot(i, true);
            ok = WriteSetupOfSelected(AllSyncGroups(), false);
        }
        if (!ok) good = false;
        report += EscLabel() + QStringLiteral(": ") + StatusLine + QStringLiteral("\r\n\r\n");
    }
    // With several members, the master is re-read without messages and one combined report is
    // shown. With one member, a warning or info follows. With none, nothing is shown.
    if (MemberCount() > 1) {
        SelectSlot(MasterIndex(), false);
        ReadSetup(false);
        if (!good)
            ShowError(QStringLiteral("Multiple ESC Write failed:\r\n\r\n") + trimmedReport(report));
        else if (m_view.ShowSuccessInfos())
            ShowInfo(QStringLiteral("Multiple ESC Write successfull:\r\n\r\n") + trimmedReport(report));
    } else if (MemberCount() == 1) {
        ReadSetup(false);
        if (!good)
            ShowWarning(trimmedReport(report));
        else if (m_view.ShowSuccessInfos())
            ShowInfo(trimmedReport(report));
    }
}

bool TMainController::WriteSetupOfSelected(TSyncGroups groups, bool showFailure) {
    TOperationScope operation(*this);
    // Preset, so any path that never sets a status reports a failed write.
    StatusLine = QStringLiteral("Write Failed.");
    bool result = false;
    bool completed = false; // false: only the status step runs after the work
    {
        TLogStep step(QStringLiteral("Writing Setup for ") + EscLabel(), LogColor::Blue);
        // Runs on every exit from the block. The view gets StatusLine and the step is closed even
        // on early returns.
        TScopeExit status([&] {
            m_view.SetStatus(StatusLine);
            step.Succeeded(result);
        });
        // Connection errors are shown only when fewer than two members are written.
        if (EnsureInterface(true) && EnsureEsc(MemberCount() < 2) && CheckEscAlive()) {
            TSetupWriteSteps steps;
            steps.ReadBack = [this] { return DeviceReadSetup(true); };
            steps.VerdictGood = [this] { return !EvaluateReadVerdict(); };
            steps.WriteBlock = [this](const QByteArray& block) {
                return Driver() && Driver()->WriteSetup(block, false);
            };
            steps.EscLabel = EscLabel();
            const TSetupWriteResult w = RunSetupWrite(CurrentEsc(), EditSetup, groups, steps);
            if (!w.Status.isEmpty()) StatusLine = w.Status;
            result = w.Succeeded();
            completed = true;
            switch (w.Outcome) {
            case TSetupWriteOutcome::VerdictNeedsUser:
                // The result depends on the user flashing the ESC, and the slot bookkeeping below
                // is skipped.
                result = ShowReadVerdict() && FlashSelectedEsc(false) == TFlashResult::Flashed;
                completed = false;
                break;
            case TSetupWriteOutcome::Declined:
                completed = false;
                break;
            case TSetupWriteOutcome::ModesDiffer:
                AbortWithError(w.Status);
            case TSetupWriteOutcome::Written:
                // After writing the master, the edit buffer is reloaded from what the ESC now
                // holds.
                if (SelectedEsc == MasterIndex()) {
                    CurrentEsc().CopyTo(&EditSetup, true);
                    m_view.RefreshSetupView();
                    m_view.ProcessIdle();
                }
                break;
            default:
                break;
            }
        } else {
            StatusLine += QStringLiteral(" Unable to Connect.");
            completed = true;
        }
    }
    if (!completed) return result;
    Slots.Slot(SelectedEsc).StatusLine = StatusLine;
    // In multi mode a failed slot is invalidated and checked again alone. For the master, that
    // reload refreshes EditSetup too. The status is saved around it because the check overwrites
    // StatusLine.
    if (!result && MultiEscMode()) {
        const QString saved = Slots.Slot(SelectedEsc).StatusLine;
        CurrentEsc().Invalidate();
        CheckMultipleEsc(SelectedEsc, SelectedEsc, false);
        SelectSlot(SelectedEsc, SelectedEsc == MasterIndex());
        Slots.Slot(SelectedEsc).StatusLine = saved;
        setStatus(saved);
    }
    UpdateEscButtons();
    if (!result && showFailure) ShowWarning(StatusLine.trimmed());
    return result;
}


void TMainController::AppendErrorsFile(const QString& message, const TOndrel& esc) {
    JournalFailure(message, esc.Title());
}

// ---------------------------------------------------------------- Multiple ESC

bool TMainController::CheckMultipleEsc(int first, int last, bool showSummary) {
    TOperationScope operation(*this);
    bool checked = false;
    {
        THourglassGuard hourglass;
        const bool logged = LogActive();
        if (logged) {
            LogWriteLnBlue(QStringLiteral("Checking Multiple ESC:"));
            LogIndent(1);
        }
        // While another page is shown, the overview is marked busy and refreshed afterward.
        const bool overviewBusy = !m_view.SetupPageActive();
        if (overviewBusy) m_view.SetOverviewBusy(true);
        TScopeExit finish([&] {
            if (overviewBusy) {
                m_view.SetOverviewBusy(false);
                m_view.RefreshSetupView();
            }
            if (logged && LogActive()) {
                LogOutdent(1);
                const int count = MemberCount();
                const int level = LogIndentLevel();
                if (count > 0)
                    LogAppend(level, QString::number(count), LogColor::Green);
                else
                    LogAppend(level, QStringLiteral("0"), LogColor::Red);
                LogAppend(level, QStringLiteral("found"), LogColor::Navy);
            }
        });
        if (!MultiEscMode()) {
            // Single-ESC mode only tells the user when an interface is open.
            if (InterfaceOpen()) {
                const QString text = QStringLiteral("Interface does not support Mutiple ESC configuration.");
                setStatus(text);
                ShowInfo(text);
            }
        } else {
            checked = true;
            ClearSlots(first, last);
            QString s = QStringLiteral("Found Multiple ESC: ");
            for (int i = first; i <= last; ++i) {
                // Channels beyond what the interface reports are logged as skipped, not probed.
                if (i > ChannelCount()) {
                    if (LogActive()) {
                        LogWriteBlue(QStringLiteral("Check for ESC#"));
                        LogWriteLnFuchsia(FormatText(QStringLiteral("%d skipped"), {i}));
                        LogIndent(1);
                        LogWriteLnFuchsia(FormatText(
                            QStringLiteral(
                                "Channel number %d exceeds the capabilities of the current interface!"),
                            {i}));
                        LogOutdent(1);
                    }
                    continue;
                }
                if (LogActive()) {
                    LogWriteBlue(QStringLiteral("Check for ESC#"));
                    LogWriteLnFuchsia(QString::number(i));
                    LogIndent(1);
                }
                SelectSlot(i, false);
                // The loop stops only when the ESC cannot be reached and the interface has gone
                // too. A missing ESC on an open interface just moves on to the next channel.
                const bool stop = !EnsureEsc(false) && !InterfaceOpen();
                if (!stop && Slots.Slot(i).Present) {
                    DeviceReadSetup(false);
                    // With ESC 1 and 3 present, the line reads "Found Multiple ESC: ESC#1 ;ESC#3
                    // ;".
                    s += FormatText(QStringLiteral("ESC#%d ;"), {i});
                }
                if (LogActive()) {
                    LogOutdent(1);
                    if (Slots.Slot(i).Present && Slots.Setup(i).IsValid())
                        LogAppend(LogIndentLevel(), Slots.Setup(i).Title(), LogColor::Green);
                }
                if (stop) break;
            }
            // The check counts as done only if the interface survived it.
            if (InterfaceOpen()) MultiChecked = true;
            StatusLine = s;
        }
    }
    if (checked) {
        setStatus(StatusLine);
        UpdateEscButtons();
        if (showSummary) {
            QString text;
            const bool good = MultiEscSummary(text);
            m_lastSummary = text;
            if (good)
                ShowInfo(text);
            else
                ShowError(text);
        }
    }
    return MemberCount() > 0;
}

bool TMainController::MultiEscSummary(QString& text) {
    // Compares with the master before summarising; the result is the summary's good flag.
    Slots.CompareWithMaster(m_view.SyncOptions());
    return Slots.Summary(ChannelCount(), text);
}

void TMainController::CheckMultiEscAction() {
    TOperationScope operation(*this);
    m_lastSummary.clear();
    CheckMultipleEsc(1, ChannelCount(), true);
    const QString firstSummary = m_lastSummary;
    const int dialogs = MessageDialogCount();
    QList<int> others;
    // Present ESCs that did not become members are each made the sole member and read. That read
    // can offer a verdict or a flash.
    for (int i = 1; i <= TEscSlots::Count; ++i)
        if (Slots.Slot(i).Present && !Slots.Slot(i).Member) others.append(i);
    if (!others.isEmpty()) {
        for (int i : others) {
            Slots.SelectSingleMember(i);
            UpdateEscButtons();
            SelectSlot(i, true);
            ReadSetup(false);
        }
        // The summary again, unless it would only repeat the one just shown.
        const bool inARow = MessageDialogCount() == dialogs;
        CheckMultipleEsc(1, ChannelCount(), !inARow);
        QString text;
        if (inARow && MultiEscMode()) {
            const bool good = MultiEscSummary(text);
            if (text != firstSummary) {
                if (good)
                    ShowInfo(text);
                else
                    ShowError(text);
            }
        }
    }
    SelectSlot(MasterIndex(), true);
    ReadSetup(false);
}

void TMainController::EscButtonClicked(int n, bool rightButton, bool shift) {
    const int c = Slots.Click(n, rightButton, shift, m_view.SyncOptions());
    const int m = MasterIndex();
    // Click returns a slot index. The master is loaded into EditSetup only when that index is not
    // the master.
    SelectSlot(m, m != c);
    UpdateEscButtons();
    m_view.UpdateControls();
}

bool TMainController::EditMusic() {
    for (int n = 1; n <= TEscSlots::Count; ++n) {
        MusicWork[n - 1].NoteConfig = quint8(Slots.Setup(n).GetValue(Eep_Note_Config));
        MusicWork[n - 1].Notes = Slots.Setup(n).NoteArray();
    }
    // Music is edited per ESC when the interface is closed, or when music is not synced and more
    // than one member exists.
    const bool individual = !InterfaceOpen() || (!m_view.SyncOptions().Music && MemberCount() > 1);
    bool accepted = MusicEditorHook ? MusicEditorHook(individual) : false;
    if (accepted) {
        const auto takeWork = [&](TOndrel& target, int n) {
            target.SetValue(Eep_Note_Config, MusicWork[n - 1].NoteConfig);
            target.SetNoteArray(MusicWork[n - 1].Notes);
        };
        if (!individual) {
            // In shared mode only the edit buffer takes the selected slot's music. Writing it is
            // left to the user.
            takeWork(EditSetup, SelectedEsc);
        } else if (InterfaceOpen()) {
            const QString q = FormatText(
                QStringLiteral("Do you want to write the Music paramters now to each individual ESC?\\n\\n"
                               "Note: the application is now in a special mode, with the ability to handle "
                               "the ESCs individually.\\n"
                               "Right after the write operation (Yes) or closing this dialog (No) the "
                               "application will fall back into "
                               "the normal Master/Slave mode."));
            if (ShowMessageDialog(q, TMsgKind::Confirmation, mbYes | mbNo) == mbYes) {
                // The write re-reads the ESCs into the page: changes on the
                // page that were never written would be gone without a word.
                const int master = MasterIndex();
                TSyncGroups withoutMusic = AllSyncGroups();
                withoutMusic.setFlag(TSyncGroup::Music, false);
                TMsgButton pageChanges = mbNo;
                // Music groups are excluded here, so only non-music edits count as pending page
                // changes.
                if (!EditSetup.IsSameSetup(&Slots.Setup(master), withoutMusic))
                    pageChanges = ShowMessageDialog(
                        FormatText(QStringLiteral("The ESC setup page holds changed values that are not written "
                                                  "to ESC#%d yet (edited or loaded from a setup file).\n\n"
                                                  "Yes: write them to ESC#%d together with the music.\n"
                                                  "No: discard them and write only the music.\n"
                                                  "Cancel: write nothing now; the page keeps its changes."),
                                   {master, master}),
                        TMsgKind::Confirmation, mbYes | mbNo | mbCancel);
                if (pageChanges != mbCancel) {
                    // Yes puts the page into the master slot before every slot takes its music.
                    // WriteSetups(false) then writes each member from its own slot.
                    if (pageChanges == mbYes) EditSetup.CopyTo(&Slots.Setup(master), true);
                    for (int n = 1; n <= TEscSlots::Count; ++n)
                        takeWork(Slots.Setup(n), n);
                    WriteSetups(false);
                } else {
                    accepted = false;
                }
            }
        } else {
            // With the interface closed, the slots take the music without writing anything.
            for (int n = 1; n <= TEscSlots::Count; ++n)
                takeWork(Slots.Setup(n), n);
        }
    }
    UpdateEscButtons();
    return accepted;
}
