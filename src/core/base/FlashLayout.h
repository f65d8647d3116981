#pragma once

#include <QtGlobal>

// Where things live in an ESC's flash, as every interface kind sees it.
namespace FlashLayout {
// The ESC's own bootloader: never written by this program.
constexpr quint32 BootloaderSize = 0x2000;
// The firmware's code starts right above the bootloader.
constexpr quint32 FirmwareAddress = BootloaderSize;
// The 256-byte (enciphered) settings block, and the page that holds it.
constexpr quint32 SettingsAddress = 0x7C00;
constexpr int SettingsBlockSize = 256;
// No transfer reaches beyond this address.
constexpr quint32 AddressLimit = 0x8400;
} // namespace FlashLayout
