/*
 * Emulates an ESC bootloader behind a serial line: OnReceive echoes and appends bytes to m_buf,
 * and Parse cuts them into frames. Zero-led input goes to ParseZeros (probes, CMD_RUN, boot init),
 * other frames to HandleCommand. OnTick supplies the clock for the frame time-out, the booting
 * window after an open and the restart after run. Replies pass through Ack or DataReply, where
 * m_faults may lose or damage them and m_recorder logs them. Commands get answers only after an
 * accepted boot init has set m_connected while the ESC is in its bootloader.
 */
#include "sim/BootLink.h"

#include "core/base/HexText.h"
#include "core/protocol/BootloaderConst.h"

namespace {
constexpr qint64 kFrameTimeoutMs = 1000;
// Index passed to BootInitText for the only init text that gets an answer; other known texts are
// recorded and ignored.
const int kOndrelInitType = 1;

} // namespace

TBootLink::TBootLink(std::shared_ptr<TSimEsc> esc, TConfig config)
    : m_esc(std::move(esc)), m_config(config) {}

QStringList TBootLink::Mistakes() const {
    return m_recorder.Mistakes() + m_esc->Mistakes();
}

// With restartOnOpenMs set, OnReceive drops every byte until that long after the last tick time.
void TBootLink::OnPortOpened() {
    m_buf.clear();
    m_expectData = -1;
    if (m_faults.restartOnOpenMs > 0) m_bootingUntilMs = m_nowMs + m_faults.restartOnOpenMs;
}

// Going back to the default baud on close keeps a set-baud command from outliving the session.
void TBootLink::OnPortClosed() {
    m_buf.clear();
    m_expectData = -1;
    if (m_baud != DefaultBaud()) {
        m_baud = DefaultBaud();
        SetLineBaud(m_baud);
    }
}

// m_nowMs is updated first because OnReceive stamps bytes with it. A due restart power-cycles the
// ESC and drops the connection, so a fresh boot init is needed.
void TBootLink::OnTick(qint64 nowMs) {
    m_nowMs = nowMs;
    if (m_bootingUntilMs >= 0 && nowMs >= m_bootingUntilMs) m_bootingUntilMs = -1;
    if (m_restartAtMs >= 0 && nowMs >= m_restartAtMs) {
        m_restartAtMs = -1;
        m_connected = false;
        m_esc->SetPowered(false);
        m_esc->SetPowered(true);
    }
    // The test is strict: with the last byte at 5000 ms, the frame survives a tick at 6000 and is
    // dropped at 6001.
    if (!m_buf.isEmpty() && nowMs - m_lastByteMs > kFrameTimeoutMs) {
        // A half frame that never completes; zero bytes are probes.
        if (m_buf.count('\0') != m_buf.size()) {
            m_recorder.Received(m_buf, QStringLiteral("incomplete frame"));
            m_recorder.Mistake(QStringLiteral("incomplete frame dropped: %1").arg(HexBytesText(m_buf.left(16)).toLower()));
        }
        m_buf.clear();
        m_expectData = -1;
    }
}

// Echo comes before the booting check, since a 1-wire line returns every byte even while the ESC
// ignores it.
void TBootLink::OnReceive(const QByteArray& bytes) {
    if (m_config.echo) Send(bytes);
    m_lastByteMs = m_nowMs;
    if (m_bootingUntilMs >= 0) return;
    m_buf.append(bytes);
    Parse();
}

// Callers check this before replying, so an unpowered ESC or a no-answer fault leaves the PC
// waiting.
bool TBootLink::Answering() {
    return m_esc->IsPowered() && m_faults.Answer();
}

void TBootLink::Ack(quint8 ack, const QString& note) {
    const QByteArray reply(1, char(ack));
    if (m_faults.LoseReply(m_recorder, note + QStringLiteral(" ") + BootAckText(ack))) return;
    m_recorder.Sent(reply, note + QStringLiteral(" ") + BootAckText(ack));
    Send(reply);
}

void TBootLink::DataReply(const QByteArray& data, const QString& note) {
    QByteArray reply = BuildBootDataReply(data, m_esc->Config().status);
    // The corruption fault XORs the second-to-last byte with 0x5A, so the reply's bytes no longer
    // match what BuildBootDataReply made.
    if (m_faults.CorruptNext()) reply[reply.size() - 2] = char(quint8(reply[reply.size() - 2]) ^ 0x5A);
    if (m_faults.LoseReply(m_recorder, note)) return;
    m_recorder.Sent(reply, note);
    Send(reply);
}

// Ok maps to the configured status byte, so a test can choose what success looks like. NoPower
// falls to ACK_ERROR_PROG; program and erase stay silent instead.
quint8 TBootLink::ResultAck(TSimEsc::TResult r) const {
    switch (r) {
    case TSimEsc::TResult::Ok:
        return m_esc->Config().status;
    case TSimEsc::TResult::Verify:
        return ACK_ERROR_VERIFY;
    case TSimEsc::TResult::Bounds:
        return ACK_ERROR_BOUNDS;
    case TSimEsc::TResult::NoPower:
        break;
    }
    return ACK_ERROR_PROG;
}

