#pragma once

#include "core/state/UpdateSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QSslCertificate;

// The web access of the update check: one GET request over HTTPS and the
// reply of the update server.
//
// TLS 1.2 or newer; the server certificate must chain up to a trusted
// certificate (the system's, plus the settings' extra CA file) and match the
// host name; its subject must contain the settings' subject text. The
// request blocks the caller; while it runs, only the progress window (for
// replies above 10400 bytes) takes user input, so that its Cancel button
// works. GUI thread (or the main thread of a console program) only.
class TWebHandler {
public:
    explicit TWebHandler(const TUpdateSettings& settings);
    ~TWebHandler();
    TWebHandler(const TWebHandler&) = delete;
    TWebHandler& operator=(const TWebHandler&) = delete;

    // Asks the update server: Status "OK>", "MAY_UPDATE_BETA>", "UPDATE>",
    // the server's own word, or "ERR>" when no answer came (Message then
    // says why). True for "OK>" and "MAY_UPDATE_BETA>".
    bool RequestUpdateInfo(QString& status, QString& message, QString& url);
    // GET base + query. True with the body in reply; false with the reason
    // in reply ("Unable to establish server connection!..." or "Operation
    // aborted by user.").
    bool FetchText(const QString& base, const QString& query, QByteArray& reply);

    // Duration of the last request in milliseconds.
    qint64 Duration() const { return m_duration; }
    // The text of a failed check of the TLS libraries.
    const QString& ErrorText() const { return m_errorText; }

    // The check of the TLS libraries that runs before every request: Qt's
    // TLS backend is present, is OpenSSL, and OpenSSL is of version 3.x.
    // False with a text saying what is wrong.
    static bool TestTlsLibraries(QString* error);

    // The subject of a certificate as text, for the subject check: OpenSSL's
    // one-line form, "/C=DE/O=Example/CN=update.example.org"; empty when the
    // certificate cannot be read.
    static QString CertificateSubjectText(const QSslCertificate& certificate);

    // The system's report whether a network connection exists (false: none).
    // Tests replace it; returns the previous probe. An empty probe restores
    // the system's.
    using TOnlineProbe = std::function<bool()>;
    static TOnlineProbe SetOnlineProbe(TOnlineProbe probe);

    // Replies above this size show the progress window.
    static constexpr qint64 kProgressThreshold = 10400;
    // Larger replies are refused: the answer of the server is a short text.
    static constexpr qint64 kMaxReplySize = 1024 * 1024;

private:
    // reply := "Unable to establish server connection!\n\n" + details (the
    // details left out when they name the server); false.
    static bool failed(const QString& details, QByteArray& reply);

    TUpdateSettings m_settings;
    QString m_errorText;
    qint64 m_duration = 0;
    bool m_aborted = false;
    qint64 m_totalSize = 0;
};
