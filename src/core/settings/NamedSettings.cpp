/*
 * Maps NAME=VALUE command-line requests onto a TOndrel. ParseSettingRequests checks form, names
 * and duplicates without needing an ESC. ApplySettingRequests then checks each value against the
 * given ESC's layout and ranges and writes it. The remaining functions list the settable names,
 * describe allowed values, map refusals to fixed codes and pick or compare setup entries for
 * output. The programmable ids form one contiguous run from Eep_Pgm_Direction to
 * Eep_Pgm_Auto_Tlm_Mode, and Eep_Name is the only addition.
 */
#include "core/settings/NamedSettings.h"

#include "core/settings/Ondrel.h"

#include <algorithm>

namespace {

// Every id outside the programmable run except Eep_Name, including 0, counts as not settable.
bool settable(quint8 id) {
    return (id >= Eep_Pgm_Direction && id <= Eep_Pgm_Auto_Tlm_Mode) || id == Eep_Name;
}

// Up to this many values a parameter's choices are named one by one.
constexpr int kNamedChoices = 8;

} // namespace

// Lists the programmable ids in ascending order, then Eep_Name.
QStringList SettableSettingNames() {
    QStringList names;
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
        names << ParamName(id);
    names << ParamName(Eep_Name);
    return names;
}

// NotANumber and OutOfRange share one code. A value outside the enumerators falls through to
// "failed".
QString SettingRefusalCode(TSettingRefusal refusal) {
    switch (refusal) {
    case TSettingRefusal::None:
        return QString();
    case TSettingRefusal::Syntax:
        return QStringLiteral("usage");
    case TSettingRefusal::UnknownName:
        return QStringLiteral("unknown-setting");
    case TSettingRefusal::ReadOnly:
        return QStringLiteral("read-only-setting");
    case TSettingRefusal::NotAvailable:
        return QStringLiteral("setting-not-available");
    case TSettingRefusal::NotANumber:
    case TSettingRefusal::OutOfRange:
        return QStringLiteral("out-of-range");
    }
    return QStringLiteral("failed");
}

QString AllowedSettingValues(const TOndrel& esc, quint8 id) {
    // The name is free text, so only its length limit is reported.
    if (id == Eep_Name) return QStringLiteral("text of up to %1 characters").arg(NameFieldSize);
    quint16 min = 0, max = 0;
    esc.GetRange(id, min, max);
    QString text = QStringLiteral("%1..%2").arg(min).arg(max);
    // Choices are named only when the range holds at most eight values. Demag 1..3 gives "1..3: 1
    // = ..., 2 = ..., 3 = ...", while min throttle gives just "900..2100". The range comes from
    // esc, so direction lists four or six choices depending on the layout revision.
    if (max - min < kNamedChoices) {
        QStringList choices;
        for (int v = min; v <= max; ++v)
            choices << QStringLiteral("%1 = %2").arg(v).arg(esc.ValueText(id, quint16(v)));
        text += QStringLiteral(": ") + choices.join(QStringLiteral(", "));
    }
    return text;
}

TSettingRefusal ParseSettingRequests(const QStringList& requests, QList<TSettingChange>& changes, QString& error) {
    // changes is cleared first. On a refusal it keeps the requests accepted before the failing
    // one.
    changes.clear();
    // The section keys come from a default TOndrel, so this check needs no real ESC.
    const QStringList sectionKeys = SetupSectionKeys(TOndrel());
    for (const QString& request : requests) {
        const int eq = request.indexOf(QLatin1Char('='));
        // This catches both a missing '=' (index -1) and an empty name ("=5", index 0). Only the
        // name is trimmed; the value is kept verbatim for the apply step.
        if (eq <= 0) {
            error = QStringLiteral("\"%1\" is not NAME=VALUE").arg(request);
            return TSettingRefusal::Syntax;
        }
        const QString name = request.left(eq).trimmed();
        const quint8 id = ParamByName(name);
        // A section key that is not a parameter passes here with id 0, and is then refused as
        // read-only rather than unknown.
        const bool known = id != 0 || std::any_of(sectionKeys.cbegin(), sectionKeys.cend(), [&](const QString& k) {
                               return k.compare(name, Qt::CaseInsensitive) == 0;
                           });
        if (!known) {
            error = QStringLiteral("no setting is named %1 (ondrel-cli help setting-names lists them)").arg(name);
            return TSettingRefusal::UnknownName;
        }
        if (!settable(id)) {
            error = QStringLiteral("%1 is not programmable: the firmware or the hardware sets it").arg(name);
            return TSettingRefusal::ReadOnly;
        }
        TSettingChange change;
        change.Id = id;
        change.Name = ParamName(id);
        change.Value = request.mid(eq + 1);
        // Duplicates are found by id, not by spelling.
        if (std::any_of(changes.cbegin(), changes.cend(), [&](const TSettingChange& c) { return c.Id == id; })) {
            error = QStringLiteral("%1 is given twice").arg(change.Name);
            return TSettingRefusal::Syntax;
        }
        changes.append(change);
    }
    return TSettingRefusal::None;
}

