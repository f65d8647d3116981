/*
 * Checks how the program's folders follow from the folder it runs from. A folder named "bin" with
 * the shared data folder beside it is an installed layout, and anything else is portable. The
 * fixture builds both layouts in a temporary root and points the XDG config and data homes into
 * it, so the user's folders land there as well. The path calls without arguments read the folder
 * set by SetProgramFolder, so each test sets it first and TearDown clears it. PrepareUserFolders
 * is checked for creating the user's folders, copying shared defaults once and reporting a
 * failure.
 */
#include "core/state/AppPaths.h"
#include "core/state/ErrorJournal.h"
#include "core/state/SetupBackups.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Creates the parent folders before writing. A failed ASSERT here returns only from this helper,
// so the calling test goes on.
void writeFile(const QString& path, const QByteArray& data) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Gives "<missing>" for a file that cannot be opened, so a comparison fails showing that text
// instead of matching an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lists every entry below root, hidden ones included, as sorted relative paths, so listings taken
// before and after a step differ when any entry was added or removed.
QStringList listTree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A temporary root with a user's home (XDG folders pointed into it), a
// portable program folder and an installed prefix.
class AppPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        // qgetenv gives a null array for an unset variable, and restore uses that to unset it
        // again rather than leave it set to an empty value.
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_savedData = qgetenv("XDG_DATA_HOME");
        // The installed user folders are expected below these homes: the config folder is
        // home()/config/ plus the program's folder name.
        qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home() + QStringLiteral("data")).toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(portable()));
        ASSERT_TRUE(QDir().mkpath(prefix() + QStringLiteral("bin")));
        ASSERT_TRUE(QDir().mkpath(shared()));
    }
    void TearDown() override {
        SetProgramFolder(QString());
        restore("XDG_CONFIG_HOME", m_savedConfig);
        restore("XDG_DATA_HOME", m_savedData);
    }
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Every helper ends in '/', so names are appended directly and the results compare equal to
    // the folder paths the code returns, which also end in '/'.
    QString home() const { return m_root.path() + QStringLiteral("/home/"); }
    QString portable() const { return m_root.path() + QStringLiteral("/OndrelSuite32/"); }
    QString prefix() const { return m_root.path() + QStringLiteral("/usr/"); }
    QString shared() const { return prefix() + QStringLiteral("share/ondrelsuite32/"); }
    QString userConfig() const { return home() + QStringLiteral("config/OndrelSuite32/"); }
    QString userData() const { return home() + QStringLiteral("data/OndrelSuite32/"); }

    QTemporaryDir m_root;
    QByteArray m_savedConfig;
    QByteArray m_savedData;
};

// Installed needs a folder named exactly "bin" and a share directory of the program beside it. A
// trailing slash or a ".." step still counts, while a file in place of that directory does not.
TEST_F(AppPaths, InstalledOnlyWhenTheFolderIsBinBesideTheSharedDataFolder) {
    struct Case {
        const char* name;
        QString folder;
        bool installed;
    };
    // A "bin" folder without the shared data, and a shared data folder that is a file.
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/bare/bin")));
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/filed/bin")));
    writeFile(m_root.path() + QStringLiteral("/filed/share/ondrelsuite32"), "not a folder");
    // A program folder not named "bin" that has the shared data beside it.
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/other/tools")));
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/other/share/ondrelsuite32")));
    const Case cases[] = {
        {"prefix bin", prefix() + QStringLiteral("bin"), true},
        {"prefix bin with slash", prefix() + QStringLiteral("bin/"), true},
        {"prefix bin through dots", prefix() + QStringLiteral("share/../bin"), true},
        {"portable folder", portable(), false},
        {"bin without shared data", m_root.path() + QStringLiteral("/bare/bin"), false},
        {"shared data is a file", m_root.path() + QStringLiteral("/filed/bin"), false},
        {"not named bin", m_root.path() + QStringLiteral("/other/tools"), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsInstalledLayout(c.folder), c.installed) << c.name;
        // For the empty case the portable folder is set instead, so IsInstalled sees a portable
        // layout and must be false.
        SetProgramFolder(c.folder.isEmpty() ? portable() : c.folder);
        EXPECT_EQ(IsInstalled(), c.installed && !c.folder.isEmpty()) << c.name;
    }
}

