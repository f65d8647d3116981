/*
 * Builds a shared bench ESC labelled "ESC<number>", with its bootloader area filled and stored
 * settings named "Quad <number>", and loads no firmware image.
 */
#include "BenchEsc.h"

#include "sim/SimSettings.h"

std::shared_ptr<TSimEsc> BenchEsc(int number) {
    TSimEsc::TConfig c;
    c.label = QStringLiteral("ESC%1").arg(number);
    auto esc = std::make_shared<TSimEsc>(c);
    esc->FillBootloaderArea();
    TSimSettings s;
    s.name = QStringLiteral("Quad %1").arg(number);
    esc->SetSettingsBlock(s.StoredBlock());
    return esc;
}
