#pragma once

#include <QString>

// The last folders the user chose, in "Settings/SavedDirs.cfg" (section
// "Ondrel32"). An empty stored value takes the default.
struct TSavedDirs {
    QString DirFlashOndrel;   // default: the firmware folder
    QString DirSaveSreenShot; // default: the program folder
    QString DirSaveLog;       // default: the program folder

    static QString FileName();
    static TSavedDirs Load();
    // Written only when the settings folder exists.
    bool Save() const;
    // A folder for use: "" when it does not exist, else with a trailing "/".
    static QString ForUse(const QString& folder);
};
