/*
 * Renders the tone lists of the ESC slots into a WAV file. MusicWaveSamples turns each tone into a
 * sawtooth of its duration, sums the chosen slots into one buffer and clamps the result to 16
 * bits. MusicWaveFile puts the 46-byte little-endian RIFF header before those samples, and
 * WriteMusicWave stores that buffer on disk. Each call works only from the sounds passed in and
 * keeps no state.
 */
#include "core/settings/MusicWave.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Writes v as four bytes, least significant first, as RIFF needs.
void putU32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

void putU16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// Duration counts as milliseconds, so 250 ms gives 250 * 44100 / 1000 = 11025 samples, and a
// negative duration gives none.
qint64 toneSamples(const TSound& tone) {
    return qint64(std::max(tone.Duration, 0)) * MusicWaveRate / 1000;
}

qint64 slotSamples(const TSounds& tones) {
    qint64 n = 0;
    for (const TSound& t : tones)
        n += toneSamples(t);
    return n;
}

} // namespace

QList<qint16> MusicWaveSamples(const TSoundsAr& sounds, int slot, bool octaveLower) {
    // Slot 0 spans every slot and slot k only index k - 1. An out-of-range slot, or slot 0 over an
    // empty list, returns no samples.
    const int first = slot == 0 ? 0 : slot - 1;
    const int last = slot == 0 ? int(sounds.size()) - 1 : slot - 1;
    if (first < 0 || last >= int(sounds.size())) return {};
    // mixed counts only the slots that have samples, so silent slots take no share of the
    // loudness.
    qint64 total = 0;
    int mixed = 0;
    for (int s = first; s <= last; ++s) {
        const qint64 n = slotSamples(sounds[size_t(s)]);
        total = std::max(total, n);
        if (n > 0) ++mixed;
    }
    if (mixed == 0) return {};
    // Each sounding slot gets an equal share. One slot peaks at 65535 * 80 / 200 = 26214, and
    // eight slots peak at 3277 each, whose sum still fits in 16 bits.
    const double amplitude = 80.0 / mixed;
    // The buffer is sized for the longest slot, so shorter slots leave its tail untouched. Summing
    // in 32 bits keeps the total from overflowing before the clamp below.
    std::vector<qint32> mix(size_t(total), 0);
    for (int s = first; s <= last; ++s) {
        qint64 at = 0;
        for (const TSound& tone : sounds[size_t(s)]) {
            const qint64 n = toneSamples(tone);
            const double frequency = octaveLower ? tone.Frequency / 2.0 : tone.Frequency;
            for (qint64 i = 0; i < n; ++i) {
                // A tone with no positive frequency holds the bottom of the wave for its whole
                // length.
                double value = -1.0;
                if (frequency > 0) {
                    // c counts the periods so far. Its fraction rises from 0 to 1 in each period
                    // and is mapped to -1..1, which gives a sawtooth.
                    const double c = double(i) * frequency / MusicWaveRate;
                    value = (c - std::floor(c)) * 2.0 - 1.0;
                }
                mix[size_t(at + i)] += qint32(std::lround(65535.0 * amplitude * value / 200.0));
            }
            at += n;
        }
    }
    QList<qint16> samples;
    samples.reserve(qsizetype(total));
    for (qint32 v : mix)
        samples.append(qint16(std::clamp(v, -32768, 32767)));
    return samples;
}

QByteArray MusicWaveFile(const TSoundsAr& sounds, int slot, bool octaveLower) {
    const QList<qint16> samples = MusicWaveSamples(sounds, slot, octaveLower);
    const quint32 dataSize = quint32(samples.size()) * 2;
    QByteArray out;
    out.reserve(MusicWaveHeaderSize + int(dataSize));
    out.append("RIFF");
    // The RIFF size is the file length minus 8: "WAVE" (4), the format chunk (8 + 18) and the data
    // header (8) make 38, plus the data.
    putU32(out, 38 + dataSize);
    out.append("WAVE");
    out.append("fmt ");
    // The format chunk is 18 bytes: the 16 standard bytes plus the extra-size field written last.
    putU32(out, 18);
    putU16(out, 1);                 // PCM
    putU16(out, 1);                 // mono
    putU32(out, MusicWaveRate);     // samples per second
    putU32(out, MusicWaveRate * 2); // bytes per second
    putU16(out, 2);                 // block alignment
    putU16(out, 16);                // bits per sample
    putU16(out, 0);                 // extra size
    out.append("data");
    putU32(out, dataSize);
    for (qint16 v : samples)
        putU16(out, quint16(v));
    return out;
}

bool WriteMusicWave(const QString& fileName, const TSoundsAr& sounds, int slot, bool octaveLower,
                    QString* error) {
    // A path that exists but is not a regular file, such as a directory, is refused before any
    // data is rendered.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        if (error) *error = QStringLiteral("\"%1\" is not a regular file.").arg(fileName);
        return false;
    }
    const QByteArray data = MusicWaveFile(sounds, slot, octaveLower);
    // QSaveFile writes to a temporary file and replaces fileName only on commit, so a failed write
    // leaves any older file intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    return QFileInfo::exists(fileName);
}
