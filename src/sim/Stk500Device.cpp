/*
 * Simulates an Arduino bootloader speaking STK500 version 1 over a byte stream. OnReceive gathers
 * a command byte and its parameters, using ParameterCount, which may need the first parameters
 * before it knows the total. It then checks the end-of-packet byte and hands the packet to
 * Execute, which answers through Answer or Fail. Flash and EEPROM are byte arrays addressed by a
 * word address from LOAD_ADDRESS plus an extended byte from a UNIVERSAL instruction. Both
 * addresses advance with each read or write. After LEAVE_PROGMODE all input is ignored until
 * OnPortOpened.
 */
#include "sim/Stk500Device.h"

#include "core/base/HexText.h"

#include <algorithm>
#include <iterator>

namespace {

// Response and command bytes of STK500 version 1 (Atmel application note
// AVR061).
enum : quint8 {
    Resp_STK_OK = 0x10,
    Resp_STK_FAILED = 0x11,
    Resp_STK_UNKNOWN = 0x12,
    Resp_STK_NODEVICE = 0x13,
    Resp_STK_INSYNC = 0x14,
    Resp_STK_NOSYNC = 0x15,
    Sync_CRC_EOP = 0x20,

    Cmnd_STK_GET_SYNC = 0x30,
    Cmnd_STK_GET_SIGN_ON = 0x31,
    Cmnd_STK_SET_PARAMETER = 0x40,
    Cmnd_STK_GET_PARAMETER = 0x41,
    Cmnd_STK_SET_DEVICE = 0x42,
    Cmnd_STK_SET_DEVICE_EXT = 0x45,
    Cmnd_STK_ENTER_PROGMODE = 0x50,
    Cmnd_STK_LEAVE_PROGMODE = 0x51,
    Cmnd_STK_CHIP_ERASE = 0x52,
    Cmnd_STK_CHECK_AUTOINC = 0x53,
    Cmnd_STK_LOAD_ADDRESS = 0x55,
    Cmnd_STK_UNIVERSAL = 0x56,
    Cmnd_STK_PROG_FLASH = 0x60,
    Cmnd_STK_PROG_DATA = 0x61,
    Cmnd_STK_PROG_FUSE = 0x62,
    Cmnd_STK_PROG_LOCK = 0x63,
    Cmnd_STK_PROG_PAGE = 0x64,
    Cmnd_STK_PROG_FUSE_EXT = 0x65,
    Cmnd_STK_READ_FLASH = 0x70,
    Cmnd_STK_READ_DATA = 0x71,
    Cmnd_STK_READ_FUSE = 0x72,
    Cmnd_STK_READ_LOCK = 0x73,
    Cmnd_STK_READ_PAGE = 0x74,
    Cmnd_STK_READ_SIGN = 0x75,
    Cmnd_STK_READ_OSCCAL = 0x76,
    Cmnd_STK_READ_FUSE_EXT = 0x77,
    Cmnd_STK_READ_OSCCAL_EXT = 0x78,

