/*
 * Checks how the Update section of the settings file becomes TUpdateSettings. Absent items get
 * defaults, present ones are trimmed and parsed, and unusable values fall back. LoadEffective lets
 * ONDREL_UPDATE_URL replace the server address, and SetUp unsets that variable so no outside value
 * reaches a load.
 */
#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"
#include "core/state/UpdateSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class UpdateSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("OndrelSuite32.cfg"));
        qunsetenv("ONDREL_UPDATE_URL");
    }
    // Each call opens the file again, and the tests rely on keys written earlier staying in it.
    void Write(const QString& key, const QString& value) {
        TIniFile ini(m_file);
        ini.WriteString(QStringLiteral("Update"), key, value);
        ASSERT_TRUE(ini.UpdateFile());
    }
    QTemporaryDir m_dir;
    QString m_file;
};

TEST_F(UpdateSettings, DefaultsWhenTheSectionIsMissing) {
    const TUpdateSettings s = TUpdateSettings::Load(m_file);
    // No server address is built in.
    EXPECT_EQ(s.BaseUrl, QString());
    EXPECT_EQ(s.CertificateSubject, QString());
    // The text for a missing server names the BaseUrl= item to set.
    EXPECT_TRUE(TUpdateSettings::NoServerText(m_file).contains(QStringLiteral("BaseUrl=")));
    EXPECT_EQ(s.ReplyKeyBytes().size(), 32);
    EXPECT_EQ(s.ExtraCaPath(), QString());
    EXPECT_EQ(s.ConnectTimeoutMs, 30000);
    EXPECT_EQ(s.ReadTimeoutMs, 30000);
}

TEST_F(UpdateSettings, ItemsOfTheFile) {
    // Spaces around the address are trimmed on load.
    Write("BaseUrl", " https://updates.example.org/check ");
    Write("CertificateSubject", "O=Example");
    // 64 hex digits give the 32 key bytes, each "AA" pair becoming one 0xAA byte.
    Write("ReplyKey", QString(64, QLatin1Char('A')));
    Write("ExtraCaFile", "Settings/ca.pem");
    Write("ReadTimeout", "500");
    // A 0x prefix is read as hex: 0x3E8 is 1000 ms.
    Write("ConnectTimeout", "0x3E8");
    SetProgramFolder(m_dir.path());
    const TUpdateSettings s = TUpdateSettings::Load(m_file);
    EXPECT_EQ(s.BaseUrl, "https://updates.example.org/check");
    EXPECT_EQ(s.CertificateSubject, "O=Example");
    EXPECT_EQ(s.ReplyKeyBytes(), QByteArray(32, char(0xAA)));
    // A relative CA file is resolved below the program folder.
    EXPECT_EQ(s.ExtraCaPath(), m_dir.path() + "/Settings/ca.pem");
    EXPECT_EQ(s.ReadTimeoutMs, 500);
    EXPECT_EQ(s.ConnectTimeoutMs, 1000);
    SetProgramFolder(QString());
}

TEST_F(UpdateSettings, UnusableValues) {
    Write("ReadTimeout", "5"); // too short to be meant
    Write("ConnectTimeout", "abc");
    // 63 digits followed by a non-hex 'g' give no key at all, and so does a key of only 2 bytes.
    Write("ReplyKey", QString(63, QLatin1Char('1')) + "g");
    const TUpdateSettings s = TUpdateSettings::Load(m_file);
    EXPECT_EQ(s.ReadTimeoutMs, 30000);
    EXPECT_EQ(s.ConnectTimeoutMs, 30000);
    EXPECT_TRUE(s.ReplyKeyBytes().isEmpty());
    TUpdateSettings shortKey;
    shortKey.ReplyKey = QStringLiteral("0011");
    EXPECT_TRUE(shortKey.ReplyKeyBytes().isEmpty());
}

TEST_F(UpdateSettings, EnvironmentReplacesTheServerAndDropsTheSubject) {
    Write("CertificateSubject", "O=Example");
    Write("ReadTimeout", "700");
    qputenv("ONDREL_UPDATE_URL", "https://127.0.0.1:8443/check");
    const TUpdateSettings s = TUpdateSettings::LoadEffective(m_file);
    // Unset before the checks, so the last load reads the subject from the file again.
    qunsetenv("ONDREL_UPDATE_URL");
    EXPECT_EQ(s.BaseUrl, "https://127.0.0.1:8443/check");
    EXPECT_EQ(s.CertificateSubject, QString());
    EXPECT_EQ(s.ReadTimeoutMs, 700);
    EXPECT_EQ(TUpdateSettings::LoadEffective(m_file).CertificateSubject, "O=Example");
}

} // namespace
