/*
 * Turns the read status of an ESC's settings into a verdict number, and a verdict into the message
 * the user sees. EvaluateReadVerdict is applied to the read settings first. ReadVerdictMessage
 * then builds the text, buttons and follow-up flags for that verdict and leaves the message empty
 * for verdicts that show nothing.
 */
#include "core/state/ReadVerdict.h"

#include "core/base/TextFormat.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"

namespace {
const char* const kPrototypeText = "pre-release Rev31.x prototype sample";
const char* const kCorruptedTail =
    "Now the memory content is most likely corrupted, so do not try to use this ESC.\\n\\n"
    "Do you want to try to flash the again with Ondrel, to remedy the failure?";
} // namespace

quint8 EvaluateReadVerdict(const TOndrel& esc) {
    switch (esc.ReadStatus()) {
    case TReadStatus::Valid:
    case TReadStatus::PrototypeSample:
        // Both Valid and PrototypeSample go through these checks; the prototype test comes first,
        // so a marked prototype still yields rvPrototype.
        if (esc.IsPrototype()) return rvPrototype;
        if (esc.IsFlashFailedMarked() || esc.IsInvalidMarked()) return rvFlashFailed;
        return rvGood;
    case TReadStatus::FirmwareTooNew:
        return rvTooNew;
    case TReadStatus::UnknownMcu:
        return rvMcuUnknown;
    case TReadStatus::SectionErased:
        return rvErased;
    case TReadStatus::SectionTooShort:
        return rvReadFailed;
    // Every status not listed above ends as rvCorrupted.
    default:
        return rvCorrupted;
    }
}

TReadVerdictMessage ReadVerdictMessage(quint8 verdict, const QString& escLabel, const TOndrel& esc,
                                       const QString& productName) {
    TReadVerdictMessage m;
    // rvGood, rvFlashFailed and any unlisted number reach default and leave Show false with an
    // empty Text.
    switch (verdict) {
    case rvReadFailed:
        m.Show = true;
        m.Buttons = mbOK;
        m.Text =
            FormatText(QStringLiteral("%s: Reading the Setup of this ESC has failed for unknown reason.\\n\\n"
                                      "Please check the connections and try again."),
                       {escLabel});
        break;
    case rvCorrupted:
    case rvErased:
        m.Show = true;
        // Corrupted and erased share the buttons, the flag and the tail; only the first sentence
        // differs, naming a write attempt or a write-or-flash attempt.
        m.Buttons = mbYes | mbCancel;
        m.FlashOnYes = true;
        m.Text = FormatText(
            QStringLiteral("%s: ") +
                (verdict == rvCorrupted
                     ? QStringLiteral("Most likely a write attempt to this ESC has failed.\\n")
                     : QStringLiteral("Most likely a write or flash attempt to this ESC has failed.\\n")) +
                QLatin1String(kCorruptedTail),
            {escLabel});
        break;
    case rvTooNew:
        m.Show = true;
        m.Buttons = mbOK;
        // The pieces are formatted one by one and joined, each with its own arguments: the
        // supported main and sub revision, the revision read from the ESC, then the product name.
        m.Text =
            FormatText(QStringLiteral("This application supports firmware up to revision %d.%d."),
                       {SupportedMainRevision, SupportedSubRevision}) +
            FormatText(QStringLiteral("\\n")) +
            FormatText(QStringLiteral("Found firmware revision: %s"), {esc.RevisionText()}) +
            FormatText(QStringLiteral("\\n\\n")) +
            FormatText(
                QStringLiteral("Please contact the Ondrel team in order to get the latest revision of %s..."),
                {productName});
        break;
    case rvMcuUnknown:
        m.Show = true;
        m.Buttons = mbYes | mbCancel;
        // Yes here asks the caller for the update check, not for a flash.
        m.UpdateOnYes = true;
        m.Text =
            FormatText(QStringLiteral("%s: Ondrel_32 MCU \"%s\" is not yet supported by %s!\\n\\n"
                                      "Please download the latest revsion.\\nCheck the for new revsion now?"),
                       {escLabel, esc.McuDisplayText(), productName});
        break;
    case rvPrototype:
        m.Show = true;
        // The only verdict shown as an error; all the others keep the default warning kind.
        m.Kind = TMsgKind::Error;
        m.Buttons = mbOK;
        m.Text = FormatText(QStringLiteral("Sorry, %s seems to be a \"%s\" %s.\\n\\n"
                                           "It is not possible to upgrade this ESC to a release version."),
                            {escLabel, esc.LayoutName(), QLatin1String(kPrototypeText)});
        break;
    default:
        break;
    }
    return m;
}
