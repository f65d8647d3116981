// ondrel-cli --interface KIND --port PATH settings save --esc N FILE.ini
// ondrel-cli --interface KIND --port PATH settings save --all FILE.ixi
// ondrel-cli --interface KIND --port PATH settings load --esc N FILE.ini
// ondrel-cli --interface KIND --port PATH settings load --all FILE.ixi
//
// Setup files from and to the ESCs behind any interface driver. A load reads
// each ESC, merges the file's section into its settings as the window does
// (hardware-bound values stay the ESC's), writes, reads back and compares.
// A file that is refused changes nothing on any ESC; a question (another
// firmware revision) gets its safe answer No, which ends the load.
#include "cli/CliCommands.h"
#include "cli/CliPrompt.h"

#include "core/base/IniFile.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupFile.h"
#include "core/settings/SetupSection.h"
#include "devices/EscFlashHost.h"
#include "devices/EscInterface.h"

#include <QFileInfo>

#include <cstdio>
#include <vector>

namespace {

// Flushes after every line so that each result shows up at once and in order, even when stdout is
// a pipe.
void out(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Side remarks go to stderr with the program prefix, so stdout carries only the per-ESC result
// lines.
void note(const QString& line) {
    std::fprintf(stderr, "ondrel-cli: %s\n", line.toLocal8Bit().constData());
}

// Appends the prompt's last collected message when there is one, e.g. "ESC#2: reading the settings
// failed: " followed by that message; otherwise the fallback stands alone.
QString lastMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return prompt.HasMessage() ? fallback + QStringLiteral(": ") + prompt.LastMessageLine() : fallback;
}

// The ESC's settings, read through the driver; false when it did not answer
// or holds no valid, unmarked settings (reason in error).
bool readEsc(IEscInterface& driver, quint8 kind, int esc, TOndrel& settings, QString& error) {
    // Clears the prompt first so that a message left by an earlier ESC is not reported as this
    // read's reason.
    TCliPrompt::Instance().Clear();
    TEscFlashHost host(driver, kind, esc);
    // This error text ends in "no ESC answers", which save and load test with endsWith to tell an
    // empty channel from a real failure.
    if (!host.EnsureEsc(false)) {
        error = QStringLiteral("ESC#%1: no ESC answers").arg(esc);
        return false;
    }
    if (!host.DeviceReadSetup(true)) {
        error = lastMessage(QStringLiteral("ESC#%1: reading the settings failed").arg(esc));
        return false;
    }
    settings = host.CurrentEsc();
    // Only TReadStatus::Valid counts as a usable read; any other status fails with its text.
    if (settings.ReadStatus() != TReadStatus::Valid) {
        error = QStringLiteral("ESC#%1 holds no valid settings (%2)").arg(esc).arg(settings.StatusText());
        return false;
    }
    return true;
}

// The keys whose values differ between two setups, with both values.
QStringList differences(const TOndrel& wanted, const TOndrel& now) {
    // Compares only keys of the wanted setup; a key missing from the read-back setup gives no
    // entry.
    QStringList diffs;
    const QList<TSetupEntry> a = SetupSectionEntries(wanted);
    const QList<TSetupEntry> b = SetupSectionEntries(now);
    for (const TSetupEntry& e : a) {
        // Keys starting with Eep_Hw_ and Eep_Nondamped_Capable are left out, so hardware-bound
        // values that stay the ESC's are never reported as not arrived.
        if (e.Key.startsWith(QLatin1String("Eep_Hw_")) || e.Key == QLatin1String("Eep_Nondamped_Capable"))
            continue;
        for (const TSetupEntry& f : b)
            if (f.Key == e.Key && f.Value != e.Value)
                diffs << QStringLiteral("%1 wanted %2, reads %3").arg(e.Key, e.Value, f.Value);
    }
    return diffs;
}

// The INI starts empty, not from the file on disk; SetFileName only sets where it is written, and
// each ESC goes to section esc with --all and to section 0 otherwise.
int save(IEscInterface& driver, quint8 kind, const QList<int>& escs, bool multiple, const QString& fileName) {
    TIniFile ini;
    ini.SetFileName(fileName);
    QStringList failed;
    int saved = 0;
    for (int esc : escs) {
        TOndrel settings;
        QString error;
        if (!readEsc(driver, kind, esc, settings, error)) {
            // Channels without an ESC are no failure of a whole-box save.
            if (!(multiple && error.endsWith(QLatin1String("no ESC answers")))) failed << error;
            // section(": ", 1) keeps the second field, e.g. "ESC#3: no ESC answers" prints as
            // "ESC#3: no ESC answers" again, not "ESC#3: ESC#3: ...".
            out(QStringLiteral("ESC#%1: %2")
                    .arg(esc)
                    .arg(multiple ? error.section(QStringLiteral(": "), 1) : QStringLiteral("not saved")));
            continue;
        }
        // A failed write of the file stops the whole save at once, even after earlier ESCs were
        // saved.
        if (!SaveEscToIni(ini, settings, multiple ? esc : 0, &error))
            return CliFail(QStringLiteral("%1 was not written: %2").arg(fileName, error));
        ++saved;
        out(QStringLiteral("ESC#%1: saved \"%2\"").arg(esc).arg(settings.Title()));
    }
    // Nothing saved: the message says either that no ESC answered or lists the real failures.
    if (saved == 0)
        return CliFail(failed.isEmpty()
                           ? QStringLiteral("no ESC answered; no file written")
                           : failed.join(QStringLiteral("; ")) + QStringLiteral("; no file written"));
    // A partial save still exits with 1 and names the ESCs that are missing from the file.
    if (!failed.isEmpty())
        return CliFail(QStringLiteral("%1 holds only the ESCs saved above: %2")
                           .arg(fileName, failed.join(QStringLiteral("; "))));
    out(QStringLiteral("Saved Setup to \"%1\"").arg(fileName));
    return 0;
}

// Carries one ESC from the checking pass to the writing pass: its number, its file section, the
// settings as read and the section check.
struct TLoadPlan {
    int Esc;
    int Section;
    TOndrel Current;
    TSetupSectionCheck Check;
};

// Two passes: the first reads every ESC and checks every section, returning before any write on
// the first problem; the second merges, writes, reads back and compares each ESC.
int load(IEscInterface& driver, quint8 kind, const QList<int>& escs, bool multiple, const QString& fileName) {
    TIniFile ini;
    QString error;
    if (!ReadSetupFile(fileName, ini, error)) return CliFail(error + QStringLiteral(" Nothing was written."));
    // Every ESC is read and every section checked before anything is written.
    std::vector<TLoadPlan> plans;
    QStringList refused;
    for (int esc : escs) {
        // Section 0 holds the single-ESC setup; with --all the section number is the ESC number.
        const int section = multiple ? esc : 0;
        TLoadPlan plan{esc, section, TOndrel(), {}};
        if (!readEsc(driver, kind, esc, plan.Current, error)) {
            // A silent channel is skipped in --all, with a note when the file had a setup for it.
            if (multiple && error.endsWith(QLatin1String("no ESC answers"))) {
                if (ini.SectionExists(SetupSectionName(section)))
                    note(QStringLiteral("ESC#%1: the file has a setup for it, but no ESC answers").arg(esc));
                continue;
            }
            // Any other read failure stops the load before anything is written.
            return CliFail(error + QStringLiteral("; nothing was written"));
        }
        // One marked or prototype ESC stops the load for all ESCs, even those that are fine.
        if (plan.Current.IsFlashFailedMarked() || plan.Current.IsInvalidMarked() ||
            plan.Current.IsPrototype())
            return CliFail(
                QStringLiteral("ESC#%1 is marked by a failed flash or is a prototype: settings cannot "
                               "be written; nothing was written")
                    .arg(esc));
        plan.Check = CheckSetupSection(ini, section, plan.Current);
        // A missing section is fatal for --esc, while --all just leaves that ESC unchanged.
        if (!plan.Check.SectionFound) {
            if (!multiple)
                return CliFail(
                    QStringLiteral("%1 holds no single-ESC setup (section [ESC0]); nothing was written")
                        .arg(fileName));
            out(QStringLiteral("ESC#%1: no data in the file, left as it is").arg(esc));
            continue;
        }
        // Refusals are collected over all ESCs, so the message lists every refused section at
        // once.
        if (plan.Check.Refused()) refused << SetupRefusalText(fileName, section, plan.Check);
        plans.push_back(plan);
    }
    if (!refused.isEmpty())
        return CliFail(refused.join(QStringLiteral(" ")) + QStringLiteral(" Nothing was written."));
    // Empty when every channel was silent or had no section in the file.
    if (plans.empty()) return CliFail(QStringLiteral("no ESC to load; nothing was written"));

    QStringList failures;
    for (TLoadPlan& plan : plans) {
        for (const QString& n : plan.Check.Notes)
            note(QStringLiteral("ESC#%1: %2").arg(plan.Esc).arg(n));
        // The merge starts from the ESC's own settings, so values the section does not set keep
        // the ESC's values.
        TOndrel wanted = plan.Current;
        TCliPrompt::Instance().Clear();
        bool found = false;
        // Any message the prompt collects during the merge counts as a failed merge even when
        // LoadEscFromIni returns true; that ESC is skipped and the others are still written.
        if (!LoadEscFromIni(ini, wanted, found, plan.Section) || TCliPrompt::Instance().HasMessage()) {
            failures << lastMessage(QStringLiteral("ESC#%1: the setup was not merged").arg(plan.Esc)) +
                            QStringLiteral(" (not written)");
            continue;
        }
        TEscFlashHost host(driver, kind, plan.Esc);
        host.EditSetup() = wanted;
        const bool written = host.WriteSetupOfSelected(AllSyncGroups(), false);
        TOndrel now;
        QString readError;
        // A failed read-back is reported with the write status line and the read error.
        if (!readEsc(driver, kind, plan.Esc, now, readError)) {
            failures << QStringLiteral("ESC#%1: %2 (%3)").arg(plan.Esc).arg(host.StatusLine(), readError);
            continue;
        }
        const QStringList diffs = differences(wanted, now);
        // A write reported as done still fails when the read-back differs; the message then lists
        // the values that did not arrive.
        if (!written || !diffs.isEmpty()) {
            failures << QStringLiteral("ESC#%1: %2 %3")
                            .arg(plan.Esc)
                            .arg(host.StatusLine(), diffs.isEmpty()
                                                        ? QString()
                                                        : QStringLiteral("Values that did not arrive: ") +
                                                              diffs.join(QStringLiteral(", ")));
            continue;
        }
        out(QStringLiteral("ESC#%1: %2 \"%3\"").arg(plan.Esc).arg(host.StatusLine(), now.Title()));
    }
    // Failures are reported only after every planned ESC was tried, so the ESCs written before a
    // failure keep their new settings.
    if (!failures.isEmpty()) return CliFail(failures.join(QStringLiteral("; ")));
    out(QStringLiteral("Read Setup from \"%1\"").arg(fileName));
    return 0;
}

} // namespace

