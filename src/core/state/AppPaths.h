#pragma once

#include <QString>
#include <QStringList>

// Folders of the program; paths end in "/".
//
// Two ways to run:
// - portable (a build folder or an unpacked folder): everything lives in the
//   program's own folder (the folder of the executable), as it always did;
// - installed: the executable sits in "<prefix>/bin" and the shared data in
//   "<prefix>/share/ondrelsuite32/". Nothing is written below the prefix:
//   settings go to the user's configuration folder
//   ("$XDG_CONFIG_HOME/OndrelSuite32/", usually "~/.config/OndrelSuite32/"),
//   everything else the program writes to the user's data folder
//   ("$XDG_DATA_HOME/OndrelSuite32/", usually "~/.local/share/OndrelSuite32/").
QString ProgramFolder();
// Overrides the program folder (tests, tools that serve a program folder).
void SetProgramFolder(const QString& folder);

// True when the program runs from an installation: the program folder is
// named "bin" and "<folder>/../share/ondrelsuite32/" exists.
bool IsInstalledLayout(const QString& programFolder);
bool IsInstalled();

// Read-only data that comes with the program: the program folder when
// portable, "<prefix>/share/ondrelsuite32/" when installed.
QString SharedDataFolder();
// Where settings files are written (the program folder when portable).
QString UserConfigFolder();
// Where everything else the program writes goes (the program folder when portable).
QString UserDataFolder();

QString SettingsFolder();       // "Settings/" (installed: the user's configuration folder)
QString SetupBackupsFolder();   // "Settings/Backups/" (installed: below the user's data folder)
QString HexFilesFolder();       // "Ondrel_HexFiles/Ondrel32/" (installed: the user's own catalogue)
// The folders the firmware catalogue is read from, in order: the shared one
// (installed only) and HexFilesFolder().
QStringList HexFilesFolders();
QString ManualsFolder();        // "Manuals/"
QString MusicFolder();          // "Music/" (installed: below the user's data folder)
QString ScreenshotsFolder();    // "Screenshots/" (installed: below the user's data folder)
QString InterfacesFolder();     // "Interfaces/"
QString AvrDudeFolder();        // "Interfaces/AVRDude/"
// A sub-folder of "Interfaces/" with interface firmware, e.g. "Arduino4w-if/":
// installed, the user's own "Interfaces/<sub>" in the data folder when it
// exists (ondrel-sim demo writes there), else the shared one.
QString InterfaceFirmwareFolder(const QString& sub);
// The main settings file, named after the program: "Settings/OndrelSuite32.cfg".
QString MainSettingsFile();

// Prepares the user's folders on start. Portable: does nothing. Installed:
// creates the user's configuration and data folders and copies the defaults
// of the shared data folder the program edits (settings files, music scripts)
// there, without overwriting the user's own files. Returns false with the
// reason in *error when a folder cannot be created.
bool PrepareUserFolders(QString* error = nullptr);

// "OndrelSuite32"
QString ProgramProductName();
// The version of this build as "%d.%d.%d.%d".
QString ProgramFileVersion();
