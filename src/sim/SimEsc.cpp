/*
 * Emulates an ESC bootloader's flash as a byte array plus a bit array that marks each byte written
 * since its page was last erased, and checks every host operation against the bootloader's rules.
 * Program, Read and Verify work at m_address and advance it, while ErasePage only reads it.
 * Erasing page 0x2000 opens a code session, programming below 0x7C00 marks code as written, and
 * the first settings write after that closes the session. MarkSettingsUnknown runs at
 * construction, power-on, a fresh bootloader entry and every image load, so the settings page
 * counts as written until the host erases it.
 */
#include "sim/SimEsc.h"

#include "core/base/HexText.h"

#include <QFile>

TSimEsc::TSimEsc() : TSimEsc(TConfig()) {}

TSimEsc::TSimEsc(TConfig config)
    : m_config(std::move(config)), m_flash(kFlashSize, char(0xFF)), m_written(kFlashSize), m_status(kStatusSize, '\0') {
    m_powered = m_config.powered;
    // The bootloader area is filled and marked written, so it counts as written from the start.
    FillBootloaderArea();
    MarkSettingsUnknown();
}

void TSimEsc::Mistake(const QString& text) { m_mistakes.append(m_config.label + QStringLiteral(": ") + text); }

void TSimEsc::SetPowered(bool on) {
    // Only a switch from off to on restarts: the ESC leaves the bootloader, the address goes back
    // to 0 and the settings page is marked written again.
    if (on && !m_powered) {
        m_inBootloader = false;
        m_address = 0;
        MarkSettingsUnknown();
    }
    m_powered = on;
    // Losing power leaves the bootloader but keeps the address and the written marks until the
    // next power-on.
    if (!on) m_inBootloader = false;
}

bool TSimEsc::EnterBootloader() {
    if (!m_powered) return false;
    // A repeated boot init within one bootloader stay keeps the marks, so an erase done earlier in
    // that stay still counts.
    if (!m_inBootloader) MarkSettingsUnknown();
    m_inBootloader = true;
    m_address = 0;
    return true;
}

void TSimEsc::Run() {
    m_inBootloader = false;
    m_codeSession = false;
}

// Until the host erases the settings page in this session, a revision up to
// "e" must take it as holding data.
void TSimEsc::MarkSettingsUnknown() {
    // This covers 0x7C00 up to 0x8000, which is exactly the 1 KB settings page.
    for (int i = int(kSettingsAddress); i < kFlashSize; ++i) m_written.setBit(i);
}

void TSimEsc::EraseAt(quint32 pageStart) {
    // pageStart must be page-aligned and inside the flash; nothing is checked here.
    for (quint32 i = pageStart; i < pageStart + kPageSize; ++i) {
        m_flash[int(i)] = char(0xFF);
        m_written.clearBit(int(i));
    }
}

TSimEsc::TResult TSimEsc::Program(const QByteArray& data) {
    if (!InBootloader()) return TResult::NoPower;
    const quint32 start = m_address;
    // end is exclusive: 0x100 bytes at 0x7C00 give end 0x7D00.
    const quint32 end = start + quint32(data.size());
    // A write that starts below 0x2000 is refused as a whole, for example 0x200 bytes at 0x1F00.
    if (start < kBootEnd) {
        Mistake(QStringLiteral("write at %1 below 0x2000").arg(HexCText(start, 4)));
        return TResult::Bounds;
    }
    if (end > quint32(kFlashSize)) {
        Mistake(QStringLiteral("write at %1 of %2 bytes beyond the flash").arg(HexCText(start, 4)).arg(data.size()));
        return TResult::Bounds;
    }
    const bool touchesCode = start < kSettingsAddress;
    // One write can touch both areas: 0x200 bytes at 0x7B00 have start 0x7B00 < 0x7C00 and end
    // 0x7D00 > 0x7C00.
    const bool touchesSettings = end > kSettingsAddress;
    if (touchesCode) {
        if (!m_codeSession)
            Mistake(QStringLiteral("firmware written at %1 before page 0x2000 was erased").arg(HexCText(start, 4)));
        m_codeWritten = true;
    }
    if (touchesSettings) {
        if (m_codeSession && !m_codeWritten)
            Mistake(QStringLiteral("settings written at %1 before the code of the flash").arg(HexCText(start, 4)));
        if (SettingsNeedErase()) {
            // Only bytes at or above 0x7C00 are checked, and the first one already marked written
            // adds a single mistake.
            for (quint32 i = std::max(start, kSettingsAddress); i < end; ++i) {
                if (m_written.testBit(int(i))) {
                    Mistake(QStringLiteral("settings written at %1 without erasing the page first (bootloader revision %2)")
                                .arg(HexCText(start, 4))
                                .arg(QChar(m_config.revision)));
                    break;
                }
            }
        }
    }
    // Pages whose first byte this write covers are erased first, except
    // the ones the host has to erase itself.
    for (quint32 page = (start + kPageSize - 1) / kPageSize * kPageSize; page < end; page += kPageSize) {
        // The loop starts at start rounded up to a page: 0x800 bytes at 0x2410 erase pages 0x2800
        // and 0x2C00, since 0x2C00 < end 0x2C10, but not page 0x2400, whose first byte lies before
        // the write.
        if (page == kBootEnd) continue;
        if (page == kSettingsAddress && SettingsNeedErase()) continue;
        EraseAt(page);
    }
    int count = int(data.size());
    bool lost = false;
    // With 100 bytes left before the power loss, a 256-byte write stores 100 bytes and fails; a
    // 50-byte write stores all 50 and leaves 50.
    if (m_powerLossAfter >= 0 && count > m_powerLossAfter) {
        count = m_powerLossAfter;
        lost = true;
    }
    if (m_powerLossAfter >= 0) m_powerLossAfter -= count;
    for (int i = 0; i < count; ++i) {
        const int a = int(start) + i;
        // Programming can only clear bits: 0xF0 written over 0x3C leaves 0x30.
        m_flash[a] = char(quint8(m_flash[a]) & quint8(data[i]));
        m_written.setBit(a);
    }
    if (lost) {
        // The counter goes back to -1 so the power fails only once; the address stays at the start
        // of the failed write.
        m_powerLossAfter = -1;
        SetPowered(false);
        return TResult::NoPower;
    }
    // The session ends with the first settings write that follows code, so later settings writes
    // are not checked as part of it.
    if (touchesSettings && m_codeSession && m_codeWritten) m_codeSession = false;
    m_address = end;
    return TResult::Ok;
}

