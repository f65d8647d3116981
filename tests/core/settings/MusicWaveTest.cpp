/*
 * Checks the WAV rendering of parsed music. Scripts become tone lists through ParseMusicScript,
 * MusicWaveSamples turns them into 16-bit sawtooth samples, and MusicWaveFile adds a RIFF header.
 * The tests read header fields little-endian, count samples per tone and measure pitch from the
 * sawtooth's falls. They also check the loudness of mixed slots, and run the command-line tool to
 * see it writes the file or fails without one.
 */
#include "core/settings/MusicNotes.h"
#include "core/settings/MusicWave.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Splits a config byte into length nibble (high) and interval nibble (low), so 0x80 gives 8 and 0.
// The sound array is taken by value and returned, so calls can be chained to fill several slots.
TSoundsAr Tones(const QString& script, int config = 0x80, int slot = 1, TSoundsAr sounds = {}) {
    TMusicBytes bytes{};
    EXPECT_TRUE(ParseMusicScript(script, config >> 4, config & 0x0F, slot, &sounds, bytes));
    return sounds;
}

// Reads a little-endian 32-bit field at a byte offset, the order WAV headers use.
quint32 U32(const QByteArray& b, int at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}
quint16 U16(const QByteArray& b, int at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// The frequency of a sawtooth, measured from where it falls back.
double MeasuredFrequency(const QList<qint16>& samples, qsizetype from, qsizetype count) {
    // A drop of more than 1000 between neighbouring samples marks a sawtooth restart. The period
    // is the mean spacing from the first to the last drop, and fewer than two drops give 0.
    QList<qsizetype> falls;
    for (qsizetype i = from + 1; i < from + count; ++i)
        if (samples[i] < samples[i - 1] - 1000) falls.append(i);
    if (falls.size() < 2) return 0;
    const double period = double(falls.last() - falls.first()) / double(falls.size() - 1);
    return MusicWaveRate / period;
}

TEST(MusicWave, HeaderAndSampleCountOfAKnownScript) {
    // 440 Hz for 250 ms, a pause of 62 ms, 523.25 Hz for 125 ms.
    const TSoundsAr sounds = Tones(QStringLiteral("A4 1/2 P8 C5 1/4"));
    const QByteArray file = MusicWaveFile(sounds, 1, false);
    // At 44.1 samples per millisecond, rounded down per tone: 250 ms gives 11025, 62 ms gives 2734
    // and 125 ms gives 5512.
    const quint32 samples = 11025 + 2734 + 5512;
    ASSERT_EQ(file.size(), qsizetype(MusicWaveHeaderSize + 2 * samples));
    EXPECT_EQ(file.left(4), QByteArray("RIFF"));
    // The RIFF size counts everything after its own 8 bytes: 4 for WAVE, 8 plus 18 for the fmt
    // chunk, 8 for the data chunk header, then the samples.
    EXPECT_EQ(U32(file, 4), 38 + 2 * samples);
    EXPECT_EQ(file.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(U32(file, 16), 18u);
    EXPECT_EQ(U16(file, 20), 1);      // PCM
    EXPECT_EQ(U16(file, 22), 1);      // mono
    EXPECT_EQ(U32(file, 24), 44100u); // rate
    // Byte rate is 44100 samples times 2 bytes, matching block align 2, 16 bits and an empty
    // extension.
    EXPECT_EQ(U32(file, 28), 88200u);
    EXPECT_EQ(U16(file, 32), 2);
    EXPECT_EQ(U16(file, 34), 16);
    EXPECT_EQ(U16(file, 36), 0);
    EXPECT_EQ(file.mid(38, 4), QByteArray("data"));
    EXPECT_EQ(U32(file, 42), 2 * samples);

    const QList<qint16> s = MusicWaveSamples(sounds, 1, false);
    ASSERT_EQ(s.size(), qsizetype(samples));
    // Silence holds the sawtooth's bottom value, not 0, so the pause stays at -26214, about 80 %
    // of full scale.
    EXPECT_EQ(s[0], -26214) << "a sawtooth starts at its bottom";
    EXPECT_EQ(qint16(U16(file, MusicWaveHeaderSize)), s[0]);
    for (qsizetype i = 11025; i < 11025 + 2734; ++i)
        ASSERT_EQ(s[i], -26214) << "the pause is silent at " << i;
    struct TTone {
        qsizetype from, count;
        double hz;
    };
    // Each tone is measured within its own sample range and must lie within 1 % of its expected
    // pitch.
    for (const TTone t : {TTone{0, 11025, 440.0}, TTone{11025 + 2734, 5512, 2093.0 / 4}}) {
        const double f = MeasuredFrequency(s, t.from, t.count);
        EXPECT_NEAR(f, t.hz, t.hz * 0.01) << t.hz;
    }
    // One octave lower for the speakers: A4 sounds at 220 Hz.
    const QList<qint16> low = MusicWaveSamples(sounds, 1, true);
    EXPECT_NEAR(MeasuredFrequency(low, 0, 11025), 220.0, 2.2);
}

TEST(MusicWave, SlotsMixedShareTheLoudness) {
    // Slot 1 gets A4 1/1 (500 ms, 22050 samples) and slot 3 gets C5 1/4 (125 ms); slot 0 then asks
    // for all slots mixed.
    TSoundsAr sounds = Tones(QStringLiteral("A4 1/1"), 0x80, 1);
    sounds = Tones(QStringLiteral("C5 1/4"), 0x80, 3, sounds);
    const QList<qint16> mixed = MusicWaveSamples(sounds, 0, false);
    ASSERT_EQ(mixed.size(), 22050) << "the longest slot sets the length";
    // After the short slot ended only the long one sounds, at 40 %.
    double low = 0, high = 0;
    for (qsizetype i = 10000; i < 22050; ++i) {
        low = std::min(low, double(mixed[i]));
        high = std::max(high, double(mixed[i]));
    }
    // Each of the two slots plays at 40 % of full scale. After sample 10000, past the 5512 samples
    // of C5, the range is -13107 to just under 13107, and the two bottoms add up to -26214 at the
    // start.
    EXPECT_EQ(low, -13107);
    EXPECT_GT(high, 13000);
    EXPECT_LE(high, 13107);
    EXPECT_EQ(mixed[0], -26214) << "both at their bottom";
    // No tones give no samples, and the file is then the header alone.
    EXPECT_TRUE(MusicWaveSamples(TSoundsAr{}, 0, false).isEmpty());
    EXPECT_EQ(MusicWaveFile(TSoundsAr{}, 0, false).size(), MusicWaveHeaderSize);
}

TEST(MusicWave, TheCommandLineWritesThePlaybackFile) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("t.wav"));
    // ONDREL_CLI_PATH names the built tool, which runs as a separate process; the test checks its
    // exit code, output text and the file it writes.
    auto r =
        RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                            {QStringLiteral("music"), QStringLiteral("wav"), QStringLiteral("A4 1/2 P8"),
                             QStringLiteral("--config"), QStringLiteral("35"), QStringLiteral("-o"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Length 3, interval 5: 1/2 lasts (250 * 3) / 8 = 93 ms with a gap of
    // 14 ms; 1/8 lasts 23 ms with a gap of 3 ms.
    const qsizetype samples = 93 * 441 / 10 + 14 * 441 / 10 + 23 * 441 / 10 + 3 * 441 / 10;
    EXPECT_EQ(f.size(), MusicWaveHeaderSize + 2 * samples);
    EXPECT_TRUE(r.out.contains(QStringLiteral("%1 samples").arg(samples))) << r.out.toStdString();

    // A bad length must make the tool exit with 1, print the parser's message on stderr and write
    // no file.
    r = RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH),
                            {QStringLiteral("music"), QStringLiteral("wav"), QStringLiteral("A4 1/16"),
                             QStringLiteral("-o"), dir.filePath(QStringLiteral("bad.wav"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Wrong Length"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bad.wav"))));
}

} // namespace
