/*
 * Simulates the bootloader side of the AVR109 protocol over a simulated serial port. OnReceive
 * gathers bytes into m_command until ParameterCount says the command is complete, and Execute
 * carries it out and answers through Send. Flash and EEPROM are byte arrays that start erased, and
 * one m_address is shared by the address, block and single-byte commands. OnPortClosed and OnTick
 * move the board between sketch and bootloader, with entry on the tick after a touch and exit at
 * the m_leaveAt deadline. Rejected requests answer '?', and most of them also add a line to
 * m_faults.
 */
#include "sim/Avr109Device.h"

#include "core/base/HexText.h"

namespace {

// Reported by 'b' as two bytes, high byte first.
constexpr int kBufferSize = 128; // the block size the bootloader reports

} // namespace

TAvr109Device::TAvr109Device(const TSimAvrPart& part)
    : m_part(part), m_flash(part.flashSize, char(0xFF)), m_eeprom(part.eepromSize, char(0xFF)) {}

// The image is cut or padded with 0xFF so that the flash always keeps exactly flashSize bytes.
void TAvr109Device::SetFlash(const QByteArray& image) {
    m_flash = image.left(m_part.flashSize);
    if (m_flash.size() < m_part.flashSize)
        m_flash.append(QByteArray(m_part.flashSize - m_flash.size(), char(0xFF)));
}

void TAvr109Device::OnHostBaud(int baud) {
    m_hostBaud = baud;
}

void TAvr109Device::OnPortClosed() {
    // Any close drops a half-received command, but only a close after the host set 1200 baud
    // counts as a touch.
    m_command.clear();
    if (m_hostBaud != 1200) return;
    // The sketch's USB code sees the touch and resets into the bootloader,
    // which enumerates afresh.
    ++m_touches;
    // The bootloader is off while the port is gone; OnTick turns it on at its next call.
    m_bootloader = false;
    m_touched = true;
    DropPort(kReEnumerationMs);
}

void TAvr109Device::OnTick(qint64 nowMs) {
    m_now = nowMs;
    if (m_touched) {
        m_touched = false;
        m_bootloader = true;
        // The wait counts from the tick and includes re-enumeration: a tick at 1000 ms with the
        // defaults leaves at 1000 + 300 + 8000 = 9300 ms.
        m_leaveAt = nowMs + kReEnumerationMs + m_waitMs;
    } else if (m_bootloader && nowMs >= m_leaveAt) {
        m_bootloader = false;
        // A timeout also drops any half-received command.
        m_command.clear();
    }
}

// The number of parameter bytes after the command character, or -1 while that number is not yet
// known.
int TAvr109Device::ParameterCount(char command) const {
    switch (command) {
    case 'A':
        return 2; // word address, high byte first
    case 'H':
        return 3; // long address
    case 'T':
    case 'x':
    case 'y': // select device, LED on / off
    case 'c':
    case 'C':
    case 'D': // low / high program byte, EEPROM byte
    case 'l': // lock bits
        return 1;
    case 'B': { // block write: size (2), type, data
        // The length is known once the two size bytes and the type are in: a size of 0x0080 needs
        // 3 + 128 = 131 parameter bytes.
        if (m_command.size() < 4) return -1;
        const int size = (quint8(m_command.at(1)) << 8) | quint8(m_command.at(2));
        return 3 + size;
    }
    case 'g':
        return 3; // block read: size (2), type
    default:
        // Unlisted commands, unknown ones included, take no parameters, so they run at once.
        return 0;
    }
}

void TAvr109Device::OnReceive(const QByteArray& bytes) {
    if (!m_bootloader) return; // the sketch does not listen to the programmer
    // Any received chunk restarts the wait, even one that only completes part of a command.
    m_leaveAt = m_now + m_waitMs;
    for (char ch : bytes) {
        m_command.append(ch);
        const int needed = ParameterCount(m_command.at(0));
        // For example, 'A' runs on the third byte, once its two address bytes are in.
        if (needed < 0 || m_command.size() - 1 < needed) continue;
        Execute();
        m_command.clear();
        // After 'E' the rest of the chunk is dropped, because the sketch does not listen.
        if (!m_bootloader) return;
    }
}

void TAvr109Device::WriteBlock(char memType, const QByteArray& data) {
    if (memType == 'F') {
        // Converts the word address to bytes: word 0x40 is byte 0x80.
        const qint64 byteAddress = qint64(m_address) * 2;
        const int page = m_part.flashPageSize;
        // With 128-byte pages, byte 0x90 lies in the page at 0x80, and a block from there may hold
        // at most 0x70 bytes so that it ends inside that page.
        const qint64 base = byteAddress - byteAddress % page;
        if (data.isEmpty() || byteAddress + data.size() > base + page || base + page > m_flash.size()) {
            m_faults.append(
                QStringLiteral("flash block write of %1 bytes at %2 outside one page of the flash")
                    .arg(data.size())
                    .arg(HexCText(quint32(byteAddress))));
            return Reply(QByteArray(1, '?'));
        }
        // The bootloader erases the page and programs it with the block.
        m_flash.replace(base, page, QByteArray(page, char(0xFF)));
        m_flash.replace(byteAddress, data.size(), data);
        // Advances by words and rounds up an odd byte count: 5 bytes move the address by 3 words.
        m_address += quint32((data.size() + 1) / 2);
    } else if (memType == 'E') {
        if (data.isEmpty() || qint64(m_address) + data.size() > m_eeprom.size()) {
            m_faults.append(QStringLiteral("EEPROM block write of %1 bytes at %2 outside the EEPROM")
                                .arg(data.size())
                                .arg(HexCText(m_address)));
            // A rejected write answers '?' and leaves the address unchanged.
            return Reply(QByteArray(1, '?'));
        }
        m_eeprom.replace(m_address, data.size(), data);
        m_address += quint32(data.size());
    } else {
        m_faults.append(QStringLiteral("block write to unknown memory type %1").arg(HexCText(quint8(memType))));
        return Reply(QByteArray(1, '?'));
    }
    Done();
}

