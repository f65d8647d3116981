#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class TIniFile;
class TOndrel;

// Setup files: ".ini" with the section "ESC0" for one ESC, ".ixi" with the
// sections "ESC1" .. "ESC8" for the members of a Multiple ESC configuration
// (the section format is SetupSection's). Loading never replaces a setup
// wholesale: the file's values are merged into a setup read from the ESC, so
// that hardware-bound values stay those of the ESC.

// Larger files are no setup files (a full ".ixi" has well under 16 KB).
constexpr qint64 SetupFileMaxSize = 1024 * 1024;

// File dialog texts: "Ondrel Setup file (*.ini)|*.ini" and the like.
QString SetupFileOpenFilter(bool multiple);
QString SetupFileSaveFilter(bool multiple);
// "ini" or "ixi".
QString SetupFileExtension(bool multiple);
// "Ondrel32_<title>_<yymmdd>": the setup's title without the characters a
// file name cannot hold, and the date with the year first.
QString ProposedSetupFileName(const TOndrel& setup, const QDate& today);

// Reads a setup file: false with the reason when it is missing, not a
// regular file, too large, empty, not text or holds no "ESC%d" section.
bool ReadSetupFile(const QString& fileName, TIniFile& ini, QString& error);

// What a load of section "ESC%d" would meet. Errors refuse the section (keys
// that no setup file has, values that are no number or do not fit their
// field, a name or layout that cannot be stored, music that does not parse,
// no layout); notes are merged but reported (values outside the parameter's
// range, a file of another layout).
struct TSetupSectionCheck {
    bool SectionFound = false;
    QStringList Errors;
    QStringList Notes;
    bool Refused() const { return !Errors.isEmpty(); }
};
TSetupSectionCheck CheckSetupSection(const TIniFile& ini, int number, const TOndrel& target);
// "Setup file \"%s\", section ESC%d refused:" and the errors, one per line.
QString SetupRefusalText(const QString& fileName, int number, const TSetupSectionCheck& check);

// Writes the section "ESC%d" of number into ini and ini to its file (a
// temporary file beside it, then renamed over it). False with the reason
// when the name is empty, names something other than a regular file, or the
// write failed; the old file then stays as it was.
bool SaveEscToIni(TIniFile& ini, const TOndrel& esc, int number, QString* error = nullptr);

// Merges the section "ESC%d" of number into target by the merge rules: the
// name, every value and the music; the current sense calibration only
// between ESCs of the same layout; layout, MCU, revisions and capabilities
// stay the target's. Nothing happens while target holds no valid setup.
// Asks before adapting values of another revision; aborts (AbortWithError)
// when the ESC modes differ. True when the section was read (sectionFound
// tells whether it was there). The caller checks the section first.
bool LoadEscFromIni(const TIniFile& ini, TOndrel& target, bool& sectionFound, int number);
