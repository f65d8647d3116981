#pragma once

#include <QList>
#include <QString>

#include <array>

// The start-up music of an ESC: 48 note bytes plus the note configuration
// byte (high nibble note length, low nibble interval), and its script form
// such as "C5 1/4 E5 1/4 G5 1/2".

struct TMusicNote {
    int Index;        // pitch number 0..11, 12..14 for pauses
    QString Name;     // "C", "C#", "Db", ..., "P"
    double Frequency; // Hz in octave 7; 0 for pauses
};

struct TOctave {
    QString Name; // "4".."7"
    int Divisor;  // 8, 4, 2, 1
};

struct TNoteLen {
    QString Name; // "8", "4", "2", "1" (notes); "128" .. "1" (pauses)
    int Value;
};

// The 20 rows of the note table, the sharp name of a pitch before its flat name.
const QList<TMusicNote>& MusicNoteTable();
// Octaves 4..7 (index 0..3).
const QList<TOctave>& OctaveTable();
// Note lengths 1/8, 1/4, 1/2, 1/1 (index 0..3).
const QList<TNoteLen>& NoteLenTable();
// Pause lengths 1/128 .. 1/1 (index 0..7).
const QList<TNoteLen>& PauseLenTable();

constexpr int MusicNoteCount = 48;
using TMusicBytes = std::array<quint8, MusicNoteCount>;

struct TSound {
    double Frequency; // Hz, 0 = silence
    int Duration;     // milliseconds
};
using TSounds = QList<TSound>;
using TSoundsAr = std::array<TSounds, 8>; // one list per ESC slot 1..8

// Parses a script into 48 music bytes (first filled with 0xFF). sounds, when
// given, receives the tones of the given slot (1..8). See the music codec
// tests for the exact rules. errorText, when given, receives the message of
// a failed parse (empty for an empty script); the parser shows nothing, its
// caller decides.
bool ParseMusicScript(const QString& script, int lengthNibble, int intervalNibble, int slot, TSoundsAr* sounds,
                      TMusicBytes& bytes48, QString* errorText = nullptr);

// Turns 48 music bytes back into a script; false when a byte holds no note
// (written "?" in the script, see MusicDataErrorText).
bool MusicToScript(const TMusicBytes& bytes48, bool showNumerator, bool showSpaces, QString& script);
// The message of music bytes that MusicToScript could not read.
QString MusicDataErrorText(const QString& script);