int RunSetupFileCommand(IEscInterface& driver, quint8 kind, int esc, bool all,
                        const QStringList& positional) {
    const QString usage = QStringLiteral("usage: settings save|load --esc N FILE.ini | --all FILE.ixi");
    // Needs exactly one of --esc N and --all: esc 0 without --all fails, and so does an ESC number
    // together with --all.
    if (positional.size() != 2 || (esc != 0) == all) return CliFail(usage);
    const QString sub = positional[0];
    // The absolute path is used for all messages and for the file itself.
    const QString fileName = QFileInfo(positional[1]).absoluteFilePath();
    const QString wantedSuffix = all ? QStringLiteral("ixi") : QStringLiteral("ini");
    // The suffix is compared case-insensitively, so "BOX.IXI" passes for --all.
    if (QFileInfo(fileName).suffix().compare(wantedSuffix, Qt::CaseInsensitive) != 0)
        return CliFail(QStringLiteral("%1 takes a .%2 file")
                           .arg(all ? QStringLiteral("--all") : QStringLiteral("--esc N"), wantedSuffix));
    QList<int> escs;
    if (all) {
        if (!driver.MultiEscCapable())
            return CliFail(QStringLiteral("the interface reaches one ESC only: use --esc 1 and a .ini file"));
        // ESCs 1 up to MaxEscCount, capped at 8; e.g. a count of 4 gives 1 to 4, and a count of 0
        // gives an empty list that save and load both reject.
        for (int n = 1; n <= qMin(driver.MaxEscCount(), 8); ++n)
            escs << n;
    } else {
        escs << esc;
    }
    if (sub == QLatin1String("save")) return save(driver, kind, escs, all, fileName);
    if (sub == QLatin1String("load")) return load(driver, kind, escs, all, fileName);
    return CliFail(usage);
}
