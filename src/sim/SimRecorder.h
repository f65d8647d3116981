#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// What a simulated device saw and said: every frame it received and sent,
// and every host mistake it noticed (bad checksums or length bytes, writes
// where a host must never write, missing erases). Tests of the drivers
// assert that Mistakes() stays empty.
class TSimRecorder {
public:
    struct TFrame {
        qint64 index = 0;
        bool fromHost = false;
        QByteArray bytes;
        QString note;  // command name or what the bytes were
    };

    void Received(const QByteArray& bytes, const QString& note);
    void Sent(const QByteArray& bytes, const QString& note);
    void Mistake(const QString& text);

    const QVector<TFrame>& Frames() const { return m_frames; }
    const QStringList& Mistakes() const { return m_mistakes; }
    int ReceivedCount() const { return m_received; }
    int SentCount() const { return m_sent; }
    // Notes of the received frames, in order (handy for test assertions).
    QStringList ReceivedNotes() const;
    void Clear();

    // Frames kept at most (the oldest go first); mistakes are all kept.
    static constexpr int kMaxFrames = 20000;

private:
    void Add(bool fromHost, const QByteArray& bytes, const QString& note);

    QVector<TFrame> m_frames;
    QStringList m_mistakes;
    qint64 m_next = 0;
    int m_received = 0;
    int m_sent = 0;
};
