/*
 * Sends the single HTTPS GET of the update check and hands back the parsed answer.
 * RequestUpdateInfo checks the TLS libraries, calls FetchText, tries to decipher the reply with
 * the settings' key and parses it, wiping each intermediate copy. FetchText validates the address,
 * consults the online probe, builds the trust list and runs a local event loop. In that loop,
 * signal handlers drive a watchdog timer, the certificate subject check, the size limits and an
 * optional progress window, sharing state through captured locals. After the loop, a fixed order
 * of checks picks the one result reported.
 */
#include "update/WebHandler.h"

#include "core/base/Progress.h"
#include "core/base/ScopeExit.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/protocol/UpdateReply.h"
#include "core/state/AppPaths.h"
#include "update/UpdateCipher.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <memory>

namespace {

bool systemOnline() {
    // The backend is loaded at most once per process, on the first call.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    // Without a report of the system the request is tried.
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

TWebHandler::TOnlineProbe& onlineProbe() {
    // There is one probe per process; an empty std::function means the system report is used in
    // FetchText.
    static TWebHandler::TOnlineProbe probe;
    return probe;
}

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Wipes the bytes of a text before it is freed.
void wipeText(QString& text) {
    // Overwrites the characters in place before clear releases the buffer.
    text.fill(QChar(0));
    text.clear();
}

} // namespace

TWebHandler::TWebHandler(const TUpdateSettings& settings) : m_settings(settings) {}

TWebHandler::~TWebHandler() = default;

TWebHandler::TOnlineProbe TWebHandler::SetOnlineProbe(TOnlineProbe probe) {
    // Moves the stored probe out before moving the new one in, so the caller gets back exactly
    // what was installed.
    TOnlineProbe previous = std::move(onlineProbe());
    onlineProbe() = std::move(probe);
    return previous;
}

bool TWebHandler::TestTlsLibraries(QString* error) {
    QString problem;
    if (!QSslSocket::supportsSsl()) {
        problem =
            QStringLiteral("Qt Network has no TLS backend (its OpenSSL plugin is missing or cannot load "
                           "the OpenSSL libraries).");
    } else if (QSslSocket::activeBackend() != QLatin1String("openssl")) {
        problem = QStringLiteral("Qt Network uses the TLS backend \"%1\" instead of OpenSSL.")
                      .arg(QSslSocket::activeBackend());
    } else if ((QSslSocket::sslLibraryVersionNumber() >> 28) != 3) {
        problem = QStringLiteral("OpenSSL 3.x is needed; Qt Network runs with %1.")
                      .arg(QSslSocket::sslLibraryVersionString());
    } else if ((OpenSSL_version_num() >> 28) != 3) {
        problem = QStringLiteral("OpenSSL 3.x is needed; the reply cipher runs with %1.")
                      .arg(QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)));
    } else if (!QSslSocket::isProtocolSupported(QSsl::TlsV1_2OrLater)) {
        problem = QStringLiteral("The TLS libraries offer no TLS 1.2 or newer.");
    }
    if (problem.isEmpty()) return true;
    if (error) *error = FormatText(QStringLiteral("The TLS libraries failed their check:\\n%s"), {problem});
    return false;
}

QString TWebHandler::CertificateSubjectText(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 parses the DER bytes and advances p; the unique_ptr frees the parsed certificate on
    // every return.
    const std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &p, long(der.size())),
                                                           &X509_free);
    if (!x509) return {};
    // With no buffer given, OpenSSL allocates the line itself, so it is released with OPENSSL_free
    // after being copied.
    char* line = X509_NAME_oneline(X509_get_subject_name(x509.get()), nullptr, 0);
    if (!line) return {};
    const QString subject = QString::fromUtf8(line);
    OPENSSL_free(line);
    return subject;
}

bool TWebHandler::failed(const QString& details, QByteArray& reply) {
    reply = UpdateConnectionFailure(details).toUtf8();
    return false;
}

