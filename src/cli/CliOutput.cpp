/*
 * Collects the tool's output and routes it through one process-wide instance. In text mode,
 * results go straight to standard output. In JSON mode, Line, Item and Error add to the object
 * that scope() returns: the current ESC's object between BeginEsc and EndEsc, and the top-level
 * document otherwise. EndEsc moves the finished ESC object into the escs array, and Finish writes
 * the document once, so a Begin/End pair must close before Finish for its ESC to appear. Error and
 * Note write to standard error in both modes.
 */
#include "cli/CliOutput.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Turns a message into one line by replacing each CRLF and each lone LF with a blank, so
// "a\r\nb\nc" becomes "a b c"; a lone CR is kept.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

TCliOutput& TCliOutput::Instance() {
    static TCliOutput output;
    return output;
}

QJsonObject& TCliOutput::scope() {
    // Everything written between BeginEsc and EndEsc lands in the current ESC's object instead of
    // the document.
    return m_inEsc ? m_esc : m_doc;
}

void TCliOutput::Line(const QString& line) {
    if (!m_json) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    // The key is letters, digits or underscores directly followed by "=", and the value is the
    // rest of the line, possibly empty, kept as text: "FlashSize=8192" gives fields.FlashSize =
    // "8192". A repeated key overwrites the earlier value.
    static const QRegularExpression field(QStringLiteral("^([A-Za-z0-9_]+)=(.*)$"));
    const QRegularExpressionMatch m = field.match(line);
    QJsonObject& s = scope();
    if (m.hasMatch()) {
        // QJsonObject::value returns a copy, so the nested object is read, changed and inserted
        // back; the arrays below follow the same pattern.
        QJsonObject fields = s.value(QLatin1String("fields")).toObject();
        fields.insert(m.captured(1), m.captured(2));
        s.insert(QLatin1String("fields"), fields);
    } else {
        QJsonArray lines = s.value(QLatin1String("lines")).toArray();
        lines.append(line);
        s.insert(QLatin1String("lines"), lines);
    }
}

void TCliOutput::Item(const QJsonObject& item, const QString& text) {
    if (!m_json) {
        Line(text);
        return;
    }
    // In JSON mode an item leaves no text line; the text argument is used only in text mode.
    QJsonObject& s = scope();
    QJsonArray items = s.value(QLatin1String("items")).toArray();
    items.append(item);
    s.insert(QLatin1String("items"), items);
}

void TCliOutput::Note(const QString& text) {
    std::fprintf(stderr, "ondrel-cli: %s\n", oneLine(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

void TCliOutput::Error(const QString& code, const QString& message) {
    const QString line = oneLine(message);
    std::fprintf(stderr, "ondrel-cli: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!m_json) return;
    QJsonObject& s = scope();
    // The first error of a scope is its cause; later ones are its consequences.
    if (s.contains(QLatin1String("error"))) {
        // Later errors keep their order in moreErrors, each with a message already on one line.
        QJsonArray more = s.value(QLatin1String("moreErrors")).toArray();
        more.append(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), line}});
        s.insert(QLatin1String("moreErrors"), more);
        return;
    }
    s.insert(QLatin1String("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), line}});
}

void TCliOutput::BeginEsc(int esc) {
    m_inEsc = true;
    // Starting an ESC discards any ESC object not closed by EndEsc and clears the state a per-ESC
    // command may have set.
    m_esc = QJsonObject{{QStringLiteral("esc"), esc}};
    m_escState.clear();
}

bool TCliOutput::EscHasError() const {
    // False outside an ESC scope even if the last ESC recorded an error, because EndEsc resets
    // m_inEsc.
    return m_inEsc && m_esc.contains(QLatin1String("error"));
}

QString TCliOutput::EscErrorMessage() const {
    return m_esc.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
}

void TCliOutput::EndEsc(int exitCode, const QString& result, const QString& state, double seconds) {
    m_esc.insert(QLatin1String("ok"), exitCode == 0);
    m_esc.insert(QLatin1String("exitCode"), exitCode);
    m_esc.insert(QLatin1String("result"), result);
    m_esc.insert(QLatin1String("state"), state);
    // Seconds are rounded to one decimal: 1.26 s gives qRound(12.6) = 13, stored as 1.3.
    m_esc.insert(QLatin1String("seconds"), qRound(seconds * 10.0) / 10.0);
    m_escs.append(m_esc);
    m_esc = QJsonObject();
    m_inEsc = false;
}

void TCliOutput::Finish(int exitCode) {
    // m_finished makes a second call write nothing; in text mode Finish writes nothing at all.
    if (!m_json || m_finished) return;
    m_finished = true;
    // Works on a copy, so m_doc stays as collected.
    QJsonObject doc = m_doc;
    doc.insert(QLatin1String("tool"), QStringLiteral("ondrel-cli"));
    doc.insert(QLatin1String("version"), QStringLiteral(ONDREL_VERSION_TEXT));
    doc.insert(QLatin1String("command"), m_command);
    doc.insert(QLatin1String("ok"), exitCode == 0);
    doc.insert(QLatin1String("exitCode"), exitCode);
    if (!m_escs.isEmpty()) doc.insert(QLatin1String("escs"), m_escs);
    // A failure always carries an error a script can test for.
    if (exitCode != 0 && !doc.contains(QLatin1String("error")) && m_escs.isEmpty() &&
        !doc.contains(QLatin1String("items")))
        doc.insert(QLatin1String("error"),
                   QJsonObject{{QStringLiteral("code"), QStringLiteral("failed")},
                               {QStringLiteral("message"), QStringLiteral("the command failed (exit code %1)").arg(exitCode)}});
    // The whole document is written as one indented JSON text on standard output.
    std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
}

void CliOut(const QString& line) {
    TCliOutput::Instance().Line(line);
}

int CliFailCode(const QString& code, const QString& message) {
    TCliOutput::Instance().Error(code, message);
    // Always returns 1, so a caller can return its result directly as the exit code.
    return 1;
}
