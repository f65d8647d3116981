#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The command protocol of the Ondrel_32 ESC bootloader: command bytes, ACK
// codes, init texts, frames and the boot info (both sides of the wire).
// Multi-byte values go most significant byte first, the CRC-16/ARC low
// byte first.

constexpr quint8 CMD_RUN = 0x00;
constexpr quint8 CMD_PROG_FLASH = 0x01;
constexpr quint8 CMD_ERASE_FLASH = 0x02;
constexpr quint8 CMD_READ_FLASH_ARM = 0x03;
constexpr quint8 CMD_VERIFY_FLASH_ARM = 0x04;
constexpr quint8 CMD_PROG_EEPROM = 0x05;
constexpr quint8 CMD_READ_SRAM = 0x06;
constexpr quint8 CMD_READ_FLASH_ATM = 0x07;
constexpr quint8 CMD_BOOTINIT = 0x0A;
constexpr quint8 CMD_BOOTSIGN = 0x0B;
constexpr quint8 CMD_SET_BAUD_RATE = 0xFC;
constexpr quint8 CMD_KEEP_ALIVE = 0xFD;
constexpr quint8 CMD_SET_BUFFER = 0xFE;
constexpr quint8 CMD_SET_ADDRESS = 0xFF;

// Bootloader modes (log names "AutoODB", "silODB", "atmODB", "armODB").
enum TBootMode : quint8 { bmAuto = 0, bmSilabs = 1, bmAtmel = 2, bmArm = 3 };
QString BootModeName(quint8 mode);
// Log name of a command byte in a mode ("UNKNOWN Command" for others).
QString BootCommandName(quint8 command, quint8 mode = bmArm);
// Whether the ESC answers the command with an ACK byte in ARM mode.
bool BootCommandAcknowledgedInArmMode(quint8 command);

// ACK codes: 0x30..0x3F success (the status character with its flags),
// 0xC0..0xC6 from the device, the others set by the host.
constexpr quint8 ACK_SUCCESS = 0x30;
constexpr quint8 ACK_ERROR_VERIFY = 0xC0;
constexpr quint8 ACK_ERROR_COMMAND = 0xC1;
constexpr quint8 ACK_ERROR_CRC = 0xC2;
constexpr quint8 ACK_ERROR_BOUNDS = 0xC3;
constexpr quint8 ACK_ERROR_CRYPT = 0xC4;
constexpr quint8 ACK_ERROR_PROG = 0xC5;
constexpr quint8 ACK_ERROR_VERSION = 0xC6;
constexpr quint8 ACK_ERROR_COM_WRITE = 0xC7;
constexpr quint8 ACK_ERROR_COM_READ = 0xC8;
constexpr quint8 ACK_ERROR_COM_ECHO = 0xC9;
constexpr quint8 ACK_ERROR_COM_CRC = 0xCA;
constexpr quint8 ACK_ERROR_UNKNOWN = 0xCB;
constexpr quint8 ACK_NO_ANSWER = 0xFF;
// Status character flags.
constexpr quint8 BOOT_FLAG_CRYPT = 0x01;
constexpr quint8 BOOT_FLAG_CRYPT_FLASH = 0x02;
constexpr quint8 BOOT_FLAG_CRYPT_E2 = 0x04;
constexpr quint8 BOOT_FLAG_VERSIONING = 0x08;
// "SUCCESS|FLAG_Crypt", "ERROR_VERIFY", ..., "UNKNOWN ACK".
QString BootAckText(quint8 ack);
bool IsBootStatusChar(quint8 byte);

// Init texts by type: 0 "Bootloader", 1 "Ondrel", 2 "BOOT", 3 "ESCBL1".
constexpr int kBootInitTypeCount = 4;
QByteArray BootInitText(int type);
// Length of the boot-info reply for the type (256, or 9 for "Ondrel").
int BootInitReplyLength(int type);

// Codes of CMD_SET_BAUD_RATE: 1 = 19200, 2 = 38400, 3 = 57600, 6 = 115200.
int BootBaudCode(int baud);  // 0 for other rates
int BootBaudFromCode(int code);  // 0 for other codes

// Frames, all with their CRC.
QByteArray BuildBootCommand(quint8 command, quint8 param);
QByteArray BuildBootSetAddress(quint32 address);
QByteArray BuildBootSetBufferHeader(int length);
QByteArray BuildBootBufferData(const QByteArray& data);
QByteArray BuildBootInit(const QByteArray& initText);
// A reply with data: data, CRC low, CRC high, ACK.
QByteArray BuildBootDataReply(const QByteArray& data, quint8 ack);
QByteArray AppendBootCrc(const QByteArray& bytes);
// Whether the last two bytes are the CRC of the ones before.
bool BootCrcOk(const QByteArray& bytesWithCrc);

// The boot info an ESC reports on the boot init.
struct TBootInfo {
    bool valid = false;  // status character found at an index above 4
    QByteArray infoText;
    quint32 signature = 0;
    quint8 bootVersion = 0;
    quint8 bootPages = 0;
    quint8 status = 0;
    quint32 firmwareVersion = 0;  // with the versioning flag
    QString firmwareVersionText;
    // Accepted as an Ondrel_32 ARM bootloader: signature 0x1F01..0x1DFFFF,
    // info text beginning with "Q7K" and a fourth character above "1".
    bool IsArm() const;
    QChar Revision() const;
};
// The 9-byte form: 4 info characters, signature high, signature low,
// bootloader version, boot size in pages, status character.
QByteArray BuildBootInfo9(const QByteArray& info4, quint16 signature, quint8 bootVersion, quint8 bootPages,
                          quint8 status);
TBootInfo ParseBootInfo(const QByteArray& reply);

// A reply as the host reads it: with data, the data bytes, their CRC (low,
// high) and the ACK byte last; without data, the ACK byte alone.
struct TBootReply {
    enum TError { erNone, erNoAnswer, erWrongSize, erWrongCrc, erAck };
    quint8 ack = ACK_NO_ANSWER;
    QByteArray data;
    TError error = erNoAnswer;
    // The status character learned from this reply (0: none).
    quint8 status = 0;
    bool Ok() const { return error == erNone; }
};
// Evaluates the bytes that came for a reply of expected bytes. status: the
// device's status character (0 while none is known: then any 0x30..0x3F ACK
// counts and becomes the status character). keepAlive: ERROR_COMMAND also
// counts as an answer. A data reply must come whole: a shorter one that is
// more than the lone ACK byte of a refusal is a wrong size (ACK
// ERROR_COM_READ).
TBootReply EvaluateBootReply(const QByteArray& bytes, int expected, quint8 status, bool keepAlive);
// The boot-info reply: no CRC; its last byte is the status character.
TBootReply EvaluateBootInfoReply(const QByteArray& bytes, quint8 status);