bool TWebHandler::RequestUpdateInfo(QString& status, QString& message, QString& url) {
    status.clear();
    message.clear();
    url.clear();
    // A failed library check never touches the network; its text is also kept in m_errorText.
    if (!TestTlsLibraries(&m_errorText)) {
        status = QLatin1String(kUpdateStatusError);
        message = m_errorText;
        return false;
    }
    const QString query = UpdateQuery(ProgramProductName(), ProgramFileVersion());
    QByteArray reply;
    if (!FetchText(m_settings.BaseUrl, query, reply)) {
        status = QLatin1String(kUpdateStatusError);
        // An empty reason falls back to the generic connection text.
        message = reply.isEmpty() ? FormatText(QStringLiteral("Unable to establish server connection!"))
                                  : QString::fromUtf8(reply);
        WipeBytes(reply);
        return false;
    }
    // A reply that is not enciphered with our key is read as it came.
    QByteArray plain;
    const TUpdateCipher cipher(m_settings.ReplyKeyBytes());
    // The fallback copies the bytes, so plain and reply hold separate buffers, each wiped by its
    // own call.
    if (!cipher.Decipher(reply, plain)) plain = QByteArray(reply.constData(), reply.size());
    WipeBytes(reply);
    QString text = QString::fromUtf8(plain);
    WipeBytes(plain);
    const TUpdateReply answer = ParseUpdateReply(text);
    wipeText(text);
    status = answer.Status;
    message = answer.Message;
    url = answer.Url;
    // Status, message and url are filled whether or not the status counts as good.
    return IsUpdateStatusGood(status);
}

