#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString g_override;

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}
} // namespace

QString ProgramFolder() {
    if (!g_override.isEmpty()) return g_override;
    if (QCoreApplication::instance()) return withSlash(QCoreApplication::applicationDirPath());
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) return withSlash(QFileInfo(self.symLinkTarget()).absolutePath());
    return withSlash(QDir::currentPath());
}

void SetProgramFolder(const QString& folder) { g_override = folder.isEmpty() ? QString() : withSlash(folder); }

QString SettingsFolder() { return ProgramFolder() + QStringLiteral("Settings/"); }
QString HexFilesFolder() { return ProgramFolder() + QStringLiteral("Ondrel_HexFiles/Ondrel32/"); }
QString ManualsFolder() { return ProgramFolder() + QStringLiteral("Manuals/"); }
QString MusicFolder() { return ProgramFolder() + QStringLiteral("Music/"); }
QString InterfacesFolder() { return ProgramFolder() + QStringLiteral("Interfaces/"); }
QString AvrDudeFolder() { return InterfacesFolder() + QStringLiteral("AVRDude/"); }
QString MainSettingsFile() { return SettingsFolder() + ProgramProductName() + QStringLiteral(".cfg"); }

QString ProgramProductName() { return QStringLiteral("OndrelSuite32"); }
QString ProgramFileVersion() { return QStringLiteral(ONDREL_VERSION_TEXT); }