TSettingRefusal ApplySettingRequests(TOndrel& esc, const QStringList& requests, QList<TSettingChange>& changes,
                                     QString& error) {
    if (const TSettingRefusal r = ParseSettingRequests(requests, changes, error); r != TSettingRefusal::None)
        return r;
    // Changes are applied in ascending id order whatever the request order, so Eep_Name, whose id
    // lies above the programmable run, comes last.
    std::sort(changes.begin(), changes.end(),
              [](const TSettingChange& a, const TSettingChange& b) { return a.Id < b.Id; });
    for (TSettingChange& change : changes) {
        if (change.Id == Eep_Name) {
            const QString text = change.Value.trimmed();
            // Rejects a name longer than the field, any non-ASCII character (its Latin-1 and UTF-8
            // bytes differ) and a leading '*'.
            if (text.size() > NameFieldSize || text.toLatin1() != text.toUtf8() ||
                text.toLatin1().startsWith('*')) {
                error = QStringLiteral("%1=%2 is not allowed; allowed: %3 (ASCII, not starting with *)")
                            .arg(change.Name, change.Value, AllowedSettingValues(esc, Eep_Name));
                return TSettingRefusal::OutOfRange;
            }
            esc.SetName(text);
            change.Value = text;
            continue;
        }
        if (!esc.IsAvailable(change.Id)) {
            error = QStringLiteral("%1 does not exist on this ESC (layout %2, Ondrel %3, layout revision %4)")
                        .arg(change.Name, esc.LayoutName(), esc.RevisionText())
                        .arg(esc.LayoutRevision());
            return TSettingRefusal::NotAvailable;
        }
        bool ok = false;
        // The value is parsed in base 10 after trimming, so "0x10" or "1.5" give NotANumber.
        const int value = change.Value.trimmed().toInt(&ok, 10);
        if (!ok) {
            error = QStringLiteral("%1=%2: the value is not a number; allowed: %3")
                        .arg(change.Name, change.Value, AllowedSettingValues(esc, change.Id));
            return TSettingRefusal::NotANumber;
        }
        // The bounds 0..0xFFFF are checked before the narrowing cast, so 70000 cannot wrap into
        // 4464.
        if (value < 0 || value > 0xFFFF || !esc.InRange(change.Id, quint16(value))) {
            error = QStringLiteral("%1=%2 is out of range; allowed: %3")
                        .arg(change.Name, change.Value, AllowedSettingValues(esc, change.Id));
            return TSettingRefusal::OutOfRange;
        }
        esc.SetValue(change.Id, quint16(value));
        // The value is read back because SetValue may adjust it. The reported text is the stored
        // number, so "007" becomes "7".
        change.Number = esc.GetValue(change.Id);
        change.Value = QString::number(change.Number);
    }
    // The pair of throttle limits must keep its distance, as on the setup page.
    const bool throttleChanged = std::any_of(changes.cbegin(), changes.cend(), [](const TSettingChange& c) {
        return c.Id == Eep_Pgm_Ppm_Min_Throttle || c.Id == Eep_Pgm_Ppm_Max_Throttle;
    });
    // This runs after all changes, so both limits may move together in one call. It applies only
    // when one of the two limits was requested and both exist on this ESC.
    if (throttleChanged && esc.IsAvailable(Eep_Pgm_Ppm_Min_Throttle) && esc.IsAvailable(Eep_Pgm_Ppm_Max_Throttle)) {
        const int min = esc.GetValue(Eep_Pgm_Ppm_Min_Throttle);
        const int max = esc.GetValue(Eep_Pgm_Ppm_Max_Throttle);
        if (max - min < MinThrottleGap) {
            error = QStringLiteral("Eep_Pgm_Ppm_Min_Throttle=%1 and Eep_Pgm_Ppm_Max_Throttle=%2 are too close: the "
                                   "maximum must be at least %3 above the minimum")
                        .arg(min)
                        .arg(max)
                        .arg(MinThrottleGap);
            return TSettingRefusal::OutOfRange;
        }
    }
    return TSettingRefusal::None;
}

QList<TSetupEntry> SelectSettingEntries(const TOndrel& esc, const QStringList& names, QStringList& unknown) {
    const QList<TSetupEntry> entries = SetupSectionEntries(esc);
    unknown.clear();
    // No names means every entry in SetupSectionEntries order. A name given twice yields its entry
    // twice.
    if (names.isEmpty()) return entries;
    QList<TSetupEntry> selected;
    for (const QString& name : names) {
        const auto it = std::find_if(entries.cbegin(), entries.cend(), [&](const TSetupEntry& e) {
            return e.Key.compare(name, Qt::CaseInsensitive) == 0;
        });
        // Matching ignores case and uses the keys of this esc, so a key absent on it lands in
        // unknown.
        if (it == entries.cend())
            unknown << name;
        else
            selected << *it;
    }
    return selected;
}

QList<TSetupEntry> SettingsDifferentFromDefaults(const TOndrel& esc) {
    QList<TSetupEntry> entries;
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        // Skips parameters this ESC lacks, those with no default and those already at their
        // default.
        if (!esc.IsAvailable(id) || esc.DefaultValue(id) == NoValue || esc.IsDefault(id)) continue;
        const quint16 v = esc.GetValue(id);
        // One-byte parameters report only their low byte.
        entries.append({ParamName(id), QString::number(ParamWidth(id) == 2 ? v : (v & 0xFF))});
    }
    return entries;
}