    Parm_STK_HW_VER = 0x80,
    Parm_STK_SW_MAJOR = 0x81,
    Parm_STK_SW_MINOR = 0x82,
    Parm_STK_LEDS = 0x83,
    Parm_STK_VTARGET = 0x84,
    Parm_STK_VADJUST = 0x85,
    Parm_STK_OSC_PSCALE = 0x86,
    Parm_STK_OSC_CMATCH = 0x87,
    Parm_STK_RESET_DURATION = 0x88,
    Parm_STK_SCK_DURATION = 0x89,
    Parm_STK_BUFSIZEL = 0x90,
    Parm_STK_BUFSIZEH = 0x91,
    Parm_STK_DEVICE = 0x92,
    Parm_STK_PROGMODE = 0x93,
    Parm_STK_PARAMODE = 0x94,
    Parm_STK_POLLING = 0x95,
    Parm_STK_SELFTIMED = 0x96,
    Parm_STK_TOPCARD_DETECT = 0x98,
};

// Parameter bytes each command carries before Sync_CRC_EOP. Commands with a
// count that depends on their first bytes (PROG_PAGE, SET_DEVICE_EXT) are
// handled in ParameterCount; commands not listed carry none.
struct TCommandSize {
    quint8 command;
    int parameters;
};

// Fixed parameter counts looked up by ParameterCount; for example, LOAD_ADDRESS is followed by 2
// bytes, then Sync_CRC_EOP.
constexpr TCommandSize CommandSizes[] = {
    {Cmnd_STK_SET_PARAMETER, 2}, {Cmnd_STK_GET_PARAMETER, 1}, {Cmnd_STK_SET_DEVICE, 20},
    {Cmnd_STK_LOAD_ADDRESS, 2},  {Cmnd_STK_UNIVERSAL, 4},     {Cmnd_STK_PROG_FLASH, 2},
    {Cmnd_STK_PROG_DATA, 1},     {Cmnd_STK_PROG_FUSE, 2},     {Cmnd_STK_PROG_LOCK, 1},
    {Cmnd_STK_PROG_FUSE_EXT, 3}, {Cmnd_STK_READ_PAGE, 3},     {Cmnd_STK_READ_OSCCAL_EXT, 1},
};

// Version the bootloader reports; 4.4 makes avrdude send the extended
// device parameters.
constexpr quint8 HardwareVersion = 2;
constexpr quint8 SoftwareMajor = 4;
constexpr quint8 SoftwareMinor = 4;

// Fields follow TSimAvrPart: id, name, signature, flash size, flash page size, EEPROM size, low,
// high and extended fuse, lock bits, calibration byte.
constexpr TSimAvrPart Parts[] = {
    {"m328p", "ATmega328P", {0x1E, 0x95, 0x0F}, 32768, 128, 1024, 0xFF, 0xDE, 0xFD, 0xCF, 0x9A},
    {"m328", "ATmega328", {0x1E, 0x95, 0x14}, 32768, 128, 1024, 0xFF, 0xDE, 0xFD, 0xCF, 0x9A},
    {"m168", "ATmega168", {0x1E, 0x94, 0x06}, 16384, 128, 512, 0xFF, 0xDD, 0xF8, 0xCF, 0x9A},
    {"m168p", "ATmega168P", {0x1E, 0x94, 0x0B}, 16384, 128, 512, 0xFF, 0xDD, 0xF8, 0xCF, 0x9A},
    {"m8", "ATmega8", {0x1E, 0x93, 0x07}, 8192, 64, 512, 0xE1, 0xD9, 0xFF, 0xCF, 0x9A},
    {"m1280", "ATmega1280", {0x1E, 0x97, 0x03}, 131072, 256, 4096, 0xFF, 0xDA, 0xF5, 0xCF, 0x9A},
    {"m2560", "ATmega2560", {0x1E, 0x98, 0x01}, 262144, 256, 4096, 0xFF, 0xD8, 0xFD, 0xCF, 0x9A},
    {"m32u4", "ATmega32U4", {0x1E, 0x95, 0x87}, 32768, 128, 1024, 0xFF, 0xD8, 0xCB, 0xEF, 0x9A},
};

}  // namespace

// Matches the avrdude id or the full name, ignoring case, and returns the first entry that
// matches.
const TSimAvrPart* TStk500Device::FindPart(const QString& name) {
    for (const TSimAvrPart& part : Parts) {
        if (name.compare(QLatin1String(part.id), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(part.name), Qt::CaseInsensitive) == 0)
            return &part;
    }
    return nullptr;
}

QStringList TStk500Device::PartIds() {
    QStringList ids;
    for (const TSimAvrPart& part : Parts) ids.append(QLatin1String(part.id));
    return ids;
}

// m_part is a reference, so the part must outlive the device; the entries of Parts are static.
// Flash and EEPROM start fully erased (0xFF).
TStk500Device::TStk500Device(const TSimAvrPart& part)
    : m_part(part), m_flash(part.flashSize, char(0xFF)), m_eeprom(part.eepromSize, char(0xFF)) {}

void TStk500Device::SetFlash(const QByteArray& image) {
    // The image is cut to the flash size or padded with 0xFF up to it, so the flash size never
    // changes.
    m_flash = image.left(m_part.flashSize);
    if (m_flash.size() < m_part.flashSize) m_flash.append(QByteArray(m_part.flashSize - m_flash.size(), char(0xFF)));
}

// Only the session state is reset. Flash, EEPROM, both addresses, the page counter and the faults
// survive a reset.
void TStk500Device::OnPortOpened() {
    m_appRunning = false;
    m_progMode = false;
    m_command.clear();
    m_expected = -1;
}

