/*
 * Implements the "music" subcommands. encode turns a music script into its byte block, printed as
 * uppercase hex. decode rebuilds a script from exactly 2*MusicNoteCount hex digits. wav renders a
 * script to a wave file. Each one clears the shared TCliPrompt before it parses or converts, so
 * that failWithMessage can report the message that call left in the prompt in place of a fallback
 * text.
 */
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include "cli/CliPrompt.h"
#include "core/settings/MusicNotes.h"
#include "core/settings/MusicWave.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Prefers the prompt's last message line, if there is one, over the fallback, and returns
// CliFail's exit code.
int failWithMessage(const QString& fallback) {
    const TCliPrompt& prompt = TCliPrompt::Instance();
    return CliFail(prompt.HasMessage() ? prompt.LastMessageLine() : fallback);
}

void printLine(const QString& text) {
    CliOut(text);
}

int encode(const QStringList& args) {
    if (args.size() != 1) return CliFail(QStringLiteral("usage: music encode \"SCRIPT\""));
    TCliPrompt::Instance().Clear();
    TMusicBytes bytes{};
    QString error;
    // The 8 and 0 sit where wav passes the high and low nibble of its config byte, so encode
    // behaves as wav's default config 0x80.
    if (!ParseMusicScript(args[0], 8, 0, 1, nullptr, bytes, &error)) {
        // The error text may be empty; then only the prompt message or the fallback is reported.
        if (!error.isEmpty()) ShowError(error);
        return failWithMessage(QStringLiteral("the music script holds no notes"));
    }
    // Two uppercase hex digits per byte of the block.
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
    if (positional.size() != 1)
        return CliFail(QStringLiteral("usage: music decode HEX96 [--numerator] [--spaces]"));
    const QString& hex = positional[0];
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    // The length check comes first, and the loop keeps valid false once any character is not a hex
    // digit; this ensures fromHex below yields exactly MusicNoteCount bytes.
    bool valid = hex.size() == 2 * MusicNoteCount;
    for (QChar c : hex)
        valid = valid && digits.contains(c);
    if (!valid)
        return CliFail(QStringLiteral("music bytes must be exactly %1 hex digits").arg(2 * MusicNoteCount));
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    TMusicBytes bytes{};
    std::copy(raw.begin(), raw.end(), bytes.begin());
    TCliPrompt::Instance().Clear();
    QString script;
    if (!MusicToScript(bytes, numerator, spaces, script)) {
        // On failure MusicToScript leaves in script the text from which MusicDataErrorText builds
        // the error shown.
        ShowError(MusicDataErrorText(script));
        return failWithMessage(QStringLiteral("invalid music data"));
    }
    printLine(script);
    return 0;
}

// music wav "SCRIPT" [--config HEX] [--octave-lower] -o FILE.wav
int wav(const QStringList& args) {
    const QString usage =
        QStringLiteral("usage: music wav \"SCRIPT\" [--config HEX] [--octave-lower] -o FILE.wav");
    QStringList positional;
    QString outName;
    // Default 0x80 splits into nibbles 8 and 0, the same values encode uses.
    int config = 0x80;
    bool lower = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--octave-lower")) {
            lower = true;
        } else if (a == QLatin1String("-o") || a == QLatin1String("--config")) {
            if (i + 1 >= args.size()) return CliFail(QStringLiteral("%1 needs a value").arg(a));
            const QString value = args[++i];
            if (a == QLatin1String("-o")) {
                outName = value;
            } else {
                bool ok = false;
                QString hex = value;
                // An optional 0x or 0X prefix is dropped before parsing.
                if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
                config = hex.toInt(&ok, 16);
                // At most two digits, so "080" is refused even though it parses to 0x80; a
                // negative value such as "-1" parses but is refused too.
                if (!ok || hex.size() > 2 || config < 0 || config > 0xFF)
                    return CliFail(
                        QStringLiteral("--config takes one byte in hex (such as 80), not %1").arg(value));
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            return CliFail(QStringLiteral("unknown option ") + a);
        } else {
            positional.append(a);
        }
    }
    // One script and an -o file are both required.
    if (positional.size() != 1 || outName.isEmpty()) return CliFail(usage);
    TCliPrompt::Instance().Clear();
    TMusicBytes bytes{};
    TSoundsAr sounds;
    QString error;
    // The high nibble and the low nibble go separately; for example, config 0x95 passes 9 and 5.
    if (!ParseMusicScript(positional[0], config >> 4, config & 0x0F, 1, &sounds, bytes, &error)) {
        if (!error.isEmpty()) ShowError(error);
        return failWithMessage(QStringLiteral("the music script holds no notes"));
    }
    // Cleared so that a failed write reports only the wave writer's error.
    error.clear();
    if (!WriteMusicWave(outName, sounds, 1, lower, &error)) return CliFail(error);
    // The sample count is computed again with the same arguments that were passed to
    // WriteMusicWave.
    printLine(QStringLiteral("%1: %2 samples")
                  .arg(QFileInfo(outName).absoluteFilePath())
                  .arg(MusicWaveSamples(sounds, 1, lower).size()));
    return 0;
}

} // namespace

int RunMusicCommand(const QStringList& args) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("encode")) return encode(args.mid(1));
    if (sub == QLatin1String("decode")) return decode(args.mid(1));
    if (sub == QLatin1String("wav")) return wav(args.mid(1));
    return CliFail(QStringLiteral("unknown music command \"%1\" (encode, decode, wav)").arg(sub));
}
