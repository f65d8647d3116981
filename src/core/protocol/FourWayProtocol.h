#pragma once

// module SerialInterfaceConst

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The framed protocol of 4-way interfaces: command codes, interface modes,
// acknowledge codes and the request/reply frames (both sides).

// Command codes on the wire. A driver numbers commands by an index; the code
// is index + 0x2D (FourWayCommandIndex / FourWayCommandCode).
constexpr quint8 cmd_Remote_Escape = 0x2E;
constexpr quint8 cmd_Local_Escape = 0x2F;
constexpr quint8 cmd_InterfaceTestAlive = 0x30;
constexpr quint8 cmd_ProtocolGetVersion = 0x31;
constexpr quint8 cmd_InterfaceGetName = 0x32;
constexpr quint8 cmd_InterfaceGetVersion = 0x33;
constexpr quint8 cmd_InterfaceExit = 0x34;
constexpr quint8 cmd_DeviceReset = 0x35;
constexpr quint8 cmd_DeviceGetID = 0x36;
constexpr quint8 cmd_DeviceInitFlash = 0x37;
constexpr quint8 cmd_DeviceEraseAll = 0x38;
constexpr quint8 cmd_DevicePageErase = 0x39;
constexpr quint8 cmd_DeviceRead = 0x3A;
constexpr quint8 cmd_DeviceWrite = 0x3B;
constexpr quint8 cmd_DeviceC2CK_LOW = 0x3C;
constexpr quint8 cmd_DeviceReadEEprom = 0x3D;
constexpr quint8 cmd_DeviceWriteEEprom = 0x3E;
constexpr quint8 cmd_InterfaceSetMode = 0x3F;
constexpr quint8 cmd_DeviceVerify = 0x40;

constexpr quint8 kFourWayCommandOffset = 0x2D;
constexpr int kFourWayCommandCount = 20;  // indexes 0 ("UNKNOWN") .. 19

// Index of a wire code (0 for codes outside 0x2E..0x40) and back.
int FourWayCommandIndex(quint8 code);
quint8 FourWayCommandCode(int index);
// "cmd_DeviceRead" etc., "UNKNOWN" for other codes.
QString FourWayCommandName(quint8 code);

// Interface modes (parameter of cmd_InterfaceSetMode).
enum TInterfaceMode : quint8 { imC2 = 0, imSIL_BLB = 1, imATM_BLB = 2, imSK = 3, imARM_BLB = 4 };
constexpr int kInterfaceModeCount = 5;
// "C2:", "silODB:", "atmODB:", "SK:", "armODB:" (prefix of device ACK texts).
QString InterfaceModePrefix(quint8 mode);
// Log prefix of the driver while the mode is 4.
QString InterfaceModeLogPrefix(quint8 mode);

// Acknowledge codes: 0..15 from the interface, 16..20 set by the PC side.
enum TFourWayAck : quint8 {
    ACK_OK = 0,
    ACK_I_UNKNOWN_ERROR = 1,
    ACK_I_INVALID_CMD = 2,
    ACK_I_INVALID_CRC = 3,
    ACK_I_VERIFY_ERROR = 4,
    ACK_D_INVALID_COMMAND = 5,
    ACK_D_COMMAND_FAILED = 6,
    ACK_D_UNKNOWN_ERROR = 7,
    ACK_I_INVALID_CHANNEL = 8,
    ACK_I_INVALID_PARAM = 9,
    ACK_I_INVALID_PACKAGE = 10,
    ACK_D_GENERAL_ERROR = 15,
    ACK_COM_READ_ERROR = 16,
    ACK_COM_WRITE_ERROR = 17,
    ACK_COM_ECHO_ERROR = 18,
    ACK_COM_TIMEOUT_ERROR = 19,
    ACK_LOCAL_CRC_ERROR = 20,
};
// Text for log lines and messages; device codes carry the mode prefix.
QString FourWayAckText(quint8 ack, quint8 mode = imARM_BLB);

// Whether a request with 256 parameter bytes carries length byte 0.
bool FourWayRequestAllowsLength256(quint8 code);
// Whether a reply with length byte 0 carries 256 parameter bytes.
bool FourWayReplyLength0Means256(quint8 code);

// Builds a request: an empty parameter list becomes one 0x00 byte; the
// length byte is 0 for 256 bytes of a write or verify. Parameters beyond
// 256 bytes are cut (callers split their data into blocks).
QByteArray BuildFourWayRequest(quint8 code, quint16 address, const QByteArray& params);
// Builds a reply as an interface sends it (length byte 0 for 256 bytes).
QByteArray BuildFourWayReply(quint8 code, quint16 address, const QByteArray& params, quint8 ack);

// A request as an interface takes it apart.
struct TFourWayRequest {
    quint8 code = 0;
    quint16 address = 0;
    quint8 lengthByte = 0;
    QByteArray params;
    bool crcOk = false;
};
// Bytes of a complete request starting at bytes[0] (0x2F): the frame length
// once the header is known, 0 while fewer than 5 bytes are there.
int FourWayRequestLength(const QByteArray& bytes);
// Takes apart a complete request (FourWayRequestLength bytes).
TFourWayRequest ParseFourWayRequest(const QByteArray& frame);

// A reply as the PC evaluates it.
struct TFourWayReply {
    bool headerOk = false;  // 5 bytes, escape 0x2E, command 0x30..0x40
    quint8 code = 0;
    quint16 address = 0;
    quint8 lengthByte = 0;
    QByteArray params;
    quint8 ack = ACK_COM_TIMEOUT_ERROR;
    bool complete = false;
    bool crcOk = false;
    bool Good() const { return headerOk && complete && crcOk && ack == ACK_OK; }
};
// Rest of a reply after its 5-byte header (-1 for an invalid header).
int FourWayReplyRestLength(const QByteArray& header);
// Evaluates the bytes received for a reply: ACK 19 for a bad header, 16 for
// missing bytes, 20 for a checksum difference, else the interface's ACK.
TFourWayReply EvaluateFourWayReply(const QByteArray& bytes);
