/*
 * Encodes MSP version 1 frames and reads and writes the little-endian values inside their
 * payloads. A frame is "$M", a direction character, the payload size, the command, the payload and
 * an XOR checksum over size, command and payload. Request, Reply and ErrorReply build a frame with
 * the matching direction and encode it at once. The U8, U16 and U32 readers return 0 for bytes
 * past the payload end, so decoders can read optional trailing fields without checks.
 */
#include "core/protocol/MspFrame.h"

TMspFrame::TMspFrame(char direction, quint8 command, QByteArray payload)
    : m_direction(direction), m_command(command), m_payload(std::move(payload)) {}

// XOR of size, command and every payload byte: size 2, command 101 and payload 0x01 0x02 give 2 ^
// 101 = 103, then 102, then 100.
quint8 TMspFrame::Checksum(quint8 size, quint8 command, const QByteArray& payload) {
    quint8 sum = size ^ command;
    for (char c : payload) sum ^= static_cast<quint8>(c);
    return sum;
}

QByteArray TMspFrame::Encode() const {
    // Size and checksum are both taken from the payload cut to MaxPayload, so they match the bytes
    // actually sent.
    const QByteArray payload = m_payload.left(MaxPayload);
    const auto size = static_cast<quint8>(payload.size());
    QByteArray out;
    out.reserve(payload.size() + 6);
    out.append('$');
    out.append('M');
    out.append(m_direction);
    out.append(static_cast<char>(size));
    out.append(static_cast<char>(m_command));
    out.append(payload);
    out.append(static_cast<char>(Checksum(size, m_command, payload)));
    return out;
}

QByteArray TMspFrame::Request(quint8 command, const QByteArray& payload) {
    return TMspFrame(DirRequest, command, payload).Encode();
}

QByteArray TMspFrame::Reply(quint8 command, const QByteArray& payload) {
    return TMspFrame(DirReply, command, payload).Encode();
}

QByteArray TMspFrame::ErrorReply(quint8 command, const QByteArray& payload) {
    return TMspFrame(DirError, command, payload).Encode();
}

void TMspFrame::AppendU8(QByteArray& out, quint8 value) {
    out.append(static_cast<char>(value));
}

void TMspFrame::AppendU16(QByteArray& out, quint16 value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void TMspFrame::AppendU32(QByteArray& out, quint32 value) {
    AppendU16(out, static_cast<quint16>(value & 0xFFFF));
    AppendU16(out, static_cast<quint16>(value >> 16));
}

quint8 TMspFrame::U8(const QByteArray& payload, int offset) {
    // Offsets outside the payload read as 0 instead of failing.
    if (offset < 0 || offset >= payload.size()) return 0;
    return static_cast<quint8>(payload.at(offset));
}

quint16 TMspFrame::U16(const QByteArray& payload, int offset) {
    // Low byte first: bytes 0x34 0x12 give 0x1234.
    return static_cast<quint16>(U8(payload, offset) | (U8(payload, offset + 1) << 8));
}

quint32 TMspFrame::U32(const QByteArray& payload, int offset) {
    // Two little-endian halves, the low half first.
    return static_cast<quint32>(U16(payload, offset)) | (static_cast<quint32>(U16(payload, offset + 2)) << 16);
}

QString TMspFrame::Describe() const {
    QString text = QStringLiteral("$M") + QChar::fromLatin1(m_direction);
    text += QStringLiteral(" cmd %1 size %2").arg(m_command).arg(m_payload.size());
    if (!m_payload.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(m_payload.toHex(' ').toUpper());
    return text;
}
