/*
 * Checks, loads and saves the ESC sections of setup files. ReadSetupFile validates a file on disk
 * and loads its text into a TIniFile. CheckSetupSection then inspects one section and returns
 * errors, which refuse the section, and notes, which only report. LoadEscFromIni merges a section
 * into a setup read from the ESC, and SaveEscToIni writes one section and then the whole file.
 * Both the check and the load build their TOndrel through ReadSetupSection, so the check sees the
 * values the load would merge.
 */
#include "core/settings/SetupFile.h"

#include "core/base/IniFile.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/settings/MusicNotes.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupFileKeys.h"
#include "core/settings/SetupSection.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Keys a section may hold besides the parameter names.
const char* const kLegacyKeys[] = {"Name", "Eep_BESC_Layout", "Eep_ESC_Mode"};
// The layout field holds the name between two '#'.
constexpr int LayoutNameMax = LayoutFieldSize - 2;

// A key is accepted when it resolves to a real parameter id other than Eep_Dummy, or when it
// matches a listed legacy key in any letter case.
bool knownKey(const QString& key) {
    const quint8 id = ParamByName(key);
    if (id != Eep_Invalid && id != Eep_Dummy) return true;
    for (const char* legacy : kLegacyKeys)
        if (key.compare(QLatin1String(legacy), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The mode key counts as a byte; among parameters, only ids from Eep_FW_Main_Revision to
// Eep_Nondamped_Capable (without Eep_Dummy) hold numbers, and their limit follows the stored
// width, 0xFFFF for two bytes and 0xFF otherwise.
bool isNumberKey(const QString& key, int& maxValue) {
    if (key.compare(SetupFileKey::Mode, Qt::CaseInsensitive) == 0) {
        maxValue = 255;
        return true;
    }
    const quint8 id = ParamByName(key);
    if (id < Eep_FW_Main_Revision || id > Eep_Nondamped_Capable || id == Eep_Dummy) return false;
    maxValue = ParamWidth(id) == 2 ? 0xFFFF : 0xFF;
    return true;
}

bool printableAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// CRLF pairs are replaced first so that each one becomes a single space rather than two.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QString SetupFileOpenFilter(bool multiple) {
    return QStringLiteral("Ondrel ") + QStringLiteral("Setup file") +
           (multiple ? QStringLiteral(" (*.ixi)|*.ixi") : QStringLiteral(" (*.ini)|*.ini"));
}

QString SetupFileSaveFilter(bool multiple) {
    return multiple ? QStringLiteral("Ondrel32 Multiple-ESC Setup file (*.ixi)|*.ixi")
                    : QStringLiteral("Ondrel32 Setup file (*.ini)|*.ini");
}

QString SetupFileExtension(bool multiple) {
    return multiple ? QStringLiteral("ixi") : QStringLiteral("ini");
}

// The date part is two digits each for the year since 2000, the month and the day.
QString ProposedSetupFileName(const TOndrel& setup, const QDate& today) {
    QString title = setup.Title();
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    for (QChar c : forbidden)
        title.remove(c);
    const QString date =
        FormatText(QStringLiteral("%.2d%.2d%.2d"), {today.year() - 2000, today.month(), today.day()});
    return FormatText(QStringLiteral("Ondrel32_%s_%s"), {title, date});
}

// The checks run from cheapest to costliest, and each failure sets error and returns false with
// ini left unchanged.
bool ReadSetupFile(const QString& fileName, TIniFile& ini, QString& error) {
    const QFileInfo info(fileName);
    if (!info.exists()) {
        error = QStringLiteral("Setup file \"%1\" does not exist.").arg(fileName);
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("\"%1\" is not a regular file.").arg(fileName);
        return false;
    }
    if (info.size() > SetupFileMaxSize) {
        error =
            QStringLiteral("\"%1\" is too large for a setup file (%2 bytes).").arg(fileName).arg(info.size());
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    // Reading one byte past the limit bounds the read even if the file has grown since it was
    // checked.
    const QByteArray data = file.read(SetupFileMaxSize + 1);
    if (data.trimmed().isEmpty()) {
        error = QStringLiteral("Setup file \"%1\" is empty.").arg(fileName);
        return false;
    }
    // Only control bytes other than tab, CR and LF are rejected; bytes at or above 0x80 pass, so
    // UTF-8 text is accepted.
    for (char c : data) {
        const auto u = quint8(c);
        if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') {
            error = QStringLiteral("\"%1\" is not a setup file (it is not text).").arg(fileName);
            return false;
        }
    }
    ini.SetText(QString::fromUtf8(data));
    ini.SetFileName(fileName);
    // Any section from ESC0 to ESC8, matched in any letter case, is enough for the file to count
    // as a setup file.
    for (const QString& section : ini.ReadSections()) {
        for (int n = 0; n <= 8; ++n)
            if (section.compare(SetupSectionName(n), Qt::CaseInsensitive) == 0) return true;
    }
    error = QStringLiteral("\"%1\" is not a setup file: it holds no section [ESC0] .. [ESC8].").arg(fileName);
    return false;
}

// With no such section the result has SectionFound false and no errors, so it is not refused.
TSetupSectionCheck CheckSetupSection(const TIniFile& ini, int number, const TOndrel& target) {
    TSetupSectionCheck check;
    const QString section = SetupSectionName(number);
    if (!ini.SectionExists(section)) return check;
    check.SectionFound = true;

    for (const QString& key : ini.ReadSection(section)) {
        if (!knownKey(key)) {
            check.Errors << QStringLiteral("unknown key \"%1\"").arg(key);
            continue;
        }
        int maxValue = 0;
        if (!isNumberKey(key, maxValue)) continue;
        // Reading the value with two different defaults exposes text that is no integer: only then
        // do a and b differ. A parsed negative value such as -1 reads the same both times and
        // fails the range test instead.
        const int a = ini.ReadInteger(section, key, -1);
        const int b = ini.ReadInteger(section, key, -2);
        const QString text = ini.ReadString(section, key, QString());
        if (a != b)
            check.Errors << QStringLiteral("%1=\"%2\" is no number").arg(key, text);
        else if (a < 0 || a > maxValue)
            check.Errors
                << QStringLiteral("%1=%2 does not fit its field (0..%3)").arg(key, text).arg(maxValue);
    }

    // The current name key wins, and the legacy key is read only as its default.
    const QString name = ini.ReadString(section, SetupFileKey::Name,
                                        ini.ReadString(section, SetupFileKey::LegacyName, QString()));
    if (name.size() > NameFieldSize)
        check.Errors
            << QStringLiteral("the name \"%1\" is longer than %2 characters").arg(name).arg(NameFieldSize);
    else if (!printableAscii(name))
        check.Errors << QStringLiteral("the name \"%1\" holds characters an ESC cannot store").arg(name);
    else if (name.toLatin1() == FlashFailedMarker() || name.toLatin1() == InvalidMarker())
        check.Errors << QStringLiteral("the name \"%1\" is the mark of a failed flash").arg(name);

    // LayoutNameMax leaves room for the two '#' characters that enclose the name in the layout
    // field.
    const QString layout = ini.ReadString(section, SetupFileKey::Layout,
                                          ini.ReadString(section, SetupFileKey::LegacyLayout, QString()));
    if (layout.isEmpty())
        check.Errors << QStringLiteral("no ESC layout (key %1)").arg(SetupFileKey::Layout);
    else if (layout.size() > LayoutNameMax || !printableAscii(layout))
        check.Errors << QStringLiteral("the layout \"%1\" is no ESC layout name").arg(layout);
    // The section is not parsed into a TOndrel while the key, name or layout errors already refuse
    // it.
    if (check.Refused()) return check;

    TOndrel t;
    ReadSetupSection(ini, section, t);
    const QString script = ini.ReadString(section, SetupFileKey::Notes, QString());
    // The script is parsed here only so that a syntax error refuses the section; the message is
    // folded onto one line to fit the list.
    if (t.ExistsInLayout(Eep_Note_Array) && !script.trimmed().isEmpty()) {
        TMusicBytes bytes{};
        QString message;
        if (!ParseMusicScript(script, 8, 0, 1, nullptr, bytes, &message))
            check.Errors << QStringLiteral("%1: %2").arg(SetupFileKey::Notes, oneLine(message));
    }
    if (check.Refused()) return check;

    QStringList missing;
    // Only the parameters the parsed setup makes available are checked; missing keys are collected
    // into one note rather than one note each.
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        if (!t.IsAvailable(id)) continue;
        if (!ini.ValueExists(section, ParamName(id))) {
            missing << ParamName(id);
            continue;
        }
        const quint16 v = t.GetValue(id);
        if (!t.InRange(id, v))
            check.Notes << QStringLiteral("%1=%2 is outside its range %3..%4")
                               .arg(ParamName(id))
                               .arg(v)
                               .arg(t.MinValue(id))
                               .arg(t.MaxValue(id));
    }
    if (!missing.isEmpty())
        check.Notes
            << QStringLiteral("missing, the default is taken: %1").arg(missing.join(QStringLiteral(", ")));
    // The layout note appears only when there is a valid target to compare with, and it matches
    // what LoadEscFromIni does with the current-sense calibration.
    if (target.IsValid() && t.LayoutName() != target.LayoutName())
        check.Notes << QStringLiteral("the file is of layout \"%1\", the ESC of \"%2\": the current sense "
                                      "calibration stays the ESC's")
                           .arg(t.LayoutName(), target.LayoutName());
    return check;
}

QString SetupRefusalText(const QString& fileName, int number, const TSetupSectionCheck& check) {
    return QStringLiteral("Setup file \"%1\", section [%2] refused:\r\n")
               .arg(fileName, SetupSectionName(number)) +
           check.Errors.join(QStringLiteral("\r\n"));
}

// The file is not created or touched when the name is empty or names something other than a
// regular file.
bool SaveEscToIni(TIniFile& ini, const TOndrel& esc, int number, QString* error) {
    const QString fileName = ini.FileName();
    if (fileName.isEmpty()) {
        if (error) *error = QStringLiteral("No file name given.");
        return false;
    }
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        if (error) *error = QStringLiteral("\"%1\" is not a regular file.").arg(fileName);
        return false;
    }
    WriteSetupSection(ini, SetupSectionName(number), esc);
    return ini.UpdateFile(error);
}

