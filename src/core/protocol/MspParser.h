#pragma once

#include "core/protocol/MspFrame.h"

#include <QByteArray>
#include <QList>

// Cuts MSP version 1 frames out of a byte stream that may arrive in any
// chunks. Bytes outside a frame are skipped until the next '$'; a frame with
// a wrong checksum or an unknown direction byte is dropped and counted.
class TMspParser {
public:
    // Feeds bytes and returns the frames they completed, in order.
    QList<TMspFrame> Feed(const QByteArray& bytes);
    // Forgets a partly received frame.
    void Reset();

    bool InFrame() const { return m_state != State::Idle; }
    int ChecksumErrors() const { return m_checksumErrors; }
    int SkippedBytes() const { return m_skippedBytes; }

private:
    enum class State { Idle, Preamble2, Direction, Size, Command, Payload, Checksum };

    State m_state = State::Idle;
    char m_direction = 0;
    quint8 m_size = 0;
    quint8 m_command = 0;
    QByteArray m_payload;
    int m_checksumErrors = 0;
    int m_skippedBytes = 0;
};
