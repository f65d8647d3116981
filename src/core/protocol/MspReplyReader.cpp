/*
 * Push moves one field forward per byte and records mismatches as fault lines. ReceiveMspReply
 * restarts the reader for each frame and feeds it bytes from the callback. It moves the faults
 * into the log after every byte, so they keep their order. The loop stops at the first reply to
 * the requested command, at a time-out or a broken frame, or after kMaxFrames complete frames.
 */
#include "core/protocol/MspReplyReader.h"

void TMspReplyReader::Restart() {
    m_state = TState::Reading;
    m_field = TField::Preamble1;
    m_direction = 0;
    m_size = 0;
    m_command = 0;
    m_sum = 0;
    m_payload.clear();
}

const char* TMspReplyReader::FieldName(TField field) {
    switch (field) {
    case TField::Preamble1:
        return "Preamble1";
    case TField::Preamble2:
        return "Preamble2";
    case TField::Direction:
        return "Direction";
    case TField::Size:
        return "Size";
    case TField::Command:
        return "Command";
    case TField::Data:
        return "Data";
    case TField::Checksum:
        return "Checksum";
    }
    // Reached only for values outside the enumerators.
    return "?";
}

QString TMspReplyReader::FaultText(TField field, quint8 byte) {
    // Only printable ASCII is shown as itself; 0x0A in the data gives "fault: Data = ".",10,0x0a
    // ".
    const QChar shown = byte >= 0x20 && byte < 0x7F ? QChar::fromLatin1(char(byte)) : QChar(u'.');
    return QStringLiteral("fault: %1 = \"%2\",%3,0x%4 ")
        .arg(QLatin1String(FieldName(field)))
        .arg(shown)
        .arg(int(byte))
        .arg(int(byte), 2, 16, QLatin1Char('0'));
}

bool TMspReplyReader::IsAnswer() const {
    return m_state == TState::Complete && m_direction == TMspFrame::DirReply && m_command == m_expected;
}

QStringList TMspReplyReader::TakeFaults() {
    QStringList faults;
    faults.swap(m_faults);
    return faults;
}

TMspReplyReader::TState TMspReplyReader::Push(quint8 byte) {
    // Once Complete or Broken, bytes are ignored until Restart.
    if (m_state != TState::Reading) return m_state;
    switch (m_field) {
    case TField::Preamble1:
        if (byte != '$') Fault(byte);
        m_field = TField::Preamble2;
        break;
    case TField::Preamble2:
        if (byte != 'M') Fault(byte);
        m_field = TField::Direction;
        break;
    case TField::Direction:
        // A request direction '<' is refused here like any other byte.
        if (byte != quint8(TMspFrame::DirReply) && byte != quint8(TMspFrame::DirError)) {
            Fault(byte);
            m_state = TState::Broken;
            break;
        }
        m_direction = char(byte);
        m_field = TField::Size;
        break;
    case TField::Size:
        m_size = byte;
        // The sum starts from the size byte and takes in the command and data bytes, so it is
        // ready when the checksum byte arrives.
        m_sum = byte;
        m_field = TField::Command;
        break;
    case TField::Command:
        // A different command is only noted; the frame is still read to its end, and IsAnswer then
        // rejects it.
        if (byte != m_expected) Fault(byte);
        m_command = byte;
        m_sum ^= byte;
        m_field = m_size == 0 ? TField::Checksum : TField::Data;
        break;
    case TField::Data:
        m_payload.append(char(byte));
        m_sum ^= byte;
        if (m_payload.size() == m_size) m_field = TField::Checksum;
        break;
    case TField::Checksum:
        if (byte != m_sum) {
            Fault(byte);
            m_state = TState::Broken;
        } else {
            m_state = TState::Complete;
        }
        break;
    }
    return m_state;
}

TMspReceiveOutcome ReceiveMspReply(quint8 command, const std::function<int()>& readByte) {
    TMspReceiveOutcome out;
    TMspReplyReader reader(command);
    for (int frame = 0; frame < TMspReplyReader::kMaxFrames; ++frame) {
        reader.Restart();
        while (reader.State() == TMspReplyReader::TState::Reading) {
            const int b = readByte();
            // The log line names the field being waited for, e.g. "timeout (Checksum)".
            if (b < 0) {
                out.Log << QStringLiteral("timeout (%1)")
                               .arg(QLatin1String(TMspReplyReader::FieldName(reader.Field())));
                out.Incomplete = true;
                return out;
            }
            reader.Push(quint8(b));
            out.Log << reader.TakeFaults();
        }
        // A broken frame ends the whole read; no later frame is tried.
        if (reader.State() == TMspReplyReader::TState::Broken) {
            out.Incomplete = true;
            return out;
        }
        ++out.FramesRead;
        out.Frame = reader.Frame();
        if (reader.IsAnswer()) {
            out.Ok = true;
            return out;
        }
    }
    // All kMaxFrames frames came without an answer: Ok and Incomplete both stay false and Frame
    // holds the last one.
    return out;
}
