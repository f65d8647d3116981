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
    parts.settingsPage = image.mid(SetupFlashAddress, pageSize);
    parts.settingsPage.append(QByteArray(pageSize - int(parts.settingsPage.size()), char(0xFF)));
    QByteArray body = image.mid(kFirmwareAddress, SetupFlashAddress - kFirmwareAddress);
    int significant = int(body.size());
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

QString FirmwareFileFault(const QByteArray& image, const TOndrel& decoded, TReadStatus status) {
    const auto hex = [](qint64 address) {
        return QStringLiteral("$") +
               QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    };
    const qint64 settings = FlashLayout::SettingsAddress;
    const qint64 limit = FlashLayout::AddressLimit;
    if (image.size() > limit)
        return QStringLiteral(
                   "Cause: the file has data up to %1, beyond the ESC's flash (no ESC has flash past %2).")
            .arg(hex(image.size() - 1), hex(limit - 1));
    if (image.size() <= settings)
        return QStringLiteral(
                   "Cause: the file has no settings block: its data ends at %1, before the settings "
                   "at %2.")
            .arg(hex(image.size() - 1), hex(settings));
    switch (status) {
    case TReadStatus::PrototypeSample:
        return QStringLiteral(
            "Cause: the file is a prototype image (its settings block is enciphered with the "
            "prototype key).");
    case TReadStatus::FirmwareTooNew:
    case TReadStatus::UnknownMcu:
        return QStringLiteral("Cause: ") + decoded.StatusText()
                                               .replace(QLatin1String("\r\n"), QLatin1String(" "))
                                               .replace(QLatin1Char('\n'), QLatin1Char(' '));
    case TReadStatus::SectionErased:
        return QStringLiteral("Cause: the file's settings block at %1 is empty (all bytes $FF).")
            .arg(hex(settings));
    case TReadStatus::SectionTooShort:
        return QStringLiteral("Cause: the file's settings block at %1 is incomplete (%2 bytes).")
            .arg(hex(settings))
            .arg(image.size() - settings);
    default:
        return QStringLiteral(
                   "Cause: the file's settings block at %1 does not decipher with the configured key "
                   "(KeyA in section [SetupCipher] of the settings file, or ONDREL_KEY_A), or it is "
                   "damaged.")
            .arg(hex(settings));
    }
}
