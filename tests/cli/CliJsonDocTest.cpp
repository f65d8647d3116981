// docs/cli-json.md is the description of ondrel-cli --json: every example
// command in it runs against the bench, and its document must have the form
// of the example that follows (the rules are written down in the file).
#include "CliRun.h"
#include "devices/FcBench.h"

#include "core/firmware/HexFile.h"
#include "sim/DemoFirmware.h"
#include "support/RunProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Pairs the command text after "ondrel-cli --json" with the JSON document the doc shows as that
// command's answer.
struct TExample {
    QString Command;
    QJsonObject Document;
};

QString DocText() {
    // ONDREL_SOURCE_DIR is spliced in as a string literal, so the doc is read from the source
    // tree, not from the build directory.
    QFile file(QStringLiteral(ONDREL_SOURCE_DIR "/docs/cli-json.md"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

QList<TExample> Examples(const QString& text) {
    QList<TExample> examples;
    // Matches a line indented four spaces that starts with "$ ondrel-cli --json", followed by a
    // blank line and a json fence. The lazy "(.*?)" stops each body at its own closing fence, and
    // DotMatchesEverything lets it span lines.
    static const QRegularExpression block(
        QStringLiteral("\\n    \\$ ondrel-cli --json ([^\\n]*)\\n\\n```json\\n(.*?)\\n```"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(m.captured(2).toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "example of " << m.captured(1).toStdString();
        // A body that fails to parse is reported but still appended. Its Document is then an empty
        // object.
        examples.append({m.captured(1), doc.object()});
    }
    return examples;
}

QSet<QString> ErrorCodes(const QString& text) {
    // Takes the text after the first "### Error codes" heading, up to the next "###" heading. For
    // example, a row "| `esc-not-responding` | ..." yields the code "esc-not-responding". Only
    // lower-case letters and dashes are matched.
    const QString table = text.section(QStringLiteral("### Error codes"), 1).section(QStringLiteral("\n###"), 0, 0);
    QSet<QString> codes;
    static const QRegularExpression row(QStringLiteral("\\n\\| `([a-z-]+)` \\|"));
    for (auto it = row.globalMatch(table); it.hasNext();) codes.insert(it.next().captured(1));
    return codes;
}

// Words of a command line; "..." keeps blanks.
QStringList SplitCommand(const QString& line) {
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any) words << word;
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words << word;
    return words;
}

// Compares the shape of got with want, not its values: scalars only need the same JSON type. The
// ASSERT on the type leaves only this call, so the caller goes on to the next key.
void ExpectForm(const QJsonValue& got, const QJsonValue& want, const QString& where, bool fields,
                const QSet<QString>& codes) {
    ASSERT_EQ(int(got.type()), int(want.type())) << where.toStdString();
    if (want.isObject()) {
        const QJsonObject g = got.toObject(), w = want.toObject();
        // Outside a "fields" object the key sets must be equal. QJsonObject::keys() is sorted, so
        // order does not count. Inside "fields", got may hold extra keys but must still have every
        // key the example shows.
        if (!fields) {
            QStringList gk = g.keys(), wk = w.keys();
            EXPECT_EQ(gk, wk) << where.toStdString();
        }
        for (const QString& key : w.keys()) {
            EXPECT_TRUE(g.contains(key)) << where.toStdString() << "." << key.toStdString();
            if (!g.contains(key)) continue;
            // Passing "key == fields" means only the direct value of a "fields" key is compared
            // loosely. Objects nested below it are strict again.
            ExpectForm(g.value(key), w.value(key), where + QLatin1Char('.') + key, key == QLatin1String("fields"),
                           codes);
        }
        // Any object in the answer that carries a string "code" must name a code listed in the
        // doc's error table.
        if (g.value(QLatin1String("code")).isString()) {
            EXPECT_TRUE(codes.contains(g.value(QLatin1String("code")).toString()))
                << where.toStdString() << ": code " << g.value(QLatin1String("code")).toString().toStdString();
        }
    } else if (want.isArray()) {
        const QJsonArray g = got.toArray(), w = want.toArray();
        // Every element of got is held against the example's first element. An empty example array
        // accepts any array, and an empty answer array passes as well.
        if (w.isEmpty()) return;
        for (int i = 0; i < g.size(); ++i)
            ExpectForm(g[i], w[0], where + QStringLiteral("[%1]").arg(i), false, codes);
    }
}

TEST(CliJsonDoc, EveryExampleCommandGivesADocumentOfItsForm) {
    const QString text = DocText();
    const QList<TExample> examples = Examples(text);
    const QSet<QString> codes = ErrorCodes(text);
    // At least 20 examples and a known error code must be found, so a broken pattern cannot make
    // the test pass with nothing checked.
    ASSERT_GE(examples.size(), 20);
    ASSERT_TRUE(codes.contains(QStringLiteral("esc-not-responding")));
    // Every command of the tool has an example.
    QSet<QString> commands;
    // The "command" field of each example's document, not its command line, is what counts as
    // covering a command.
    for (const TExample& e : examples) commands.insert(e.Document.value(QLatin1String("command")).toString());
    for (const char* c : {"ports", "help", "info", "read-setup", "read-flash", "flash", "verify", "get", "set", "diff",
                          "settings save", "settings load", "settings decode", "settings encode", "hex to-bin",
                          "hex from-bin", "music encode", "music decode", "music wav", "arduino boards",
                          "update-check"})
        EXPECT_TRUE(commands.contains(QString::fromLatin1(c))) << c;

    FcBench first, second;
    QTemporaryDir dir;
    const QString hex = dir.filePath(QStringLiteral("demo_32.66.hex"));
    // A single hex file serves every example that names HEXFILE.
    ASSERT_FALSE(WriteNewerFirmware(hex).isEmpty());
    TProcessRun run;
    run.timeoutMs = 120000;
    // The first bench's link is handed to the tool through ONDREL_EXTRA_PORTS.
    run.env.insert(QStringLiteral("ONDREL_EXTRA_PORTS"), first.Link());
    for (const TExample& e : examples) {
        QStringList args{QStringLiteral("--json")};
        for (QString word : SplitCommand(e.Command)) {
            // PORT2 must be replaced before PORT. Otherwise "PORT2" would become the first link
            // followed by "2".
            word.replace(QStringLiteral("PORT2"), second.Link());
            word.replace(QStringLiteral("PORT"), first.Link());
            word.replace(QStringLiteral("HEXFILE"), hex);
            word.replace(QStringLiteral("DIR/"), dir.path() + QLatin1Char('/'));
            args << word;
        }
        const TProcessResult<QString> r = RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), args, run);
        SCOPED_TRACE(e.Command.toStdString());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        // A run whose stdout is not a JSON object ends the whole test at that example, since the
        // form checks below need the object.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString() << r.err.toStdString();
        ASSERT_TRUE(doc.isObject());
        const QJsonObject got = doc.object();
        // The exit code is checked three ways: the process, the document's own exitCode and the
        // example's exitCode must all agree, and "ok" must match the example.
        EXPECT_EQ(r.exitCode, got.value(QLatin1String("exitCode")).toInt());
        EXPECT_EQ(got.value(QLatin1String("exitCode")), e.Document.value(QLatin1String("exitCode")))
            << r.err.toStdString();
        EXPECT_EQ(got.value(QLatin1String("ok")), e.Document.value(QLatin1String("ok")));
        ExpectForm(got, e.Document, QStringLiteral("$"), false, codes);
    }
}

} // namespace