int TStk500Device::ParameterCount(quint8 command) const {
    // have counts the parameter bytes received so far, and -1 means the count cannot be known yet.
    // PROG_PAGE carries a size high byte, a size low byte, a memory type and size data bytes, so
    // size 0x0080 gives 3 + 128 = 131.
    const int have = static_cast<int>(m_command.size()) - 1;
    if (command == Cmnd_STK_PROG_PAGE) {
        if (have < 2) return -1;
        const int size = (static_cast<quint8>(m_command.at(1)) << 8) | static_cast<quint8>(m_command.at(2));
        return 3 + size;
    }
    if (command == Cmnd_STK_SET_DEVICE_EXT) {
        // The first parameter counts itself and the parameters after it.
        if (have < 1) return -1;
        // SET_DEVICE_EXT takes its total from its first parameter, so a first byte of 5 means 5
        // parameters. 0 is raised to 1, since that byte is always there.
        return std::max(1, static_cast<int>(static_cast<quint8>(m_command.at(1))));
    }
    const auto* it = std::find_if(std::begin(CommandSizes), std::end(CommandSizes),
                                  [command](const TCommandSize& s) { return s.command == command; });
    // A command missing from the table, such as GET_SYNC, takes no parameters, so the next byte
    // must already be Sync_CRC_EOP.
    return it == std::end(CommandSizes) ? 0 : it->parameters;
}

void TStk500Device::OnReceive(const QByteArray& bytes) {
    // Once the bootloader has started the application, every byte is dropped until OnPortOpened.
    if (m_appRunning) return;  // the sketch owns the port until the next reset
    for (char ch : bytes) {
        if (m_command.isEmpty()) {
            m_command.append(ch);
            continue;
        }
        const auto command = static_cast<quint8>(m_command.at(0));
        const int needed = ParameterCount(command);
        // Bytes are appended while the count is unknown or short. For GET_PARAMETER (0x41, 0x81,
        // 0x20), 0x81 is appended as the one parameter, and 0x20 then closes the packet.
        if (needed < 0 || m_command.size() - 1 < needed) {
            m_command.append(ch);
            continue;
        }
        // All parameters are in: this byte must close the packet.
        if (static_cast<quint8>(ch) == Sync_CRC_EOP) {
            Execute();
        } else {
            m_faults.append(QStringLiteral("command %1 without end of packet").arg(HexCText(command)));
            // A wrong closing byte gets NOSYNC and discards the packet; that byte is not taken as
            // the start of a new command.
            Send(QByteArray(1, char(Resp_STK_NOSYNC)));
        }
        m_command.clear();
        // After LEAVE_PROGMODE the rest of this buffer is ignored, as later calls are.
        if (m_appRunning) return;
    }
}

// Every successful reply has the form INSYNC, data, OK; with no data it is just the two bytes.
void TStk500Device::Answer(const QByteArray& data) {
    QByteArray reply(1, char(Resp_STK_INSYNC));
    reply += data;
    reply.append(char(Resp_STK_OK));
    Send(reply);
}

// The failure reply is INSYNC, FAILED, and the reason goes to Faults.
void TStk500Device::Fail(const QString& why) {
    m_faults.append(why);
    QByteArray reply(1, char(Resp_STK_INSYNC));
    reply.append(char(Resp_STK_FAILED));
    Send(reply);
}

// known is false only for parameters not listed; Execute turns that into a Fail.
quint8 TStk500Device::GetParameter(quint8 parameter, bool& known) const {
    known = true;
    switch (parameter) {
    case Parm_STK_HW_VER: return HardwareVersion;
    case Parm_STK_SW_MAJOR: return SoftwareMajor;
    case Parm_STK_SW_MINOR: return SoftwareMinor;
    // VTARGET and VADJUST are reported in tenths of a volt.
    case Parm_STK_VTARGET: return 50;  // 5.0 V
    case Parm_STK_VADJUST: return 50;
    case Parm_STK_TOPCARD_DETECT: return 0xFF;  // no top card
    case Parm_STK_LEDS:
    case Parm_STK_OSC_PSCALE:
    case Parm_STK_OSC_CMATCH:
    case Parm_STK_RESET_DURATION:
    case Parm_STK_SCK_DURATION:
    case Parm_STK_BUFSIZEL:
    case Parm_STK_BUFSIZEH:
    case Parm_STK_DEVICE:
    case Parm_STK_PROGMODE:
    case Parm_STK_PARAMODE:
    case Parm_STK_POLLING:
    case Parm_STK_SELFTIMED:
        return 0;
    default:
        known = false;
        return 0;
    }
}

