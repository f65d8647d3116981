/*
 * Drives the flashing of Ondrel ESC firmware through an IFlashHost. FlashEscs walks the member
 * slots, flashSelectedEsc reads and judges each ESC's setup, chooseAndFlash gets an image from the
 * flash assistant or a hex file, and flashImage checks, writes, reads back and offers the previous
 * settings again. The flow entry points (FlashEscs, FlashSelectedEsc, FlashHexFile, FlashImage,
 * VerifyFlashMemory) refuse while m_busy is set and hold it through TBusyGuard; the lower-case
 * private methods do the work without that check. Per-slot rescue settings (m_rescue, mirrored to
 * the host's store) and the backups of failed flashes (m_failedFlashBackups) carry settings from a
 * failed flash to the next attempt. The outcome and report text of the last flash stay in
 * m_outcome and m_report.
 */
#include "core/firmware/FlashController.h"
#include "core/firmware/FirmwareImageParts.h"

#include "core/base/FlashLayout.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/firmware/FlashHost.h"
#include "core/firmware/HexFile.h"
#include "core/log/MsgLog.h"
#include "core/protocol/AVRInfo.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "core/settings/SetupFile.h"
#include "core/state/AppPaths.h"
#include "core/state/InterfaceKind.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Line break used to join the parts of status texts, questions and error messages.
const QString kCrLf = QStringLiteral("\r\n");
// Start of the settings page: erased for an ESC judged "unknown", and the point from which the
// settings of an image are compared in VerifyAgainstImage.
constexpr quint32 kSetupAddress = FlashLayout::SettingsAddress;

// The MCU signature of the selected driver's ESC (0 when none).
quint32 signatureOf(IFlashHost& host) {
    const IFlashMemory* flash = host.Flash();
    return flash ? flash->Signature() : 0;
}
// The code region that VerifyAgainstImage compares: it starts at kCodeStart and is at most
// kCodeLength bytes long, less once trailing 0xFF bytes are trimmed.
constexpr int kCodeStart = 0x2000;
constexpr int kCodeLength = 0x5C00;
// Pause after closing a flight-controller interface before it is opened again, in milliseconds.
constexpr int kReconnectWaitMs = 2000;

// Added to the refusal that flashSelectedEsc shows for verdict 11.
const char* const kPrototypeSample = "pre-release Rev31.x prototype sample";
// Filter for the open dialog, description and pattern separated by '|'.
const char* const kHexFilter = "Hex file (*.hex)|*.hex";

// Appended to the error flashImage shows when the ESC's layout and the file's layout differ.
const char* const kLayoutWarning = "Choosing the wrong MCU or ESC Layout may cause severe damages and/or "
                                   "injuries!\\n\\nPlease always check very "
                                   "carefully, that you are flashing the exact matching hex file to your "
                                   "ESC.\\nRead seriously the \"supported "
                                   "ESC\" manual(folder: \\OndrelSuite\\manuals\\nand check your ESC against "
                                   "the included images.\\nIf you are "
                                   "unsure, do not flash the ESC, and ask someone else for help.\\n\\nThe "
                                   "author of this software does not take "
                                   "either warranty nor responsibility for damages, injuries\\nor unwanted "
                                   "results caused by the use of this "
                                   "software.";

// Appended to the success information after a flash.
const char* const kCaution = "KEEP CAUTION WHILE TESTING THE ESC:\\n\\nAlways remove all propellers!\\nYou "
                             "risk your health, when getting in "
                             "touch with running propellers.\\n\\nUse a power supply with overcurrent "
                             "protection!\\nESCs with issues or "
                             "wrong parameter settings might fry itself or the motor, catch fire\\nor parts "
                             "might even explode and cause "
                             "serious injuries.\\n";

// Shown by FlashEscs when the member count is zero.
const char* const kNoMemberText =
    "No ESC is selected for flashing.\\n\\nAn ESC marked by a failed flash, or one whose setup could not be "
    "read, is not selected by Check or by a click.\\nRight-click the ESC's button to select that ESC alone, "
    "then press Flash Ondrel again.";

// Format strings here are UTF-8 with %s, %d and %f placeholders, filled from args in order by
// FormatText.
QString text(const char* format, const QVariantList& args = {}) {
    return FormatText(QString::fromUtf8(format), args);
}

// Readable MCU name for a signature, used in the MCU mismatch message.
QString mcuName(quint32 signature) {
    return AVRInfoBySignature(signature).NameText();
}

// The hourglass while a driver step runs.
class TBusyCursor {
public:
    // Busy is set on construction and cleared on destruction, so it is reset also when an
    // exception leaves the step.
    explicit TBusyCursor(IFlashHost& host) : m_host(host) { m_host.SetBusy(true); }
    ~TBusyCursor() { m_host.SetBusy(false); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    IFlashHost& m_host;
};

// A log title that gets its indent back and a result appended when the
// step ends, also when an abort leaves it.
class TTitle {
public:
    // Whether logging was active and the indent level are taken at construction; all later calls
    // act only when logging was active then, and write at that saved level.
    TTitle() : m_logged(LogActive()), m_level(LogIndentLevel()) {}
    // Indents the lines logged under the title by one level.
    void Begin() {
        if (m_logged) LogIndent(1);
    }
    // Adds text to the title line without finishing it, e.g. "#1" in green for each ESC that was
    // flashed.
    void Append(const QString& text, quint32 color) {
        if (m_logged && LogActive()) LogAppend(m_level, text, color);
    }
    // Only the first call counts: it restores the saved indent and appends the result, so the
    // destructor's "FAILED" appears only when no Finish ran.
    void Finish(const QString& text, quint32 color) {
        if (m_done) return;
        m_done = true;
        if (m_logged && LogActive()) {
            LogSetIndent(m_level);
            LogAppend(m_level, text, color);
        }
    }
    ~TTitle() { Finish(QStringLiteral("FAILED"), LogColor::Red); }
    TTitle(const TTitle&) = delete;
    TTitle& operator=(const TTitle&) = delete;

private:
    bool m_logged;
    int m_level;
    bool m_done = false;
};

// Flashed gives "OK" in green, NotAttempted "Aborted" in purple, every other result (ReadFailed,
// Failed) "FAILED" in red.
void appendResult(TTitle& title, TFlashResult r) {
    if (r == TFlashResult::Flashed)
        title.Finish(QStringLiteral("OK"), LogColor::Green);
    else if (r == TFlashResult::NotAttempted)
        title.Finish(QStringLiteral("Aborted"), LogColor::Purple);
    else
        title.Finish(QStringLiteral("FAILED"), LogColor::Red);
}

} // namespace