TSimEsc::TResult TSimEsc::ErasePage() {
    if (!InBootloader()) return TResult::NoPower;
    // Any address inside a page selects that page: 0x2410 erases 0x2400.
    const quint32 page = m_address / kPageSize * kPageSize;
    if (page < kBootEnd) {
        Mistake(QStringLiteral("erase of page %1 below 0x2000").arg(HexCText(page, 4)));
        return TResult::Bounds;
    }
    // An erase beyond the flash fails without being recorded as a mistake.
    if (page >= quint32(kFlashSize)) return TResult::Bounds;
    EraseAt(page);
    if (page == kBootEnd) {
        m_codeSession = true;
        m_codeWritten = false;
    }
    return TResult::Ok;
}

TSimEsc::TResult TSimEsc::Read(int count, QByteArray* out) {
    if (!InBootloader()) return TResult::NoPower;
    const quint32 start = m_address;
    const quint32 end = start + quint32(count);
    // A read that lies entirely within 0xEB00..0xEB0F comes from the status block; any other read
    // must end within the flash.
    if (start >= kStatusAddress && end <= kStatusAddress + kStatusSize) {
        *out = m_status.mid(start - kStatusAddress, count);
    } else if (end <= quint32(kFlashSize)) {
        *out = m_flash.mid(start, count);
    } else {
        return TResult::Bounds;
    }
    m_address = end;
    return TResult::Ok;
}

TSimEsc::TResult TSimEsc::Verify(const QByteArray& data) {
    if (!InBootloader()) return TResult::NoPower;
    const quint32 start = m_address;
    const quint32 end = start + quint32(data.size());
    if (end > quint32(kFlashSize)) return TResult::Bounds;
    m_address = end;
    // The address advances even when the bytes differ.
    return m_flash.mid(start, data.size()) == data ? TResult::Ok : TResult::Verify;
}

void TSimEsc::LoadImage(const QByteArray& image) {
    // The image is cut at 0x8000 bytes and padded with 0xFF, and every byte other than 0xFF is
    // marked written.
    m_flash = image.left(kFlashSize);
    m_flash.append(QByteArray(kFlashSize - m_flash.size(), char(0xFF)));
    for (int i = 0; i < kFlashSize; ++i) m_written.setBit(i, quint8(m_flash[i]) != 0xFF);
    MarkSettingsUnknown();
}

void TSimEsc::FillBootloaderArea() {
    // Not a real program: a pattern that reads as "not erased".
    for (quint32 i = 0; i < kBootEnd; ++i) {
        // Byte i holds the low 8 bits of i * 7 + 0x11, for example 0x11 at 0x0000 and 0x18 at
        // 0x0001.
        m_flash[int(i)] = char((i * 7 + 0x11) & 0xFF);
        m_written.setBit(int(i));
    }
}

void TSimEsc::SetSettingsBlock(const QByteArray& block) {
    EraseAt(kSettingsAddress);
    const QByteArray b = block.left(kPageSize);
    // The bytes are copied as they are, without the AND of Program, and at most 1 KB of the block
    // is used.
    for (int i = 0; i < b.size(); ++i) m_flash[int(kSettingsAddress) + i] = b[i];
    MarkSettingsUnknown();
}

void TSimEsc::SetStatusBlock(quint8 inputProtocol, quint32 framesGood, quint32 framesBad) {
    // Byte 3 holds the protocol, bytes 4..7 and 8..11 hold the two counters least significant byte
    // first (0x01020304 gives 04 03 02 01), and the rest stays zero.
    m_status.fill('\0');
    m_status[3] = char(inputProtocol);
    for (int i = 0; i < 4; ++i) {
        m_status[4 + i] = char((framesGood >> (8 * i)) & 0xFF);
        m_status[8 + i] = char((framesBad >> (8 * i)) & 0xFF);
    }
}

bool TSimEsc::LoadFlashFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot read the flash file %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray data = f.readAll();
    // Unlike LoadImage, the file must hold exactly 32768 bytes; it is neither cut nor padded.
    if (data.size() != kFlashSize) {
        if (error) *error = QStringLiteral("The flash file %1 holds %2 bytes, not %3.").arg(path).arg(data.size()).arg(kFlashSize);
        return false;
    }
    LoadImage(data);
    return true;
}

bool TSimEsc::SaveFlashFile(const QString& path, QString* error) const {
    QFile f(path);
    // A short write counts as a failure just as a failed open does.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(m_flash) != m_flash.size()) {
        if (error) *error = QStringLiteral("Cannot write the flash file %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}