// b holds the four instruction bytes. The first byte, and for fuses and lock bits the second,
// select the action, and the returned byte is the answer to the instruction.
quint8 TStk500Device::Universal(const QByteArray& b) {
    const auto b0 = static_cast<quint8>(b.at(0));
    const auto b1 = static_cast<quint8>(b.at(1));
    const auto b2 = static_cast<quint8>(b.at(2));
    // A chip erase clears the flash only; the EEPROM keeps its contents.
    if (b0 == 0xAC && (b1 & 0xE0) == 0x80) {  // chip erase
        m_flash.fill(char(0xFF));
        return 0;
    }
    if (b0 == 0x4D) {  // load extended address (flash above 128 KB)
        // The extended address is shifted by 17 bits when addressing, so each step moves 128 KB.
        m_extAddress = b2;
        return 0;
    }
    // The low two bits of the third byte pick the signature byte; a value of 3 is clamped to the
    // last byte.
    if (b0 == 0x30) return m_part.signature[std::min<int>(b2 & 0x03, 2)];
    if (b0 == 0x50 && b1 == 0x00) return m_part.lowFuse;
    if (b0 == 0x58 && b1 == 0x08) return m_part.highFuse;
    if (b0 == 0x50 && b1 == 0x08) return m_part.extFuse;
    if (b0 == 0x58 && b1 == 0x00) return m_part.lockBits;
    if (b0 == 0x38) return m_part.calibration;
    return 0;  // everything else a bootloader cannot do is acknowledged and ignored
}

void TStk500Device::ProgramPage(char memType, const QByteArray& data, bool erasePage) {
    // Byte address = extended << 17 plus word << 1, so extended 1 and word 0x0040 give 0x20080.
    const qint64 byteAddress = (static_cast<qint64>(m_extAddress) << 17) + (static_cast<qint64>(m_wordAddress) << 1);
    if (memType == 'F') {
        const int page = m_part.flashPageSize;
        const qint64 base = byteAddress - byteAddress % page;
        // A write must stay inside one page, and that page inside the flash. With 128-byte pages,
        // 128 bytes at 0x100 pass, but 128 bytes at 0x140 fail because they end past 0x180.
        if (data.isEmpty() || byteAddress + data.size() > base + page || base + page > m_flash.size())
            return Fail(QStringLiteral("flash page write of %1 bytes at %2 outside one page of the flash")
                            .arg(data.size()).arg(HexCText(static_cast<quint32>(byteAddress))));
        // A page write erases the page, then programs the buffer; programming
        // alone can only clear bits.
        if (erasePage) m_flash.replace(base, page, QByteArray(page, char(0xFF)));
        // The AND models programming that can only clear bits. PROG_FLASH, which does not erase
        // first, cannot turn a 0 bit back into 1.
        for (qsizetype i = 0; i < data.size(); ++i) m_flash[byteAddress + i] = char(m_flash.at(byteAddress + i) & data.at(i));
        // Only PROG_PAGE writes to flash are counted as pages written.
        if (erasePage) ++m_pagesWritten;
    } else if (memType == 'E') {
        if (data.isEmpty() || byteAddress + data.size() > m_eeprom.size())
            return Fail(QStringLiteral("EEPROM write of %1 bytes at %2 outside the EEPROM")
                            .arg(data.size()).arg(HexCText(static_cast<quint32>(byteAddress))));
        // EEPROM bytes are replaced outright, without the AND.
        m_eeprom.replace(byteAddress, data.size(), data);
    } else {
        return Fail(QStringLiteral("page write to unknown memory type %1").arg(HexCText(static_cast<quint8>(memType))));
    }
    // The word address advances by half the byte count, rounded up, for EEPROM as well; 128 bytes
    // move it by 64 words and 3 bytes by 2.
    m_wordAddress += static_cast<quint32>((data.size() + 1) / 2);
    Answer();
}

QByteArray TStk500Device::ReadPage(char memType, int size) {
    const qint64 byteAddress = (static_cast<qint64>(m_extAddress) << 17) + (static_cast<qint64>(m_wordAddress) << 1);
    const QByteArray& memory = memType == 'F' ? m_flash : m_eeprom;
    // An empty result means failure. Callers turn it into a Fail, and the address is then left
    // unchanged.
    if ((memType != 'F' && memType != 'E') || size <= 0 || byteAddress + size > memory.size()) return {};
    m_wordAddress += static_cast<quint32>((size + 1) / 2);
    return memory.mid(byteAddress, size);
}