// sectionFound is cleared first so that it is false on every early return.
bool LoadEscFromIni(const TIniFile& ini, TOndrel& target, bool& sectionFound, int number) {
    sectionFound = false;
    if (target.ReadStatus() != TReadStatus::Valid) return false;
    TOndrel t;
    const TSetupSectionRead read = ReadSetupSection(ini, SetupSectionName(number), t);
    sectionFound = read.SectionFound;
    // A section without a layout is not merged: its values would be the
    // defaults of no ESC.
    if (!read.LayoutRead) return false;
    // The current sensor's calibration belongs to one layout's hardware.
    TSyncGroups groups = AllSyncGroups();
    // The current-sense calibration is merged only when the file and the ESC share a layout.
    groups.setFlag(TSyncGroup::CurrentSenseCal, t.LayoutName() == target.LayoutName());
    // An identical setup returns true without merging or asking.
    if (target.IsSameSetup(&t, groups)) return true;
    // This first merge, with true, yields the outcome used to decide whether to ask or abort
    // before the merge with false.
    const TOndrel::TMerge r = target.MergeFromMaster(t, groups, true);
    if (r == TOndrel::TMerge::Adapted) {
        const QString q = target.TransformQuestion(t);
        // If the user declines, the function still returns true but nothing is merged.
        if (ShowMessageDialog(q, TMsgKind::Confirmation, mbYes | mbNo) != mbYes) return true;
    } else if (r == TOndrel::TMerge::ModesDiffer) {
        AbortWithError(
            QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match."));
    }
    // Reached for a plain merge or after the user has agreed to adapt the values.
    target.MergeFromMaster(t, groups, false);
    return true;
}
