#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class TOndrel;

// Backups of the settings of an ESC taken just before it is flashed, so that
// a flash that goes wrong does not cost the user the tuning: single-ESC setup
// files in "Settings/Backups/" named with the date and time, the ESC label
// and its layout ("2026-12-13_01-59-30_ESC#2_Ondrel_Demo_F051.ini"). Only the
// newest SetupBackupsKept backups are kept.

constexpr int SetupBackupsKept = 200;

// "Settings/Backups/" of the program folder.
QString SetupBackupFolder();

// The file name of a backup (without folder); characters a file name cannot
// hold are left out of label and layout.
QString SetupBackupFileName(const QString& escLabel, const QString& layoutName, const QDateTime& when);

// Writes the backup of esc (which must hold valid settings) and removes the
// oldest backups beyond the kept number. Answers the full path, or an empty
// text with the reason in error.
QString WriteSetupBackup(const TOndrel& esc, const QString& escLabel, const QDateTime& when, QString* error);

// The backups in the folder, oldest first.
QStringList SetupBackupFiles();
// Removes the oldest backups until at most keep are left.
void PruneSetupBackups(int keep = SetupBackupsKept);
