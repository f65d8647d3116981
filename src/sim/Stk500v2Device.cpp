/*
 * Simulates an STK500 version 2 bootloader. OnReceive assembles framed messages, checks the token,
 * the size and the XOR checksum, and hands each body to Execute. Every answer goes through Answer,
 * which frames it with the sequence number of the last message. Memory commands use one address
 * loaded by CMD_LOAD_ADDRESS. It counts words for flash and bytes for EEPROM and advances with
 * each read or write. Refused input is noted in the faults list.
 */
#include "sim/Stk500v2Device.h"

#include "core/base/HexText.h"

#include <algorithm>

namespace {

// Framing and command bytes of STK500 version 2 (Atmel application note
// AVR068).
enum : quint8 {
    MESSAGE_START = 0x1B,
    TOKEN = 0x0E,

    CMD_SIGN_ON = 0x01,
    CMD_SET_PARAMETER = 0x02,
    CMD_GET_PARAMETER = 0x03,
    CMD_OSCCAL = 0x05,
    CMD_LOAD_ADDRESS = 0x06,
    CMD_ENTER_PROGMODE_ISP = 0x10,
    CMD_LEAVE_PROGMODE_ISP = 0x11,
    CMD_CHIP_ERASE_ISP = 0x12,
    CMD_PROGRAM_FLASH_ISP = 0x13,
    CMD_READ_FLASH_ISP = 0x14,
    CMD_PROGRAM_EEPROM_ISP = 0x15,
    CMD_READ_EEPROM_ISP = 0x16,
    CMD_PROGRAM_FUSE_ISP = 0x17,
    CMD_READ_FUSE_ISP = 0x18,
    CMD_PROGRAM_LOCK_ISP = 0x19,
    CMD_READ_LOCK_ISP = 0x1A,
    CMD_READ_SIGNATURE_ISP = 0x1B,
    CMD_READ_OSCCAL_ISP = 0x1C,
    CMD_SPI_MULTI = 0x1D,

    STATUS_CMD_OK = 0x00,
    STATUS_CMD_FAILED = 0xC0,
    STATUS_CKSUM_ERROR = 0xC1,
    STATUS_CMD_UNKNOWN = 0xC9,

    PARAM_HW_VER = 0x90,
    PARAM_SW_MAJOR = 0x91,
    PARAM_SW_MINOR = 0x92,
    PARAM_VTARGET = 0x94,
};

// Bodies of size 0 or above this limit are discarded as corrupt.
constexpr int kMaxBody = 300; // more than the largest page plus its header

} // namespace

// Flash and EEPROM start erased (0xFF); the part is held by reference and must outlive the device.
TStk500v2Device::TStk500v2Device(const TSimAvrPart& part)
    : m_part(part), m_flash(part.flashSize, char(0xFF)), m_eeprom(part.eepromSize, char(0xFF)) {}

void TStk500v2Device::SetFlash(const QByteArray& image) {
    m_flash = image.left(m_part.flashSize);
    if (m_flash.size() < m_part.flashSize)
        m_flash.append(QByteArray(m_part.flashSize - m_flash.size(), char(0xFF)));
}

// Only the partial frame and the programming mode are reset; the address, the sequence and the
// memory contents stay.
void TStk500v2Device::OnPortOpened() {
    m_frame.clear();
    m_progMode = false;
}

void TStk500v2Device::OnReceive(const QByteArray& bytes) {
    for (char ch : bytes) {
        // Bytes before a message start are line noise.
        if (m_frame.isEmpty() && quint8(ch) != MESSAGE_START) continue;
        m_frame.append(ch);
        // A frame is start, sequence, size high, size low, token, body, checksum. The token byte
        // is checked as soon as the fifth byte arrives.
        if (m_frame.size() == 5 && quint8(m_frame.at(4)) != TOKEN) {
            m_faults.append(QStringLiteral("message without token"));
            m_frame.clear();
            continue;
        }
        if (m_frame.size() < 5) continue;
        // The body size is big-endian, so 0x00 0x0B means 11 body bytes and a 17-byte frame.
        const int size = (quint8(m_frame.at(2)) << 8) | quint8(m_frame.at(3));
        // An oversized or empty frame is dropped with no answer at all.
        if (size == 0 || size > kMaxBody) {
            m_faults.append(QStringLiteral("message with body size %1").arg(size));
            m_frame.clear();
            continue;
        }
        if (m_frame.size() < 5 + size + 1) continue;
        quint8 sum = 0;
        // The checksum XORs every byte before the last one, start byte included; the last one is
        // ch itself.
        for (qsizetype i = 0; i < m_frame.size() - 1; ++i)
            sum ^= quint8(m_frame.at(i));
        // The sequence is taken before the checksum test, so even a checksum error answer echoes
        // it.
        m_sequence = quint8(m_frame.at(1));
        const QByteArray body = m_frame.mid(5, size);
        m_frame.clear();
        if (sum != quint8(ch)) {
            m_faults.append(QStringLiteral("checksum error in command %1").arg(HexCText(quint8(body.at(0)))));
            // A checksum error is answered with command byte 0, not the received command.
            Answer(0x00, {}, STATUS_CKSUM_ERROR);
            continue;
        }
        Execute(body);
    }
}

