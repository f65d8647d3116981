#pragma once

#include "core/protocol/MspFrame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// Reads the reply to one MSP version 1 request the way the flight-controller
// driver takes it from the port: byte by byte, each field checked as it
// comes.
//
// A byte that differs from what the field expects is noted as a fault line
// ("fault: Preamble1 = "x",120,0x78 "). A wrong preamble or command byte is
// only noted and the frame goes on; a wrong direction byte or checksum ends
// the frame as broken. A frame that is complete but is an error reply or
// answers another command makes the reader go on to the next frame, up to
// kMaxFrames frames in all.
class TMspReplyReader {
public:
    static constexpr int kMaxFrames = 11;

    enum class TField { Preamble1, Preamble2, Direction, Size, Command, Data, Checksum };
    enum class TState { Reading, Complete, Broken };

    explicit TMspReplyReader(quint8 command = 0) : m_expected(command) {}

    // Starts a new frame for the same command.
    void Restart();
    // Takes the next byte of the frame; the state after it.
    TState Push(quint8 byte);

    TState State() const { return m_state; }
    // The field the next byte belongs to.
    TField Field() const { return m_field; }
    static const char* FieldName(TField field);

    // The frame read (valid once Complete).
    TMspFrame Frame() const { return TMspFrame(m_direction, m_command, m_payload); }
    // Complete, a reply ('>') and for the command asked for.
    bool IsAnswer() const;
    // The fault lines noted since the last call.
    QStringList TakeFaults();

    // The fault line of one byte: field name, the byte as a character, in
    // decimal and in hex.
    static QString FaultText(TField field, quint8 byte);

private:
    void Fault(quint8 byte) { m_faults << FaultText(m_field, byte); }

    quint8 m_expected = 0;
    TState m_state = TState::Reading;
    TField m_field = TField::Preamble1;
    char m_direction = 0;
    quint8 m_size = 0;
    quint8 m_command = 0;
    quint8 m_sum = 0;
    QByteArray m_payload;
    QStringList m_faults;
};

// The outcome of reading the reply to one request.
struct TMspReceiveOutcome {
    // A reply ('>') to the command came.
    bool Ok = false;
    // The reply, or the last complete frame when there was no reply.
    TMspFrame Frame;
    // Complete frames read (the reply included).
    int FramesRead = 0;
    // A frame ended early (time-out, broken): what follows is no frame of
    // ours, the caller drains its input.
    bool Incomplete = false;
    // Fault lines and "timeout" in the order they happened.
    QStringList Log;
};

// Reads the reply to command from readByte, which returns the next byte
// (0..255) or -1 when none came within the byte's time limit.
TMspReceiveOutcome ReceiveMspReply(quint8 command, const std::function<int()>& readByte);