// In a portable layout the shared, config and data folders are all the program folder itself, and
// every other path is a subfolder of it.
TEST_F(AppPaths, PortableKeepsEverythingInTheProgramFolder) {
    SetProgramFolder(portable());
    ASSERT_FALSE(IsInstalled());
    const QString p = portable();
    EXPECT_EQ(SharedDataFolder(), p);
    EXPECT_EQ(UserConfigFolder(), p);
    EXPECT_EQ(UserDataFolder(), p);
    EXPECT_EQ(SettingsFolder(), p + QStringLiteral("Settings/"));
    EXPECT_EQ(MainSettingsFile(), p + QStringLiteral("Settings/OndrelSuite32.cfg"));
    EXPECT_EQ(SetupBackupFolder(), p + QStringLiteral("Settings/Backups/"));
    EXPECT_EQ(HexFilesFolder(), p + QStringLiteral("Ondrel_HexFiles/Ondrel32/"));
    EXPECT_EQ(HexFilesFolders(), QStringList{p + QStringLiteral("Ondrel_HexFiles/Ondrel32/")});
    EXPECT_EQ(MusicFolder(), p + QStringLiteral("Music/"));
    EXPECT_EQ(ScreenshotsFolder(), p + QStringLiteral("Screenshots/"));
    EXPECT_EQ(ManualsFolder(), p + QStringLiteral("Manuals/"));
    EXPECT_EQ(AvrDudeFolder(), p + QStringLiteral("Interfaces/AVRDude/"));
    EXPECT_EQ(ErrorsFileName(), p + QStringLiteral("Errors.txt"));

    QString error;
    // A portable program needs nothing created, so success must come without making the temporary
    // home.
    EXPECT_TRUE(PrepareUserFolders(&error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home())) << "a portable program touched the user's folders";
}

// When installed, the settings folder is the user config folder itself. Backups, hex files, music,
// screenshots and the error file go below the user data folder, and manuals and interfaces are
// read from the shared folder.
TEST_F(AppPaths, InstalledWritesToTheUsersFoldersAndReadsTheSharedData) {
    SetProgramFolder(prefix() + QStringLiteral("bin"));
    ASSERT_TRUE(IsInstalled());
    EXPECT_EQ(SharedDataFolder(), shared());
    EXPECT_EQ(UserConfigFolder(), userConfig());
    EXPECT_EQ(UserDataFolder(), userData());
    EXPECT_EQ(SettingsFolder(), userConfig());
    EXPECT_EQ(MainSettingsFile(), userConfig() + QStringLiteral("OndrelSuite32.cfg"));
    EXPECT_EQ(SetupBackupFolder(), userData() + QStringLiteral("Settings/Backups/"));
    EXPECT_EQ(HexFilesFolder(), userData() + QStringLiteral("Ondrel_HexFiles/Ondrel32/"));
    EXPECT_EQ(HexFilesFolders(), (QStringList{shared() + QStringLiteral("Ondrel_HexFiles/Ondrel32/"),
                                              userData() + QStringLiteral("Ondrel_HexFiles/Ondrel32/")}));
    EXPECT_EQ(MusicFolder(), userData() + QStringLiteral("Music/"));
    EXPECT_EQ(ScreenshotsFolder(), userData() + QStringLiteral("Screenshots/"));
    EXPECT_EQ(ErrorsFileName(), userData() + QStringLiteral("Errors.txt"));
    EXPECT_EQ(ManualsFolder(), shared() + QStringLiteral("Manuals/"));
    EXPECT_EQ(InterfacesFolder(), shared() + QStringLiteral("Interfaces/"));
    EXPECT_EQ(AvrDudeFolder(), shared() + QStringLiteral("Interfaces/AVRDude/"));
    // No path the program writes to may lie below the prefix.
    for (const QString& written : {SettingsFolder(), MainSettingsFile(), SetupBackupFolder(), HexFilesFolder(),
                                   MusicFolder(), ScreenshotsFolder(), ErrorsFileName()})
        EXPECT_FALSE(written.startsWith(prefix())) << written.toStdString();
}