// Answer body: command, status, then data, framed like a request with the XOR of all preceding
// bytes at the end.
void TStk500v2Device::Answer(quint8 command, const QByteArray& data, quint8 status) {
    QByteArray body(1, char(command));
    body.append(char(status));
    body += data;
    QByteArray frame;
    frame.append(char(MESSAGE_START));
    frame.append(char(m_sequence));
    frame.append(char(body.size() >> 8));
    frame.append(char(body.size() & 0xFF));
    frame.append(char(TOKEN));
    frame += body;
    quint8 sum = 0;
    for (char c : frame)
        sum ^= quint8(c);
    frame.append(char(sum));
    Send(frame);
}

// The answer byte of one 4-byte ISP instruction.
quint8 TStk500v2Device::Isp(const QByteArray& b) {
    // b holds the four instruction bytes, decoded as in the version 1 device, minus the extended
    // address instruction.
    const auto b0 = quint8(b.at(0));
    const auto b1 = quint8(b.at(1));
    const auto b2 = quint8(b.at(2));
    if (b0 == 0xAC && (b1 & 0xE0) == 0x80) {
        m_flash.fill(char(0xFF));
        return 0;
    }
    // The low two bits of the third byte pick the signature byte; 3 is clamped to the last byte.
    if (b0 == 0x30) return m_part.signature[std::min<int>(b2 & 0x03, 2)];
    if (b0 == 0x50 && b1 == 0x00) return m_part.lowFuse;
    if (b0 == 0x58 && b1 == 0x08) return m_part.highFuse;
    if (b0 == 0x50 && b1 == 0x08) return m_part.extFuse;
    if (b0 == 0x58 && b1 == 0x00) return m_part.lockBits;
    if (b0 == 0x38) return m_part.calibration;
    return 0; // what a bootloader cannot do is acknowledged and ignored
}

// Body layout: command at 0, NumBytes at 1 and 2, mode, delay, three instructions, two poll
// values, and data from index 10.
void TStk500v2Device::ProgramMemory(quint8 command, bool flash, const QByteArray& body) {
    // NumBytes (2), mode, delay, three instructions, two poll values, data.
    if (body.size() < 10) return Answer(command, {}, STATUS_CMD_FAILED);
    const int count = (quint8(body.at(1)) << 8) | quint8(body.at(2));
    const QByteArray data = body.mid(10);
    if (count != data.size()) {
        m_faults.append(QStringLiteral("write announces %1 bytes, carries %2").arg(count).arg(data.size()));
        return Answer(command, {}, STATUS_CMD_FAILED);
    }
    if (flash) {
        // The flash address counts words; bit 31 is masked off before doubling to a byte address.
        const qint64 byteAddress = qint64(m_address & 0x7FFFFFFF) * 2;
        const int page = m_part.flashPageSize;
        const qint64 base = byteAddress - byteAddress % page;
        // The page bounds rule is the same as in the version 1 device: the write must fit in one
        // page inside the flash.
        if (data.isEmpty() || byteAddress + data.size() > base + page || base + page > m_flash.size()) {
            m_faults.append(QStringLiteral("flash page write of %1 bytes at %2 outside one page of the flash")
                                .arg(data.size())
                                .arg(HexCText(quint32(byteAddress))));
            return Answer(command, {}, STATUS_CMD_FAILED);
        }
        // The bootloader erases the page, then programs it.
        m_flash.replace(base, page, QByteArray(page, char(0xFF)));
        m_flash.replace(byteAddress, data.size(), data);
        // The address advances by words for flash, rounded up, and by bytes for EEPROM.
        m_address += quint32((data.size() + 1) / 2);
    } else {
        const qint64 at = m_address & 0x7FFFFFFF;
        if (data.isEmpty() || at + data.size() > m_eeprom.size()) {
            m_faults.append(QStringLiteral("EEPROM write of %1 bytes at %2 outside the EEPROM")
                                .arg(data.size())
                                .arg(HexCText(quint32(at))));
            return Answer(command, {}, STATUS_CMD_FAILED);
        }
        m_eeprom.replace(at, data.size(), data);
        m_address += quint32(data.size());
    }
    Answer(command);
}

