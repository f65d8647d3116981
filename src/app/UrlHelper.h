#pragma once

#include <QString>

// Opening manuals and web pages.

// Where the manual lives on the web, and its host name.
QString ManualWebAddress();
QString ManualHostName();
// The manual in the "Manuals" folder.
QString ManualFileName();

enum class TDocumentOpener { ManualsViewer, DefaultHandler };
// Which program opens a target: the PDF viewer that ships in "Manuals" for a
// PDF when it is there (not for PDFs on the manual's host), else the system's
// default handler.
TDocumentOpener ChooseDocumentOpener(const QString& target);

// Opens a file or web address; shows no message when it cannot.
void OpenDocument(const QString& target);
// Opens the manual: the local file when it exists, else the web address.
void OpenManual();
