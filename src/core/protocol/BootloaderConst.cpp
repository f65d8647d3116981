/*
 * Implements the bootloader protocol helpers. Lookup tables turn command, mode, ACK and baud codes
 * into log text or numbers; builders produce outgoing frames; parsers read the boot info and
 * ordinary replies. Reply evaluation learns the device's status character from an accepted ACK and
 * reports it in TBootReply::status, so it can be passed back as status on later calls.
 */
#include "core/protocol/BootloaderConst.h"

#include "core/protocol/Crc16.h"

#include <QStringList>

namespace {

struct TCommandRow {
    quint8 command;
    const char* name;
    bool armAck;
};
const TCommandRow kCommands[] = {
    {CMD_RUN, "CMD_RUN", false},
    {CMD_PROG_FLASH, "CMD_PROG_FLASH", true},
    {CMD_ERASE_FLASH, "CMD_ERASE_FLASH", true},
    {CMD_READ_FLASH_ARM, "CMD_READ_FLASH_ARM", false},  // answered with a data reply
    {CMD_VERIFY_FLASH_ARM, "CMD_VERIFY_FLASH_ARM", true},
    {CMD_PROG_EEPROM, "CMD_PROG_EEPROM", false},
    {CMD_READ_SRAM, "CMD_READ_SRAM", false},
    {CMD_READ_FLASH_ATM, "CMD_READ_FLASH_ATM", false},
    {CMD_BOOTINIT, "CMD_BOOTINIT", false},
    {CMD_BOOTSIGN, "CMD_BOOTSIGN", false},
    {CMD_SET_BAUD_RATE, "CMD_SET_BAUD_RATE", true},
    {CMD_KEEP_ALIVE, "CMD_KEEP_ALIVE", true},
    {CMD_SET_BUFFER, "CMD_SET_BUFFER", false},
    {CMD_SET_ADDRESS, "CMD_SET_ADDRESS", true},
};

const char* const kModeNames[] = {"AutoODB", "silODB", "atmODB", "armODB"};

struct TAckRow {
    quint8 ack;
    const char* text;
};
const TAckRow kAcks[] = {
    {ACK_ERROR_VERIFY, "ERROR_VERIFY"},       {ACK_ERROR_COMMAND, "ERROR_COMMAND"},
    {ACK_ERROR_CRC, "ERROR_CRC"},             {ACK_ERROR_BOUNDS, "ERROR_BOUNDS"},
    {ACK_ERROR_CRYPT, "ERROR_CRYPT"},         {ACK_ERROR_PROG, "ERROR_PROG"},
    {ACK_ERROR_VERSION, "ERROR_VERSION"},     {ACK_ERROR_COM_WRITE, "ERROR_COM_WRITE"},
    {ACK_ERROR_COM_READ, "ERROR_COM_READ"},   {ACK_ERROR_COM_ECHO, "ERROR_COM_ECHO"},
    {ACK_ERROR_COM_CRC, "ERROR_COM_CRC"},     {ACK_ERROR_UNKNOWN, "ERROR_UNKNOWN"},
    {ACK_NO_ANSWER, "NO_ANSWER"},
};
// Indexed by status bit 0..3, and each entry starts with | so the names append directly after
// SUCCESS. Example: ACK 0x39 has bits 0 and 3 set and reads SUCCESS|FLAG_Crypt|FLAG_Versioning.
const char* const kFlagNames[] = {"|FLAG_Crypt", "|FLAG_CryptFLASH", "|FLAG_CryptE2", "|FLAG_Versioning"};

struct TInitRow {
    const char* text;
    int replyLength;
};
const TInitRow kInitTypes[kBootInitTypeCount] = {{"Bootloader", 256}, {"Ondrel", 9}, {"BOOT", 256}, {"ESCBL1", 256}};

struct TBaudRow {
    int code;
    int baud;
};
// The codes are not consecutive (there is no 4 or 5), so both directions search the table.
const TBaudRow kBauds[] = {{1, 19200}, {2, 38400}, {3, 57600}, {6, 115200}};

// Appends the CRC low byte first: 0x1234 appends 0x34 then 0x12, the order BootCrcOk reads back.
void AppendCrc(QByteArray& bytes, quint16 crc) {
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
}

}  // namespace

QString BootModeName(quint8 mode) { return mode <= bmArm ? QString::fromLatin1(kModeNames[mode]) : QString(); }

