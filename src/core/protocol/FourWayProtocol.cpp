/*
 * Builds and takes apart the frames of the 4-way interface and gives names and texts for its
 * command codes, interface modes and acknowledge codes. A request is 0x2F, command, big-endian
 * address, length byte, parameters and a big-endian CRC-16/XMODEM over all bytes before it; a
 * reply starts with 0x2E and puts an ACK byte before the CRC. BuildFourWayRequest and
 * EvaluateFourWayReply serve the PC side, ParseFourWayRequest and BuildFourWayReply the interface
 * side. A length byte of 0 stands for 256 parameter bytes.
 */
#include "core/protocol/FourWayProtocol.h"

#include "core/protocol/Crc16.h"

#include <QCoreApplication>

namespace {

// Indexed by FourWayCommandIndex, so entry i names code i + 0x2D, and entry 0 serves every code
// outside 0x2E..0x40.
const char* const kCommandNames[kFourWayCommandCount] = {
    "UNKNOWN",
    "cmd_Remote_Escape",
    "cmd_Local_Escape",
    "cmd_InterfaceTestAlive",
    "cmd_ProtocolGetVersion",
    "cmd_InterfaceGetName",
    "cmd_InterfaceGetVersion",
    "cmd_InterfaceExit",
    "cmd_DeviceReset",
    "cmd_DeviceGetID",
    "cmd_DeviceInitFlash",
    "cmd_DeviceEraseAll",
    "cmd_DevicePageErase",
    "cmd_DeviceRead",
    "cmd_DeviceWrite",
    "cmd_DeviceC2CK_LOW",
    "cmd_DeviceReadEEprom",
    "cmd_DeviceWriteEEprom",
    "cmd_InterfaceSetMode",
    "cmd_DeviceVerify",
};

// Indexed by interface mode 0 to 4.
const char* const kModePrefixes[kInterfaceModeCount] = {"C2:", "silODB:", "atmODB:", "SK:", "armODB:"};

// Decides the form of each text in FourWayAckText: Interface rows get "I:", Device rows the mode
// prefix, Pc rows only the translated text, and Ok and Fixed rows their text untranslated.
enum class TAckSource { Ok, Interface, Device, Fixed, Pc };
struct TAckRow {
    quint8 code;
    TAckSource source;
    const char* text;
};
// Searched linearly by code; codes 11 to 14 have fixed untranslated texts and codes above 20 fall
// through to "Unknown ACK". QT_TRANSLATE_NOOP only marks the strings, and the translation happens
// at lookup.
const TAckRow kAckRows[] = {
    {ACK_OK, TAckSource::Ok, "OK"},
    {ACK_I_UNKNOWN_ERROR, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Unknown Error")},
    {ACK_I_INVALID_CMD, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Invalid Command")},
    {ACK_I_INVALID_CRC, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "CRC Error")},
    {ACK_I_VERIFY_ERROR, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Verify Error")},
    {ACK_D_INVALID_COMMAND, TAckSource::Device, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Invalid Command")},
    {ACK_D_COMMAND_FAILED, TAckSource::Device, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Command Failed")},
    {ACK_D_UNKNOWN_ERROR, TAckSource::Device, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Unknown Error")},
    {ACK_I_INVALID_CHANNEL, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Invalid ESC Channel")},
    {ACK_I_INVALID_PARAM, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Invalid Parameter")},
    {ACK_I_INVALID_PACKAGE, TAckSource::Interface, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Invalid Package")},
    {11, TAckSource::Fixed, "?4"},
    {12, TAckSource::Fixed, "?5"},
    {13, TAckSource::Fixed, "?6"},
    {14, TAckSource::Fixed, "?7"},
    {ACK_D_GENERAL_ERROR, TAckSource::Device, QT_TRANSLATE_NOOP("SerialInterfaceConst", "General Error")},
    {ACK_COM_READ_ERROR, TAckSource::Pc, QT_TRANSLATE_NOOP("SerialInterfaceConst", "COM Read Error")},
    {ACK_COM_WRITE_ERROR, TAckSource::Pc, QT_TRANSLATE_NOOP("SerialInterfaceConst", "COM Write Error")},
    {ACK_COM_ECHO_ERROR, TAckSource::Pc, QT_TRANSLATE_NOOP("SerialInterfaceConst", "COM Echo Error")},
    {ACK_COM_TIMEOUT_ERROR, TAckSource::Pc, QT_TRANSLATE_NOOP("SerialInterfaceConst", "COM Timeout Error")},
    {ACK_LOCAL_CRC_ERROR, TAckSource::Pc, QT_TRANSLATE_NOOP("SerialInterfaceConst", "Local CRC Error")},
};

// Big-endian, unlike the little-endian MSP values: 0x1234 appends 0x12 and then 0x34.
void AppendWord(QByteArray& bytes, quint16 word) {
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

}  // namespace

int FourWayCommandIndex(quint8 code) {
    // For example 0x3A gives 13; every code outside the range maps to 0, so the name table is
    // never indexed out of range.
    if (code < 0x2E || code > 0x40) return 0;
    return code - kFourWayCommandOffset;
}

// No range check: index 0 gives 0x2D, which FourWayCommandIndex maps back to 0.
quint8 FourWayCommandCode(int index) { return quint8(index + kFourWayCommandOffset); }

QString FourWayCommandName(quint8 code) { return QString::fromLatin1(kCommandNames[FourWayCommandIndex(code)]); }

QString InterfaceModePrefix(quint8 mode) {
    return mode < kInterfaceModeCount ? QString::fromLatin1(kModePrefixes[mode]) : QString();
}

QString InterfaceModeLogPrefix(quint8 mode) {
    return mode == imARM_BLB ? QStringLiteral("imOndrel32_ODB: ") : QString();
}

QString FourWayAckText(quint8 ack, quint8 mode) {
    for (const TAckRow& row : kAckRows) {
        if (row.code != ack) continue;
        switch (row.source) {
            case TAckSource::Ok:
            case TAckSource::Fixed:
                return QString::fromLatin1(row.text);
            case TAckSource::Interface:
                return QStringLiteral("I:") + QCoreApplication::translate("SerialInterfaceConst", row.text);
            case TAckSource::Device:
                // The prefix comes from the mode passed in: untranslated, ACK 6 in mode 4 reads
                // "armODB:Command Failed", and a mode above 4 adds no prefix.
                return InterfaceModePrefix(mode) + QCoreApplication::translate("SerialInterfaceConst", row.text);
            case TAckSource::Pc:
                return QCoreApplication::translate("SerialInterfaceConst", row.text);
        }
    }
    return QStringLiteral("Unknown ACK");
}

bool FourWayRequestAllowsLength256(quint8 code) {
    return code == cmd_DeviceWrite || code == cmd_DeviceWriteEEprom || code == cmd_DeviceVerify;
}

bool FourWayReplyLength0Means256(quint8 code) { return code == cmd_DeviceRead || code == cmd_DeviceReadEEprom; }

QByteArray BuildFourWayRequest(quint8 code, quint16 address, const QByteArray& params) {
    // A request always carries at least one parameter byte, so an empty list goes out as a single
    // 0 with length byte 1.
    QByteArray p = params.isEmpty() ? QByteArray(1, '\0') : params.left(256);
    QByteArray frame;
    frame.append(char(cmd_Local_Escape));
    frame.append(char(code));
    AppendWord(frame, address);
    // 256 bytes travel as length byte 0, which FourWayRequestLength reads back as 256.
    frame.append(char(p.size() == 256 ? 0 : p.size()));
    frame.append(p);
    // The CRC covers escape, command, address, length and parameters, and is appended high byte
    // first.
    AppendWord(frame, Crc16Xmodem(frame));
    return frame;
}

QByteArray BuildFourWayReply(quint8 code, quint16 address, const QByteArray& params, quint8 ack) {
    // Unlike a request, an empty parameter list stays empty here and gives length byte 0, which
    // FourWayReplyRestLength reads as 256 bytes for the two read commands.
    const QByteArray p = params.left(256);
    QByteArray frame;
    frame.append(char(cmd_Remote_Escape));
    frame.append(char(code));
    AppendWord(frame, address);
    frame.append(char(p.size() == 256 ? 0 : p.size()));
    frame.append(p);
    // The ACK sits between parameters and CRC and is covered by the CRC.
    frame.append(char(ack));
    AppendWord(frame, Crc16Xmodem(frame));
    return frame;
}

int FourWayRequestLength(const QByteArray& bytes) {
    if (bytes.size() < 5) return 0;
    // A request treats length byte 0 as 256 for every command: length 0 gives 5 + 256 + 2 = 263
    // bytes, and length 1 gives 8.
    const int n = quint8(bytes[4]) == 0 ? 256 : quint8(bytes[4]);
    return 5 + n + 2;
}

TFourWayRequest ParseFourWayRequest(const QByteArray& frame) {
    TFourWayRequest r;
    const int total = FourWayRequestLength(frame);
    // A short or incomplete frame returns the defaults, with crcOk false.
    if (total == 0 || frame.size() < total) return r;
    r.code = quint8(frame[1]);
    r.address = quint16((quint8(frame[2]) << 8) | quint8(frame[3]));
    r.lengthByte = quint8(frame[4]);
    // total - 7 is the parameter count, after the 5 header bytes and the 2 CRC bytes are removed.
    r.params = frame.mid(5, total - 7);
    const quint16 crc = quint16((quint8(frame[total - 2]) << 8) | quint8(frame[total - 1]));
    // The fields are filled even when the checksum differs; only crcOk reports it.
    r.crcOk = crc == Crc16Xmodem(frame.left(total - 2));
    return r;
}

int FourWayReplyRestLength(const QByteArray& header) {
    // A frame that starts with the request escape 0x2F also gives -1.
    if (header.size() < 5 || quint8(header[0]) != cmd_Remote_Escape) return -1;
    const quint8 code = quint8(header[1]);
    // 0x2E and 0x2F are the escapes, so a reply must name a command from 0x30 to 0x40.
    if (code < 0x30 || code > 0x40) return -1;
    const quint8 len = quint8(header[4]);
    // The rest is parameters, ACK and two CRC bytes: length 4 gives 7, and length 0 gives 259 for
    // DeviceRead and DeviceReadEEprom but 3 for all other commands.
    return (FourWayReplyLength0Means256(code) && len == 0) ? 259 : len + 3;
}

TFourWayReply EvaluateFourWayReply(const QByteArray& bytes) {
    TFourWayReply r;
    const int rest = FourWayReplyRestLength(bytes);
    // A bad header leaves ack at its default ACK_COM_TIMEOUT_ERROR and headerOk false.
    if (rest < 0) return r;
    r.headerOk = true;
    r.code = quint8(bytes[1]);
    r.address = quint16((quint8(bytes[2]) << 8) | quint8(bytes[3]));
    r.lengthByte = quint8(bytes[4]);
    // The header fields are already filled, so a caller can log what an incomplete reply
    // announced.
    if (bytes.size() < 5 + rest) {
        r.ack = ACK_COM_READ_ERROR;
        return r;
    }
    r.complete = true;
    // rest - 3 leaves out the ACK and the CRC; the ACK lies at 5 + rest - 3 and the big-endian CRC
    // follows it.
    r.params = bytes.mid(5, rest - 3);
    r.ack = quint8(bytes[5 + rest - 3]);
    const quint16 crc = quint16((quint8(bytes[5 + rest - 2]) << 8) | quint8(bytes[5 + rest - 1]));
    r.crcOk = crc == Crc16Xmodem(bytes.left(5 + rest - 2));
    // A checksum difference replaces the interface's ACK, so Good fails even when the interface
    // reported OK.
    if (!r.crcOk) r.ack = ACK_LOCAL_CRC_ERROR;
    return r;
}
