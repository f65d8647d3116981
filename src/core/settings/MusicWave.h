#pragma once

#include "core/settings/MusicNotes.h"

#include <QByteArray>
#include <QString>

// The playback file of the music editor: a mono 16-bit PCM WAV at 44100
// samples per second in which every tone is a sawtooth, so that it sounds
// like a motor that beeps. Several ESCs are mixed, each at the same share of
// the loudness.

constexpr int MusicWaveRate = 44100;
constexpr int MusicWaveHeaderSize = 46;

// The samples of one slot (1..8) or, with slot 0, of all eight mixed; with
// octaveLower every frequency is halved.
QList<qint16> MusicWaveSamples(const TSoundsAr& sounds, int slot, bool octaveLower);
// The whole file: header and samples.
QByteArray MusicWaveFile(const TSoundsAr& sounds, int slot, bool octaveLower);
// Writes the file (replacing an older one at once); true when it exists
// afterwards, else false with the reason.
bool WriteMusicWave(const QString& fileName, const TSoundsAr& sounds, int slot, bool octaveLower,
                    QString* error = nullptr);
