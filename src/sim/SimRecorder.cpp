/*
 * Keeps a bounded, indexed log of frames in both directions, a count of each direction, and an
 * unbounded list of host mistakes.
 */
#include "sim/SimRecorder.h"

void TSimRecorder::Add(bool fromHost, const QByteArray& bytes, const QString& note) {
    // When the log is full, the oldest tenth (2000 frames) is dropped in one step. Indices keep
    // rising from m_next, which Clear does not reset either.
    if (m_frames.size() >= kMaxFrames) m_frames.remove(0, kMaxFrames / 10);
    m_frames.append(TFrame{m_next++, fromHost, bytes, note});
}

void TSimRecorder::Received(const QByteArray& bytes, const QString& note) {
    ++m_received;
    Add(true, bytes, note);
}

void TSimRecorder::Sent(const QByteArray& bytes, const QString& note) {
    ++m_sent;
    Add(false, bytes, note);
}

void TSimRecorder::Mistake(const QString& text) { m_mistakes.append(text); }

QStringList TSimRecorder::ReceivedNotes() const {
    QStringList notes;
    for (const TFrame& f : m_frames)
        if (f.fromHost) notes.append(f.note);
    return notes;
}

void TSimRecorder::Clear() {
    m_frames.clear();
    m_mistakes.clear();
    m_received = 0;
    m_sent = 0;
}
