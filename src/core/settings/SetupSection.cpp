/*
 * Maps a TOndrel setup to and from the keys of one INI section. SetupSectionEntries builds the
 * ordered key and value list that WriteSetupSection writes and SetupSectionKeys lists, so both
 * produce the same set of keys. ReadSetupSection resets a setup and refills it from a section:
 * layout first, then capability values, then parameters, then music. Music is written as a
 * readable script and parsed back using the note configuration read earlier from the same section.
 */
#include "core/settings/SetupSection.h"

#include "core/base/IniFile.h"
#include "core/settings/MusicNotes.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupFileKeys.h"

namespace {

// Music is stored in its readable form, "C5 1/4 E5 1/4".
constexpr bool ScriptNumerators = true;
constexpr bool ScriptSpaces = true;

TMusicBytes toMusicBytes(const std::array<quint8, NoteArraySize>& notes) {
    TMusicBytes bytes{};
    std::copy(notes.cbegin(), notes.cend(), bytes.begin());
    return bytes;
}

} // namespace

QString SetupSectionName(int number) {
    return QStringLiteral("ESC%1").arg(number);
}

QList<TSetupEntry> SetupSectionEntries(const TOndrel& esc) {
    QList<TSetupEntry> entries;
    // A setup marked as a failed flash is written with an empty name so that the marker text is
    // not stored in the file.
    entries.append({SetupFileKey::Name, esc.IsFlashFailedMarked() ? QString() : esc.NameText()});
    entries.append({SetupFileKey::Layout, esc.LayoutName()});
    entries.append({SetupFileKey::Mode, QString::number(esc.ModeIndex())});
    for (quint8 id = Eep_FW_Main_Revision; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        if (!esc.IsAvailable(id)) continue;
        const quint16 v = esc.GetValue(id);
        // Values one byte wide are masked to their low 8 bits; two-byte values are written whole.
        entries.append({ParamName(id), QString::number(ParamWidth(id) == 2 ? v : (v & 0xFF))});
    }
    for (quint8 id = Eep_Hw_Voltage_Sense_Capable; id <= Eep_Nondamped_Capable; ++id)
        if (esc.ExistsInLayout(id)) entries.append({ParamName(id), QString::number(esc.GetValue(id) & 0xFF)});
    // The music key is written only when the notes convert to a script, so a failed conversion
    // leaves the key out.
    if (esc.ExistsInLayout(Eep_Note_Array)) {
        QString script;
        if (MusicToScript(toMusicBytes(esc.NoteArray()), ScriptNumerators, ScriptSpaces, script))
            entries.append({SetupFileKey::Notes, script});
    }
    return entries;
}

QStringList SetupSectionKeys(const TOndrel& esc) {
    QStringList keys;
    for (const TSetupEntry& entry : SetupSectionEntries(esc))
        keys << entry.Key;
    return keys;
}

void WriteSetupSection(TIniFile& ini, const QString& section, const TOndrel& esc) {
    for (const TSetupEntry& entry : SetupSectionEntries(esc))
        ini.WriteString(section, entry.Key, entry.Value);
}

TSetupSectionRead ReadSetupSection(const TIniFile& ini, const QString& section, TOndrel& esc) {
    TSetupSectionRead result;
    // Resetting first means a missing section or an unknown layout leaves an empty setup, with
    // LayoutRead false.
    esc.Reset();
    if (!ini.SectionExists(section)) return result;
    result.SectionFound = true;
    esc.SetName(ini.ReadString(section, SetupFileKey::Name,
                               ini.ReadString(section, SetupFileKey::LegacyName, QString())));
    const QString layout = ini.ReadString(section, SetupFileKey::Layout,
                                          ini.ReadString(section, SetupFileKey::LegacyLayout, QString()));
    if (!esc.SetLayoutFromText(layout)) return result;

    // Absent keys take the layout's default values.
    for (quint8 id = Eep_Hw_Voltage_Sense_Capable; id <= Eep_Nondamped_Capable; ++id)
        if (esc.ExistsInLayout(id))
            esc.SetValue(id, quint16(ini.ReadInteger(section, ParamName(id), esc.DefaultValue(id))));
    // Availability of later ids depends on the values read before them.
    for (quint8 id = Eep_FW_Main_Revision; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
        if (esc.IsAvailable(id))
            esc.SetValue(id, quint16(ini.ReadInteger(section, ParamName(id), esc.DefaultValue(id))));
    if (esc.ExistsInLayout(Eep_Note_Array)) {
        QString emptyScript;
        TMusicBytes empty;
        empty.fill(0xFF);
        // The script of an all-0xFF note array serves as the default, so a section without the
        // music key gives empty music.
        MusicToScript(empty, ScriptNumerators, ScriptSpaces, emptyScript);
        const QString script = ini.ReadString(section, SetupFileKey::Notes, emptyScript);
        const quint16 config = esc.GetValue(Eep_Note_Config);
        TMusicBytes bytes{};
        // The two halves of the note configuration are passed to the parser; if parsing fails, the
        // note array keeps its value after the reset.
        if (ParseMusicScript(script, (config >> 4) & 0x0F, config & 0x0F, 1, nullptr, bytes)) {
            std::array<quint8, NoteArraySize> notes{};
            std::copy(bytes.cbegin(), bytes.cend(), notes.begin());
            esc.SetNoteArray(notes);
        }
    }
    result.LayoutRead = true;
    return result;
}