// Marks the controller busy for the outermost flow.
class TFlashController::TBusyGuard {
public:
    // Only the outermost public call constructs this; the private methods it calls run under the
    // same flag, and the destructor clears it also when an exception leaves the flow.
    explicit TBusyGuard(TFlashController& c) : m_c(c) { m_c.m_busy = true; }
    ~TBusyGuard() { m_c.m_busy = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    TFlashController& m_c;
};

// Only a reference to the host is kept, so the host must outlive the controller.
TFlashController::TFlashController(IFlashHost& host) : m_host(host) {}

// Shown for verdict 4: the supported revision, the ESC's revision and a request to get the latest
// revision.
QString TFlashController::TooNewText(const QString& revisionText) {
    return text("This application supports firmware up to revision %d.%d.",
                {SupportedMainRevision, SupportedSubRevision}) +
           kCrLf + text("Found firmware revision: %s", {revisionText}) + kCrLf + kCrLf +
           text("Please contact the Ondrel team in order to get the latest revision of %s...",
                {ProgramProductName()});
}

// Any value other than the two successes, voFailed included, gives the failure text.
QString TFlashController::VerifyOutcomeText(TVerifyOutcome outcome) {
    switch (outcome) {
    case voIdentical:
        return QStringLiteral("Target successfully verified. No differences found.");
    case voParametersDiffer:
        return QStringLiteral("Target successfully verified. Only Parameters seems to be different.");
    default:
        return QStringLiteral("Target verification failed!");
    }
}

// True (and logged) while a flow runs; callers then return without doing anything,
// FlashSelectedEsc with NotAttempted, FlashHexFile and FlashImage with Failed.
bool TFlashController::refuseWhileBusy() const {
    if (!m_busy) return false;
    if (LogActive()) LogWriteLnRed(QStringLiteral("A flash is running: a second one does not start."));
    return true;
}

// ------------------------------------------------------------ all members

bool TFlashController::FlashEscs(bool fromFile) {
    if (refuseWhileBusy()) return false;
    TBusyGuard busy(*this);
    IFlashHost& h = m_host;
    // Without an open interface nothing is flashed and the result is false.
    if (!h.EnsureInterface(true)) return false;
    const bool multi = h.MultiEscMode();
    // In multi mode the members come from the multi-ESC check; it runs once over channels
    // 1..ChannelCount if it has not run yet.
    if (multi && !h.MultiChecked()) h.CheckMultipleEsc(1, h.ChannelCount(), true);
    // n is the number of ESCs that must be flashed for success; single mode counts one.
    const int n = multi ? h.MemberCount() : 1;
    if (n == 0) {
        // Nothing to flash: say why instead of ending without a word (after
        // a failed flash the marked ESC is no member any more).
        const QString why = text(kNoMemberText);
        if (LogActive()) LogWriteLnRed(QStringLiteral("Flash Ondrel: no ESC is selected for flashing."));
        ShowWarning(why);
        return false;
    }
    // Old per-slot status lines are cleared before any ESC is touched.
    h.ClearSlotStatusLines();

    // The top title covers the whole run and gets "#n" per slot and the final result.
    TTitle top;
    if (LogActive()) {
        LogWriteBlue(QStringLiteral("Flash"));
        LogWriteLnFuchsia(QStringLiteral(" Ondrel"));
    }
    top.Begin();

    TFlashResult r = TFlashResult::NotAttempted;
    int flashed = 0;
    // Slots are numbered from 1; the first slot that is not flashed stops the loop, so later
    // members are not tried.
    for (int p = 1; p <= h.ChannelCount(); ++p) {
        if (multi && !h.IsMember(p)) continue;
        h.SelectSlot(p, true);
        {
            TTitle esc;
            if (LogActive()) LogWriteLnBlue(QStringLiteral("Flash ") + h.EscLabel());
            esc.Begin();
            // The setup is read first; a failed read gives ReadFailed without calling
            // flashSelectedEsc.
            r = h.DeviceReadSetup(true) ? flashSelectedEsc(fromFile) : TFlashResult::ReadFailed;
            appendResult(esc, r);
        }
        const QString number = QStringLiteral("#%1").arg(p);
        if (r == TFlashResult::Flashed) {
            ++flashed;
            top.Append(number, LogColor::Green);
            continue;
        }
        // The slot that stopped the run is marked purple when it was aborted, red otherwise.
        top.Append(number, r == TFlashResult::NotAttempted ? LogColor::Purple : LogColor::Red);
        break;
    }
    // Success needs no failure and every expected ESC flashed: with n = 3 and the second slot
    // aborted, flashed is 1 and the result is false.
    const bool result = r != TFlashResult::Failed && flashed == n;
    appendResult(top, r);
    // The member list is checked again after any flash or failure, so it reflects what the ESCs
    // report now.
    if (multi && (flashed > 0 || r == TFlashResult::Failed)) h.CheckMultipleEsc(1, h.ChannelCount(), true);
    // The master slot is selected again at the end, whatever the result.
    h.SelectSlot(h.MasterIndex(), true);
    return result;
}

// ------------------------------------------------------------ one ESC

TFlashResult TFlashController::FlashSelectedEsc(bool fromFile) {
    if (refuseWhileBusy()) return TFlashResult::NotAttempted;
    TBusyGuard busy(*this);
    return flashSelectedEsc(fromFile);
}

// A flight-controller interface is closed and reopened after kReconnectWaitMs, with a hint to
// replug the ESC first when the settings were erased; others are simply closed and reopened. The
// callers go on to the next pass, where EnsureEsc checks the connection.
bool TFlashController::reconnect(bool afterErase) {
    IFlashHost& h = m_host;
    if (h.InterfaceKind() == ikFlightCtrl) {
        if (afterErase)
            ShowInfo(
                text("The settings area was erased. Now the ESC should be disconnected and reconnected."));
        h.CloseInterface();
        h.WaitMs(kReconnectWaitMs);
    } else {
        h.CloseInterface();
    }
    return h.EnsureInterface(true);
}

TFlashResult TFlashController::flashSelectedEsc(bool fromFile) {
    IFlashHost& h = m_host;
    // Cleared so that an early return leaves no outcome or report of an earlier flash.
    m_outcome = TFlashOutcome::None;
    m_report.clear();
    // The slot being flashed, kept to select it again after a reconnect in multi mode.
    const int a = h.SelectedEsc();
    // At most two passes: pass 1 may erase or reconnect and go on with "continue"; on pass 2 those
    // verdicts give up, and verdict 4 flashes.
    for (int pass = 1; pass <= 2; ++pass) {
        if (!h.EnsureEsc(true)) return TFlashResult::NotAttempted;
        // After a reconnect the single ESC is read again here; with several
        // ESCs the check of the configuration has read them.
        if (pass == 2 && !h.MultiEscMode()) h.DeviceReadSetup(false);
        // The fresh read is copied into the edit setup and shown before it is judged.
        h.CurrentEsc().CopyTo(&h.EditSetup(), true);
        h.RefreshSetupView();
        const quint8 verdict = h.EvaluateReadVerdict();
        const QString label = h.EscLabel();
        bool flash = false;
        switch (verdict) {
        // Verdict 0: the read failed; the user is told and nothing is flashed.
        case 0:
            ShowWarning(text(
                "%s: Reading the Setup of this ESC has failed for unknown reason.\\n\\n\\nPlease check the "
                "connections and try again.",
                {label}));
            return TFlashResult::NotAttempted;
        // Verdict 1, pass 1 only: after a Yes the settings page is erased, the interface reopened
        // and, in multi mode, the configuration checked again with this ESC as the only member,
        // then pass 2 reads it again.
        case 1: {
            if (pass == 2) return TFlashResult::NotAttempted;
            const TMsgButton answer = ShowMessageDialog(
                text("The ESC is marked as \"unknown\", probably the parameter-writing to the ESC "
                     "failed.\\nIn order to "
                     "revive the information of ESC layout data it is recommended to erase the settings area "
                     "completely.\\n\\nDo You want to erase the settings area now?"),
                TMsgKind::Confirmation, mbYes | mbNo);
            if (answer != mbYes) return TFlashResult::NotAttempted;
            if (!EraseFlashPage(kSetupAddress)) {
                ShowError(text("The settings erase failed! Disconnected and reconnected the ESC and retry."));
                return TFlashResult::NotAttempted;
            }
            reconnect(true);
            if (h.MultiEscMode()) {
                h.CheckMultipleEsc(1, h.ChannelCount(), true);
                h.SelectSingleMember(a);
                h.SelectSlot(a, true);
            }
            continue;
        }
        // Verdict 2: pass 1 reconnects and reruns the multi-ESC action; pass 2 refuses with
        // "Unknown ESC".
        case 2:
            if (pass == 2) {
                ShowError(text("Unable to flash target ESC \"%s\" %s",
                               {h.EditSetup().LayoutName(), QStringLiteral("Unknown ESC")}));
                return TFlashResult::NotAttempted;
            }
            reconnect(false);
            if (h.MultiEscMode()) {
                h.CheckMultiEscAction();
                h.SelectSlot(a, true);
            }
            continue;
        // Verdict 4: the too-new warning shows on each pass; pass 1 re-reads on the next pass, and
        // the flash goes ahead only on pass 2.
        case 4:
            ShowMessageDialog(TooNewText(h.CurrentEsc().RevisionText()), TMsgKind::Warning, mbOK);
            if (pass == 1) continue;
            flash = true;
            break;
        // Verdict 5: the MCU is not supported; the user may start an update check, but nothing is
        // flashed either way.
        case 5:
            if (ShowMessageDialog(
                    text(
                        "%s: Ondrel_32 MCU \"%s\" is not yet supported by %s %s!\\n\\nPlease download "
                        "the latest revsion.\\nCheck the for new revsion now?",
                        {label, h.CurrentEsc().McuDisplayText(), ProgramProductName(), ProgramFileVersion()}),
                    TMsgKind::Warning, mbYes | mbCancel) == mbYes)
                h.StartUpdateCheck();
            return TFlashResult::NotAttempted;
        // Verdict 11: refused with the prototype text.
        case 11:
            ShowError(text("Unable to flash target ESC \"%s\" %s",
                           {h.EditSetup().LayoutName(), QString::fromLatin1(kPrototypeSample)}));
            return TFlashResult::NotAttempted;
        // Verdicts 3 and 9 go straight to choosing an image; every verdict not listed stops
        // without a flash.
        case 3:
        case 9:
            flash = true;
            break;
        default:
            return TFlashResult::NotAttempted;
        }
        if (flash) return chooseAndFlash(fromFile);
    }
    return TFlashResult::NotAttempted;
}

TFlashResult TFlashController::chooseAndFlash(bool fromFile) {
    IFlashHost& h = m_host;
    // Flashing from a file skips the assistant.
    if (fromFile) return pickFileAndFlash();
    const int master = h.MasterIndex();
    // A slave in multi mode whose master holds a valid setup is flashed with the master's revision
    // offered first.
    const bool fromMaster = h.MultiEscMode() && h.SelectedEsc() != master && h.SlotSetup(master).IsValid();
    TFlashAssistantRequest request;
    request.McuId = int(signatureOf(h));
    // The assistant shows the ESC being flashed; a slave whose own read is
    // not usable is shown as its master (the revision offered is the
    // master's in either case).
    request.Target = fromMaster && !h.CurrentEsc().IsValid() ? &h.SlotSetup(master) : &h.CurrentEsc();
    request.EscNumber = h.SelectedEsc();
    request.CaptionPrefix = QStringLiteral("Flash Assistant");
    request.PreselectedRevision = fromMaster ? h.SlotSetup(master).RevisionText() : QString();
    // A catalogue set on the controller replaces the program's catalogue, in the request and for
    // the image taken from it.
    request.Catalogue = m_catalogue ? m_catalogue : &FirmwareCatalogue();
    const int choice = ShowFlashAssistant(request);
    // A choice of 0 or more is a catalogue index; its image is flashed with an empty file name.
    // "Pick file" opens the file dialog, and a cancel gives NotAttempted.
    if (choice >= 0) return flashImage(request.Catalogue->Image(choice, 0), QString());
    if (choice == FlashAssistantPickFile) return pickFileAndFlash();
    return TFlashResult::NotAttempted;
}

TFlashResult TFlashController::pickFileAndFlash() {
    IFlashHost& h = m_host;
    TFileDialogRequest request;
    request.Title = QStringLiteral("Open");
    request.Filter = QString::fromLatin1(kHexFilter);
    request.DefaultExt = QStringLiteral("hex");
    request.InitialDir = h.FlashFolder();
    // The dialog starts on files named after the ESC's layout, e.g. "A_*.hex" for a layout named A
    // in the flash folder.
    request.FileName = request.InitialDir + h.CurrentEsc().LayoutName() + QStringLiteral("_*.hex");
    request.FileMustExist = true;
    // A cancelled dialog or an empty name ends without a flash.
    if (!PromptOpenFile(request) || request.FileName.isEmpty()) return TFlashResult::NotAttempted;
    // The folder is kept with a trailing '/', because InitialDir and the file pattern are joined
    // without a separator.
    h.SetFlashFolder(QFileInfo(request.FileName).absolutePath() + QLatin1Char('/'));
    return flashHexFile(request.FileName);
}

TFlashResult TFlashController::FlashHexFile(const QString& fileName) {
    if (refuseWhileBusy()) return TFlashResult::Failed;
    TBusyGuard busy(*this);
    return flashHexFile(fileName);
}

// A file that cannot be opened ends the flow with its error message; an image that loads empty is
// stopped by flashImage's first check.
TFlashResult TFlashController::flashHexFile(const QString& fileName) {
    QByteArray image;
    try {
        image = LoadHexImage(fileName);
    } catch (const EFOpenError& e) {
        AbortWithError(e.message());
    }
    return flashImage(image, fileName);
}

TFlashResult TFlashController::FlashImage(const QByteArray& image, const QString& fileName) {
    if (refuseWhileBusy()) return TFlashResult::Failed;
    TBusyGuard busy(*this);
    return flashImage(image, fileName);
}

TFlashResult TFlashController::flashImage(const QByteArray& image, const QString& fileName) {
    (void)fileName;
    IFlashHost& h = m_host;
    m_outcome = TFlashOutcome::None;
    m_report.clear();
    // m_previous is emptied so it only ever holds the settings of this flash.
    m_previous.Reset();
    // 1..6: every check before anything is written.
    if (image.isEmpty()) AbortWithError(QStringLiteral("CodeMem empty."));
    TOndrel file;
    TOndrel previous;
    // The image is parsed as an ESC setup; a file that is not Valid sets the status and the slot
    // line to the fault found, shows it and aborts without a further message.
    if (const TReadStatus status = file.LoadFromImage(image); status != TReadStatus::Valid) {
        h.SetStatus(text("!!!CAUTION!!!\\n\\nEither the Flash file is wrong or corrupted\\nor of an "
                         "unsupported revision.") +
                    kCrLf + kCrLf + FirmwareFileFault(image, file, status));
        h.SetSlotStatusLine(h.StatusLine());
        ShowError(h.StatusLine());
        AbortSilently();
    }
    // The interface and ESC must be ready before the MCU can be compared.
    if (!h.EnsureInterfaceAndEsc(true)) AbortSilently();
    const quint32 signature = signatureOf(h);
    // The driver's signature must equal the file's MCU id; both MCU names are given otherwise.
    if (signature != quint32(file.McuId()))
        AbortWithError(QStringLiteral("Found different MCU classes!") + kCrLf +
                       QStringLiteral("Current Target: ") + h.EscLabel() + QStringLiteral(": ") +
                       mcuName(signature) + kCrLf + QStringLiteral("Hex File is for: ") +
                       mcuName(quint32(file.McuId())));
    TOndrel& esc = h.CurrentEsc();
    // The prototype, disabled-revision and layout checks run only for an ESC that was read
    // cleanly, and they return Failed instead of aborting.
    if (esc.IsValid()) {
        if (file.IsPrototype()) {
            ShowError(
                text("The ESC hex file is only for prototype, made for testing only.\\nIt may not be flashed "
                     "with this application revision"));
            return TFlashResult::Failed;
        }
        if (file.IsFlashDisabledRevision()) {
            ShowError(
                text("The ESC hex file is of rev. %s, which was disabled for flashing due to a compatibility "
                     "issue.\\nIt may not be flashed.",
                     {file.RevisionText()}));
            return TFlashResult::Failed;
        }
        if (esc.LayoutName() != file.LayoutName()) {
            ShowError(QStringLiteral("Found different ESC Layouts!") + kCrLf +
                      QStringLiteral("Current Target ") + h.EscLabel() + QStringLiteral(": ") +
                      esc.LayoutName() + kCrLf + QStringLiteral("Hex File is for: ") + file.LayoutName() +
                      kCrLf + kCrLf + text(kLayoutWarning));
            return TFlashResult::Failed;
        }
    }
    // A prototype on either side stops silently, also for an ESC that was not read cleanly.
    if (esc.IsPrototype() || file.IsPrototype()) AbortSilently();

    // 7..11: the flash and its check.
    QElapsedTimer clock;
    // The clock covers the write and the read back; the seconds appear in the status text.
    clock.start();
    const int slot = h.SelectedEsc();
    // previous starts as the ESC's settings before the flash.
    esc.CopyTo(&previous, false);
    // An ESC left marked (or with nothing but defaults) by an earlier flash
    // that failed gets back the settings it had before that one.
    if (!takeRescue(slot, esc, file, previous) && previous.IsValid() && !previous.IsFlashFailedMarked() &&
        !previous.IsInvalidMarked())
        keepRescue(slot, previous);
    // m_previous keeps the settings that may be offered back after this flash.
    previous.CopyTo(&m_previous, false);
    // May abort silently when the backup fails and the user refuses to flash without one.
    backupBeforeFlash(esc);
    // Any failure return or abort from here on leaves this set; only a verified read back clears
    // it.
    m_lastFlashFailed = true; // until the ESC proved to hold the file
    {
        // The progress title spans only the write of the firmware.
        TProgressTitle flashing(QStringLiteral("Flashing ") + h.EscLabel());
        if (!WriteFirmware(image, esc)) {
            // The backup path is remembered for the slot, so the next flash of this ESC takes its
            // settings from that file.
            if (!m_lastBackup.isEmpty()) m_failedFlashBackups[slot] = m_lastBackup;
            return TFlashResult::Failed;
        }
    }
    // Without a read back no settings are compared or offered back, and the result is Failed.
    if (!h.DeviceReadSetup(true)) {
        laterStepFailed(
            QStringLiteral("reading the ESC back afterwards failed, so its settings were not checked "
                           "and its previous settings were not written back"),
            QStringLiteral("The ESC holds the new firmware with the firmware's default settings"));
        return TFlashResult::Failed;
    }
    const double seconds = double(clock.elapsed()) / 1000.0;
    // Right after the flash the ESC must hold the file's own settings in every sync group;
    // otherwise the report says so and the flow aborts with the status text.
    if (!file.IsSameSetup(&h.CurrentEsc(), AllSyncGroups())) {
        const QString failed = text("%s: Flashed File \\n%s\\nfailed in %f s\\nSettings are different!",
                                    {h.EscLabel(), file.LayoutName(), seconds});
        h.SetStatus(failed);
        m_outcome = TFlashOutcome::FlashedButLaterStepFailed;
        m_report =
            failed + QStringLiteral("\r\n") +
            QStringLiteral("The firmware code is written and verified, but the settings read back are not "
                           "the firmware's defaults. Read the ESC, check its settings and flash it again "
                           "if they look wrong.");
        AbortWithError(failed);
    }
    // From here the firmware is counted as flashed, even if writing the previous settings later
    // fails.
    m_outcome = TFlashOutcome::Flashed;
    m_lastFlashFailed = false;
    h.SetStatus(
        text("%s: Flashed File \\n%s\\nsuccessfully in %f s", {h.EscLabel(), file.LayoutName(), seconds}));
    h.SetSlotStatusLine(h.StatusLine());
    h.UpdateEscButtons();
    ShowInfo(h.StatusLine() + kCrLf + kCrLf + text(kCaution));

    // 12: the settings the ESC had before.
    TFlashResult result = TFlashResult::Flashed;
    // isMaster decides whether the edit setup and its view are refreshed after step 12.
    const bool isMaster = h.SelectedEsc() == h.MasterIndex();
    TOndrel& now = h.CurrentEsc();
    // An ESC whose earlier flash failed lost its name: the backup taken
    // before that flash has it, with the settings.
    QString fromBackup;
    // A marked previous has lost its name; when the failed flash's backup file can be read,
    // previous becomes its contents, the entry is removed and fromBackup names the file for the
    // question.
    if (previous.IsFlashFailedMarked() && settingsFromFailedFlashBackup(now, previous, fromBackup))
        m_failedFlashBackups.remove(slot);
    // Only settings that were read cleanly are offered back.
    const bool ask = previous.IsValid() && now.ModeIndex() == previous.ModeIndex() &&
                     !now.IsInvalidMarked() && !now.IsFlashFailedMarked() && !previous.IsInvalidMarked() &&
                     !now.IsSameSetup(&previous, AllSyncGroups());
    QString question =
        QStringLiteral("Do You want to write current setting to ") + h.EscLabel() + QStringLiteral(" ?");
    // The question names the failed-flash backup when it was used, else the backup made before
    // this flash.
    if (!fromBackup.isEmpty())
        question += kCrLf + kCrLf +
                    QStringLiteral("They are taken from the backup made before the flash that failed:") +
                    kCrLf + fromBackup;
    else if (!m_lastBackup.isEmpty())
        question += kCrLf + kCrLf + QStringLiteral("A backup of them is kept in") + kCrLf + m_lastBackup;
    const bool restore = ask && ShowMessageDialog(question, TMsgKind::Confirmation, mbYes | mbNo) == mbYes;
    if (restore) {
        // The write takes its values from the edit setup, so previous is put there for the write
        // and the user's edited setup goes back afterwards, also when the write throws and the
        // exception goes on.
        const TOndrel edited = h.EditSetup();
        h.EditSetup() = previous;
        bool written = false;
        // The name of marked settings is the mark: it is not written back.
        TSyncGroups groups = AllSyncGroups();
        // The name group is left out for marked previous settings.
        groups.setFlag(TSyncGroup::Name, !previous.IsFlashFailedMarked());
        try {
            written = h.WriteSetupOfSelected(groups, true);
        } catch (...) {
            h.EditSetup() = edited;
            throw;
        }
        h.EditSetup() = edited;
        // A failed write makes the result Failed and reports the state; a good write drops the
        // rescue, since the ESC now holds those settings.
        if (!written) {
            result = TFlashResult::Failed;
            laterStepFailed(QStringLiteral("writing its previous settings back failed"),
                            QStringLiteral("The ESC holds the new firmware; its settings are the firmware's "
                                           "defaults, or incomplete when the write was cut"));
        } else {
            dropRescue(slot);
        }
        // The master is read again after the write, and its view is refreshed only when that read
        // succeeds.
        if (isMaster && h.EnsureInterfaceAndEsc(true) && h.DeviceReadSetup(true)) {
            h.CurrentEsc().CopyTo(&h.EditSetup(), true);
            h.RefreshSetupView();
        }
    } else {
        // Nothing to write back, or the user chose the firmware's defaults.
        dropRescue(slot);
        if (isMaster) {
            h.CurrentEsc().CopyTo(&h.EditSetup(), true);
            h.RefreshSetupView();
        }
    }
    return result;
}

bool TFlashController::WriteFirmware(const QByteArray& image, const TOndrel& esc) {
    IFlashHost& h = m_host;
    IFlashMemory* flash = h.Flash();
    // Without a flash driver the result is false and no failure is reported.
    if (!flash) return false;
    // An image larger than FlashSize aborts before writing; the message gives AvailableFlash as
    // the space.
    if (flash->FlashSize() < image.size())
        AbortWithError(
            text("The size of the Hex you picked exceeds the available target space\\nAvailable space: %d "
                 "Bytes.\\nRequired space: %d Bytes.",
                 {flash->AvailableFlash(), int(image.size())}));
    // The settings as read before the flash: a failed flash may end the
    // connection, which empties the slot that esc refers to.
    TOndrel before;
    esc.CopyTo(&before, true);
    bool flashed = false;
    try {
        // A runtime_error from the driver is shown and then handled like a false result.
        flashed = flash->FlashFirmware(image, esc, true);
    } catch (const std::runtime_error& e) {
        // The driver's "Flash verify failed.": a failed flash like any other,
        // with its journal entry and the state it left.
        ShowError(QString::fromLocal8Bit(e.what()));
    }
    if (flashed) return true;
    reportFailedWrite(before);
    return false;
}

void TFlashController::reportFailedWrite(const TOndrel& esc) {
    IFlashHost& h = m_host;
    const IFlashMemory* flash = h.Flash();
    // The stage the driver reached decides the outcome: NothingWritten leaves the ESC Unchanged,
    // any other stage (Unknown without a driver included) counts as Damaged.
    const TFlashStage stage = flash ? flash->LastFlashStage() : TFlashStage::Unknown;
    m_outcome = stage == TFlashStage::NothingWritten ? TFlashOutcome::Unchanged : TFlashOutcome::Damaged;
    // The short error dialog comes first, then the entry in the errors file with the settings as
    // read before the flash.
    ShowMessageDialog(QStringLiteral("ESC Flash Failed!"), TMsgKind::Error, mbAbort);
    h.AppendErrorsFile(QStringLiteral("ESC Flash failed"), esc);
    const QString label = h.EscLabel();
    QString state;
    QString warning;
    // The ESC's title and the errors file path fill the layout part in the Marking, SettingsPage
    // and default texts.
    const QVariantList layout{esc.Title(), h.ErrorsFilePath()};
    const char* const layoutPart =
        "The layout information is:\\n\\n %s\\n\\nThis information is also saved to %s";
    switch (stage) {
    case TFlashStage::NothingWritten:
        state = QStringLiteral("The flash failed before anything was written: the ESC is unchanged and keeps "
                               "its firmware and its settings. Check the connections and try again.");
        warning =
            text("ESC Flash Failed before anything was written to the ESC.\\nThe ESC is unchanged: it "
                 "keeps its firmware and its settings.\\n\\nPlease check the connections and try again.");
        break;
    case TFlashStage::Marking:
        state =
            QStringLiteral("The flash failed while the ESC's settings area was being marked: its firmware "
                           "is unchanged, but its settings area may now hold the mark \"**FLASH*FAILED**\" "
                           "or be erased. Check the connections and flash the ESC again.");
        warning = text("ESC Flash Failed while the ESC was being prepared for the flash.\\nIts firmware is "
                       "unchanged, but its settings area may now hold the mark \"**FLASH*FAILED**\" or be "
                       "erased, so the ESC may no longer be identified automatically.\\n") +
                  text(layoutPart, layout) +
                  text("\\n\\nPlease check the connections and flash the ESC again.");
        break;
    case TFlashStage::SettingsPage:
        state =
            QStringLiteral("The firmware code is written and verified, but writing the firmware's settings "
                           "page failed: the ESC's settings area is marked \"**FLASH*FAILED**\", erased or "
                           "incomplete. Check the connections and flash the ESC again.");
        warning = text("ESC Flash Failed after the firmware code was written and verified:\\nwriting the "
                       "firmware's settings page failed, so the ESC's settings area is marked "
                       "\"**FLASH*FAILED**\", erased or incomplete, and the ESC will no longer be identified "
                       "automatically.\\n") +
                  text(layoutPart, layout) +
                  text("\\n\\nPlease check the connections and flash the ESC again.");
        break;
    default:
        state =
            QStringLiteral("The flash failed while the firmware was written: the ESC's settings area is "
                           "marked \"**FLASH*FAILED**\" and its firmware code is incomplete or unverified. "
                           "Check the connections and flash the ESC again.");
        warning = text(
            "ESC Flash Failed!\\nThis means: the ESC will no longer be identified automatically before "
            "next power cycle.\\nThe layout information is:\\n\\n %s\\n\\nThis information is also saved "
            "to %s\\n\\nPlease analyze the reason of failure and try to reflash the ESC.",
            layout);
        break;
    }
    // The backup hint is added only when something may have been written and a backup exists.
    if (stage != TFlashStage::NothingWritten && !m_lastBackup.isEmpty())
        warning += kCrLf + kCrLf + QStringLiteral("The name and settings the ESC had are saved in") + kCrLf +
                   m_lastBackup + kCrLf +
                   QStringLiteral("After the reflash they are offered back; \"Read Setup from ini file\" "
                                  "loads them too.");
    // The report names the ESC and the state the failed stage left it in.
    m_report = label + QStringLiteral(" was not flashed. ") + state;
    // An unchanged ESC still has its settings, so its rescue is dropped.
    if (stage == TFlashStage::NothingWritten) dropRescue(h.SelectedEsc());
    if (LogActive()) LogWriteLnRed(m_report);
    // The unchanged ESC is reported whatever it held; the layout
    // information only for an ESC that was read cleanly.
    if (stage == TFlashStage::NothingWritten || esc.IsValid()) ShowWarning(warning);
}

// Sets the outcome FlashedButLaterStepFailed and builds a report of the step that failed, the
// state it left and what to do next; the report is logged and shown.
void TFlashController::laterStepFailed(const QString& step, const QString& state) {
    IFlashHost& h = m_host;
    m_outcome = TFlashOutcome::FlashedButLaterStepFailed;
    m_report =
        h.EscLabel() + QStringLiteral(": the firmware is flashed and verified, but ") + step +
        QStringLiteral(". ") + state +
        QStringLiteral(". Check the connections, then read the ESC and write your settings, or flash it "
                       "again to have its previous settings offered.");
    if (LogActive()) LogWriteLnRed(m_report);
    ShowWarning(m_report);
}

// True when writing before onto now would change nothing: both reads must be Valid, the name group
// counts only for unmarked settings, and a mode difference in the merge gives false.
bool TFlashController::SettingsArrived(const TOndrel& now, const TOndrel& before) {
    if (now.ReadStatus() != TReadStatus::Valid || before.ReadStatus() != TReadStatus::Valid) return false;
    TSyncGroups groups = AllSyncGroups();
    groups.setFlag(TSyncGroup::Name, !before.IsFlashFailedMarked() && !before.IsInvalidMarked());
    // What a write of before onto now makes of now: the values of both
    // firmwares, adapted where the layouts differ.
    TOndrel target = now;
    if (target.MergeFromMaster(before, groups, false) == TOndrel::TMerge::ModesDiffer) return false;
    return now.IsSameSetup(&target, groups);
}

// True when previous was replaced by kept settings; false leaves previous as read.
bool TFlashController::takeRescue(int slot, const TOndrel& esc, const TOndrel& file, TOndrel& previous) {
    // A marked ESC whose backup file of this session is known gets its
    // settings from that file (step 12).
    if (esc.IsFlashFailedMarked() && m_failedFlashBackups.contains(slot)) return false;
    // Only an ESC that an interrupted flash left marked or unreadable, or
    // that holds nothing but the defaults a failed restore left, takes them.
    const bool leftByFailure = esc.ReadStatus() != TReadStatus::Valid || esc.IsFlashFailedMarked() ||
                               esc.IsInvalidMarked() || esc.IsSameSetup(&file, AllSyncGroups());
    if (!leftByFailure) return false;
    TOndrel kept;
    // The rescue held in memory comes first; otherwise the host's stored image for this slot and
    // layout is used, and it must parse as Valid.
    const auto it = m_rescue.find(slot);
    if (it != m_rescue.end()) {
        it->second.CopyTo(&kept, false);
    } else {
        const QByteArray stored = m_host.LoadRescueSettings(slot, file.LayoutName());
        if (stored.isEmpty() || kept.LoadFromImage(stored) != TReadStatus::Valid) return false;
    }
    // Kept settings of another layout are never offered.
    if (kept.LayoutName() != file.LayoutName()) return false;
    kept.CopyTo(&previous, false);
    if (LogActive())
        LogWriteLnFuchsia(m_host.EscLabel() +
                          QStringLiteral(": the settings it had before the failed flash are offered back"));
    return true;
}

// Kept both in memory and in the host's store, so a later attempt finds them in either place.
void TFlashController::keepRescue(int slot, const TOndrel& previous) {
    previous.CopyTo(&m_rescue[slot], false);
    m_host.StoreRescueSettings(slot, previous.SaveToImage());
}

void TFlashController::dropRescue(int slot) {
    m_rescue.erase(slot);
    // Storing an empty image clears the stored rescue of the slot.
    m_host.StoreRescueSettings(slot, QByteArray());
}

void TFlashController::backupBeforeFlash(const TOndrel& esc) {
    // Cleared first, so a flash without a backup never reports an older backup path.
    m_lastBackup.clear();
    // Only a setup read cleanly is backed up.
    if (esc.ReadStatus() != TReadStatus::Valid) return;
    QString error;
    m_lastBackup = m_host.BackupSetup(esc, error);
    if (!m_lastBackup.isEmpty()) {
        if (LogActive()) {
            LogWriteBlack(QStringLiteral("Settings backup: "));
            LogWriteLnBlue(m_lastBackup);
        }
        return;
    }
    // An empty path with no error means no backup is made here, and the flash goes on without
    // asking.
    if (error.isEmpty()) return; // no backups here
    // When the backup failed, the user must agree to flash without one; No ends the flow silently.
    if (ShowMessageDialog(QStringLiteral("The settings of ") + m_host.EscLabel() +
                              QStringLiteral(" could not be saved before the flash:") + kCrLf + error +
                              kCrLf + kCrLf + QStringLiteral("Flash without a backup of the settings?"),
                          TMsgKind::Warning, mbYes | mbNo) != mbYes)
        AbortSilently();
}

bool TFlashController::settingsFromFailedFlashBackup(const TOndrel& now, TOndrel& previous, QString& file) {
    // The backup recorded for the selected slot by a failed write; none gives false.
    const QString path = m_failedFlashBackups.value(m_host.SelectedEsc());
    if (path.isEmpty()) return false;
    TIniFile ini;
    QString error;
    TOndrel restored;
    // restored starts as a copy of now, then section 0 of the ini file is loaded onto it.
    now.CopyTo(&restored, false);
    bool found = false;
    // An unreadable file, a refused section or no ESC found all give false with a log line,
    // leaving previous and file as they were.
    if (!ReadSetupFile(path, ini, error) || CheckSetupSection(ini, 0, restored).Refused() ||
        !LoadEscFromIni(ini, restored, found, 0) || !found) {
        if (LogActive())
            LogWriteLnRed(QStringLiteral("The backup ") + path + QStringLiteral(" cannot be read."));
        return false;
    }
    previous = restored;
    file = path;
    return true;
}

bool TFlashController::EraseFlashPage(quint32 address) {
    // The hourglass shows while the page is erased; without a flash driver the result is false.
    TBusyCursor hourglass(m_host);
    IFlashMemory* flash = m_host.Flash();
    return flash && flash->ErasePage(address);
}

bool TFlashController::VerifyMemory(const QByteArray& data, quint32 address, int skip) {
    TBusyCursor hourglass(m_host);
    // Empty data is refused with an error before the driver is asked.
    if (data.isEmpty()) {
        ShowError(QStringLiteral("Nothing to verify (memory size = 0)."));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    TProgressTitle verifying(QStringLiteral("Verifying ") + m_host.EscLabel());
    IFlashMemory* flash = m_host.Flash();
    const bool ok = flash && flash->VerifyFlash(data, address, skip);
    if (LogActive()) {
        LogWriteBlack(QStringLiteral("Time elapsed (s): "));
        LogWriteLnBlue(FormatText(QStringLiteral("%f"), {double(clock.elapsed()) / 1000.0}));
    }
    return ok;
}

// ------------------------------------------------------------ verify

void TFlashController::VerifyFlashMemory() {
    if (refuseWhileBusy()) return;
    TBusyGuard busy(*this);
    IFlashHost& h = m_host;
    // Failed until the check proves otherwise; every early return leaves it so, and the title's
    // destructor logs "FAILED".
    m_lastVerify = voFailed;
    TTitle title;
    if (LogActive()) LogWriteLnBlue(QStringLiteral("Verify flash memory"));
    title.Begin();

    // The verify always works on the master slot.
    h.SelectSlot(h.MasterIndex(), true);
    if (!h.EnsureInterfaceAndEsc(true)) return;
    // valid requires both a good read and a valid setup; it decides the preselected revision and
    // whether the code is compared at all.
    const bool valid = h.DeviceReadSetup(true) && h.CurrentEsc().IsValid();
    h.CurrentEsc().CopyTo(&h.EditSetup(), true);
    h.RefreshSetupView();
    // The ESC's raw settings are taken now, before the assistant opens.
    const QByteArray stored = h.RawSettings();

    QByteArray image;
    TFlashAssistantRequest request;
    request.McuId = int(signatureOf(h));
    request.Target = &h.CurrentEsc();
    request.EscNumber = h.SelectedEsc();
    request.CaptionPrefix = QStringLiteral("Read original HEX");
    // The ESC's revision is preselected only for a valid read.
    request.PreselectedRevision = valid ? h.EditSetup().RevisionText() : QString();
    request.Catalogue = m_catalogue ? m_catalogue : &FirmwareCatalogue();
    const int choice = ShowFlashAssistant(request);
    if (choice >= 0) {
        image = request.Catalogue->Image(choice, 0);
    } else if (choice == FlashAssistantPickFile) {
        TFileDialogRequest open;
        open.Title = QStringLiteral("Open");
        open.Filter = QString::fromLatin1(kHexFilter);
        open.DefaultExt = QStringLiteral("hex");
        open.InitialDir = h.FlashFolder();
        // Unlike the flash flow, the dialog here offers every hex file in the folder.
        open.FileName = open.InitialDir + QStringLiteral("*.hex");
        open.FileMustExist = true;
        if (PromptOpenFile(open) && !open.FileName.isEmpty()) {
            h.SetFlashFolder(QFileInfo(open.FileName).absolutePath() + QLatin1Char('/'));
            try {
                image = LoadHexImage(open.FileName);
            } catch (const EFOpenError& e) {
                AbortWithError(e.message());
            }
        }
    }
    // Without an image the flow ends failed without a further message.
    const TVerifyOutcome outcome = image.isEmpty() ? voFailed : VerifyAgainstImage(image, valid, stored);
    m_lastVerify = outcome;
    // Only an identical result finishes the title with "OK"; parameters that differ leave it to
    // the destructor, which logs "FAILED".
    if (outcome == voIdentical) title.Finish(QStringLiteral("OK"), LogColor::Green);
}

TFlashController::TVerifyOutcome TFlashController::VerifyAgainstImage(const QByteArray& image, bool valid,
                                                                      const QByteArray& stored) {
    IFlashHost& h = m_host;
    TVerifyOutcome outcome = voFailed;
    TOndrel file;
    file.LoadFromImage(image);
    // The code is compared only when the file and the read are valid and the MCU text and mode
    // index agree; otherwise the outcome stays failed.
    if (file.IsValid() && valid && h.EditSetup().McuText() == file.McuText() &&
        h.EditSetup().ModeIndex() == file.ModeIndex()) {
        // Trailing 0xFF bytes are trimmed and the length rounded up to a multiple of 8: if the
        // last other byte is at offset 291, used becomes 292 and then 296 bytes are verified from
        // kCodeStart; code that is all 0xFF gives an empty block, which VerifyMemory refuses.
        QByteArray code = image.mid(kCodeStart, kCodeLength);
        int used = int(code.size());
        while (used > 0 && quint8(code.at(used - 1)) == 0xFF)
            --used;
        used = (used + 7) / 8 * 8;
        code = image.mid(kCodeStart, qMin(used, kCodeLength));
        if (VerifyMemory(code, kCodeStart, 0)) {
            // With matching setups the deciphered settings pages are compared as well; a setup
            // mismatch after good code counts as parameters differing.
            if (h.EditSetup().IsSameSetup(&file, AllSyncGroups())) {
                QByteArray settings = image.mid(kSetupAddress);
                QByteArray ownStored = stored;
                DecipherSetup(settings, kSetupAddress, false);
                DecipherSetup(ownStored, kSetupAddress, false);
                // A shorter image tail is padded with 0xFF to the stored length: 40 bytes against
                // 64 stored get 24 bytes of 0xFF, and the first 64 are compared.
                if (settings.size() < ownStored.size())
                    settings.append(QByteArray(ownStored.size() - settings.size(), char(0xFF)));
                const bool same = settings.left(ownStored.size()) == ownStored;
                // Both deciphered buffers are overwritten with zeros after the comparison.
                settings.fill('\0');
                ownStored.fill('\0');
                outcome = same ? voIdentical : voParametersDiffer;
            } else {
                outcome = voParametersDiffer;
            }
        }
    }
    // Each outcome is reported: failure as an error, the two successes as information.
    if (outcome == voFailed)
        ShowError(VerifyOutcomeText(voFailed));
    else
        ShowInfo(VerifyOutcomeText(outcome));
    return outcome;
}
