// The one way the program writes files: never over a device, FIFO, folder
// or link, never half.
#include "core/base/SafeFileWrite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A file that cannot be opened yields a marker rather than empty bytes, so it can never pass for
// an empty file.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Each test gets a fresh temporary folder, so Entries() sees only what that test created.
class SafeFileWrite : public ::testing::Test {
protected:
    // A fatal assertion in SetUp stops the test before it can touch a folder that does not exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // An ASSERT in this void helper returns only from the helper, not from the test that called
    // it.
    void Put(const char* name, const QByteArray& data) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Only the files the test made are left in the folder (no temporary file).
    QStringList Entries() const {
        // QDir::System is needed to list the FIFO and the dangling link. Without it they would not
        // be listed and the comparisons would miss them. Sorting by name keeps the expected lists
        // in a fixed order.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
};

TEST_F(SafeFileWrite, NewAndExistingRegularFilesAreWrittenWhole) {
    QString error;
    ASSERT_TRUE(WriteFileSafely(Path("new.bin"), "abc", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(Path("new.bin")), QByteArray("abc"));

    Put("old.bin", "a much longer old content");
    // Owner-only permissions are set first, so the check below shows the replaced file kept them
    // and did not take default ones.
    ASSERT_TRUE(QFile::setPermissions(Path("old.bin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(WriteFileSafely(Path("old.bin"), "xy", &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(Path("old.bin")), QByteArray("xy"));
    // The replaced file keeps its own permissions.
    EXPECT_EQ(QFileInfo(Path("old.bin")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // Only the two target files remain, so no temporary file was left behind.
    EXPECT_EQ(Entries(), QStringList({QStringLiteral("new.bin"), QStringLiteral("old.bin")}));
}

TEST_F(SafeFileWrite, TargetsThatAreNoRegularFilesAreRefusedAndKept) {
    Put("real.bin", "target of the link");
    // The setup covers a link to a real file, a dangling link, a FIFO and a folder.
    ASSERT_TRUE(QFile::link(Path("real.bin"), Path("link.bin")));
    ASSERT_TRUE(QFile::link(Path("nowhere.bin"), Path("dangling.bin")));
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {Path("link.bin"), "is a symbolic link"},
        {Path("dangling.bin"), "is a symbolic link"},
        {Path("fifo"), "is not a regular file"},
        {Path("folder"), "is a folder"},
        {QStringLiteral("/dev/null"), "is not a regular file"},
        {QString(), "no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        EXPECT_FALSE(WriteFileSafely(c.path, "data", &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        // UnsafeWriteTargetReason returns exactly the message the failed write gave. A caller can
        // therefore get the same refusal before trying to write.
        EXPECT_EQ(UnsafeWriteTargetReason(c.path), error);
    }
    // Each refused target is checked to be unchanged. Neither link was followed: real.bin keeps
    // its content and nowhere.bin was not created.
    EXPECT_TRUE(QFileInfo(Path("link.bin")).isSymLink());
    EXPECT_EQ(ReadAll(Path("real.bin")), QByteArray("target of the link"));
    EXPECT_FALSE(QFileInfo::exists(Path("nowhere.bin")));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Path("fifo")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Entries(), QStringList({QStringLiteral("dangling.bin"), QStringLiteral("fifo"),
                                      QStringLiteral("folder"), QStringLiteral("link.bin"),
                                      QStringLiteral("real.bin")}));
}

TEST_F(SafeFileWrite, MissingFolderFailsWithoutLeavingAFile) {
    QString error;
    // Unlike TIniFile::UpdateFile, this write does not create missing folders, and the failure
    // leaves nothing behind.
    EXPECT_FALSE(WriteFileSafely(Path("no/such/folder/out.bin"), "data", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write"))) << error.toStdString();
    EXPECT_TRUE(Entries().isEmpty());
}

} // namespace
