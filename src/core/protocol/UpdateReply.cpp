/*
 * Splits the server's answer into a status up to the first '>', then a message field and an
 * address field, each cut from the front of what remains. It also builds the query string and the
 * text of a failed connection.
 */
#include "core/protocol/UpdateReply.h"

#include "core/base/TextFormat.h"

namespace {
// Takes "key" value ";" from the front part of text: only when key occurs
// before the first ";". The text up to and including that ";" is removed.
bool takeField(QString& text, QLatin1String key, QString& value) {
    const qsizetype end = text.indexOf(QLatin1Char(';'));
    const qsizetype start = text.indexOf(key);
    // The key must lie before the first ';', else nothing is taken and text stays as it is.
    if (start < 0 || end < 0 || start >= end) return false;
    value = text.mid(start + key.size(), end - start - key.size());
    text.remove(0, end + 1);
    return true;
}
} // namespace

TUpdateReply ParseUpdateReply(QString text) {
    TUpdateReply reply;
    // Example: "UPDATE>text=New;url=x;" gives Status "UPDATE>", Message "New", Url "x"; without
    // '>' the status stays empty.
    const qsizetype close = text.indexOf(QLatin1Char('>'));
    if (close >= 0) {
        reply.Status = text.left(close + 1);
        text.remove(0, close + 1);
    }
    takeField(text, QLatin1String("text="), reply.Message);
    takeField(text, QLatin1String("url="), reply.Url);
    return reply;
}

bool IsUpdateStatusGood(const QString& status) {
    return status == QLatin1String(kUpdateStatusOk) || status == QLatin1String(kUpdateStatusBeta);
}

QString UpdateQuery(const QString& productName, const QString& fileVersion) {
    QString version = fileVersion;
    version.remove(QLatin1Char('.'));
    return QStringLiteral(".php?p=") + productName + QStringLiteral("&v=") + version;
}

QString UpdateConnectionFailure(const QString& details) {
    const QString shown =
        details.contains(QLatin1String("ondrel"), Qt::CaseInsensitive) ? QString() : details;
    return FormatText(QStringLiteral("Unable to establish server connection!\\n\\n%s"), {shown});
}