// Command bytes 0x03 and 0x04 stand for other operations in the SiLabs and Atmel modes, so those
// modes get their own names before the table lookup; bmAuto and bmArm use the table names.
QString BootCommandName(quint8 command, quint8 mode) {
    if (command == CMD_READ_FLASH_ARM && mode == bmSilabs) return QStringLiteral("CMD_READ_FLASH_SIL");
    if (command == CMD_READ_FLASH_ARM && mode == bmAtmel) return QStringLiteral("CMD_VERIFY_FLASH");
    if (command == CMD_VERIFY_FLASH_ARM && (mode == bmSilabs || mode == bmAtmel)) return QStringLiteral("CMD_READ_EEPROM");
    for (const TCommandRow& row : kCommands)
        if (row.command == command) return QString::fromLatin1(row.name);
    return QStringLiteral("UNKNOWN Command");
}

bool BootCommandAcknowledgedInArmMode(quint8 command) {
    for (const TCommandRow& row : kCommands)
        if (row.command == command) return row.armAck;
    return false;
}

bool IsBootStatusChar(quint8 byte) { return byte >= 0x30 && byte <= 0x3F; }

// Any byte from 0x30 to 0x3F is a success, and only its low four bits are decoded as flags.
QString BootAckText(quint8 ack) {
    if (IsBootStatusChar(ack)) {
        QString text = QStringLiteral("SUCCESS");
        for (int bit = 0; bit < 4; ++bit)
            if (ack & (1 << bit)) text += QString::fromLatin1(kFlagNames[bit]);
        return text;
    }
    for (const TAckRow& row : kAcks)
        if (row.ack == ack) return QString::fromLatin1(row.text);
    return QStringLiteral("UNKNOWN ACK");
}

QByteArray BootInitText(int type) {
    return (type >= 0 && type < kBootInitTypeCount) ? QByteArray(kInitTypes[type].text) : QByteArray();
}

int BootInitReplyLength(int type) {
    return (type >= 0 && type < kBootInitTypeCount) ? kInitTypes[type].replyLength : 0;
}

int BootBaudCode(int baud) {
    for (const TBaudRow& row : kBauds)
        if (row.baud == baud) return row.code;
    return 0;
}

int BootBaudFromCode(int code) {
    for (const TBaudRow& row : kBauds)
        if (row.code == code) return row.baud;
    return 0;
}

QByteArray AppendBootCrc(const QByteArray& bytes) {
    QByteArray out = bytes;
    AppendCrc(out, Crc16Arc(bytes));
    return out;
}

bool BootCrcOk(const QByteArray& bytesWithCrc) {
    if (bytesWithCrc.size() < 2) return false;
    const qsizetype n = bytesWithCrc.size() - 2;
    const quint16 crc = quint16(quint8(bytesWithCrc[n]) | (quint8(bytesWithCrc[n + 1]) << 8));
    return crc == Crc16Arc(bytesWithCrc.left(n));
}

QByteArray BuildBootCommand(quint8 command, quint8 param) {
    QByteArray f;
    f.append(char(command));
    f.append(char(param));
    return AppendBootCrc(f);
}

// Sends only the low 24 bits, high byte first: 0x012345 gives FF 01 23 45 followed by the CRC.
QByteArray BuildBootSetAddress(quint32 address) {
    QByteArray f;
    f.append(char(CMD_SET_ADDRESS));
    f.append(char((address >> 16) & 0xFF));
    f.append(char((address >> 8) & 0xFF));
    f.append(char(address & 0xFF));
    return AppendBootCrc(f);
}

// After a zero byte, the length goes out as 16 bits big-endian: 256 gives FE 00 01 00 followed by
// the CRC.
QByteArray BuildBootSetBufferHeader(int length) {
    QByteArray f;
    f.append(char(CMD_SET_BUFFER));
    f.append('\0');
    f.append(char((length >> 8) & 0xFF));
    f.append(char(length & 0xFF));
    return AppendBootCrc(f);
}

QByteArray BuildBootBufferData(const QByteArray& data) { return AppendBootCrc(data); }

// Eight zero bytes and a carriage return come before the text, but the CRC covers the text alone,
// which is why this frame does not use AppendBootCrc.
QByteArray BuildBootInit(const QByteArray& initText) {
    QByteArray f(8, '\0');
    f.append('\x0D');
    f.append(initText);
    AppendCrc(f, Crc16Arc(initText));
    return f;
}

QByteArray BuildBootDataReply(const QByteArray& data, quint8 ack) {
    QByteArray f = AppendBootCrc(data);
    f.append(char(ack));
    return f;
}

QByteArray BuildBootInfo9(const QByteArray& info4, quint16 signature, quint8 bootVersion, quint8 bootPages,
                          quint8 status) {
    QByteArray f = info4.left(4).leftJustified(4, ' ');
    f.append(char(signature >> 8));
    f.append(char(signature & 0xFF));
    f.append(char(bootVersion));
    f.append(char(bootPages));
    f.append(char(status));
    return f;
}

