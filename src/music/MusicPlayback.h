#pragma once

#include "core/settings/MusicNotes.h"

#include <QObject>
#include <QString>

#include <functional>

class QAudioOutput;
class QMediaPlayer;

// Plays the music editor's tones through the PC's speakers: writes the
// playback file "Music/MusicTest.wav" and hands it to the media player.
// Without an audio output the file is still written; the log says once per
// run and OnSilent at every play that nothing can be heard.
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

    // Whether the machine has an audio output (tests replace it).
    std::function<bool()> AudioPresent;
    // Told with a sentence for the user each time the tones were written but
    // cannot be heard (no audio output).
    std::function<void(const QString&)> OnSilent;

private:
    bool ensurePlayer();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
};
