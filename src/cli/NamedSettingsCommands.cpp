// ondrel-cli --interface KIND --port PATH get --esc ESCS [NAME...]
// ondrel-cli --interface KIND --port PATH set --esc ESCS [--dry-run] NAME=VALUE...
// ondrel-cli --interface KIND --port PATH diff --esc ESCS
//
// Settings by the names of the setup files, one ESC at a time (the device
// command loop calls these for each selected ESC). set writes through the
// window's settings write (read, checks, merge, write, read back, compare).
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"
#include "cli/CliPrompt.h"
#include "cli/DeviceSession.h"

#include "core/settings/NamedSettings.h"
#include "core/settings/Ondrel.h"
#include "devices/EscFlashHost.h"

namespace {

// Appends the prompt's last message line after the fallback, joined by ": ", when the prompt holds
// a message.
QString lastMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

// Reads the ESC's settings into host.CurrentEsc(); false after the error.
bool readSettings(TEscFlashHost& host, int esc) {
    if (!host.DeviceReadSetup(true)) {
        // The failure is reported here with its code, so callers only return 1.
        CliFailCode(QStringLiteral("read-failed"),
                    lastMessage(QStringLiteral("ESC#%1: reading the settings failed").arg(esc)));
        return false;
    }
    const TOndrel& settings = host.CurrentEsc();
    // Only a Valid read counts; any other status is reported with its text folded onto one line.
    if (settings.ReadStatus() != TReadStatus::Valid) {
        CliFailCode(QStringLiteral("no-settings"), QStringLiteral("ESC#%1 holds no readable settings (%2)")
                                                       .arg(esc)
                                                       .arg(settings.StatusText().simplified()));
        return false;
    }
    return true;
}

QString valueOf(const TOndrel& settings, quint8 id) {
    // The name setting is shown as text; every other setting as a number.
    if (id == Eep_Name) return settings.NameText();
    const quint16 v = settings.GetValue(id);
    // Two-byte parameters show all 16 bits, others only the low byte; for example, 0x1234 for a
    // one-byte parameter prints "52".
    return QString::number(ParamWidth(id) == 2 ? v : (v & 0xFF));
}

// What a settings write that did not succeed left on the ESC.
QString stateAfterFailedWrite(TSetupWriteOutcome outcome) {
    // Only WriteFailed can leave a partial write; every other outcome is reported as unchanged.
    return outcome == TSetupWriteOutcome::WriteFailed
               ? QStringLiteral("settings may be incomplete: write them again or load a setup file")
               : QStringLiteral("unchanged");
}

} // namespace

int GetSettingsOfEsc(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    TEscFlashHost host(s.driver, s.kind, esc);
    if (!readSettings(host, esc)) return 1;
    QStringList unknown;
    const QList<TSetupEntry> entries = SelectSettingEntries(host.CurrentEsc(), a.positional, unknown);
    // Any unknown name fails the command before anything is printed, and the message lists the
    // ESC's setting keys.
    if (!unknown.isEmpty())
        return CliFailCode(QStringLiteral("unknown-setting"),
                           QStringLiteral("ESC#%1 has no setting named %2 (its settings: %3)")
                               .arg(esc)
                               .arg(unknown.join(QStringLiteral(", ")), SetupSectionKeys(host.CurrentEsc()).join(
                                                                            QStringLiteral(", "))));
    for (const TSetupEntry& e : entries)
        CliOut(e.Key + QLatin1Char('=') + e.Value);
    return 0;
}

int DiffSettingsOfEsc(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    // diff takes no names.
    if (!a.positional.isEmpty())
        return CliFailCode(QStringLiteral("usage"), QStringLiteral("diff takes no names: %1").arg(a.positional.first()));
    TEscFlashHost host(s.driver, s.kind, esc);
    if (!readSettings(host, esc)) return 1;
    // Prints only the settings whose values differ from the defaults.
    for (const TSetupEntry& e : SettingsDifferentFromDefaults(host.CurrentEsc()))
        CliOut(e.Key + QLatin1Char('=') + e.Value);
    return 0;
}

int SetSettingsOfEsc(TDeviceSession& s, const TDeviceArgs& a, int esc) {
    TCliOutput& output = TCliOutput::Instance();
    TEscFlashHost host(s.driver, s.kind, esc);
    if (!readSettings(host, esc)) return 1;
    const TOndrel& current = host.CurrentEsc();
    TOndrel edit;
    // Requests are applied to a copy, so current keeps the values as read for the comparison
    // below.
    current.CopyTo(&edit, true);
    QList<TSettingChange> changes;
    QString error;
    const TSettingRefusal refusal = ApplySettingRequests(edit, a.positional, changes, error);
    // A refused request fails before any write.
    if (refusal != TSettingRefusal::None)
        return CliFailCode(SettingRefusalCode(refusal),
                           QStringLiteral("ESC#%1: %2; nothing was written").arg(esc).arg(error));
    int differing = 0;
    for (const TSettingChange& c : changes) {
        const QString before = valueOf(current, c.Id);
        // Compares text forms: the requested value counts as unchanged only if it matches
        // valueOf's formatting exactly.
        if (before == c.Value) {
            CliOut(QStringLiteral("%1: %2 (as it is)").arg(c.Name, c.Value));
        } else {
            CliOut(QStringLiteral("%1: %2 -> %3").arg(c.Name, before, c.Value));
            ++differing;
        }
    }
    // A dry run still prints the planned changes above, then stops.
    if (a.dryRun) {
        CliOut(QStringLiteral("Dry run: nothing was written."));
        output.SetEscState(QStringLiteral("unchanged"));
        return 0;
    }
    // If every requested value already matches, no write is attempted.
    if (differing == 0) {
        CliOut(QStringLiteral("Nothing to write: the ESC holds these values."));
        output.SetEscState(QStringLiteral("unchanged"));
        return 0;
    }
    // Cleared so that lastMessage shows only messages from this write.
    TCliPrompt::Instance().Clear();
    // The edited copy becomes the setup that WriteSetupOfSelected writes.
    host.EditSetup() = edit;
    if (!host.WriteSetupOfSelected(AllSyncGroups(), false)) {
        // The ESC's state is recorded before the failure is returned.
        output.SetEscState(stateAfterFailedWrite(host.LastWriteOutcome()));
        return CliFailCode(QStringLiteral("write-failed"),
                           lastMessage(QStringLiteral("ESC#%1: %2").arg(esc).arg(host.StatusLine().simplified())));
    }
    CliOut(host.StatusLine().simplified());
    output.SetEscState(QStringLiteral("settings written, read back and equal"));
    return 0;
}
