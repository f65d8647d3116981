#pragma once

#include <QString>

// Folders of the program. Everything is relative to the program's own folder
// (the folder of the executable); paths end in "/".
QString ProgramFolder();
// Overrides the program folder (tests, tools that serve a program folder).
void SetProgramFolder(const QString& folder);

QString SettingsFolder();       // "Settings/"
QString HexFilesFolder();       // "Ondrel_HexFiles/Ondrel32/"
QString ManualsFolder();        // "Manuals/"
QString MusicFolder();          // "Music/"
QString InterfacesFolder();     // "Interfaces/"
QString AvrDudeFolder();        // "Interfaces/AVRDude/"
// The main settings file, named after the program: "Settings/OndrelSuite32.cfg".
QString MainSettingsFile();

// "OndrelSuite32"
QString ProgramProductName();
// The version of this build as "%d.%d.%d.%d".
QString ProgramFileVersion();
