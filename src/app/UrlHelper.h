#pragma once

#include <QString>

#include <functional>

// Opening manuals, the user guide and web pages.

// The manual's web address from section "[Links]" of the main settings file
// (empty when none is set), and its host name.
QString ManualWebAddress();
QString ManualHostName();
// The manual in the "Manuals" folder.
QString ManualFileName();

enum class TDocumentOpener { ManualsViewer, DefaultHandler };
// Which program opens a target: the PDF viewer that ships in "Manuals" for a
// PDF when it is there (not for PDFs on the manual's host), else the system's
// default handler.
TDocumentOpener ChooseDocumentOpener(const QString& target);

// What really opens a document: by default the viewer or the system's
// handler. Tests put a recorder in its place. Returns whether the target was
// handed over. An empty function restores the default.
using TDocumentOpenerHook = std::function<bool(const QString& target, TDocumentOpener opener)>;
TDocumentOpenerHook SetDocumentOpenerHook(TDocumentOpenerHook hook);

// Opens a file or web address; shows no message when it cannot. False when
// no program took the target.
bool OpenDocument(const QString& target);
// Opens the manual: the local file when it exists, else the web address; with
// neither, says so.
void OpenManual();
// The address of the user guide at a help context (0: its beginning): the
// installed file with the context as anchor, else the guide's web address
// from the settings, else empty.
QString UserGuideTarget(int context);
// Opens the user guide at a help context; when no guide is installed and no
// address is set, says so. False when nothing was opened.
bool OpenUserGuide(int context);
