/*
 * Feed drives a byte-at-a-time state machine through '$', 'M', direction, size, command, payload
 * and checksum, and keeps the partial frame in members so a frame may span any number of Feed
 * calls. Reset runs after every checksum byte, matched or not, and leaves both counters untouched.
 */
#include "core/protocol/MspParser.h"

void TMspParser::Reset() {
    m_state = State::Idle;
    m_payload.clear();
}

QList<TMspFrame> TMspParser::Feed(const QByteArray& bytes) {
    QList<TMspFrame> frames;
    for (char ch : bytes) {
        const auto b = static_cast<quint8>(ch);
        switch (m_state) {
        case State::Idle:
            if (ch == '$') m_state = State::Preamble2;
            else ++m_skippedBytes;
            break;
        case State::Preamble2:
            if (ch == 'M') {
                m_state = State::Direction;
            } else {
                m_skippedBytes += 2;
                // A '$' that breaks the preamble starts a new one, so "$$M" still leads on to a
                // frame.
                m_state = ch == '$' ? State::Preamble2 : State::Idle;
            }
            break;
        case State::Direction:
            if (ch == TMspFrame::DirRequest || ch == TMspFrame::DirReply || ch == TMspFrame::DirError) {
                m_direction = ch;
                m_state = State::Size;
            } else {
                m_skippedBytes += 3;
                m_state = ch == '$' ? State::Preamble2 : State::Idle;
            }
            break;
        case State::Size:
            m_size = b;
            m_payload.clear();
            m_state = State::Command;
            break;
        case State::Command:
            m_command = b;
            // With size 0 the next byte is already the checksum: "$M<" 00 01 01 is a complete
            // request.
            m_state = m_size == 0 ? State::Checksum : State::Payload;
            break;
        case State::Payload:
            m_payload.append(ch);
            if (m_payload.size() == m_size) m_state = State::Checksum;
            break;
        case State::Checksum:
            // A mismatch drops the frame and only raises the counter.
            if (b == TMspFrame::Checksum(m_size, m_command, m_payload))
                frames.append(TMspFrame(m_direction, m_command, m_payload));
            else
                ++m_checksumErrors;
            Reset();
            break;
        }
    }
    return frames;
}
