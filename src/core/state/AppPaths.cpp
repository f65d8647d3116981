/*
 * Works out every folder the program reads and writes, in one of two layouts: portable, where
 * everything sits in the program folder, or installed, where the executable is in a "bin" folder
 * beside "share/ondrelsuite32". ProgramFolder() is the root of every decision. IsInstalled() works
 * the layout out again from it on each call, so SetProgramFolder changes the answer of every later
 * call. Derived folders are built by appending to folders that already end in "/".
 * PrepareUserFolders does anything only when installed: it creates the user's folders and then
 * copies the shared defaults into them without overwriting.
 */
#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Empty means no override; when set, ProgramFolder returns it before any detection.
QString g_override;

// Adds "/" only when it is missing, so "a/b" and "a/b/" both give "a/b/"; every "folder + name"
// concatenation below relies on this.
QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

// The name of the shared data folder below "<prefix>/share/".
QString sharedFolderName() { return QStringLiteral("ondrelsuite32"); }

// cleanPath folds the "..": a program folder "/usr/bin/" gives "/usr/share/ondrelsuite32/".
QString installedSharedFolder(const QString& programFolder) {
    return withSlash(QDir::cleanPath(programFolder + QStringLiteral("/../share/") + sharedFolderName()));
}

// The user's folders follow the platform's conventions (XDG on Linux). They
// are named after the product, not after the running executable, so that the
// program and ondrel-cli share them.
QString userFolder(QStandardPaths::StandardLocation location) {
    QString base = QStandardPaths::writableLocation(location);
    // With no known writable location the home folder is the base, e.g. "/home/u" gives
    // "/home/u/OndrelSuite32/".
    if (base.isEmpty()) base = QDir::homePath();
    return withSlash(QDir::cleanPath(base + QLatin1Char('/') + ProgramProductName()));
}

bool makeFolder(const QString& folder, QString* error) {
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (QDir().mkpath(folder)) return true;
    if (error)
        *error = QStringLiteral("Cannot create the folder %1. Check that your home folder is writable "
                                "and has free space, then start the program again.")
                     .arg(QDir::toNativeSeparators(folder));
    return false;
}

// Copies the files below source into target, keeping files that exist there.
bool copyDefaults(const QString& source, const QString& target, QString* error) {
    // A missing source folder is not an error; there is just nothing to copy.
    if (!QFileInfo(source).isDir()) return true;
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = QDir(source).relativeFilePath(from);
        // target ends in "/", so a source file "sub/x.ini" lands at target + "sub/x.ini" and keeps
        // its sub-folder.
        const QString to = target + relative;
        // Files that are already there are skipped, so the user's edits survive every start.
        if (QFileInfo::exists(to)) continue;
        // The target's sub-folder is created first because QFile::copy does not create folders.
        if (!makeFolder(QFileInfo(to).absolutePath(), error)) return false;
        if (!QFile::copy(from, to)) {
            if (error)
                *error = QStringLiteral("Cannot copy %1 to %2. Check that the folder is writable, "
                                        "then start the program again.")
                             .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to));
            return false;
        }
        // Copies of read-only installed files must be editable by the user.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    return true;
}
} // namespace

// Order: the override, then the executable's folder once a QCoreApplication exists, then the
// folder of the "/proc/self/exe" link target, and last the working folder.
QString ProgramFolder() {
    if (!g_override.isEmpty()) return g_override;
    if (QCoreApplication::instance()) return withSlash(QCoreApplication::applicationDirPath());
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) return withSlash(QFileInfo(self.symLinkTarget()).absolutePath());
    return withSlash(QDir::currentPath());
}

// An empty folder clears the override and brings back detection.
void SetProgramFolder(const QString& folder) { g_override = folder.isEmpty() ? QString() : withSlash(folder); }