bool TBootInfo::IsArm() const {
    // The signature range is the one DeviceFamilyOfSignature maps to dfArm. The fourth character
    // is compared as a byte, so 2 qualifies and 1 does not.
    return valid && signature >= 0x1F01 && signature <= 0x1DFFFF && infoText.size() > 3 && infoText.startsWith("Q7K") &&
           quint8(infoText[3]) > quint8('1');
}

QChar TBootInfo::Revision() const { return infoText.size() > 3 ? QChar(quint8(infoText[3])) : QChar(); }

TBootInfo ParseBootInfo(const QByteArray& reply) {
    TBootInfo info;
    int b = int(reply.size()) - 1;
    while (b >= 0 && !IsBootStatusChar(quint8(reply[b]))) --b;
    if (b <= 4) return info;
    info.status = quint8(reply[b]);
    int i = b;
    if (info.status & BOOT_FLAG_VERSIONING) {
        if (b < 9) return info;
        const quint8 d0 = quint8(reply[b - 1]), d1 = quint8(reply[b - 2]), d2 = quint8(reply[b - 3]),
                     d3 = quint8(reply[b - 4]);
        info.firmwareVersion = d0 * 1000u + d1 * 100u + d2 * 10u + d3;
        info.firmwareVersionText = QStringLiteral("%1.%2.%3.%4").arg(d0).arg(d1).arg(d2).arg(d3);
        i -= 4;
    }
    // Trace for the 9-byte form "Q7K2" 1F 06 v p 30: b is 8, the pages come from index 7 and the
    // version from index 6, the signature 0x1F06 is built from indexes 4 and 5, and the info text
    // is the first four bytes.
    info.bootPages = quint8(reply[i - 1]);
    info.bootVersion = quint8(reply[i - 2]);
    info.signature = quint32(quint8(reply[i - 3])) | (quint32(quint8(reply[i - 4])) << 8);
    info.infoText = reply.left(i - 4);
    info.valid = true;
    return info;
}

namespace {

// While no status is known, a 0x30..0x3F ACK becomes the status and is accepted; once a status is
// known, only that exact byte is accepted. The ack != 0 test keeps ACK 0 from matching an unknown
// status of 0.
bool AckAccepted(TBootReply& r, quint8 status, bool keepAlive) {
    if (status == 0 && IsBootStatusChar(r.ack)) r.status = r.ack;
    if (r.ack == (status ? status : r.status) && r.ack != 0) return true;
    return keepAlive && r.ack == ACK_ERROR_COMMAND;
}

} // namespace

TBootReply EvaluateBootReply(const QByteArray& bytes, int expected, quint8 status, bool keepAlive) {
    TBootReply r;
    if (bytes.isEmpty()) return r;
    r.ack = quint8(bytes[bytes.size() - 1]);
    const bool accepted = AckAccepted(r, status, keepAlive);
    if (bytes.size() == 1) {
        // A lone ACK: the whole answer of a command, or the refusal of a
        // request for data.
        r.error = accepted && expected <= 1 ? TBootReply::erNone
                  : accepted                ? TBootReply::erWrongSize
                                            : TBootReply::erAck;
        // A lone accepted ACK where data was expected becomes a read error, and the status just
        // learned from it is dropped.
        if (r.error == TBootReply::erWrongSize) {
            r.ack = ACK_ERROR_COM_READ;
            r.status = 0;
        }
        return r;
    }
    // Fewer than 4 bytes cannot hold data, CRC and ACK. When expected is above 1 the size must
    // match exactly, so 256 data bytes need expected 259; when expected is 0 or 1, any size of 4
    // or more passes.
    if (bytes.size() < 4 || (expected > 1 && bytes.size() != expected)) {
        r.ack = ACK_ERROR_COM_READ;
        r.status = 0;
        r.error = TBootReply::erWrongSize;
        return r;
    }
    if (!BootCrcOk(bytes.left(bytes.size() - 1))) {
        r.ack = ACK_ERROR_COM_CRC;
        r.status = 0;
        r.error = TBootReply::erWrongCrc;
        return r;
    }
    // The data drops the two CRC bytes and the ACK; when the ACK is not accepted, the data is
    // still returned with erAck.
    r.data = bytes.left(bytes.size() - 3);
    r.error = accepted ? TBootReply::erNone : TBootReply::erAck;
    return r;
}

// Takes the reply as it is: there is no size or CRC check, and all of the bytes, status character
// included, become the data.
TBootReply EvaluateBootInfoReply(const QByteArray& bytes, quint8 status) {
    TBootReply r;
    if (bytes.isEmpty()) return r;
    r.ack = quint8(bytes[bytes.size() - 1]);
    const bool accepted = AckAccepted(r, status, false);
    r.data = bytes;
    r.error = accepted ? TBootReply::erNone : TBootReply::erAck;
    return r;
}
