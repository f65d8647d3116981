#pragma once

#include "core/firmware/FlashStage.h"

#include <QByteArray>
#include <QtGlobal>

class TOndrel;

// The flash of the connected ESC as an interface driver reaches it: the
// primitives a driver gives (page size, the settings block, page erase,
// block write and verify) and the firmware flash built on them. A driver
// implements the primitives; the order of a firmware flash lives once, in
// RunFlashSequence (FlashSequence.h), which the drivers' FlashFirmware call.
//
// The primitives show their own failure messages; addresses are offsets
// from the start of the ESC's flash.
class IFlashMemory {
public:
    virtual ~IFlashMemory() = default;

    // Of the connected ESC from the device table (0 when none).
    virtual quint32 Signature() const = 0;
    virtual int FlashSize() const = 0;
    // FlashSize - 8192: room for a firmware image above the first 8 KB.
    virtual int AvailableFlash() const { return FlashSize() > 8192 ? FlashSize() - 8192 : 0; }
    virtual int PageSize() const = 0;

    // The 256 stored bytes at 0x7C00 (the enciphered settings block).
    virtual bool ReadSetup(QByteArray& image) = 0;
    // Writes image at 0x7C00, erasing the page first when the bootloader
    // needs it.
    virtual bool WriteSetup(const QByteArray& image, bool verify) = 0;
    virtual bool WriteFlash(const QByteArray& data, quint32 address, bool verify) = 0;
    // Compares data[skip..] with the flash from address + skip.
    virtual bool VerifyFlash(const QByteArray& data, quint32 address, int skip) = 0;
    // Erases the page that holds address.
    virtual bool ErasePage(quint32 address) = 0;

    // Writes a whole firmware image (offset 0 = flash start, at most
    // FlashSize bytes, checked by the caller) so that an interrupted flash
    // leaves an ESC that is still recognised as such. Throws
    // std::runtime_error("Flash verify failed.") when the written code does
    // not verify.
    virtual bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) = 0;
    // How far the last FlashFirmware got (what a failed one left on the ESC).
    TFlashStage LastFlashStage() const { return m_flashStage; }

protected:
    // Kept by RunFlashSequence while a flash goes on; a driver that hands
    // the flash on to another one copies that one's stage.
    TFlashStage m_flashStage = TFlashStage::Unknown;
};
