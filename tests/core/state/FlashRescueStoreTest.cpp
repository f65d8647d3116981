// Kept settings of failed flashes: found by the ESC they belong to, not by
// the port; older files by their port name; several that fit are asked for.
#include "core/settings/OndrelTestImages.h"
#include "support/ScriptedPrompt.h"

#include "core/base/IniFile.h"
#include "core/base/UserPrompt.h"
#include "core/state/FlashRescueStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using TId = TFlashRescueStore::TIdentity;

// Builds the standard test image under the given ESC name. The default layout is the one most Find
// calls ask for.
QByteArray Image(const char* name, const char* layout = "Test_Board") {
    return TTestImage::Standard().Name(name).Layout(layout).Bytes();
}

class FlashRescueStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Kind, ESC number and signature stay the same unless a test passes others, so stored entries
    // differ only by port.
    TId Id(const QString& port, quint8 kind = 12, int esc = 2, quint32 signature = 0x3306) {
        return TId{kind, esc, signature, port};
    }
    QTemporaryDir m_dir;
    // Declared after m_dir, so the folder exists when the store is built from its path.
    TFlashRescueStore m_store{m_dir.path()};
};

// Find matches on kind, ESC number, MCU signature and the firmware's layout and ignores the port,
// while the entry still tells which port stored it. A file written by Store is not a port-name
// match, so ByPortName is false.
TEST_F(FlashRescueStore, FoundFromAnotherPortByKindEscSignatureAndLayout) {
    ASSERT_TRUE(m_store.Store(Id(QStringLiteral("/dev/ttyUSB0")), Image("Front Left")));
    const QList<TFlashRescueStore::TEntry> found =
        m_store.Find(Id(QStringLiteral("/dev/ttyUSB1")), QStringLiteral("Test_Board"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].Name, QStringLiteral("Front Left"));
    EXPECT_EQ(found[0].Port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(found[0].Image, Image("Front Left"));
    EXPECT_FALSE(found[0].ByPortName);

    // What identifies another ESC does not fit.
    struct {
        const char* what;
        TId id;
        const char* layout;
    } const others[] = {
        {"another kind", Id(QStringLiteral("/dev/ttyUSB1"), 13), "Test_Board"},
        {"another ESC number", Id(QStringLiteral("/dev/ttyUSB1"), 12, 3), "Test_Board"},
        {"another MCU", Id(QStringLiteral("/dev/ttyUSB1"), 12, 2, 0x1F06), "Test_Board"},
        {"firmware of another layout", Id(QStringLiteral("/dev/ttyUSB1")), "Other_Board"},
    };
    for (const auto& o : others)
        EXPECT_TRUE(m_store.Find(o.id, QLatin1String(o.layout)).isEmpty()) << o.what;
}

TEST_F(FlashRescueStore, OwnPortComesFirstAndDropRemovesTheUsedFile) {
    ASSERT_TRUE(m_store.Store(Id(QStringLiteral("/dev/ttyUSB0")), Image("Front Left")));
    ASSERT_TRUE(m_store.Store(Id(QStringLiteral("/dev/ttyUSB1")), Image("Rear Right")));
    // Asked from the port that stored it, only that port's entry comes back, although the other
    // entry fits too.
    const auto own = m_store.Find(Id(QStringLiteral("/dev/ttyUSB1")), QStringLiteral("Test_Board"));
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].Name, QStringLiteral("Rear Right"));
    // From a third name both fit.
    const auto both = m_store.Find(Id(QStringLiteral("/dev/ttyACM0")), QStringLiteral("Test_Board"));
    // A port that stored nothing gets both fitting entries.
    EXPECT_EQ(both.size(), 2);

    // Drop removes the file it is given even when the id names another port, and the other port's
    // file stays.
    m_store.Drop(Id(QStringLiteral("/dev/ttyACM0")), own[0].File);
    EXPECT_FALSE(QFileInfo::exists(own[0].File));
    EXPECT_TRUE(QFileInfo::exists(m_store.FileFor(Id(QStringLiteral("/dev/ttyUSB0")))));
}

