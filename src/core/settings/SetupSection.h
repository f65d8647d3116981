#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TIniFile;
class TOndrel;

// One ESC's section of a setup file (".ini" for one ESC, ".ixi" for several):
// keys named after the parameter catalogue, decoded values as decimal
// integers, the music as script text.

struct TSetupEntry {
    QString Key;
    QString Value;
};

// "ESC%d"
QString SetupSectionName(int number);

// The keys and values a section is written with, in order: "Eep_Name"
// (empty for an ESC marked by a failed flash), "Eep_ESC_Layout",
// "Eep_ESC_Mode", the available ids 1..27, the ids 29..35 that exist in the
// layout, and "Eep_Note_Array" when id 39 exists and the notes convert to a
// script.
QList<TSetupEntry> SetupSectionEntries(const TOndrel& esc);
QStringList SetupSectionKeys(const TOndrel& esc);
void WriteSetupSection(TIniFile& ini, const QString& section, const TOndrel& esc);

struct TSetupSectionRead {
    bool SectionFound = false;
    bool LayoutRead = false; // the layout key was there and the values were read
};

// Reads a section into esc as a setup file is read into a fresh object: the
// object is reset, takes the name ("Eep_Name", else "Name"), and, when the
// layout ("Eep_ESC_Layout", else "Eep_BESC_Layout") is not empty, the layout,
// the capability bytes (ids 29..35 that exist), the available ids 1..27 in
// ascending order and the music. A missing or unreadable key gives the
// parameter's default; values are stored without range checks.
TSetupSectionRead ReadSetupSection(const TIniFile& ini, const QString& section, TOndrel& esc);
