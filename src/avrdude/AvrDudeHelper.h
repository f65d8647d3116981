#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The avrdude files beside the program and the catalogue of programmers
// ("Interfaces/AVRDude/AVRDudeProg.ini", one section per programmer), with
// the list of recently used programmers ("Settings/AVRDudeFav.cfg").

struct TAVRDudeProg {
    QString Id;          // section name
    QString Name;        // value for avrdude's -c option
    QString Description; // key "decription"
    QString Type;
    quint8 Connection = 0; // 0 none, 1 parallel, 2 serial, 3 usb
    int Baudrate = 0;
    QString Bitclock; // "," replaced by "."
};
using TAVRDudeProgArray = QVector<TAVRDudeProg>;

// File names: the executable (no extension on this platform), its
// configuration (both from the system when an installed program has none of
// its own), the catalogue, the recently used list.
QString AvrdudeExecutable();
QString AvrdudeConfig();
QString AvrdudeCatalogueFile();
QString AvrdudeFavouritesFile();

// True when the executable and its configuration exist; otherwise, with
// showMessage, the error "AVRDude not available (%s)".
bool AvrdudeAvailable(bool showMessage);
// AvrdudeAvailable, then the catalogue (false when missing or empty), then
// the recently used list.
bool InitAvrdude(bool showMessage);
// Empties the catalogue and saves the recently used list when not empty.
void DoneAvrdude();

// The loaded catalogue and the recently used programmer ids (most recent
// first).
const TAVRDudeProgArray& AvrdudeProgrammers();
QStringList& AvrdudeFavourites();
// Reads a catalogue file; an unreadable or empty file gives an empty list.
TAVRDudeProgArray LoadAvrdudeCatalogue(const QString& fileName);
