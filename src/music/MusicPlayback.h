#pragma once

#include "core/settings/MusicNotes.h"

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

// Plays the music editor's tones through the PC's speakers: writes the
// playback file "Music/MusicTest.wav" and hands it to the media player.
// Without an audio output the file is still written and the log says once
// per run that nothing can be heard.
class TMusicPlayback : public QObject {
public:
    explicit TMusicPlayback(QObject* parent = nullptr);
    ~TMusicPlayback() override;

    // The tones of slot (1..8), or of all slots mixed with 0. False when the
    // file could not be written (the reason is shown) or holds no samples.
    bool PlaySounds(const TSoundsAr& sounds, int slot, bool octaveLower);
    // Closes the player.
    void Stop();
    bool Playing() const;

    static QString WaveFileName();

private:
    bool ensurePlayer();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};
