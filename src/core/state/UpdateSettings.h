#pragma once

#include <QByteArray>
#include <QString>

// Where and how the update check asks: the items of section "[Update]" in the
// main settings file, each with this project's default when missing. No
// server address is built in: without BaseUrl the check says that no update
// server is set.
//
//   [Update]
//   BaseUrl=https://updates.example.org/ondrelsuite32/check
//   CertificateSubject=/CN=updates.example.org
//   ReplyKey=<64 hex digits: the AES-256 key shared with the server>
//   ExtraCaFile=<PEM file of further trusted CA certificates, optional>
//   ConnectTimeout=30000
//   ReadTimeout=30000
//
// The environment variable ONDREL_UPDATE_URL replaces the base address (for
// tests or an organisation's own server); the subject check is then skipped,
// the certificate chain and host name are still verified.
struct TUpdateSettings {
    QString BaseUrl;
    // Text the subject of the server certificate must contain, in OpenSSL's
    // one-line form ("/O=.../CN=..."). Empty: no subject check.
    QString CertificateSubject;
    // The reply cipher key as 64 hexadecimal digits.
    QString ReplyKey;
    // Absolute, or relative to the program folder; empty for none.
    QString ExtraCaFile;
    int ConnectTimeoutMs = 30000;
    int ReadTimeoutMs = 30000;

    static QString Section(); // "Update"
    static TUpdateSettings Defaults();
    // Reads the items of the file; missing or unusable items take their defaults.
    static TUpdateSettings Load(const QString& fileName);
    // Load, then ONDREL_UPDATE_URL when set.
    static TUpdateSettings LoadEffective(const QString& fileName);
    // Points the check at another server: base address and subject (empty
    // subject: no subject check).
    void Redirect(const QString& baseUrl, const QString& subject = QString());

    // What the check says while BaseUrl is empty (fileName: the settings file).
    static QString NoServerText(const QString& fileName);

    // The key as 32 bytes; empty when ReplyKey is not 64 hex digits.
    QByteArray ReplyKeyBytes() const;
    // ExtraCaFile as an absolute path (empty for none).
    QString ExtraCaPath() const;
};
