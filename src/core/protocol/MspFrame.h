#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One frame of the MultiWii Serial Protocol, version 1:
//   '$' 'M' direction size command payload checksum
// where direction is '<' for a request, '>' for a reply and '!' for an error
// reply, and the checksum is the XOR of size, command and payload bytes.
// Multi-byte payload values are little-endian.
class TMspFrame {
public:
    static constexpr char DirRequest = '<';
    static constexpr char DirReply = '>';
    static constexpr char DirError = '!';
    // The size byte limits a version 1 payload.
    static constexpr int MaxPayload = 255;

    TMspFrame() = default;
    TMspFrame(char direction, quint8 command, QByteArray payload = {});

    char Direction() const { return m_direction; }
    quint8 Command() const { return m_command; }
    const QByteArray& Payload() const { return m_payload; }
    bool IsRequest() const { return m_direction == DirRequest; }
    bool IsReply() const { return m_direction == DirReply; }
    bool IsError() const { return m_direction == DirError; }

    // The complete frame on the wire. Payloads longer than MaxPayload are
    // cut (callers build payloads of known size).
    QByteArray Encode() const;

    static quint8 Checksum(quint8 size, quint8 command, const QByteArray& payload);
    static QByteArray Request(quint8 command, const QByteArray& payload = {});
    static QByteArray Reply(quint8 command, const QByteArray& payload = {});
    static QByteArray ErrorReply(quint8 command, const QByteArray& payload = {});

    // Little-endian payload helpers. The readers return 0 for bytes beyond
    // the end of the payload.
    static void AppendU8(QByteArray& out, quint8 value);
    static void AppendU16(QByteArray& out, quint16 value);
    static void AppendU32(QByteArray& out, quint32 value);
    static quint8 U8(const QByteArray& payload, int offset);
    static quint16 U16(const QByteArray& payload, int offset);
    static quint32 U32(const QByteArray& payload, int offset);

    // "$M< 00 01" style text for logs and test messages.
    QString Describe() const;

private:
    char m_direction = DirRequest;
    quint8 m_command = 0;
    QByteArray m_payload;
};