bool TBootLink::ParseZeros() {
    int z = 0;
    while (z < m_buf.size() && m_buf[z] == '\0')
        ++z;
    // Zeros alone may be probes or the start of an init, so more bytes are awaited.
    if (z == m_buf.size()) return false; // only zeros so far
    if (z == 1) {
        // A CMD_RUN frame: 00, parameter, CRC.
        if (m_buf.size() < 4) return false;
        const QByteArray frame = m_buf.left(4);
        m_buf.remove(0, 4);
        HandleCommand(frame);
        return true;
    }
    // Example: 00 00 00 41 loses two zeros, and the remaining 00 41 is parsed next as a CMD_RUN
    // frame once four bytes are there.
    if (quint8(m_buf[z]) != 0x0D) {
        m_buf.remove(0, z - 1); // probes; the last zero may start a frame
        return true;
    }
    // Zeros, 0x0D, an init text and its CRC.
    const QByteArray rest = m_buf.mid(z + 1);
    // Each init frame from index 9 on (past eight zeros and 0x0D) is compared with what follows
    // this 0x0D.
    bool couldMatch = false;
    for (int type = 0; type < kBootInitTypeCount; ++type) {
        const QByteArray text = BootInitText(type);
        const QByteArray full = BuildBootInit(text).mid(9);
        if (rest.startsWith(full)) {
            const QByteArray frame = m_buf.left(z + 1 + full.size());
            m_buf.remove(0, frame.size());
            m_recorder.Received(frame, QStringLiteral("boot init \"%1\"").arg(QString::fromLatin1(text)));
            // More than 8 zeros happen when 1-wire probes (CMD_RUN 0, four
            // zero bytes) run straight into the init; fewer are wrong.
            if (z < 8) m_recorder.Mistake(QStringLiteral("boot init with %1 zero bytes instead of 8").arg(z));
            // Between the run command and the restart the firmware runs and
            // does not hear a boot init.
            if (type != kOndrelInitType || m_restartAtMs >= 0 || !Answering() || !m_esc->EnterBootloader())
                return true;
            // Only the one answered text, with no restart pending, an answering ESC and a
            // successful bootloader entry, reaches this point.
            m_connected = true;
            m_expectData = -1;
            QByteArray info = QByteArray("Q7K") + m_esc->Revision();
            QByteArray reply = BuildBootInfo9(info, m_esc->Signature(), m_esc->Config().bootVersion,
                                              m_esc->Config().bootPages, m_esc->Config().status);
            // A damaged identification flips the first reply byte with 0x5A.
            const bool damaged = m_faults.DamageIdentification();
            if (damaged) reply[0] = char(quint8(reply[0]) ^ 0x5A);
            m_recorder.Sent(reply,
                            damaged ? QStringLiteral("boot info (damaged)") : QStringLiteral("boot info"));
            Send(reply);
            return true;
        }
        // A prefix of some init text may still be arriving. Only when no text can match are the
        // zeros and 0x0D dropped as unknown.
        if (full.startsWith(rest)) couldMatch = true;
    }
    if (couldMatch) return false;
    m_recorder.Received(m_buf.left(z + 1), QStringLiteral("unknown init"));
    m_buf.remove(0, z + 1);
    return true;
}

void TBootLink::Parse() {
    for (;;) {
        if (m_buf.isEmpty()) return;
        // After a set-buffer header, the next length bytes plus a 2-byte CRC form one frame
        // whatever they hold: length 256 waits for 258 bytes.
        if (m_expectData >= 0) {
            if (m_buf.size() < m_expectData + 2) return;
            const QByteArray frame = m_buf.left(m_expectData + 2);
            m_buf.remove(0, frame.size());
            m_expectData = -1;
            m_recorder.Received(frame, QStringLiteral("buffer data (%1 bytes)").arg(frame.size() - 2));
            // The data is consumed even when silent, so the stream stays in step.
            if (!Answering()) continue;
            if (!BootCrcOk(frame)) {
                m_recorder.Mistake(QStringLiteral("buffer data with a bad CRC"));
                Ack(ACK_ERROR_CRC, QStringLiteral("buffer data"));
                continue;
            }
            // m_buffer keeps the data for the next program or verify, which both clear it.
            m_buffer = frame.left(frame.size() - 2);
            Ack(m_esc->Config().status, QStringLiteral("buffer data"));
            continue;
        }
        const quint8 first = quint8(m_buf[0]);
        if (first == 0x00) {
            if (!ParseZeros()) return;
            continue;
        }
        // Set address and set buffer carry three bytes after the command, the others one; each
        // ends with a 2-byte CRC.
        const int length = (first == CMD_SET_ADDRESS || first == CMD_SET_BUFFER) ? 6 : 4;
        if (m_buf.size() < length) return;
        const QByteArray frame = m_buf.left(length);
        m_buf.remove(0, length);
        HandleCommand(frame);
    }
}