void TStk500v2Device::ReadMemory(quint8 command, bool flash, const QByteArray& body) {
    // A read body is command, NumBytes (two bytes, big-endian) and the read instruction; only the
    // count is used.
    if (body.size() < 4) return Answer(command, {}, STATUS_CMD_FAILED);
    const int count = (quint8(body.at(1)) << 8) | quint8(body.at(2));
    const QByteArray& memory = flash ? m_flash : m_eeprom;
    const qint64 at = flash ? qint64(m_address & 0x7FFFFFFF) * 2 : qint64(m_address & 0x7FFFFFFF);
    if (count <= 0 || at + count > memory.size()) {
        m_faults.append(
            QStringLiteral("read of %1 bytes at %2 out of range").arg(count).arg(HexCText(quint32(at))));
        return Answer(command, {}, STATUS_CMD_FAILED);
    }
    m_address += quint32(flash ? (count + 1) / 2 : count);
    // The answer reads command, OK, data, OK: the data are followed by a second status byte.
    Answer(command, memory.mid(at, count) + char(STATUS_CMD_OK));
}

void TStk500v2Device::Execute(const QByteArray& body) {
    const auto command = quint8(body.at(0));
    // Bytes past the end of the body read as 0, so short bodies of these commands never index out
    // of range.
    const auto u8 = [&body](int i) { return i < body.size() ? quint8(body.at(i)) : quint8(0); };
    switch (command) {
    case CMD_SIGN_ON:
        // The sign-on answer is a length byte, 8, followed by the eight-character name.
        return Answer(command, QByteArray(1, char(8)) + QByteArrayLiteral("AVRISP_2"));
    case CMD_SET_PARAMETER:
    case CMD_OSCCAL:
        return Answer(command);
    case CMD_GET_PARAMETER: {
        quint8 value = 0;
        // The parameter id is at body[1]; unknown parameters are answered with value 0 and status
        // OK.
        switch (u8(1)) {
        case PARAM_HW_VER:
            value = 0x0F;
            break;
        case PARAM_SW_MAJOR:
            value = 0x02;
            break;
        case PARAM_SW_MINOR:
            value = 0x0A;
            break;
        case PARAM_VTARGET:
            value = 50;
            break;
        default:
            break;
        }
        return Answer(command, QByteArray(1, char(value)));
    }
    case CMD_LOAD_ADDRESS:
        // The address is big-endian over four bytes.
        m_address = (quint32(u8(1)) << 24) | (quint32(u8(2)) << 16) | (quint32(u8(3)) << 8) | u8(4);
        return Answer(command);
    case CMD_ENTER_PROGMODE_ISP:
        m_progMode = true;
        return Answer(command);
    case CMD_LEAVE_PROGMODE_ISP:
        m_progMode = false;
        return Answer(command);
    case CMD_CHIP_ERASE_ISP:
        m_flash.fill(char(0xFF));
        return Answer(command);
    case CMD_PROGRAM_FLASH_ISP:
        return ProgramMemory(command, true, body);
    case CMD_PROGRAM_EEPROM_ISP:
        return ProgramMemory(command, false, body);
    case CMD_READ_FLASH_ISP:
        return ReadMemory(command, true, body);
    case CMD_READ_EEPROM_ISP:
        return ReadMemory(command, false, body);
    case CMD_PROGRAM_FUSE_ISP:
    case CMD_PROGRAM_LOCK_ISP:
        // Fuse and lock writes are acknowledged with OK and change nothing.
        return Answer(command, QByteArray(1, char(STATUS_CMD_OK)));
    case CMD_READ_FUSE_ISP:
    case CMD_READ_LOCK_ISP:
    case CMD_READ_SIGNATURE_ISP:
    case CMD_READ_OSCCAL_ISP:
        // RetAddr, then the four instruction bytes.
        if (body.size() < 6) return Answer(command, {}, STATUS_CMD_FAILED);
        // RetAddr is at index 1, so the instruction occupies indices 2 to 5.
        return Answer(command, QByteArray(1, char(Isp(body.mid(2, 4)))) + char(STATUS_CMD_OK));
    case CMD_SPI_MULTI: {
        // NumTx, NumRx, RxStartAddr, TxData: the bytes clocked in from
        // RxStartAddr on; of a 4-byte instruction the fourth is the answer.
        const int numRx = u8(2);
        const int start = u8(3);
        QByteArray rx(numRx, char(0));
        // Only a 4-byte instruction gets an answer, placed where its fourth byte lands in the
        // received bytes. With start 0 and 4 bytes that is rx[3]; with start 3 and 1 byte it is
        // rx[0]. All other bytes stay zero.
        if (u8(1) == 4 && body.size() >= 8 && start <= 3 && start + numRx > 3)
            rx[3 - start] = char(Isp(body.mid(4, 4)));
        return Answer(command, rx + char(STATUS_CMD_OK));
    }
    default:
        m_faults.append(QStringLiteral("unknown command %1").arg(HexCText(command)));
        // Unknown commands are answered with their own command byte and STATUS_CMD_UNKNOWN.
        return Answer(command, {}, STATUS_CMD_UNKNOWN);
    }
}
