/*
 * Tests where the avrdude helper looks for the avrdude program, its configuration and the
 * programmer catalogue. The fixture builds an installed-style prefix with a bin folder and the
 * shared data folder, and puts a stub avrdude in a folder that becomes the whole PATH. Each test
 * picks a layout with SetProgramFolder; TearDown resets that to empty and restores PATH.
 */
#include "avrdude/AvrDudeHelper.h"
#include "core/state/AppPaths.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Creates a shell-script stub with owner execute permission; it only has to be found as an
// executable file.
void writeExecutable(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A prefix with the shared data folder and a folder on PATH with an avrdude.
class AvrDudeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(prefix() + QStringLiteral("bin")));
        ASSERT_TRUE(QDir().mkpath(prefix() + QStringLiteral("share/ondrelsuite32/Interfaces/AVRDude")));
        writeExecutable(pathDir() + QStringLiteral("avrdude"));
        m_savedPath = qgetenv("PATH");
        // PATH holds only the stub's folder, so no avrdude installed on the machine can be found.
        qputenv("PATH", pathDir().toLocal8Bit());
    }
    void TearDown() override {
        qputenv("PATH", m_savedPath);
        SetProgramFolder(QString());
    }
    QString prefix() const { return m_root.path() + QStringLiteral("/usr/"); }
    QString pathDir() const { return m_root.path() + QStringLiteral("/path/"); }
    QTemporaryDir m_root;
    QByteArray m_savedPath;
};

TEST_F(AvrDudeFiles, AnInstalledProgramWithoutItsOwnAvrdudeUsesTheSystems) {
    // The program folder is the prefix's bin, and the shared folder has no avrdude of its own, so
    // the executable comes from PATH and the configuration from the system.
    SetProgramFolder(prefix() + QStringLiteral("bin"));
    ASSERT_TRUE(IsInstalled());
    EXPECT_EQ(AvrdudeExecutable(), pathDir() + QStringLiteral("avrdude"));
    // The system's configuration (the avrdude package of scripts/setup-deps brings it).
    EXPECT_EQ(AvrdudeConfig(), QStringLiteral("/etc/avrdude.conf"));
    // The programmer catalogue is the shared one.
    EXPECT_EQ(AvrdudeCatalogueFile(), prefix() + QStringLiteral("share/ondrelsuite32/Interfaces/AVRDude/AVRDudeProg.ini"));
}

TEST_F(AvrDudeFiles, OwnFilesComeFirstAndAPortableProgramNeverLooksElsewhere) {
    const QString own = prefix() + QStringLiteral("share/ondrelsuite32/Interfaces/AVRDude/");
    // Files placed in the shared folder take the place of both the PATH program and the system
    // configuration.
    writeExecutable(own + QStringLiteral("avrdude"));
    writeExecutable(own + QStringLiteral("avrdude.conf"));
    SetProgramFolder(prefix() + QStringLiteral("bin"));
    EXPECT_EQ(AvrdudeExecutable(), own + QStringLiteral("avrdude"));
    EXPECT_EQ(AvrdudeConfig(), own + QStringLiteral("avrdude.conf"));

    const QString portable = m_root.path() + QStringLiteral("/portable/");
    ASSERT_TRUE(QDir().mkpath(portable));
    // A folder outside the prefix is portable. Paths point inside it even though nothing is there,
    // the PATH stub is not used, and so availability is false.
    SetProgramFolder(portable);
    EXPECT_EQ(AvrdudeExecutable(), portable + QStringLiteral("Interfaces/AVRDude/avrdude"));
    EXPECT_EQ(AvrdudeConfig(), portable + QStringLiteral("Interfaces/AVRDude/avrdude.conf"));
    EXPECT_FALSE(AvrdudeAvailable(false));
}

} // namespace
