/*
 * Reads and writes the main window's stored settings in one INI section. Two tables pair each key
 * with a pointer to a TMainSettings member, so Load and Save walk the same lists, and a new
 * boolean or integer item needs only a table row. The window location is handled apart because it
 * is stored only when known.
 */
#include "core/state/MainSettings.h"

#include "core/base/IniFile.h"
#include "core/state/InterfaceKind.h"

#include <cstddef>

namespace {
// The boolean items: key and member.
struct TBoolItem {
    const char* Key;
    bool TMainSettings::*Member;
};
// Each row names one key and one member; Load reads exactly these keys and Save writes exactly
// these keys.
const TBoolItem kBoolItems[] = {
    {"actShowSuccessMsg.Checked", &TMainSettings::ShowSuccessMsg},
    {"actExpertMode.Checked", &TMainSettings::ExpertMode},
    {"actLogStayOnTop.Checked", &TMainSettings::LogStayOnTop},
    {"actLogOn.Checked", &TMainSettings::LogOn},
    {"actMergeMotorDir.Checked", &TMainSettings::MergeMotorDir},
    {"actMergeThrottle.Checked", &TMainSettings::MergeThrottle},
    {"actMergeLED.Checked", &TMainSettings::MergeLED},
    {"actMergeCurrentSenseCalibration.Checked", &TMainSettings::MergeCurrentSenseCalibration},
    {"actMergeMusic.Checked", &TMainSettings::MergeMusic},
    {"ShowNumeratorInMusicScript", &TMainSettings::ShowNumeratorInMusicScript},
    {"ShowSpacesInMusicScript", &TMainSettings::ShowSpacesInMusicScript},
    {"PlaybackMinusOneOctave", &TMainSettings::PlaybackMinusOneOctave},
};
struct TIntItem {
    const char* Key;
    int TMainSettings::*Member;
};
const TIntItem kIntItems[] = {
    {"Interface", &TMainSettings::Interface},
    {"LastTimeCheckedUpdate", &TMainSettings::LastTimeCheckedUpdate},
    {"AutoCheckForUpdates", &TMainSettings::AutoCheckForUpdates},
};
} // namespace

quint8 TMainSettings::InterfaceKind() const {
    // Only the stored values 12..14 are taken; 0, 15 (ikNone) or any other value starts with 13,
    // the bootloader kind.
    return (Interface >= ikFourWay && Interface <= ikFlightCtrl) ? quint8(Interface) : quint8(ikBootloader);
}

QString TMainSettings::Section() {
    return QStringLiteral("frmOndrelSuiteMain");
}

TMainSettings TMainSettings::Load(const QString& fileName) {
    const TIniFile ini(fileName);
    const QString section = Section();
    TMainSettings s;
    for (const TBoolItem& item : kBoolItems)
        s.*item.Member = ini.ReadBool(section, QLatin1String(item.Key), s.*item.Member);
    for (const TIntItem& item : kIntItems)
        s.*item.Member = ini.ReadInteger(section, QLatin1String(item.Key), s.*item.Member);
    // The location counts only when both Left and Top are present; with only one of them,
    // HasLocation stays false and Save does not write them.
    s.HasLocation =
        ini.ValueExists(section, QStringLiteral("Left")) && ini.ValueExists(section, QStringLiteral("Top"));
    s.Left = ini.ReadInteger(section, QStringLiteral("Left"), 0);
    s.Top = ini.ReadInteger(section, QStringLiteral("Top"), 0);
    return s;
}

bool TMainSettings::Save(const QString& fileName, QString* error) const {
    TIniFile ini(fileName); // keeps whatever else the file holds
    const QString section = Section();
    for (const TBoolItem& item : kBoolItems)
        ini.WriteBool(section, QLatin1String(item.Key), this->*item.Member);
    for (const TIntItem& item : kIntItems)
        ini.WriteInteger(section, QLatin1String(item.Key), this->*item.Member);
    // Without a known location, Left and Top are not written, so any values already in the file
    // stay as they were.
    if (HasLocation) {
        ini.WriteInteger(section, QStringLiteral("Left"), Left);
        ini.WriteInteger(section, QStringLiteral("Top"), Top);
    }
    return ini.UpdateFile(error);
}
