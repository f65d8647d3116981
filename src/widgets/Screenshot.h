#pragma once

#include <QString>

class QWidget;

// Captures the window, puts the picture on the clipboard and offers to save
// it as PNG (through the prompt's save dialog), with text beside it as
// ".txt" when text is not empty. The proposed name is suggestedName's file
// part, "_", the date as yymmdd, "_" and the first free number 1..9.
// Returns the picture file written (empty when none was).
QString SaveScreenshot(QWidget* window, const QString& suggestedName, const QString& text);
