/*
 * Simulates a 4-way interface box that serves the bootloaders of the ESCs behind it. OnReceive
 * collects the PC's bytes in m_buffer. Parse cuts them into frames that start with the escape
 * byte, and Handle checks each frame's CRC, length byte and mode before it dispatches the command.
 * Reply builds each answer, applies the fault switches and records it. OnTick must run before
 * OnReceive, because m_nowMs times the frame timeout and the restart window, and OnTick also
 * retries a pending cmd_DeviceInitFlash. m_channel holds the selected ESC and m_waitChannel holds
 * an init that is waiting for power.
 */
#include "sim/FourWayBox.h"

#include "core/base/HexText.h"
#include "core/protocol/FourWayProtocol.h"

namespace {
constexpr int kMaxChannels = 8;
constexpr qint64 kFrameTimeoutMs = 1000;  // a half frame older than this is dropped

}  // namespace

// Channels beyond kMaxChannels are cut off, so a list of 10 ESCs keeps channels 0 to 7.
TFourWayBox::TFourWayBox(TEscList escs, TConfig config) : m_escs(std::move(escs)), m_config(std::move(config)) {
    if (int(m_escs.size()) > kMaxChannels) m_escs.resize(kMaxChannels);
    m_mode = m_config.startMode;
}

bool TFourWayBox::IsMultiEsc() const {
    const QString& n = m_config.name;
    // Only the first two characters count: a name like "xmfoo" matches, while "xxm" does not.
    return (n.size() > 0 && n[0] == QLatin1Char('m')) || (n.size() > 1 && n[1] == QLatin1Char('m'));
}

std::shared_ptr<TSimEsc> TFourWayBox::Esc(int channel) const {
    // Returns null for any channel out of range, including -1, the value m_channel has when no ESC
    // is selected.
    return (channel >= 0 && channel < int(m_escs.size())) ? m_escs[size_t(channel)] : nullptr;
}

QStringList TFourWayBox::Mistakes() const {
    // The box's own mistakes come first, then those of each non-null ESC in channel order.
    QStringList all = m_recorder.Mistakes();
    for (const auto& esc : m_escs)
        if (esc) all += esc->Mistakes();
    return all;
}

// m_channel is kept here, unlike in OnPortOpened with a restart fault.
void TFourWayBox::ResetLink() {
    m_buffer.clear();
    m_waitChannel = -1;
}

void TFourWayBox::OnPortOpened() {
    if (m_faults.restartOnOpenMs > 0) {
        // The time comes from the last OnTick: with m_nowMs 5000 and 300 ms, input is ignored
        // until the tick at 5300 or later.
        m_bootingUntilMs = m_nowMs + m_faults.restartOnOpenMs;
        m_buffer.clear();
        m_channel = -1;
        m_waitChannel = -1;
    }
}

void TFourWayBox::OnPortClosed() { ResetLink(); }

void TFourWayBox::OnTick(qint64 nowMs) {
    m_nowMs = nowMs;
    if (m_bootingUntilMs >= 0 && nowMs >= m_bootingUntilMs) m_bootingUntilMs = -1;
    // m_frameStartMs is set by the first byte of a frame and again after each complete frame, so
    // the limit counts from the newest of these. A frame begun at 1000 is dropped at a tick of
    // 2001.
    if (!m_buffer.isEmpty() && nowMs - m_frameStartMs > kFrameTimeoutMs) {
        m_recorder.Received(m_buffer, QStringLiteral("incomplete request"));
        // Only the first 16 bytes are shown, to keep the entry short.
        m_recorder.Mistake(QStringLiteral("incomplete request dropped: %1").arg(HexBytesText(m_buffer.left(16)).toLower()));
        m_buffer.clear();
    }
    // An init that waited for power is answered on the first tick that finds the ESC powered.
    // m_waitChannel is cleared first, so Parse is no longer blocked.
    if (m_waitChannel >= 0) {
        auto esc = Esc(m_waitChannel);
        if (esc && esc->IsPowered()) {
            const int channel = m_waitChannel;
            m_waitChannel = -1;
            InitFlash(m_waitAddress, channel);
        }
    }
}

void TFourWayBox::OnReceive(const QByteArray& bytes) {
    // The echo comes before the restart check, so even ignored bytes come back.
    if (m_config.echo) Send(bytes);
    if (m_bootingUntilMs >= 0) {
        m_recorder.Received(bytes, QStringLiteral("ignored while restarting"));
        return;
    }
    if (m_waitChannel >= 0) {
        // Waiting for the ESC's power: a 0xFF byte from the PC cancels.
        if (bytes.contains(char(0xFF))) {
            m_recorder.Received(bytes, QStringLiteral("cancel of the wait"));
            m_waitChannel = -1;
            // A cancel answers the pending init with the stored address and buffers none of the
            // bytes.
            Reply(cmd_DeviceInitFlash, m_waitAddress, {}, ACK_D_GENERAL_ERROR);
        } else {
            m_recorder.Received(bytes, QStringLiteral("ignored while waiting for power"));
        }
        return;
    }
    if (m_buffer.isEmpty()) m_frameStartMs = m_nowMs;
    m_buffer.append(bytes);
    Parse();
}

