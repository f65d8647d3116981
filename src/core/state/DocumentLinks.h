#pragma once

#include <QString>
#include <QStringList>

// The web addresses of the program's documents: section "[Links]" of the main
// settings file. Nothing is built in: an address this project does not own
// could be taken over by anybody, so every item is empty unless the user or
// an installation sets it.
//
//   [Links]
//   ManualUrl=<https address of "Ondrel_32 manual ARM Rev32.x.pdf">
//   UserGuideUrl=<https address of the user guide, used when none is installed>
struct TDocumentLinks {
    QString ManualUrl;
    QString UserGuideUrl;

    static QString Section(); // "Links"
    // Reads the items; anything that is not an http(s) address with a host
    // counts as empty.
    static TDocumentLinks Load(const QString& fileName);
    // The host of ManualUrl ("" when none): PDFs from there open in the
    // system's handler, not in the viewer of the "Manuals" folder.
    QString ManualHost() const;
};

// "OndrelSuite32.html"
QString UserGuideFileName();
// Where the user guide may be, in the order it is looked for: beside the
// program (a build or an unpacked folder), then the installed documents
// folder "<prefix>/share/ondrelsuite32/docs/" relative to the program and in
// the system's data folders.
QStringList UserGuideCandidates();
// The first candidate that exists; empty when the guide is not installed.
QString InstalledUserGuide();
