/*
 * Reads the update-check items of section "[Update]" from an INI settings file into a
 * TUpdateSettings, starting from Defaults() so that each missing item keeps its default.
 * LoadEffective layers the ONDREL_UPDATE_URL environment variable over what Load read. The struct
 * then turns two text items into the forms the check uses: the reply key as raw bytes and the
 * extra CA file as an absolute path.
 */
#include "core/state/UpdateSettings.h"

#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace {
const QLatin1String kBaseUrl("BaseUrl");
const QLatin1String kSubject("CertificateSubject");
const QLatin1String kReplyKey("ReplyKey");
const QLatin1String kExtraCaFile("ExtraCaFile");
const QLatin1String kConnectTimeout("ConnectTimeout");
const QLatin1String kReadTimeout("ReadTimeout");

// Time-outs below this are not a sensible setting; longer than ten minutes
// neither.
constexpr int kMinTimeoutMs = 100;
constexpr int kMaxTimeoutMs = 600000;

// A stored value outside 100..600000 ms falls back to the default rather than being clamped: 50 or
// 700000 both give defaultValue, while 100 and 600000 are taken as they are.
int timeout(const TIniFile& ini, QLatin1String key, int defaultValue) {
    const int value = ini.ReadInteger(TUpdateSettings::Section(), key, defaultValue);
    return (value >= kMinTimeoutMs && value <= kMaxTimeoutMs) ? value : defaultValue;
}
} // namespace

QString TUpdateSettings::Section() {
    return QStringLiteral("Update");
}

TUpdateSettings TUpdateSettings::Defaults() {
    TUpdateSettings s;
    // No server is built in: an address this project does not own could be
    // taken over by anybody. The check says so until one is set.
    s.ReplyKey = QStringLiteral("687ed963271ee008b4a6c90f432dc334e6bb00375793bde7fe2b3161e8a8e10f");
    return s;
}

// Every text item is trimmed, so blanks around a value in the file do not end up in addresses,
// subjects or the key.
TUpdateSettings TUpdateSettings::Load(const QString& fileName) {
    const TIniFile ini(fileName);
    const QString section = Section();
    TUpdateSettings s = Defaults();
    s.BaseUrl = ini.ReadString(section, kBaseUrl, s.BaseUrl).trimmed();
    s.CertificateSubject = ini.ReadString(section, kSubject, s.CertificateSubject).trimmed();
    s.ReplyKey = ini.ReadString(section, kReplyKey, s.ReplyKey).trimmed();
    s.ExtraCaFile = ini.ReadString(section, kExtraCaFile, s.ExtraCaFile).trimmed();
    s.ConnectTimeoutMs = timeout(ini, kConnectTimeout, s.ConnectTimeoutMs);
    s.ReadTimeoutMs = timeout(ini, kReadTimeout, s.ReadTimeoutMs);
    return s;
}

// An environment variable that is set but blank after trimming leaves the loaded settings
// untouched; otherwise Redirect also empties CertificateSubject.
TUpdateSettings TUpdateSettings::LoadEffective(const QString& fileName) {
    TUpdateSettings s = Load(fileName);
    const QString url = qEnvironmentVariable("ONDREL_UPDATE_URL").trimmed();
    if (!url.isEmpty()) s.Redirect(url);
    return s;
}

void TUpdateSettings::Redirect(const QString& baseUrl, const QString& subject) {
    BaseUrl = baseUrl.trimmed();
    CertificateSubject = subject;
}

QString TUpdateSettings::NoServerText(const QString& fileName) {
    return QStringLiteral("No update server is set.\n\nPut the https:// address of the update server as "
                          "\"BaseUrl=\" in section [%1] of\n%2\n(or set ONDREL_UPDATE_URL).")
        .arg(Section(), fileName);
}

// The key is taken only as exactly 64 characters that are all digits or a-f in either case;
// anything else gives an empty array rather than a partly decoded key.
QByteArray TUpdateSettings::ReplyKeyBytes() const {
    if (ReplyKey.size() != 64) return {};
    for (const QChar c : ReplyKey)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return {};
    return QByteArray::fromHex(ReplyKey.toLatin1());
}

QString TUpdateSettings::ExtraCaPath() const {
    if (ExtraCaFile.isEmpty()) return {};
    const QFileInfo info(ExtraCaFile);
    // A relative name is appended to what UserConfigFolder() answers; both forms go through
    // QDir::cleanPath, which removes "." and ".." steps and doubled separators.
    return info.isAbsolute() ? QDir::cleanPath(ExtraCaFile) : QDir::cleanPath(UserConfigFolder() + ExtraCaFile);
}
