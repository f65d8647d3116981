/*
 * Decides whether and what to write to an ESC's settings, checking in order a fresh read-back, the
 * prototype and flash-failed marks, the caller's verdict and whether the edit already matches. It
 * then merges the edit into a copy of the ESC's settings twice, first in a pass that may ask the
 * user to accept an adapted setup and then for real. Finally it writes the result and confirms it
 * by reading back again. Each exit carries an outcome and a status text.
 */
#include "core/firmware/SetupWriteFlow.h"

#include "core/base/FlashLayout.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/SettingsSectionWrite.h"
#include "core/settings/Ondrel.h"

namespace {

TSetupWriteResult outcome(TSetupWriteOutcome outcome, const QString& status) {
    TSetupWriteResult r;
    r.Outcome = outcome;
    r.Status = status;
    return r;
}

} // namespace

TSetupWriteResult RunSetupWrite(TOndrel& esc, const TOndrel& edit, TSyncGroups groups,
                                const TSetupWriteSteps& steps) {
    using O = TSetupWriteOutcome;
    const QString failed = QStringLiteral("Write Failed.");
    // A failed read-back or a block that did not decode ends the flow before any mark is checked.
    if (!steps.ReadBack() || esc.ReadStatus() != TReadStatus::Valid) return outcome(O::ReadFailed, failed);
    if (esc.IsPrototype())
        return outcome(O::Prototype,
                       FormatText(QStringLiteral("The current ESC is a prototype sample, made for testing only.\\n"
                                                 "It may not be upgraded with a release revision")));
    if (esc.IsFlashFailedMarked() || esc.IsInvalidMarked())
        return outcome(O::FlashFailedMarked,
                       FormatText(QStringLiteral("Prior atempt to flash the ESC failed\\nWriting settings is "
                                                 "prohibited.\\n\\nPlease retry the flash procedure first")));
    if (!steps.VerdictGood()) return outcome(O::VerdictNeedsUser, failed);
    if (esc.IsSameSetup(&edit, groups))
        return outcome(O::AlreadyUpdated, QStringLiteral("Nothing to write. ESC already updated."));

    TOndrel target;
    esc.CopyTo(&target, true);
    // In this first merge, with true as the last argument, an Adapted result asks the user before
    // anything is written; the second merge below then applies the edit.
    switch (target.MergeFromMaster(edit, groups, true)) {
    case TOndrel::TMerge::Adapted:
        if (ShowMessageDialog(target.TransformQuestion(edit), TMsgKind::Confirmation, mbYes | mbNo) != mbYes)
            return outcome(O::Declined, failed);
        break;
    case TOndrel::TMerge::ModesDiffer:
        return outcome(O::ModesDiffer,
                       QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match."));
    default:
        break;
    }
    if (target.MergeFromMaster(edit, groups, false) == TOndrel::TMerge::ModesDiffer)
        return outcome(O::MergeFailed, QStringLiteral("Failed to apply parameter settings."));
    // After the merge the target can equal the ESC even when edit did not, so nothing is written
    // then.
    if (esc.IsSameSetup(&target, groups))
        return outcome(O::AlreadyMatches, QStringLiteral("Nothing to write. ESC already matches with the parameters."));

    bool written;
    {
        TProgressTitle writing(QStringLiteral("Writing ") + steps.EscLabel);
        written = WriteSettingsSection(target.SaveToImage(), esc, FlashLayout::SettingsAddress, steps.WriteBlock);
    }
    // The ESC's settings as read before the write went to the journal on a
    // failure; what counts now is what the ESC holds.
    if (written && steps.ReadBack() && esc.IsValid() && esc.IsSameSetup(&target, groups))
        return outcome(O::Written, QStringLiteral("Write OK."));
    return outcome(O::WriteFailed, failed);
}
