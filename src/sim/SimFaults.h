#pragma once

#include "sim/SimRecorder.h"

// Fault switches shared by the simulated devices.
class TSimFaults {
public:
    // The device answers this many frames, then stays silent (0 = always
    // answers).
    int stopAfterFrames = 0;
    // Every Nth reply that carries a checksum gets a wrong one (0 = never),
    // among the first corruptWithin such replies (0 = all of them).
    int corruptEveryNth = 0;
    int corruptWithin = 0;
    // The device restarts when the port is opened and ignores everything
    // for this long (0 = no restart), as boards that reset on DTR do.
    int restartOnOpenMs = 0;
    // Every Nth reply is lost on the way back after the device did the
    // work (0 = never); counted over all replies, with and without checksum,
    // among the first dropWithin replies (0 = all of them).
    int dropEveryNth = 0;
    int dropWithin = 0;
    // Every Nth request is lost on the way in: the device neither does the
    // work nor answers (0 = never), among the first loseWithin requests
    // (0 = all of them). Devices that honour it say so.
    int loseEveryNth = 0;
    int loseWithin = 0;
    // The first N identification replies (the bootloader's boot info)
    // arrive garbled (0 = none, -1 = every one).
    int damageIdentifications = 0;

    // Counts one frame the device is about to answer; false once the
    // device has stopped answering.
    bool Answer() {
        ++m_answered;
        return stopAfterFrames <= 0 || m_answered <= stopAfterFrames;
    }
    // Counts one reply with a checksum; true when this one must be spoiled.
    bool CorruptNext() {
        ++m_crcReplies;
        return corruptEveryNth > 0 && m_crcReplies % corruptEveryNth == 0 &&
               (corruptWithin <= 0 || m_crcReplies <= corruptWithin);
    }
    // Counts one reply; true when this one must be lost.
    bool DropNext() {
        ++m_replies;
        return dropEveryNth > 0 && m_replies % dropEveryNth == 0 &&
               (dropWithin <= 0 || m_replies <= dropWithin);
    }
    // Counts one request; true when this one must be lost.
    bool LoseNext() {
        ++m_requests;
        return loseEveryNth > 0 && m_requests % loseEveryNth == 0 &&
               (loseWithin <= 0 || m_requests <= loseWithin);
    }
    // The reply path of every device: counts one reply and, when it is to
    // be lost, records it as lost; true when nothing may go out.
    bool LoseReply(TSimRecorder& recorder, const QString& note) {
        if (!DropNext()) return false;
        recorder.Sent(QByteArray(), note + QStringLiteral(" (lost)"));
        return true;
    }
    // Counts one identification reply; true when this one must be garbled.
    bool DamageIdentification() {
        ++m_identifications;
        return damageIdentifications < 0 || m_identifications <= damageIdentifications;
    }
    int Answered() const { return m_answered; }
    int CrcReplies() const { return m_crcReplies; }
    void ResetCounters() { m_answered = m_crcReplies = m_replies = m_requests = m_identifications = 0; }

private:
    int m_answered = 0;
    int m_crcReplies = 0;
    int m_replies = 0;
    int m_requests = 0;
    int m_identifications = 0;
};