bool TWebHandler::FetchText(const QString& base, const QString& query, QByteArray& reply) {
    WipeBytes(reply);
    reply.clear();
    m_duration = 0;
    m_aborted = false;
    m_totalSize = 0;
    // This is only reported; the request still goes out.
    if (query.contains(QLatin1Char(' ')))
        ShowError(FormatText(QStringLiteral("Internal Error, wrong character in server connection string!")));

    const QUrl url(base + query);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return failed(
            QStringLiteral("The address of the update server must be an https:// address: %1").arg(base),
            reply);
    const TOnlineProbe& probe = onlineProbe();
    // Loopback hosts skip the check; otherwise a probe set through SetOnlineProbe takes precedence
    // over the system report.
    const bool online = isLoopback(url.host()) || (probe ? probe() : systemOnline());
    if (!online) {
        reply =
            FormatText(QStringLiteral("Unable to establish server connection!\\n\\nNo internet connection "
                                      "available"))
                .toUtf8();
        return false;
    }

    // Trusted: the system's certificates and those of the extra CA file.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setPeerVerifyDepth(0); // whole chain, no limit
    // (the system's store is read once per run)
    static const QList<QSslCertificate> systemTrusted = QSslConfiguration::systemCaCertificates();
    // The list is copied, so extra CA certificates never enter the static list shared by later
    // requests.
    QList<QSslCertificate> trusted = systemTrusted;
    const QString caPath = m_settings.ExtraCaPath();
    if (!caPath.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caPath, QSsl::Pem);
        // A CA file that yields no PEM certificate ends the request rather than falling back to
        // the system store alone.
        if (extra.isEmpty())
            return failed(QStringLiteral("The CA file %1 could not be read.").arg(caPath), reply);
        trusted += extra;
    }
    tls.setCaCertificates(trusted);

    QNetworkAccessManager manager;
    // Redirects are not followed: a 301 arrives as its own status and fails below as "The server
    // answered 301 ...".
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      ProgramProductName() + QLatin1Char('/') + ProgramFileVersion());
    // The reply is never served from a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    QByteArray buffer;
    QString failure; // set by the handlers below when they end the transfer
    bool subjectChecked = false;
    bool connected = false;
    bool progressOwner = false;
    // Closes the progress window on any exit that comes before the explicit close after the loop,
    // an exception included.
    const TScopeExit closeProgress([&progressOwner] {
        CloseProgress(progressOwner);
        progressOwner = false;
    });
    QEventLoop loop;
    QTimer watchdog; // connect time-out until the TLS session stands, then read time-out
    watchdog.setSingleShot(true);
    watchdog.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait up to 5 % early
    QTimer tick;                             // lets the progress window take its Cancel while nothing arrives
    tick.setInterval(100);

    QElapsedTimer clock;
    clock.start();
    // Declared after the manager, timers, buffer and flags, so the reply is deleted before
    // anything its handlers capture by reference; handlers bound with r as context disconnect with
    // it.
    const std::unique_ptr<QNetworkReply> transfer(manager.get(request));
    QNetworkReply* r = transfer.get();
    // Keeps only the first reason, so a subject failure is not replaced by a later time-out; abort
    // then ends the loop through finished.
    const auto stop = [&](const QString& why) {
        if (failure.isEmpty()) failure = why;
        r->abort();
    };
    QObject::connect(&watchdog, &QTimer::timeout, r, [&] {
        // connected tells which limit ran out: before encrypted it is the connect time-out, after
        // it the read time-out.
        stop(connected ? QStringLiteral("No data from the server for %1 ms.").arg(m_settings.ReadTimeoutMs)
                       : QStringLiteral("No connection to the server within %1 ms.")
                             .arg(m_settings.ConnectTimeoutMs));
    });
    QObject::connect(r, &QNetworkReply::encrypted, r, [&] {
        connected = true;
        // From here on, the watchdog measures the read time-out.
        watchdog.start(m_settings.ReadTimeoutMs);
        const QString subject = CertificateSubjectText(r->sslConfiguration().peerCertificate());
        // A subject without the configured text aborts the transfer; subjectChecked stays false
        // and is reported below if no earlier reason applies.
        subjectChecked = subject.contains(m_settings.CertificateSubject);
        if (!subjectChecked)
            stop(QStringLiteral("The server certificate (%1) is not the one of the update server.")
                     .arg(subject));
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
        // Begin of the receive: the expected size.
        watchdog.start(m_settings.ReadTimeoutMs);
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        // A missing Content-Length counts as 0, which means no progress window and no early
        // refusal; the byte limit in readyRead still holds.
        m_totalSize = length.isValid() ? length.toLongLong() : 0;
        // A declared 2 000 000 bytes is refused before any body is read; exactly 1 048 576 still
        // passes.
        if (m_totalSize > kMaxReplySize) {
            stop(QStringLiteral("The reply of %1 bytes is too large.").arg(m_totalSize));
            return;
        }
        // Only declared sizes above the threshold show the window, for example 20 000 bytes but
        // not 5 000; progressOwner keeps a second metaDataChanged from opening another one.
        if (m_totalSize > kProgressThreshold && !progressOwner) {
            progressOwner = ShowProgress(int(m_totalSize), true, true, [&] {
                if (ShowMessageDialog(
                        FormatText(QStringLiteral("Do you really want to abort the current download?")),
                        TMsgKind::Warning, mbYes | mbNo) != mbYes)
                    return;
                // Set before abort, so the result below reports the user's cancel rather than the
                // canceled-operation error that abort produces.
                m_aborted = true;
                r->abort();
            });
            if (progressOwner) {
                ProgressText(FormatText(QStringLiteral("Getting data...")));
                tick.start();
            }
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [&] {
        watchdog.start(m_settings.ReadTimeoutMs);
        // Checked before reading, so buffer never grows past kMaxReplySize.
        if (buffer.size() + r->bytesAvailable() > kMaxReplySize) {
            stop(QStringLiteral("The reply is larger than %1 bytes.").arg(kMaxReplySize));
            return;
        }
        buffer += r->readAll();
        // Each receive step moves the gauge (and lets the window take its Cancel).
        if (progressOwner) ProgressSet(int(buffer.size()));
    });
    QObject::connect(&tick, &QTimer::timeout, r, [&] {
        if (progressOwner) ProgressSet(ProgressPosition());
    });
    // finished, which is also emitted after abort, is the only signal that ends the loop.
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    watchdog.start(m_settings.ConnectTimeoutMs);
    // A reply that has already finished would not emit finished again, and the loop would wait.
    if (!r->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    watchdog.stop();
    tick.stop();
    // Measured across the whole transfer, including time spent in the cancel confirmation.
    m_duration = clock.elapsed();
    CloseProgress(progressOwner);
    progressOwner = false;
    // Bytes that arrived after the last readyRead are taken only when nothing failed, under the
    // same size limit.
    if (r->bytesAvailable() > 0 && failure.isEmpty() && !m_aborted) {
        if (buffer.size() + r->bytesAvailable() > kMaxReplySize)
            failure = QStringLiteral("The reply is larger than %1 bytes.").arg(kMaxReplySize);
        else
            buffer += r->readAll();
    }

    bool ok = false;
    // The checks run in this order, so the first reason that applies is reported: user cancel,
    // handler failure, an HTTP status other than 200, network error, missing subject check, and
    // finally no status at all.
    if (m_aborted) {
        reply = QByteArrayLiteral("Operation aborted by user.");
    } else if (!failure.isEmpty()) {
        failed(failure, reply);
    } else if (const int code = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
               code != 0 && code != 200) {
        // The server's own answer (Qt's text of it would carry the whole address).
        failed(QStringLiteral("The server answered %1 %2.")
                   .arg(code)
                   .arg(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
               reply);
    } else if (r->error() != QNetworkReply::NoError) {
        failed(r->errorString(), reply);
    } else if (!subjectChecked) {
        failed(QStringLiteral("The server certificate could not be checked."), reply);
    } else if (code == 0) {
        failed(QStringLiteral("The server sent no answer."), reply);
    } else {
        // A deep copy, so wiping buffer below leaves reply intact.
        reply = QByteArray(buffer.constData(), buffer.size());
        ok = true;
    }
    // buffer is overwritten on every path, success included.
    WipeBytes(buffer, 1);
    return ok;
}