// The user's copy of an interface's firmware replaces the shared one only once its folder exists
// under the user data folder.
TEST_F(AppPaths, InterfaceFirmwareOfTheUserWinsOnlyWhenInstalledAndPresent) {
    SetProgramFolder(prefix() + QStringLiteral("bin"));
    EXPECT_EQ(InterfaceFirmwareFolder(QStringLiteral("Arduino4w-if")),
              shared() + QStringLiteral("Interfaces/Arduino4w-if/"));
    ASSERT_TRUE(QDir().mkpath(userData() + QStringLiteral("Interfaces/Arduino4w-if")));
    EXPECT_EQ(InterfaceFirmwareFolder(QStringLiteral("Arduino4w-if")),
              userData() + QStringLiteral("Interfaces/Arduino4w-if/"));
    // A name given with a trailing slash still yields one slash, and a name with no user copy
    // falls back to the shared folder.
    EXPECT_EQ(InterfaceFirmwareFolder(QStringLiteral("Arduino1Wire/")),
              shared() + QStringLiteral("Interfaces/Arduino1Wire/"));

    // A portable program has a single folder for everything.
    SetProgramFolder(portable());
    EXPECT_EQ(InterfaceFirmwareFolder(QStringLiteral("Arduino4w-if")),
              portable() + QStringLiteral("Interfaces/Arduino4w-if/"));
}

TEST_F(AppPaths, FirstInstalledStartCreatesTheUsersFoldersAndCopiesDefaultsOnce) {
    writeFile(shared() + QStringLiteral("Music/Tune.txt"), "shared tune");
    writeFile(shared() + QStringLiteral("Settings/Defaults/Layout.cfg"), "shared layout");
    // The source is made read-only, so the copy must come out writable on its own.
    QFile::setPermissions(shared() + QStringLiteral("Music/Tune.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // Recorded before anything runs, to prove at the end that preparing wrote nothing below the
    // prefix.
    const QStringList prefixBefore = listTree(prefix());
    SetProgramFolder(prefix() + QStringLiteral("bin"));

    QString error;
    ASSERT_TRUE(PrepareUserFolders(&error)) << error.toStdString();
    for (const QString& folder : {userConfig(), userData(), SetupBackupFolder(), HexFilesFolder(), MusicFolder(),
                                  ScreenshotsFolder()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(readFile(MusicFolder() + QStringLiteral("Tune.txt")), QByteArray("shared tune"));
    EXPECT_TRUE(QFileInfo(MusicFolder() + QStringLiteral("Tune.txt")).isWritable());
    // Defaults from the shared Settings folder land directly in the user config folder, which is
    // the installed settings folder: Settings/Defaults/Layout.cfg becomes
    // config/Defaults/Layout.cfg.
    EXPECT_EQ(readFile(userConfig() + QStringLiteral("Defaults/Layout.cfg")), QByteArray("shared layout"));

    // The user's edits survive the next start.
    writeFile(MusicFolder() + QStringLiteral("Tune.txt"), "my tune");
    ASSERT_TRUE(PrepareUserFolders(&error)) << error.toStdString();
    EXPECT_EQ(readFile(MusicFolder() + QStringLiteral("Tune.txt")), QByteArray("my tune"));

    EXPECT_EQ(listTree(prefix()), prefixBefore) << "something was written below the prefix";
}

// PrepareUserFolders returns false, and the error names the folder with native separators and
// without the trailing slash that chopped(1) removes.
TEST_F(AppPaths, AFolderThatCannotBeCreatedIsReportedWithTheWayOut) {
    // The data home is a file: nothing can be created below it.
    writeFile(home() + QStringLiteral("data"), "a file in the way");
    SetProgramFolder(prefix() + QStringLiteral("bin"));
    QString error;
    EXPECT_FALSE(PrepareUserFolders(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot create the folder"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(userData().chopped(1)))) << error.toStdString();
}

} // namespace