void TFourWayBox::Parse() {
    // A frame that starts a power wait stops parsing, and the remaining bytes stay in m_buffer
    // until the next OnReceive.
    while (!m_buffer.isEmpty() && m_waitChannel < 0) {
        if (quint8(m_buffer[0]) != cmd_Local_Escape) {
            // Bytes between frames (the PC's listen sequence of 0xFF bytes,
            // line noise): skipped up to the next escape byte.
            qsizetype next = m_buffer.indexOf(char(cmd_Local_Escape));
            if (next < 0) next = m_buffer.size();
            m_recorder.Received(m_buffer.left(next), QStringLiteral("bytes outside a frame"));
            m_buffer.remove(0, next);
            continue;
        }
        // A result of 0, or a buffer shorter than the frame, keeps the bytes for a later call.
        const int total = FourWayRequestLength(m_buffer);
        if (total == 0 || m_buffer.size() < total) return;
        const QByteArray frame = m_buffer.left(total);
        m_buffer.remove(0, total);
        m_frameStartMs = m_nowMs;
        Handle(frame);
    }
}

bool TFourWayBox::CheckLength(quint8 code, quint8 lengthByte) {
    bool ok = true;
    // Commands that allow 256 accept any length byte, where 0 means 256. Every other command needs
    // exactly 1.
    if (FourWayRequestAllowsLength256(code)) {
        ok = true;  // 1..255, or 0 for 256
    } else {
        ok = lengthByte == 1;
    }
    if (!ok)
        m_recorder.Mistake(QStringLiteral("%1 with length byte %2").arg(FourWayCommandName(code)).arg(lengthByte));
    return ok;
}

void TFourWayBox::Reply(quint8 code, quint16 address, const QByteArray& params, quint8 ack) {
    // A read reply with length byte 0 would announce 256 bytes: a failed
    // read carries one filler byte instead.
    const bool fill = params.isEmpty() && FourWayReplyLength0Means256(code);
    // An empty parameter list is sent as is for commands whose length 0 does not mean 256.
    QByteArray frame = BuildFourWayReply(code, address, fill ? QByteArray(1, '\0') : params, ack);
    // The fault spoils the last byte by XOR, so the PC should see a bad checksum.
    if (m_faults.CorruptNext()) frame[frame.size() - 1] = char(quint8(frame[frame.size() - 1]) ^ 0x5A);
    const QString note = FourWayCommandName(code) + QStringLiteral(" ") + FourWayAckText(ack, m_mode);
    // A lost reply is neither recorded as sent nor written.
    if (m_faults.LoseReply(m_recorder, note)) return;
    m_recorder.Sent(frame, note);
    Send(frame);
}

quint8 TFourWayBox::EscAck(TSimEsc::TResult result) const {
    switch (result) {
        case TSimEsc::TResult::Ok:
            return ACK_OK;
        case TSimEsc::TResult::NoPower:
            return ACK_D_GENERAL_ERROR;
        case TSimEsc::TResult::Bounds:
            return ACK_D_COMMAND_FAILED;
        case TSimEsc::TResult::Verify:
            return ACK_I_VERIFY_ERROR;
    }
    // Reached only for values the switch does not list.
    return ACK_D_UNKNOWN_ERROR;
}

void TFourWayBox::InitFlash(quint16 address, int channel) {
    auto esc = Esc(channel);
    // Callers pass only a channel below m_escs.size(): a checked p0, or a wait channel taken from
    // one.
    if (!esc->EnterBootloader()) {
        Reply(cmd_DeviceInitFlash, address, m_failedInitParams, ACK_D_GENERAL_ERROR);
        return;
    }
    m_channel = channel;
    QByteArray params;
    // The signature goes low byte first, so 0x1F06 is sent as 06 1F. The revision and the current
    // mode follow.
    params.append(char(esc->Signature() & 0xFF));
    params.append(char(esc->Signature() >> 8));
    params.append(esc->Revision());
    params.append(char(m_mode));
    Reply(cmd_DeviceInitFlash, address, params, ACK_OK);
}

