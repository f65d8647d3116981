// libFuzzer target: a setup file (".ini"/".ixi") as the program reads it:
// the section checks, then, for a section that passes them, the merge into a
// valid ESC setup, which must leave the ESC's hardware-bound values alone.

#include "core/base/IniFile.h"
#include "core/base/UserPrompt.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupFile.h"
#include "core/settings/SetupSection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Answers every question silently: Yes when told to (the transform of
// values between revisions), else the safe default.
class TFuzzPrompt : public IUserPrompt {
public:
    bool yes = false;
    TMsgButton MessageDialog(const QString&, TMsgKind, TMsgButtons buttons) override {
        return yes && (buttons & mbYes) ? mbYes : SafeDefaultAnswer(buttons);
    }
};

// A valid setup to merge into, as read from an ESC. A setup file carries no
// MCU, so the section alone never decodes as a valid setup (LoadEscFromIni
// would rightly merge nothing into it): the image gets the MCU tag an
// STM32F051 ESC stores.
TOndrel target() {
    TIniFile ini;
    ini.SetText(QStringLiteral("[ESC0]\nEep_Name=Fuzz\nEep_ESC_Layout=Fuzz_Board\nEep_FW_Main_Revision=32\n"
                               "Eep_FW_Sub_Revision=60\nEep_Layout_Revision=42\n"));
    TOndrel t;
    ReadSetupSection(ini, QStringLiteral("ESC0"), t);
    QByteArray image = t.SaveToImage();
    QByteArray mcu = QByteArrayLiteral("#Ondrel_32*STM32F051x6#");
    mcu.append(QByteArray(McuFieldSize - mcu.size(), char(0xFF)));
    image.replace(McuFieldOffset, McuFieldSize, mcu);
    TOndrel valid;
    valid.LoadFromImage(image);
    check(valid.IsValid()); // the harness's own fixture
    return valid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzPrompt prompt;
    SetUserPrompt(&prompt);
    prompt.yes = size % 2 == 1; // both answers to "transform the parameters?"
    if (size > 64 * 1024) return 0;
    TIniFile ini;
    ini.SetText(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    static const TOndrel base = target();
    for (int n = 0; n <= 8; ++n) {
        TOndrel esc = base;
        const TSetupSectionCheck c = CheckSetupSection(ini, n, esc);
        check(c.SectionFound == ini.SectionExists(SetupSectionName(n)));
        (void)SetupRefusalText(QStringLiteral("f"), n, c);
        if (!c.SectionFound || c.Refused()) continue;
        bool found = false;
        try {
            LoadEscFromIni(ini, esc, found, n);
        } catch (const EAbortSilent&) {
            continue;
        }
        check(found);
        check(esc.IsValid());
        check(esc.LayoutName() == base.LayoutName());
        check(esc.RevisionText() == base.RevisionText());
        for (quint8 id = Eep_Hw_Voltage_Sense_Capable; id <= Eep_Nondamped_Capable; ++id)
            check(esc.GetValue(id) == base.GetValue(id));
        // What was merged can be saved and read again.
        TIniFile out;
        WriteSetupSection(out, SetupSectionName(0), esc);
        TOndrel again = base;
        check(!CheckSetupSection(out, 0, again).Refused());
    }
    return 0;
}
