/*
 * Writes a slot's tones, or all slots mixed, to a WAV file in the music folder and plays that file
 * through a media player that is created on first use and then kept. Each playback first stops the
 * previous one so the file can be replaced. Without an audio output the file is still written, and
 * the caller hears of it through OnSilent at each play. The log gets one red line, the first time
 * a play finds no output while the log is active.
 */
#include "music/MusicPlayback.h"

#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/settings/MusicWave.h"
#include "core/state/AppPaths.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace {
// Shared by every instance for the whole run. It is set only once the line has actually been
// logged, so a miss while the log is inactive does not use up the report.
bool g_noAudioReported = false;
} // namespace

TMusicPlayback::TMusicPlayback(QObject* parent)
    : QObject(parent), AudioPresent([] { return !QMediaDevices::audioOutputs().isEmpty(); }) {}

TMusicPlayback::~TMusicPlayback() {
    Stop();
}

QString TMusicPlayback::WaveFileName() {
    return MusicFolder() + QStringLiteral("MusicTest.wav");
}

bool TMusicPlayback::ensurePlayer() {
    if (m_player) return true;
    // An empty AudioPresent counts as no audio. The check repeats at each play until a player
    // exists.
    if (!AudioPresent || !AudioPresent()) {
        if (!g_noAudioReported && LogActive()) {
            g_noAudioReported = true;
            LogWriteLnRed(QStringLiteral("No audio output found: the music cannot be played through the "
                                         "speakers (the playback file is still written)."));
        }
        return false;
    }
    // Both objects are parented to this, so they are deleted with it. Once created, the player is
    // reused for every later play.
    m_output = new QAudioOutput(this);
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_output);
    return true;
}

bool TMusicPlayback::PlaySounds(const TSoundsAr& sounds, int slot, bool octaveLower) {
    Stop();
    // A tune without samples ends here with false, before the folder or the file is touched.
    if (MusicWaveSamples(sounds, slot, octaveLower).isEmpty()) return false;
    const QString file = WaveFileName();
    QDir().mkpath(MusicFolder());
    QString error;
    if (!WriteMusicWave(file, sounds, slot, octaveLower, &error)) {
        ShowError(error);
        return false;
    }
    if (!ensurePlayer()) {
        if (OnSilent)
            OnSilent(QStringLiteral("No audio output found: the music cannot be heard here. It was written to %1.")
                         .arg(QDir::toNativeSeparators(file)));
        // True because the file was written, even though nothing will be heard.
        return true;
    }
    m_player->setSource(QUrl::fromLocalFile(file));
    m_player->play();
    return true;
}

void TMusicPlayback::Stop() {
    if (!m_player) return;
    m_player->stop();
    // Closing the file, so that the next playback can replace it.
    m_player->setSource(QUrl());
}

bool TMusicPlayback::Playing() const {
    // False until a player has been created.
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}
