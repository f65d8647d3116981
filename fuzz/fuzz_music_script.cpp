// libFuzzer target: the music script parser on arbitrary text. A script
// that parses turns into bytes that convert back into a script which parses
// into the same bytes and the same tones.

#include "core/base/UserPrompt.h"
#include "core/settings/MusicNotes.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class TSilentPrompt : public IUserPrompt {
public:
    TMsgButton MessageDialog(const QString&, TMsgKind, TMsgButtons buttons) override {
        return SafeDefaultAnswer(buttons);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TSilentPrompt prompt;
    SetUserPrompt(&prompt);
    if (size < 1 || size > 4096) return 0;
    const int config = data[0];
    const QString script = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    TMusicBytes bytes{};
    TSoundsAr sounds;
    QString error;
    const bool ok =
        ParseMusicScript(script, config >> 4, config & 0x0F, 1 + (config & 7), &sounds, bytes, &error);
    check(ok || !error.isEmpty() || script.trimmed().isEmpty() || bytes[0] == 0xFF);
    if (!ok) return 0;
    check(error.isEmpty());
    for (const TSound& s : sounds[size_t(config & 7)])
        check(s.Duration >= 0 && s.Frequency >= 0 && s.Frequency < 4000);
    for (const bool numerator : {false, true}) {
        QString text;
        check(MusicToScript(bytes, numerator, numerator, text));
        TMusicBytes again{};
        TSoundsAr tones;
        check(ParseMusicScript(text, config >> 4, config & 0x0F, 1 + (config & 7), &tones, again));
        check(again == bytes);
        check(tones[size_t(config & 7)].size() == sounds[size_t(config & 7)].size());
    }
    return 0;
}
