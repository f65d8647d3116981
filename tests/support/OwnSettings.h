#pragma once

#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"
#include "sim/DemoFirmware.h"
#include "sim/SimEsc.h"
#include "sim/SimSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A firmware's default settings with a name (and a direction) of the user's
// own, as the tests give a bench ESC settings that a flash must keep.
inline TOndrel OwnSettings(const QByteArray& firmwareBlock, const QString& name,
                           std::optional<quint16> direction = std::nullopt) {
    TOndrel own;
    own.LoadFromImage(firmwareBlock);
    own.SetName(name);
    if (direction) own.SetValue(Eep_Pgm_Direction, *direction);
    return own;
}

// The settings as an ESC stores them: enciphered at the settings address.
inline QByteArray StoredBlock(const TOndrel& settings) {
    QByteArray block = settings.SaveToImage();
    EncipherSetup(block, quint32(SetupFlashAddress));
    return block;
}

inline QByteArray OwnSettingsBlock(const TSimSettings& firmware, const QString& name,
                                   std::optional<quint16> direction = std::nullopt) {
    return StoredBlock(OwnSettings(firmware.StoredBlock(), name, direction));
}

// A bench ESC that runs the firmware (codeSize bytes of demo code) with its
// bootloader area filled and the user's own settings block.
inline void RunOwnFirmware(TSimEsc& esc, const TSimSettings& firmware, int codeSize, const QString& name,
                           std::optional<quint16> direction = std::nullopt) {
    esc.LoadImage(DemoFirmwareImage(firmware, codeSize));
    esc.FillBootloaderArea();
    esc.SetSettingsBlock(OwnSettingsBlock(firmware, name, direction));
}
