// libFuzzer target: TOndrel::LoadFromImage on arbitrary bytes, then the
// operations that work on what it decoded (encoding, copying, texts).
//
// The first input byte chooses how the rest reaches the decoder, so that the
// fuzzer can also explore the plain image behind the cipher:
//   0 as it is, 1 enciphered with key A, 2 enciphered with key B,
//   3 enciphered with key A inside a 32 KB flash image at 0x7C00.

#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

QByteArray prepare(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] & 3) {
    case 1:
        EncipherSetupWithKey(rest, SetupFlashAddress, SetupKeyA());
        return rest;
    case 2:
        EncipherSetupWithKey(rest, SetupFlashAddress, SetupKeyB());
        return rest;
    case 3: {
        if (rest.size() > 0x300) rest.truncate(0x300); // enciphered it fills 0x7C00..0x7FFF
        EncipherSetupWithKey(rest, SetupFlashAddress, SetupKeyA());
        QByteArray flash(0x8000, char(0xFF));
        flash.replace(SetupFlashAddress, rest.size(), rest);
        return flash;
    }
    default:
        return rest;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = prepare(data, size);
    TOndrel esc;
    const TReadStatus status = esc.LoadFromImage(input);
    check(status <= TReadStatus::SectionTooShort);
    check(esc.ReadStatus() == status);
    check(!HoldsDecodedValues(status) == esc.StatusText().isEmpty() ||
          status <= TReadStatus::PrototypeSample);

    const QByteArray image = esc.SaveToImage();
    check(image.size() == SetupImageSize);

    TOndrel copy;
    esc.CopyTo(&copy, true);
    if (status == TReadStatus::Valid) {
        // A decoded object survives its own image unchanged.
        check(copy.IsValid());
        check(copy.SaveToImage() == image);
        check(copy.IsSameSetup(&esc, AllSyncGroups()));
        check(copy.MergeFromMaster(esc, AllSyncGroups() & ~TSyncGroups(TSyncGroup::Music), true) ==
              TOndrel::TMerge::InStep);
    } else if (status > TReadStatus::PrototypeSample) {
        check(copy.ReadStatus() == TReadStatus::ReadFailed);
    }

    if (status == TReadStatus::Valid) {
        for (quint8 id = 0; id < ParamCount; ++id) {
            if (id < Eep_ESC_Layout) (void)esc.ValueText(id, esc.GetValue(id));
            (void)esc.IsShown(id);
        }
        (void)esc.Description();
        (void)esc.TitleWithName();
        (void)esc.HintText(Eep_Pgm_LED_Control);
        (void)esc.McuDisplayText();
    }
    return 0;
}