void TStk500Device::Execute() {
    const auto command = static_cast<quint8>(m_command.at(0));
    // p holds only the parameters, because the end-of-packet byte is never appended to m_command.
    const QByteArray p = m_command.mid(1);
    const auto u8 = [&p](int i) { return static_cast<quint8>(p.at(i)); };
    switch (command) {
    // These commands are acknowledged without changing any state.
    case Cmnd_STK_GET_SYNC:
    case Cmnd_STK_SET_PARAMETER:
    case Cmnd_STK_SET_DEVICE:
    case Cmnd_STK_SET_DEVICE_EXT:
    case Cmnd_STK_CHECK_AUTOINC:
    case Cmnd_STK_PROG_FUSE:
    case Cmnd_STK_PROG_LOCK:
    case Cmnd_STK_PROG_FUSE_EXT:
        return Answer();
    case Cmnd_STK_GET_SIGN_ON:
        return Answer(QByteArrayLiteral("AVR STK"));
    case Cmnd_STK_GET_PARAMETER: {
        bool known = false;
        const quint8 value = GetParameter(u8(0), known);
        if (!known) return Fail(QStringLiteral("unknown parameter %1").arg(HexCText(u8(0))));
        return Answer(QByteArray(1, static_cast<char>(value)));
    }
    case Cmnd_STK_ENTER_PROGMODE:
        m_progMode = true;
        return Answer();
    case Cmnd_STK_LEAVE_PROGMODE:
        m_progMode = false;
        Answer();
        // The answer is sent before the flag is set, so the host still gets it; OnReceive then
        // stops reading.
        m_appRunning = true;  // the bootloader starts the application
        return;
    case Cmnd_STK_CHIP_ERASE:
        // Like the UNIVERSAL erase, this leaves the EEPROM intact.
        m_flash.fill(char(0xFF));
        return Answer();
    case Cmnd_STK_LOAD_ADDRESS:
        // The word address arrives low byte first and does not touch the extended address. For
        // example, 0x40 0x00 gives word 0x0040, which is byte address 0x0080.
        m_wordAddress = static_cast<quint32>(u8(0) | (u8(1) << 8));
        return Answer();
    case Cmnd_STK_UNIVERSAL:
        return Answer(QByteArray(1, static_cast<char>(Universal(p))));
    case Cmnd_STK_PROG_FLASH:
        return ProgramPage('F', p, false);
    case Cmnd_STK_PROG_DATA:
        return ProgramPage('E', p, false);
    case Cmnd_STK_PROG_PAGE:
        // Parameters are size high, size low, memory type, then data. ParameterCount makes the
        // data exactly size bytes long.
        return ProgramPage(static_cast<char>(p.at(2)), p.mid(3), true);
    case Cmnd_STK_READ_FLASH: {
        // READ_FLASH reads two bytes at the current word address, and READ_DATA below reads one
        // EEPROM byte.
        const QByteArray data = ReadPage('F', 2);
        return data.isEmpty() ? Fail(QStringLiteral("flash read outside the flash")) : Answer(data);
    }
    case Cmnd_STK_READ_DATA: {
        const QByteArray data = ReadPage('E', 1);
        return data.isEmpty() ? Fail(QStringLiteral("EEPROM read outside the EEPROM")) : Answer(data);
    }
    case Cmnd_STK_READ_PAGE: {
        // READ_PAGE takes its size high byte first, and the third parameter names the memory type
        // ('F' or 'E').
        const int size = (u8(0) << 8) | u8(1);
        const QByteArray data = ReadPage(static_cast<char>(p.at(2)), size);
        if (data.isEmpty())
            return Fail(QStringLiteral("page read of %1 bytes of memory type %2 at word %3 out of range")
                            .arg(size).arg(HexCText(u8(2))).arg(HexCText(m_wordAddress)));
        return Answer(data);
    }
    case Cmnd_STK_READ_SIGN:
        return Answer(QByteArray(reinterpret_cast<const char*>(m_part.signature), 3));
    case Cmnd_STK_READ_FUSE:
        // Fuses are returned low byte first, then high, and for READ_FUSE_EXT the extended fuse
        // last.
        return Answer(QByteArray(1, char(m_part.lowFuse)) + char(m_part.highFuse));
    case Cmnd_STK_READ_FUSE_EXT:
        return Answer(QByteArray(1, char(m_part.lowFuse)) + char(m_part.highFuse) + char(m_part.extFuse));
    case Cmnd_STK_READ_LOCK:
        return Answer(QByteArray(1, char(m_part.lockBits)));
    case Cmnd_STK_READ_OSCCAL:
    case Cmnd_STK_READ_OSCCAL_EXT:
        return Answer(QByteArray(1, char(m_part.calibration)));
    default:
        // An unknown command gets a bare UNKNOWN without INSYNC. Its parameter count was 0, so
        // only the command and Sync_CRC_EOP were consumed.
        m_faults.append(QStringLiteral("unknown command %1").arg(HexCText(command)));
        Send(QByteArray(1, char(Resp_STK_UNKNOWN)));
        return;
    }
}
