#pragma once

#include "core/firmware/OndrelResource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The firmware files the program can offer for flashing: every "*.hex" below
// the firmware folder whose settings block decodes cleanly, one entry per
// revision, layout and mode, newest revision first.
class TFirmwareCatalogue {
public:
    // Clears the list, then scans folder and its subfolders. A missing folder
    // gives an empty catalogue. A file that is not valid Intel HEX ends the
    // scan with the HEX reader's error (EAbortSilent after its dialog); the
    // entries found before it stay, sorted. Always answers true otherwise.
    bool Load(const QString& folder);
    // Reads the HEX files of several folders (missing folders are left out).
    bool Load(const QStringList& folders);
    void Clear();

    int Count() const { return int(m_entries.size()); }
    // The entry at index; index must be in 0..Count()-1.
    const TOndrelResource& Entry(int index) const { return m_entries.at(index); }
    const QList<TOndrelResource>& Entries() const { return m_entries; }
    // First entry with the same revision number, exactly equal layout name and
    // the same mode, or -1.
    int Find(int revisionNumber, const QString& layoutName, int modeIndex) const;
    // The memory image of the entry's file with its extension changed to
    // ".hex" (kind 0) or ".eep" (kind 1); empty when the index is out of
    // range or the file does not exist.
    QByteArray Image(int index, int kind) const;

    // Adds an entry as the scan would (replacing a duplicate) and keeps the
    // order; for callers that build a catalogue by hand.
    void Add(const TOndrelResource& entry);

    // The catalogue order: revision descending, layout name in natural order,
    // mode, then path by character codes. True when a comes before b.
    static bool Before(const TOndrelResource& a, const TOndrelResource& b);
    // Natural order: runs of digits compare by value, letters without regard
    // to case. Negative, 0 or positive.
    static int NaturalCompare(const QString& a, const QString& b);

private:
    void sort();
    QList<TOndrelResource> m_entries;
};

// The program's catalogue (the folder "Ondrel_HexFiles/Ondrel32/" beside the
// program); lives for the whole run.
TFirmwareCatalogue& FirmwareCatalogue();
bool LoadFirmwareCatalogue();
void ClearFirmwareCatalogue();
int CatalogueCount();
const TOndrelResource& CatalogueEntry(int index);
int FindCatalogueEntry(int revisionNumber, const QString& layoutName, int modeIndex);
QByteArray GetFirmwareImage(int index, int kind);