void TBootLink::HandleCommand(const QByteArray& frame) {
    const quint8 cmd = quint8(frame[0]);
    const QString name = BootCommandName(cmd);
    m_recorder.Received(frame, name);
    // Before a boot init, or outside the bootloader, frames are only recorded, with no CRC check
    // or reply.
    if (!m_connected || !m_esc->InBootloader()) return; // the bootloader waits for its boot init
    if (!BootCrcOk(frame)) {
        if (!Answering()) return;
        m_recorder.Mistake(QStringLiteral("%1 frame with a bad CRC").arg(name));
        Ack(ACK_ERROR_CRC, name);
        return;
    }
    const quint8 param = quint8(frame[1]);
    // Only parameter 1 starts the firmware; other values, such as the zero probes, get no reply.
    // runRestartMs schedules OnTick's power cycle.
    if (cmd == CMD_RUN) {
        if (param == 1) {
            m_esc->Run();
            m_connected = false;
            if (m_config.runRestartMs > 0) m_restartAtMs = m_nowMs + m_config.runRestartMs;
        }
        return;
    }
    if (cmd == CMD_SET_BUFFER) {
        // The length is big-endian in bytes 2 and 3, so 01 00 means 256. The mistake is recorded
        // even when the ESC is silent, and no data is then awaited.
        const int length = (quint8(frame[2]) << 8) | quint8(frame[3]);
        if (length < 1 || length > TSimEsc::kPageSize) {
            m_recorder.Mistake(QStringLiteral("set buffer of %1 bytes").arg(length));
            if (Answering()) Ack(ACK_ERROR_BOUNDS, name);
            return;
        }
        m_expectData = length; // the header stays unanswered
        return;
    }
    if (cmd == CMD_PROG_EEPROM) return; // not answered in ARM mode
    // A silent ESC applies none of the commands below, not even set address.
    if (!Answering()) return;
    switch (cmd) {
    case CMD_SET_ADDRESS:
        // Bytes 1..3 form a 24-bit address: 00 1C 00 gives 0x001C00.
        m_esc->SetAddress((quint32(quint8(frame[1])) << 16) | (quint32(quint8(frame[2])) << 8) |
                          quint8(frame[3]));
        Ack(m_esc->Config().status, name);
        break;
    case CMD_PROG_FLASH: {
        if (m_buffer.isEmpty()) {
            m_recorder.Mistake(QStringLiteral("CMD_PROG_FLASH without a buffer"));
            Ack(ACK_ERROR_COMMAND, name);
            break;
        }
        const TSimEsc::TResult r = m_esc->Program(m_buffer);
        // The buffer is used up whatever the result, so each program needs a new set buffer.
        m_buffer.clear();
        if (r == TSimEsc::TResult::NoPower) break; // the ESC died mid-write: silence
        Ack(ResultAck(r), name);
        break;
    }
    case CMD_ERASE_FLASH: {
        const TSimEsc::TResult r = m_esc->ErasePage();
        if (r != TSimEsc::TResult::NoPower) Ack(ResultAck(r), name);
        break;
    }
    case CMD_READ_FLASH_ARM: {
        QByteArray data;
        // Parameter 0 reads 256 bytes; 1..255 read that many.
        const TSimEsc::TResult r = m_esc->Read(param == 0 ? 256 : param, &data);
        if (r == TSimEsc::TResult::Ok)
            DataReply(data, name);
        else
            Ack(ResultAck(r), name);
        break;
    }
    case CMD_VERIFY_FLASH_ARM: {
        if (m_buffer.isEmpty()) {
            m_recorder.Mistake(QStringLiteral("CMD_VERIFY_FLASH_ARM without a buffer"));
            Ack(ACK_ERROR_COMMAND, name);
            break;
        }
        const TSimEsc::TResult r = m_esc->Verify(m_buffer);
        m_buffer.clear();
        Ack(ResultAck(r), name);
        break;
    }
    case CMD_KEEP_ALIVE:
        Ack(m_esc->Config().status, name);
        break;
    case CMD_SET_BAUD_RATE: {
        const int baud = BootBaudFromCode(param);
        if (baud == 0) {
            Ack(ACK_ERROR_COMMAND, name);
            break;
        }
        // The ack goes out at the old speed before the line switches to the new one.
        Ack(m_esc->Config().status, name);
        m_baud = baud;
        SetLineBaud(baud);
        break;
    }
    // Unknown commands get ACK_ERROR_COMMAND.
    default:
        Ack(ACK_ERROR_COMMAND, name);
        break;
    }
}