QByteArray TAvr109Device::ReadBlock(char memType, int size) {
    const bool flash = memType == 'F';
    const QByteArray& memory = flash ? m_flash : m_eeprom;
    // The flash address counts words and the EEPROM address counts bytes, the same as in
    // WriteBlock.
    const qint64 byteAddress = flash ? qint64(m_address) * 2 : qint64(m_address);
    if ((memType != 'F' && memType != 'E') || size <= 0 || byteAddress + size > memory.size()) {
        m_faults.append(QStringLiteral("block read of %1 bytes of memory type %2 at %3 out of range")
                            .arg(size)
                            .arg(HexCText(quint8(memType)))
                            .arg(HexCText(quint32(byteAddress))));
        return QByteArray(1, '?');
    }
    // Advances only after a successful read; flash reads round up to whole words.
    m_address += quint32(flash ? (size + 1) / 2 : size);
    return memory.mid(byteAddress, size);
}

void TAvr109Device::Execute() {
    const char command = m_command.at(0);
    // p holds only the parameters, which ParameterCount has already checked to be complete.
    const QByteArray p = m_command.mid(1);
    const auto u8 = [&p](int i) { return quint8(p.at(i)); };
    switch (command) {
    case 0x1B: // escape: ignored without an answer
        return;
    case 'S':
        return Reply(QByteArrayLiteral("CATERIN"));
    case 'V':
        return Reply(QByteArrayLiteral("10"));
    case 'v':
        return Reply(QByteArrayLiteral("?")); // no hardware version
    case 'p':
        return Reply(QByteArrayLiteral("S")); // serial programmer
    case 'a':
        return Reply(QByteArrayLiteral("Y")); // auto-increment
    case 'b':
        return Reply(QByteArrayLiteral("Y") + char(kBufferSize >> 8) + char(kBufferSize & 0xFF));
    case 't':
        return Reply(QByteArray("\x44\x00", 2));
    case 'T':
    case 'x':
    case 'y':
    case 'P':
    case 'L':
        return Done();
    case 'E': // exit the bootloader: the sketch starts
        Done();
        m_bootloader = false;
        return;
    case 'e':
        // Chip erase clears only the flash; the EEPROM keeps its contents.
        m_flash.fill(char(0xFF));
        return Done();
    case 'A':
        m_address = quint32((u8(0) << 8) | u8(1));
        return Done();
    case 'H':
        m_address = quint32((u8(0) << 16) | (u8(1) << 8) | u8(2));
        return Done();
    case 's': // signature, last byte first
        return Reply(QByteArray(1, char(m_part.signature[2])) + char(m_part.signature[1]) +
                     char(m_part.signature[0]));
    case 'F':
        return Reply(QByteArray(1, char(m_part.lowFuse)));
    case 'N':
        return Reply(QByteArray(1, char(m_part.highFuse)));
    case 'Q':
        return Reply(QByteArray(1, char(m_part.extFuse)));
    case 'r':
        return Reply(QByteArray(1, char(m_part.lockBits)));
    case 'l':
        return Done();
    case 'B':
        // The parameters are size high, size low, type, then data, so the data is exactly as long
        // as the size given.
        return WriteBlock(char(p.at(2)), p.mid(3));
    case 'g':
        // The size is read high byte first, and the reply is either the data or a single '?'.
        return Reply(ReadBlock(char(p.at(2)), (u8(0) << 8) | u8(1)));
    case 'R': { // one flash word, high byte first
        const qint64 at = qint64(m_address) * 2;
        // Both bytes of the word must lie inside the flash.
        if (at + 1 >= m_flash.size()) return Reply(QByteArray(1, '?'));
        ++m_address;
        return Reply(QByteArray(1, m_flash.at(at + 1)) + m_flash.at(at));
    }
    case 'd': {
        if (qint64(m_address) >= m_eeprom.size()) return Reply(QByteArray(1, '?'));
        // Reads one EEPROM byte and moves to the next byte address.
        return Reply(QByteArray(1, m_eeprom.at(m_address++)));
    }
    case 'D':
        if (qint64(m_address) >= m_eeprom.size()) return Reply(QByteArray(1, '?'));
        // Writes one EEPROM byte and moves to the next byte address.
        m_eeprom[m_address++] = char(u8(0));
        return Done();
    default:
        m_faults.append(QStringLiteral("unknown command %1").arg(HexCText(quint8(command))));
        return Reply(QByteArray(1, '?'));
    }
}