void TFourWayBox::Handle(const QByteArray& frame) {
    const TFourWayRequest req = ParseFourWayRequest(frame);
    // A lost request is recorded with "(lost)" and gets no reply.
    if (m_faults.LoseNext()) {
        m_recorder.Received(frame, FourWayCommandName(req.code) + QStringLiteral(" (lost)"));
        return;
    }
    m_recorder.Received(frame, FourWayCommandName(req.code));
    // With silence on, the request is recorded but never answered.
    if (!m_faults.Answer()) return;
    if (!req.crcOk) {
        m_recorder.Mistake(QStringLiteral("%1 request with a bad CRC").arg(FourWayCommandName(req.code)));
        Reply(req.code, req.address, {}, ACK_I_INVALID_CRC);
        return;
    }
    if (!CheckLength(req.code, req.lengthByte)) {
        Reply(req.code, req.address, {}, ACK_I_INVALID_PACKAGE);
        return;
    }
    // p0 is the channel, page, byte count or mode, depending on the command, and 0 when there are
    // no parameters.
    const quint8 p0 = req.params.isEmpty() ? 0 : quint8(req.params[0]);
    const bool deviceCommand = req.code == cmd_DevicePageErase || req.code == cmd_DeviceRead ||
                               req.code == cmd_DeviceWrite || req.code == cmd_DeviceVerify;
    std::shared_ptr<TSimEsc> esc = Esc(m_channel);
    if (deviceCommand) {
        // Both checks pass only in ARM bootloader mode with a selected ESC in its bootloader, so
        // the device cases below can use esc without a null check.
        if (m_mode != imARM_BLB) {
            Reply(req.code, req.address, {}, ACK_I_INVALID_CMD);
            return;
        }
        if (!esc || !esc->InBootloader()) {
            Reply(req.code, req.address, {}, ACK_D_GENERAL_ERROR);
            return;
        }
    }
    switch (req.code) {
        case cmd_InterfaceTestAlive: {
            // With an ESC connected the box checks that it still answers.
            const bool escLost = esc && !esc->InBootloader();
            // An ESC that left its bootloader is deselected, and the reply reports an error.
            if (escLost) m_channel = -1;
            Reply(req.code, req.address, {}, escLost ? ACK_D_GENERAL_ERROR : ACK_OK);
            break;
        }
        case cmd_ProtocolGetVersion:
            Reply(req.code, req.address, QByteArray(1, char(m_config.protocolVersion)), ACK_OK);
            break;
        case cmd_InterfaceGetName:
            Reply(req.code, req.address, m_config.name.toLatin1(), ACK_OK);
            break;
        case cmd_InterfaceGetVersion: {
            QByteArray v;
            v.append(char(m_config.versionHigh));
            v.append(char(m_config.versionLow));
            Reply(req.code, req.address, v, ACK_OK);
            break;
        }
        case cmd_InterfaceExit:
            // The reply goes out before the mode is reset and before the exit handler runs, as
            // SetExitHandler promises.
            for (const auto& e : m_escs)
                if (e && e->InBootloader()) e->Run();
            m_channel = -1;
            Reply(req.code, req.address, {}, ACK_OK);
            m_mode = m_config.startMode;
            if (m_onExit) m_onExit();
            break;
        case cmd_DeviceReset:
            if (p0 >= m_escs.size()) {
                Reply(req.code, req.address, {}, ACK_I_INVALID_CHANNEL);
            } else {
                if (m_escs[p0]->InBootloader()) m_escs[p0]->Run();
                // Resetting the selected ESC deselects it.
                if (m_channel == p0) m_channel = -1;
                Reply(req.code, req.address, {}, ACK_OK);
            }
            break;
        case cmd_DeviceInitFlash:
            if (p0 >= m_escs.size()) {
                Reply(req.code, req.address, {}, ACK_I_INVALID_CHANNEL);
            } else if (m_mode != imARM_BLB) {
                Reply(req.code, req.address, {}, ACK_I_INVALID_CMD);
            } else if (!m_escs[p0]->IsPowered() && !IsMultiEsc()) {
                // No reply is sent yet, and Parse stops until OnTick or a cancel ends the wait.
                m_waitChannel = p0;  // answered once the ESC is powered or the PC cancels
                m_waitAddress = req.address;
            } else {
                InitFlash(req.address, p0);
            }
            break;
        case cmd_InterfaceSetMode:
            if (p0 >= kInterfaceModeCount) {
                Reply(req.code, req.address, {}, ACK_I_INVALID_PARAM);
            } else {
                m_mode = p0;
                Reply(req.code, req.address, {}, ACK_OK);
            }
            break;
        case cmd_DevicePageErase:
            // The parameter is a page number: page 3 starts at 3 × kPageSize.
            esc->SetAddress(quint32(p0) * TSimEsc::kPageSize);
            Reply(req.code, req.address, {}, EscAck(esc->ErasePage()));
            break;
        case cmd_DeviceRead: {
            QByteArray data;
            esc->SetAddress(req.address);
            // A count byte of 0 reads 256 bytes, and 0x80 reads 128.
            const TSimEsc::TResult r = esc->Read(p0 == 0 ? 256 : p0, &data);
            // A failed read sends no data, which Reply turns into one filler byte for read
            // replies.
            Reply(req.code, req.address, r == TSimEsc::TResult::Ok ? data : QByteArray(), EscAck(r));
            break;
        }
        case cmd_DeviceWrite:
            esc->SetAddress(req.address);
            Reply(req.code, req.address, {}, EscAck(esc->Program(req.params)));
            break;
        case cmd_DeviceVerify:
            esc->SetAddress(req.address);
            Reply(req.code, req.address, {}, EscAck(esc->Verify(req.params)));
            break;
        default:
            Reply(req.code, req.address, {}, ACK_I_INVALID_CMD);
            break;
    }
}