bool IsInstalledLayout(const QString& programFolder) {
    const QString folder = QDir::cleanPath(programFolder);
    // cleanPath drops the trailing slash, so "/opt/x/bin/" has the file name "bin"; any other
    // folder name means portable.
    if (folder.isEmpty() || QFileInfo(folder).fileName() != QLatin1String("bin")) return false;
    // A folder named "bin" with no "../share/ondrelsuite32" stays portable, e.g. a build's bin
    // folder.
    return QFileInfo(installedSharedFolder(folder)).isDir();
}

bool IsInstalled() { return IsInstalledLayout(ProgramFolder()); }

QString SharedDataFolder() { return IsInstalled() ? installedSharedFolder(ProgramFolder()) : ProgramFolder(); }

QString UserConfigFolder() {
    return IsInstalled() ? userFolder(QStandardPaths::GenericConfigLocation) : ProgramFolder();
}

QString UserDataFolder() { return IsInstalled() ? userFolder(QStandardPaths::GenericDataLocation) : ProgramFolder(); }

QString SettingsFolder() {
    // Another settings folder for one run (scripts, tests that run side by side).
    const QString own = qEnvironmentVariable("ONDREL_SETTINGS_DIR");
    // The environment variable wins in both layouts. Without it, a portable program uses
    // "<program>/Settings/", while an installed one uses the configuration folder itself with no
    // "Settings" sub-folder.
    if (!own.isEmpty()) return withSlash(own);
    return IsInstalled() ? UserConfigFolder() : ProgramFolder() + QStringLiteral("Settings/");
}
QString SetupBackupsFolder() { return UserDataFolder() + QStringLiteral("Settings/Backups/"); }
QString HexFilesFolder() { return UserDataFolder() + QStringLiteral("Ondrel_HexFiles/Ondrel32/"); }
QStringList HexFilesFolders() {
    QStringList list;
    // The shared catalogue comes first and the user's own second.
    if (IsInstalled()) list << SharedDataFolder() + QStringLiteral("Ondrel_HexFiles/Ondrel32/");
    list << HexFilesFolder();
    return list;
}
QString ManualsFolder() { return SharedDataFolder() + QStringLiteral("Manuals/"); }
QString MusicFolder() { return UserDataFolder() + QStringLiteral("Music/"); }
QString ScreenshotsFolder() { return UserDataFolder() + QStringLiteral("Screenshots/"); }
QString InterfacesFolder() { return SharedDataFolder() + QStringLiteral("Interfaces/"); }
QString AvrDudeFolder() { return InterfacesFolder() + QStringLiteral("AVRDude/"); }
QString InterfaceFirmwareFolder(const QString& sub) {
    const QString name = withSlash(sub);
    if (IsInstalled()) {
        const QString own = UserDataFolder() + QStringLiteral("Interfaces/") + name;
        // The user's copy is used only when it exists as a folder; otherwise the shared one is
        // used even if it is missing.
        if (QFileInfo(own).isDir()) return own;
    }
    return InterfacesFolder() + name;
}
QString MainSettingsFile() { return SettingsFolder() + ProgramProductName() + QStringLiteral(".cfg"); }

bool PrepareUserFolders(QString* error) {
    if (!IsInstalled()) return true;
    for (const QString& folder : {UserConfigFolder(), UserDataFolder(), SetupBackupsFolder(), HexFilesFolder(),
                                  MusicFolder(), ScreenshotsFolder()})
        if (!makeFolder(folder, error)) return false;
    const QString shared = SharedDataFolder();
    // Besides failing to create a folder, a failed copy also returns false. && stops after the
    // first failure, so the music is not copied when the settings copy fails. The settings go to
    // SettingsFolder(), which may be the environment override.
    return copyDefaults(shared + QStringLiteral("Settings/"), SettingsFolder(), error) &&
           copyDefaults(shared + QStringLiteral("Music/"), MusicFolder(), error);
}

QString ProgramProductName() { return QStringLiteral("OndrelSuite32"); }
QString ProgramFileVersion() { return QStringLiteral(ONDREL_VERSION_TEXT); }
