#pragma once

#include "core/settings/ReadStatus.h"

#include <QByteArray>

// What the drivers write of a firmware image when they flash an ESC.

// The code (0x2000 up to the settings page) without its trailing 0xFF bytes
// (erased flash holds them), rounded up to whole 8-byte units, and the
// image's own settings page (pageSize bytes at 0x7C00, padded with 0xFF).
struct TFirmwareParts {
    QByteArray body;
    QByteArray settingsPage;
};
TFirmwareParts SplitFirmwareImage(const QByteArray& image, int pageSize);

// The stored settings block marked as left by a failed flash: the name field
// of its plain image becomes the flash-failed marker. An enciphered block is
// deciphered with the key that opens it and enciphered again with the
// writing key; a plain block (older bootloaders and blocks written by hand)
// gets the marker in place, so that it reads back as marked instead of as the
// garbage a decipher-encipher round would make of it.
QByteArray FlashFailedSetupBlock(const QByteArray& stored);

class TOndrel;
// Why a firmware image cannot be flashed, in one line for the user: data
// beyond the ESC's flash, no settings block, an erased or undecipherable
// block, a revision or MCU this build does not know, a prototype image.
// decoded and status are what TOndrel::LoadFromImage made of the image.
QString FirmwareFileFault(const QByteArray& image, const TOndrel& decoded, TReadStatus status);