// Files of older releases hold the image alone, named after port and ESC.
TEST_F(FlashRescueStore, OlderFileIsReadByItsPortNameOnly) {
    const TId id = Id(QStringLiteral("/dev/ttyUSB0"));
    // The older name is built from the port with each '/' turned into '_', plus the ESC number:
    // /dev/ttyUSB0 with ESC 2 gives _dev_ttyUSB0_ESC2.cfg. The image is written as hex text.
    TIniFile old(m_store.LegacyFileFor(id));
    old.WriteString(QStringLiteral("Rescue"), QStringLiteral("Image"),
                    QString::fromLatin1(Image("Front Left").toHex()));
    ASSERT_TRUE(old.UpdateFile());
    EXPECT_EQ(QFileInfo(m_store.LegacyFileFor(id)).fileName(), QStringLiteral("_dev_ttyUSB0_ESC2.cfg"));

    const auto found = m_store.Find(id, QStringLiteral("Test_Board"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].ByPortName);
    EXPECT_EQ(found[0].Name, QStringLiteral("Front Left"));
    // An older file carries no identity, so another port does not find it.
    EXPECT_TRUE(m_store.Find(Id(QStringLiteral("/dev/ttyUSB1")), QStringLiteral("Test_Board")).isEmpty());
    // Keeping new settings on that port replaces the old file.
    ASSERT_TRUE(m_store.Store(id, Image("Rear Right")));
    // Storing on that port writes the new file and deletes the older one.
    EXPECT_FALSE(QFileInfo::exists(m_store.LegacyFileFor(id)));
}

TEST_F(FlashRescueStore, SeveralThatFitAreAskedForOrNamedWithoutATake) {
    ASSERT_TRUE(m_store.Store(Id(QStringLiteral("/dev/ttyUSB0")), Image("Front Left")));
    ASSERT_TRUE(m_store.Store(Id(QStringLiteral("/dev/ttyUSB1")), Image("Rear Right")));
    const TId id = Id(QStringLiteral("/dev/ttyACM0"));
    QString used;
    {
        TScriptedPrompt prompt;
        prompt.AnswerFile(m_store.FileFor(Id(QStringLiteral("/dev/ttyUSB1"))));
        // With several fitting entries and no named file, Take shows a file dialog whose title
        // holds the ESC label. It returns the chosen file's image and puts the file's path in
        // used.
        EXPECT_EQ(m_store.Take(id, QStringLiteral("Test_Board"), QString(), QStringLiteral("ESC#2"),
                               QString(), used),
                  Image("Rear Right"));
        EXPECT_EQ(used, m_store.FileFor(Id(QStringLiteral("/dev/ttyUSB1"))));
        ASSERT_EQ(prompt.FileRecords().size(), 1);
        EXPECT_TRUE(prompt.FileRecords()[0].Request.Title.contains(QStringLiteral("ESC#2")));
    }
    {
        TScriptedPrompt prompt;
        prompt.CancelFile();
        prompt.Answer(QStringLiteral("Several kept settings could belong to ESC#2"), mbOK);
        // After a cancelled dialog, the message lists the fitting files and names, says nothing
        // was written and adds the given hint. Take then throws EAbortSilent.
        EXPECT_THROW(m_store.Take(id, QStringLiteral("Test_Board"), QString(), QStringLiteral("ESC#2"),
                                  QStringLiteral("Name one."), used),
                     EAbortSilent);
        ASSERT_EQ(prompt.Records().size(), 1);
        const QString text = prompt.Records()[0].Text;
        EXPECT_TRUE(text.contains(m_store.FileFor(Id(QStringLiteral("/dev/ttyUSB0"))))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"Rear Right\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Nothing was written"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Name one."))) << text.toStdString();
    }
    // A named file is taken as it is; one of another layout is refused.
    {
        TScriptedPrompt prompt;
        // Nothing is scripted here, because a named file is read without any choice.
        EXPECT_EQ(m_store.Take(id, QStringLiteral("Test_Board"),
                               m_store.FileFor(Id(QStringLiteral("/dev/ttyUSB0"))), QStringLiteral("ESC#2"),
                               QString(), used),
                  Image("Front Left"));
    }
    {
        TScriptedPrompt prompt;
        prompt.Answer(QStringLiteral("are for the layout Test_Board, the firmware is for Other_Board"), mbOK);
        // The named file's layout differs from the one asked for, so a message names both layouts
        // and Take throws EAbortSilent.
        EXPECT_THROW(m_store.Take(id, QStringLiteral("Other_Board"),
                                  m_store.FileFor(Id(QStringLiteral("/dev/ttyUSB0"))),
                                  QStringLiteral("ESC#2"), QString(), used),
                     EAbortSilent);
    }
}

} // namespace
