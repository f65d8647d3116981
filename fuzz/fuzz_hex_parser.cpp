// Feeds arbitrary bytes to the HEX parser and the image builder. Every
// outcome but a crash, a sanitizer report or a broken round trip is fine:
// errors end in the silent abort, the missing end record is answered with
// Ignore or Cancel (chosen by the input's length, so both paths run).

#include "core/base/UserPrompt.h"
#include "core/firmware/HexFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

class TFuzzPrompt : public IUserPrompt {
public:
    bool PreferIgnore = false;
    TMsgButton MessageDialog(const QString&, TMsgKind, TMsgButtons buttons) override {
        if (PreferIgnore && (buttons & mbIgnore)) return mbIgnore;
        return SafeDefaultAnswer(buttons);
    }
};

TFuzzPrompt g_prompt;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUserPrompt(&g_prompt);
    g_prompt.PreferIgnore = size % 2 == 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const THexFileRecords records = ParseHexText(input);
        const QByteArray image = HexRecordsToImage(records);
        // What the writer makes of the image reads back as the same image.
        if (!image.isEmpty() && image.size() <= 1024 * 1024) {
            const QByteArray back = HexRecordsToImage(ParseHexText(HexRecordsToText(ImageToHexRecords(image, 0, size % 3 == 0))));
            const qsizetype common = back.size();
            if (common > image.size() || back != image.left(common) || image.mid(common).count(char(0xFF)) != image.size() - common)
                __builtin_trap();
        }
    } catch (const EAbortSilent&) {
    }
    return 0;
}
