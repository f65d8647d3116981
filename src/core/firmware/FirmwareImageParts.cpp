/*
 * Cuts a firmware image into the pieces the drivers flash. It also rewrites a stored settings
 * block so that the block reads back as left by a failed flash.
 */
#include "core/firmware/FirmwareImageParts.h"

#include "core/base/FlashLayout.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"

namespace {
constexpr int kFirmwareAddress = int(FlashLayout::FirmwareAddress);
} // namespace

TFirmwareParts SplitFirmwareImage(const QByteArray& image, int pageSize) {
    TFirmwareParts parts;
    // A short or missing settings page is padded with 0xFF to exactly pageSize bytes.
    parts.settingsPage = image.mid(SetupFlashAddress, pageSize);
    parts.settingsPage.append(QByteArray(pageSize - int(parts.settingsPage.size()), char(0xFF)));
    QByteArray body = image.mid(kFirmwareAddress, SetupFlashAddress - kFirmwareAddress);
    int significant = int(body.size());
    // Example: 13 significant bytes round up to 16, and the kept bytes 13 to 15 are 0xFF. A body
    // made only of 0xFF becomes empty.
    while (significant > 0 && quint8(body[significant - 1]) == 0xFF)
        --significant;
    const int rounded = (significant + 7) / 8 * 8;
    body = body.left(rounded);
    body.append(QByteArray(rounded - int(body.size()), char(0xFF)));
    parts.body = body;
    return parts;
}

QByteArray FlashFailedSetupBlock(const QByteArray& stored) {
    TOndrel decoded;
    decoded.LoadFromImage(stored);
    // Plain blocks with a status up to UnknownMcu take the marker directly. Every other block goes
    // through the decipher, mark and encipher round.
    if (decoded.ReadStatus() <= TReadStatus::UnknownMcu && !decoded.Enciphered()) {
        QByteArray block = stored;
        block.replace(NameFieldOffset, NameFieldSize, FlashFailedMarker());
        return block;
    }
    QByteArray plain = stored;
    DecipherSetup(plain, SetupFlashAddress, decoded.Enciphered() && decoded.PrototypeImage());
    plain.replace(NameFieldOffset, NameFieldSize, FlashFailedMarker());
    EncipherSetup(plain, SetupFlashAddress);
    return plain;
}
