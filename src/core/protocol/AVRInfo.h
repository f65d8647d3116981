#pragma once

#include <QString>
#include <QtGlobal>

// The device table: one constant row per MCU an interface or bootloader can
// report. A 4-way interface reports a 16-bit device id (low byte first on the
// wire); avrdude and the interface maker know parts by signature or by name.
//
// Row 0 is "Unknown" with all values 0; AVR rows carry the part's signature
// 0x1E9xxx (the id is its low 16 bits) and its data-sheet sizes; SiLabs rows
// carry a signature below 0x1F01; the ARM rows of the Ondrel_32 MCUs close
// the table.
struct TAVRInfo {
    quint16 Id = 0;
    quint32 Signature = 0;
    const char* Name = "Unknown";
    int FlashSize = 0;
    int EEpromSize = 0;
    int RamSize = 0;
    int RamStart = 0;
    int PageSize = 0;

    QString NameText() const { return QString::fromLatin1(Name); }
};

// Device families by signature (DeviceFamily of the drivers).
enum TDeviceFamily : quint8 { dfUnknown = 0, dfSiLabs = 1, dfAtmel = 2, dfArm = 3 };
// Above 0x1DFFFF: Atmel; below 0x1F01: SiLabs (0 included); else ARM.
TDeviceFamily DeviceFamilyOfSignature(quint32 signature);
// The family of a row: by its signature, except that the SiLabs id range
// 0xE8B1..0xF863 is SiLabs whatever the signature (EFM8BB1 reports 0x003001).
TDeviceFamily DeviceFamilyOf(const TAVRInfo& row);

constexpr int kAVRInfoCount = 125;
// The row at an index (0 .. kAVRInfoCount - 1; others give row 0).
const TAVRInfo& AVRInfoRow(int index);

// First row with that id; row 0 when none has it. Returns the row index
// through index when given.
const TAVRInfo& AVRInfoById(quint16 id, int* index = nullptr);
// First row with that signature; row 0 when none has it (0 gives row 0).
const TAVRInfo& AVRInfoBySignature(quint32 signature, int* index = nullptr);
// First row with that name, compared case-insensitively; "M" or "m" followed
// by a digit stands for "ATmega" ("m328p" finds ATmega328P). Row 0 when none.
const TAVRInfo& AVRInfoByName(const QString& name, int* index = nullptr);

// The message for an ESC whose bootloader answered with an MCU signature
// that the device table does not hold: which one, and that an update of the
// program may know it. label: "ESC" or "ESC#2".
QString UnknownMcuText(const QString& label, quint32 signature);
