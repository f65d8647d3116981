/*
 * Loads and saves the user's last chosen folders in one INI section in the settings folder. Load
 * fills empty entries with default folders, and ForUse turns a stored folder into one fit for use.
 */
#include "core/state/SavedDirs.h"

#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kSection = QStringLiteral("Ondrel32");

QString readDir(const TIniFile& ini, const QString& key, const QString& defaultValue) {
    const QString value = ini.ReadString(kSection, key, QString());
    // An empty or missing key gives the default, so a stored blank never replaces it.
    return value.isEmpty() ? defaultValue : value;
}
} // namespace

QString TSavedDirs::FileName() {
    return SettingsFolder() + QStringLiteral("SavedDirs.cfg");
}

TSavedDirs TSavedDirs::Load() {
    const TIniFile ini(FileName());
    TSavedDirs d;
    d.DirFlashOndrel = readDir(ini, QStringLiteral("DirFlashOndrel"), HexFilesFolder());
    d.DirSaveSreenShot = readDir(ini, QStringLiteral("DirSaveSreenShot"), UserDataFolder());
    d.DirSaveLog = readDir(ini, QStringLiteral("DirSaveLog"), UserDataFolder());
    return d;
}

bool TSavedDirs::Save() const {
    // No folder is created here; when the settings folder is missing, Save returns false and
    // writes nothing.
    if (!QFileInfo(SettingsFolder()).isDir()) return false;
    TIniFile ini(FileName());
    ini.WriteString(kSection, QStringLiteral("DirFlashOndrel"), DirFlashOndrel);
    ini.WriteString(kSection, QStringLiteral("DirSaveSreenShot"), DirSaveSreenShot);
    ini.WriteString(kSection, QStringLiteral("DirSaveLog"), DirSaveLog);
    return ini.UpdateFile();
}

QString TSavedDirs::ForUse(const QString& folder) {
    // A lone "/" would name the root folder here, so a missing folder stays empty.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
    // E.g. an existing "/home/u/logs" gives "/home/u/logs/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
