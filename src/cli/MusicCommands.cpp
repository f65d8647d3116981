#include "cli/CliCommands.h"

#include "cli/CliPrompt.h"
#include "core/settings/MusicNotes.h"

#include <cstdio>

namespace {

int failWithMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return CliFail(prompt.HasMessage() ? prompt.LastMessageLine() : fallback);
}

void printLine(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

int encode(const QStringList& args) {
    if (args.size() != 1) return CliFail(QStringLiteral("usage: music encode \"SCRIPT\""));
    TCliPrompt::Instance().Clear();
    TMusicBytes bytes{};
    if (!ParseMusicScript(args[0], 8, 0, true, 1, nullptr, bytes))
        return failWithMessage(QStringLiteral("the music script holds no notes"));
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    printLine(QString::fromLatin1(raw.toHex().toUpper()));
    return 0;
}

int decode(const QStringList& args) {
    QStringList positional;
    bool numerator = false;
    bool spaces = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--numerator"))
            numerator = true;
        else if (a == QLatin1String("--spaces"))
            spaces = true;
        else if (a.startsWith(QLatin1String("--")))
            return CliFail(QStringLiteral("unknown option ") + a);
        else
            positional.append(a);
    }
    if (positional.size() != 1) return CliFail(QStringLiteral("usage: music decode HEX96 [--numerator] [--spaces]"));
    const QString& hex = positional[0];
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    bool valid = hex.size() == 2 * MusicNoteCount;
    for (QChar c : hex) valid = valid && digits.contains(c);
    if (!valid) return CliFail(QStringLiteral("music bytes must be exactly %1 hex digits").arg(2 * MusicNoteCount));
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    TMusicBytes bytes{};
    std::copy(raw.begin(), raw.end(), bytes.begin());
    TCliPrompt::Instance().Clear();
    QString script;
    if (!MusicToScript(bytes, numerator, spaces, script)) return failWithMessage(QStringLiteral("invalid music data"));
    printLine(script);
    return 0;
}

} // namespace

int RunMusicCommand(const QStringList& args) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("encode")) return encode(args.mid(1));
    if (sub == QLatin1String("decode")) return decode(args.mid(1));
    return CliFail(QStringLiteral("unknown music command \"%1\" (encode, decode)").arg(sub));
}
