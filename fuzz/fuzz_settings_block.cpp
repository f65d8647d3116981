// libFuzzer target: the stored settings block as the ESC keeps it at
// 0x7C00, fed with deciphered garbage: the input is the plain 256 bytes
// behind the cipher, enciphered with key A before it is decoded, so that the
// decoder sees every field the fuzzer makes up (names, marks, revisions,
// values out of range).

#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr int kBlockSize = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray plain(reinterpret_cast<const char*>(data), qsizetype(qMin<size_t>(size, kBlockSize)));
    plain.append(QByteArray(kBlockSize - plain.size(), char(0xFF)));

    QByteArray stored = plain;
    EncipherSetup(stored, SetupFlashAddress);
    QByteArray opened = stored;
    DecipherSetup(opened, SetupFlashAddress, false);
    check(opened == plain);

    TOndrel esc;
    const TReadStatus status = esc.LoadFromImage(stored);
    check(status <= TReadStatus::SectionTooShort);
    if (!HoldsDecodedValues(status)) return 0;
    (void)esc.IsFlashFailedMarked();
    (void)esc.IsInvalidMarked();
    (void)esc.NameText();
    (void)esc.Title();
    if (status != TReadStatus::Valid) return 0;

    // What the program would write back decodes to the same settings.
    QByteArray again = esc.SaveToImage();
    EncipherSetup(again, SetupFlashAddress);
    TOndrel copy;
    check(copy.LoadFromImage(again) == TReadStatus::Valid);
    check(copy.IsSameSetup(&esc, AllSyncGroups()));
    check(copy.IsFlashFailedMarked() == esc.IsFlashFailedMarked());
    check(copy.IsInvalidMarked() == esc.IsInvalidMarked());
    return 0;
}
