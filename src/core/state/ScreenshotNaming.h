#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Names and texts of screenshots; the capture itself is in the GUI.

// The folder of the next screenshot (ends in "/"). Initially the program
// folder's "Screenshots" sub-folder when it exists, else the program folder
// (installed: the same below the user's data folder);
// it follows every screenshot the user saves and is not stored.
QString ScreenshotFolder();
void SetScreenshotFolder(const QString& folder);

// The text a message dialog copies on Ctrl+C: divider lines of 27 "-", the
// title, the message and the button captions (each followed by three blanks,
// "&" removed).
QString MessageDialogCopyText(const QString& title, const QString& message, const QStringList& captions);

// A file name made of a dialog's copied text: line breaks, quotes, the
// characters ( ) * + , / : ; < = > ? [ \ ] ^ | . blanks and "-" removed,
// at most 30 characters.
QString ScreenshotNameFromText(const QString& text);

struct TScreenshotProposal {
    QString Folder;    // ends in "/"
    QString Name;      // without extension: base + "_" + yymmdd + "_" + n
    QString Extension; // with the dot
};
// The folder and name a screenshot save dialog proposes for a suggested name:
// the first number 1..9 whose file does not exist yet (9 when all exist).
TScreenshotProposal ProposeScreenshotName(const QString& suggestedName, const QDate& today);
