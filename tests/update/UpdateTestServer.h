#pragma once

#include "core/base/IniFile.h"
#include "core/state/UpdateSettings.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A stand-in for the update server on 127.0.0.1 (tests/update/update_test_server.py)
// with certificates shared by the test runs of the build: a CA of its own, a server certificate
// from that CA for 127.0.0.1 ("trusted" when the CA file is given), a
// self-signed one ("untrusted") and one from the CA for another host name
// ("wrong host"). Replies are files in Folder(): a request for base address
// "https://127.0.0.1:PORT/NAME" answers the file NAME.
class TUpdateTestServer {
public:
    // The reply cipher key of the tests (64 hex digits).
    static QString Key() {
        return QStringLiteral("00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    }

    // Starts the server; empty on success, else what went wrong.
    QString Start() {
        if (!m_dir.isValid() || !QDir().mkpath(Folder())) return QStringLiteral("no temporary folder");
        const QString made = SharedCertificates();
        if (!made.isEmpty()) return made;
        const QString d = CertificateFolder() + QLatin1Char('/');
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        m_server->start(QStringLiteral("python3"),
                        {QStringLiteral(ONDREL_UPDATE_SERVER_SCRIPT), "--dir", Folder(), "--serve",
                         d + "server.pem", d + "server.key", "--serve", d + "self.pem", d + "self.key",
                         "--serve", d + "other.pem", d + "other.key"});
        if (!m_server->waitForStarted(10000)) return QStringLiteral("python3 does not start");
        int* ports[] = {&m_trusted, &m_untrusted, &m_wrongHost};
        for (int* port : ports) {
            while (!m_server->canReadLine())
                if (!m_server->waitForReadyRead(10000))
                    return QStringLiteral("the server did not start: ") + m_server->readAllStandardError();
            *port = m_server->readLine().trimmed().toInt();
        }
        return {};
    }
    ~TUpdateTestServer() {
        if (!m_server) return;
        m_server->closeWriteChannel(); // the server ends when its input closes
        if (!m_server->waitForFinished(3000)) {
            m_server->kill();
            m_server->waitForFinished(3000);
        }
    }

    QString Folder() const { return m_dir.path() + QStringLiteral("/replies"); }
    QString CaFile() const { return CertificateFolder() + QStringLiteral("/ca.pem"); }
    QString TrustedUrl(const QString& name) const { return url(m_trusted, name); }
    QString UntrustedUrl(const QString& name) const { return url(m_untrusted, name); }
    QString WrongHostUrl(const QString& name) const { return url(m_wrongHost, name); }

    // The reply NAME as it is; the query of the last request for it.
    bool SetReply(const QString& name, const QByteArray& body) const {
        return writeFile(Folder() + QLatin1Char('/') + name, body);
    }
    QString LastQuery(const QString& name) const {
        QFile f(Folder() + QLatin1Char('/') + name + QStringLiteral(".query"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The reply enciphered by the openssl tool with Key() as the server does:
    // Base64 of IV followed by the AES-256-CBC cipher text.
    static QByteArray Encipher(const QString& folder, const QByteArray& plain) {
        const QString in = folder + QStringLiteral("/plain.bin");
        const QString out = folder + QStringLiteral("/cipher.bin");
        const QByteArray iv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
        if (!writeFile(in, plain)) return {};
        const auto r = RunProcess<QString>(QStringLiteral("openssl"),
                                           {"enc", "-aes-256-cbc", "-K", Key(), "-iv",
                                            QString::fromLatin1(iv.toHex()), "-in", in, "-out", out});
        QFile f(out);
        if (r.exitCode != 0 || !f.open(QIODevice::ReadOnly)) return {};
        return (iv + f.readAll()).toBase64();
    }

    // Writes the update items of a main settings file for this server.
    static bool WriteSettings(const QString& fileName, const TUpdateSettings& s) {
        TIniFile ini(fileName);
        const QString section = TUpdateSettings::Section();
        ini.WriteString(section, QStringLiteral("BaseUrl"), s.BaseUrl);
        ini.WriteString(section, QStringLiteral("CertificateSubject"), s.CertificateSubject);
        ini.WriteString(section, QStringLiteral("ReplyKey"), s.ReplyKey);
        ini.WriteString(section, QStringLiteral("ExtraCaFile"), s.ExtraCaFile);
        ini.WriteInteger(section, QStringLiteral("ConnectTimeout"), s.ConnectTimeoutMs);
        ini.WriteInteger(section, QStringLiteral("ReadTimeout"), s.ReadTimeoutMs);
        return ini.UpdateFile();
    }
    // Settings for the trusted server's reply NAME.
    TUpdateSettings Settings(const QString& name) const {
        TUpdateSettings s = TUpdateSettings::Defaults();
        s.BaseUrl = TrustedUrl(name);
        s.CertificateSubject = QStringLiteral("/CN=127.0.0.1");
        s.ReplyKey = Key();
        s.ExtraCaFile = CaFile();
        s.ConnectTimeoutMs = 10000;
        s.ReadTimeoutMs = 10000;
        return s;
    }

private:
    // The certificates serve every test process of the build: seven openssl
    // runs a test would cost more than the test. They live beside the test
    // program, made by the first process that needs them (under a lock) and
    // made again once a day old, as they are valid for two days.
    static QString CertificateFolder() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/update-certificates");
    }
    static QString SharedCertificates() {
        const QString folder = CertificateFolder();
        if (!QDir().mkpath(folder)) return QStringLiteral("cannot make ") + folder;
        QLockFile lock(folder + QStringLiteral("/.lock"));
        lock.setStaleLockTime(60000);
        if (!lock.lock()) return QStringLiteral("cannot lock ") + folder;
        const QFileInfo done(folder + QStringLiteral("/complete"));
        if (done.exists() && done.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 3600) return {};
        const QString made = MakeCertificates(folder + QLatin1Char('/'));
        if (!made.isEmpty()) return made;
        return writeFile(done.filePath(), QByteArray()) ? QString()
                                                        : QStringLiteral("cannot write ") + done.filePath();
    }
    // A CA, a server certificate from it for 127.0.0.1, a self-signed one
    // and one from the CA for another host name, in the folder d.
    static QString MakeCertificates(const QString& d) {
        const QString ec = QStringLiteral("ec:") + d + QStringLiteral("ec.param");
        const QStringList steps[] = {
            {"ecparam", "-name", "prime256v1", "-out", d + "ec.param"},
            {"req", "-x509", "-newkey", ec, "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days",
             "2", "-subj", "/CN=Update Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"},
            {"req", "-newkey", ec, "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
             "/O=Update Test/CN=127.0.0.1"},
            {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "server.ext"},
            {"req", "-x509", "-newkey", ec, "-nodes", "-keyout", d + "self.key", "-out", d + "self.pem",
             "-days", "2", "-subj", "/O=Update Test/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            {"req", "-newkey", ec, "-nodes", "-keyout", d + "other.key", "-out", d + "other.csr", "-subj",
             "/O=Update Test/CN=elsewhere.example"},
            {"x509", "-req", "-in", d + "other.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "other.pem", "-days", "2", "-extfile", d + "other.ext"},
        };
        if (!writeFile(d + "server.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") ||
            !writeFile(d + "other.ext",
                       "subjectAltName=DNS:elsewhere.example\nextendedKeyUsage=serverAuth\n"))
            return QStringLiteral("cannot write the extension files");
        for (const QStringList& step : steps) {
            const auto r = RunProcess<QString>(QStringLiteral("openssl"), step);
            if (r.exitCode != 0) return QStringLiteral("openssl %1: %2").arg(step.join(' '), r.err);
        }
        return {};
    }
    static bool writeFile(const QString& name, const QByteArray& data) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    static QString url(int port, const QString& name) {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(port).arg(name);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    int m_trusted = 0;
    int m_untrusted = 0;
    int m_wrongHost = 0;
};
