/*
 * Checks the music-script parser and its reverse against fixed cases. ParseMusicScript turns a
 * text script into an array of note codes, with unused positions set to 0xFF. Given a sound array,
 * it also fills one slot's tone list with frequencies and durations. MusicToScript turns the codes
 * back into text. Most tests create a TScriptedPrompt so that any dialog fails the test, since
 * errors are meant to come back only through the optional error string. Parameterised suites hold
 * good scripts with their codes, bad scripts with their exact messages, tone lists, and code lists
 * with their text; a final loop round-trips every code whose low nibble is not 15.
 */
#include "core/settings/MusicNotes.h"
#include "support/CaseName.h"

#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the bytes other than 0xFF in their order, so a result compares as a plain list of note
// codes; an 0xFF is dropped wherever it stands, not only at the end.
std::vector<int> usedBytes(const TMusicBytes& bytes) {
    std::vector<int> used;
    for (quint8 b : bytes)
        if (b != 0xFF) used.push_back(b);
    return used;
}

// ---- scripts that parse ----------------------------------------------------

struct GoodScript {
    const char* script;
    std::vector<int> bytes;
};

class MusicParseGood : public ::testing::TestWithParam<GoodScript> {};

TEST_P(MusicParseGood, GivesBytes) {
    const GoodScript& c = GetParam();
    TScriptedPrompt prompt; // any message fails the test
    TMusicBytes bytes{};
    // The fixed arguments are length nibble 8, interval nibble 0, slot 1 and no sound array, so
    // only the codes are produced.
    EXPECT_TRUE(ParseMusicScript(QString::fromUtf8(c.script), 8, 0, 1, nullptr, bytes));
    EXPECT_EQ(usedBytes(bytes), c.bytes);
    // The array starts as zeros, so this proves the parser itself writes 0xFF after the last note
    // rather than leaving the old values.
    for (size_t i = c.bytes.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xFF) << i;
}

// In these pairs the low nibble is the pitch (C 0, E 4, G 7, A 9), bits 4 and 5 the octave (4 as
// 00 up to 7 as 11) and the top two bits the length (1/8 as 00 up to 1/1 as 11), so G5 1/2 is 0x80
// | 0x10 | 7 = 0x97. Pauses use pitch 12 or 13 with octave bits 11, as in 0x3D and 0xFD. A length
// may be written 1/N or N, with or without spaces and line breaks.
INSTANTIATE_TEST_SUITE_P(Cases, MusicParseGood,
                         ::testing::Values(GoodScript{"C5 1/4 E5 1/4 G5 1/2", {0x50, 0x54, 0x97}},
                                           GoodScript{"C54E54G52", {0x50, 0x54, 0x97}},
                                           GoodScript{"C5 1/4\r\nE5 1/4\nG5 1/2", {0x50, 0x54, 0x97}},
                                           GoodScript{"Db5 1/4", {0x51}}, GoodScript{"C#5 1/4", {0x51}},
                                           GoodScript{"A4 1/2", {0x89}}, GoodScript{"A42", {0x89}},
                                           GoodScript{"C7 1/1", {0xF0}}, GoodScript{"Bb6 1/8", {0x2A}},
                                           GoodScript{"P 1/128", {0x3D}}, GoodScript{"P128", {0x3D}},
                                           GoodScript{"P16", {0xFD}}, GoodScript{"P 1/8", {0x3C}},
                                           GoodScript{"P1", {0xFC}},
                                           GoodScript{"P 1/64 P 1/2", {0x7D, 0xBC}}),
                         CaseName());

// ---- scripts that fail -----------------------------------------------------

struct BadScript {
    const char* script;
    const char* message; // exact text of the message the caller shows
    std::vector<int> bytes; // stored before the error
};

class MusicParseBad : public ::testing::TestWithParam<BadScript> {};

TEST_P(MusicParseBad, GivesTheMessageAndKeepsEarlierBytes) {
    const BadScript& c = GetParam();
    TScriptedPrompt prompt; // the parser shows nothing itself
    TMusicBytes bytes{};
    QString error;
    // The error pointer makes the parser fill in the text instead of prompting; codes of notes
    // parsed before the failing one stay in the array, like C5 and Eb5 before Cb.
    EXPECT_FALSE(ParseMusicScript(QString::fromUtf8(c.script), 8, 0, 1, nullptr, bytes, &error));
    EXPECT_EQ(error.toStdString(), c.message);
    EXPECT_EQ(usedBytes(bytes), c.bytes);
}

// Note names are case-sensitive and Cb is not accepted; the quoted part is the script with spaces
// and 1/ prefixes removed. A script that ends mid-note gets only the short missing-characters
// text: P 1/1281 stores P 1/128 as 0x3D and then fails on the trailing 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicParseBad,
    ::testing::Values(
        BadScript{"A4 1/16", "Error in Music script!\r\n\"A416\"\r\nWrong Length \"A416\" at index 3", {}},
        BadScript{"c5 1/4", "Error in Music script!\r\n\"c54\"\r\nWrong Note \"c\" at index 1", {}},
        BadScript{"C54 Eb5 1/4 Cb5 1/4",
                  "Error in Music script!\r\n\"C54Eb54Cb54\"\r\nWrong Note \"Cb\" at index 9",
                  {0x50, 0x53}},
        BadScript{"C5", "Error in Music script!\r\n\"C5\"\r\nWrong Length \"C5\" at index 3", {}},
        BadScript{"C", "Missing script characters at the end", {}},
        BadScript{"C54 D", "Missing script characters at the end", {0x50}},
        BadScript{"C#", "Error in Music script!\r\n\"C#\"\r\nWrong Octave \"C#\" at index 3", {}},
        BadScript{"E8 1/4", "Error in Music script!\r\n\"E84\"\r\nWrong Octave \"E8\" at index 2", {}},
        BadScript{"G5 1/44", "Error in Music script!\r\n\"G544\"\r\nWrong Length \"G544\" at index 3", {}},
        BadScript{"P 1/3", "Error in Music script!\r\n\"P3\"\r\nWrong Length \"P3\" at index 2", {}},
        BadScript{"P 1/256", "Error in Music script!\r\n\"P256\"\r\nWrong Length \"P256\" at index 2", {}},
        BadScript{"P 1/1281", "Missing script characters at the end", {0x3D}},
        BadScript{"A4 P", "Error in Music script!\r\n\"A4P\"\r\nWrong Length \"A4\" at index 3", {}}),
    CaseName());

// Blank text counts as no script: the call returns false and empties the error instead of keeping
// old; every byte, prefilled with 0x12, ends as 0xFF.
TEST(MusicParse, EmptyScriptIsFalseWithoutMessage) {
    TScriptedPrompt prompt;
    TMusicBytes bytes{};
    bytes.fill(0x12);
    QString error = QStringLiteral("old");
    EXPECT_FALSE(ParseMusicScript(QStringLiteral(" \r\n "), 8, 0, 1, nullptr, bytes, &error));
    EXPECT_TRUE(usedBytes(bytes).empty());
    EXPECT_EQ(error, QString());
}

// Without an error pointer a failure only returns false; the prompt shows that no dialog appears
// instead.
TEST(MusicParse, ErrorsAreSilentWithoutAnErrorText) {
    TScriptedPrompt prompt; // any message fails the test
    TMusicBytes bytes{};
    EXPECT_FALSE(ParseMusicScript(QStringLiteral("c5 1/4"), 8, 0, 1, nullptr, bytes));
}

// The 49th note overflows the array, so the call fails with the too-long text yet keeps the first
// 48 codes of A4 1/2.
TEST(MusicParse, FortyNineNotesAreTooLongAndKeepFortyEight) {
    QString script;
    for (int i = 0; i < 49; ++i) script += QStringLiteral("A4 1/2 ");
    TMusicBytes bytes{};
    QString error;
    EXPECT_FALSE(ParseMusicScript(script, 8, 0, 1, nullptr, bytes, &error));
    EXPECT_EQ(error, QStringLiteral("Script too long!\r\n(Up to 48 Music Notes are valid)"));
    EXPECT_EQ(usedBytes(bytes), std::vector<int>(48, 0x89));

    // Each A4 1/2 plus its space is seven characters, so chop(7) removes exactly one note.
    script.chop(7); // exactly 48 notes are fine
    EXPECT_TRUE(ParseMusicScript(script, 8, 0, 1, nullptr, bytes));
}

// ---- tones -----------------------------------------------------------------

struct ToneCase {
    const char* script;
    int lengthNibble;
    int intervalNibble;
    std::vector<std::pair<double, int>> tones;
};

class MusicTones : public ::testing::TestWithParam<ToneCase> {};

// Slot 3 maps to index 2 of the sound array. The parser replaces that list with one entry per
// note, plus silent entries of frequency 0 for pauses and gaps, and leaves the other slots alone.
TEST_P(MusicTones, FrequenciesAndDurations) {
    const ToneCase& c = GetParam();
    TSoundsAr sounds;
    sounds[2].append({1.0, 1}); // slot 3's list is emptied first
    sounds[0].append({5.0, 5}); // other slots are left alone
    TMusicBytes bytes{};
    ASSERT_TRUE(ParseMusicScript(QString::fromUtf8(c.script), c.lengthNibble, c.intervalNibble, 3, &sounds, bytes));
    ASSERT_EQ(sounds[2].size(), qsizetype(c.tones.size()));
    for (size_t i = 0; i < c.tones.size(); ++i) {
        EXPECT_NEAR(sounds[2][i].Frequency, c.tones[i].first, 0.001) << i;
        EXPECT_EQ(sounds[2][i].Duration, c.tones[i].second) << i;
    }
    EXPECT_EQ(sounds[0].size(), 1);
}

// With length nibble 8, a 1/2 note lasts 250 ms and 1/1 lasts 500 ms; other nibbles scale this by
// n/8, rounding down. The gap is the duration times the interval nibble over 32, and a gap of 0
// adds no entry. So C5 1/4 at 3 and 5 lasts 125*3/8 = 46 ms with a 46*5/32 = 7 ms gap. Frequencies
// are top-octave values divided down, as 2093/4 for C5.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicTones,
    ::testing::Values(ToneCase{"C5 1/4", 3, 5, {{2093.00 / 4, 46}, {0, 7}}},
                      ToneCase{"A4 1/2 P 1/8", 8, 0, {{440.0, 250}, {0, 62}}},
                      // 0xFF configuration plays with the default 0x80
                      ToneCase{"A4 1/1 P 1/128", 15, 15, {{440.0, 500}, {0, 3}}},
                      ToneCase{"G#7 1/8", 0, 1, {{3322.44, 7}}}, // length 0 counts as 1; gap 7/32 = 0
                      ToneCase{"Eb6 1/1", 4, 8, {{2489.02 / 2, 250}, {0, 62}}}),
    CaseName());

// ---- bytes back to a script ------------------------------------------------

struct ScriptCase {
    std::vector<int> bytes;
    bool numerator;
    bool spaces;
    const char* script;
};

class MusicToScriptCases : public ::testing::TestWithParam<ScriptCase> {};

// Codes sit at even positions with 0xFF between them, so the decoder must skip unused entries. The
// numerator flag writes 1/N instead of N and the spaces flag separates tokens, but a pause keeps P
// joined to its length.
TEST_P(MusicToScriptCases, Writes) {
    const ScriptCase& c = GetParam();
    TScriptedPrompt prompt; // any message fails the test
    TMusicBytes bytes;
    bytes.fill(0xFF);
    for (size_t i = 0; i < c.bytes.size(); ++i) bytes[i * 2] = quint8(c.bytes[i]); // gaps of 0xFF are skipped
    QString script = QStringLiteral("old");
    EXPECT_TRUE(MusicToScript(bytes, c.numerator, c.spaces, script));
    EXPECT_EQ(script.toStdString(), c.script);
}

// An empty array decodes to an empty string and still returns true, replacing old.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicToScriptCases,
    ::testing::Values(ScriptCase{{0x50, 0x54, 0x97}, false, false, "C54E54G52"},
                      ScriptCase{{0x50, 0x54, 0x97}, true, true, "C5 1/4 E5 1/4 G5 1/2"},
                      ScriptCase{{0x50, 0x54, 0x97}, false, true, "C5 4 E5 4 G5 2"},
                      ScriptCase{{0x51}, true, true, "C#5 1/4"},
                      ScriptCase{{0x3D, 0xFD, 0x3C, 0xFC}, true, true, "P1/128 P1/16 P1/8 P1/1"},
                      ScriptCase{{0x3E}, false, false, "P128"}, // pitch 14 reads like 13
                      ScriptCase{{}, true, true, ""}),
    CaseName());

// Every code is decoded and parsed back with length nibble 8 and interval nibble 0. Notes return
// unchanged, while pauses return with octave bits 11 and pitch 14 as 13, the form the parser
// writes.
TEST(MusicToScript, RoundTripsEveryValidByte) {
    for (int b = 0; b < 0xFF; ++b) {
        // Pitch 15 is the invalid code checked below, and the loop bound already leaves out 0xFF,
        // the empty marker.
        if ((b & 0x0F) == 15) continue;
        TMusicBytes bytes;
        bytes.fill(0xFF);
        bytes[0] = quint8(b);
        QString script;
        ASSERT_TRUE(MusicToScript(bytes, true, true, script));
        TMusicBytes back{};
        ASSERT_TRUE(ParseMusicScript(script, 8, 0, 1, nullptr, back)) << script.toStdString();
        int expected = b;
        if ((b & 0x0F) >= 12) expected = (b & 0xC0) | 0x30 | ((b & 0x0F) == 14 ? 13 : (b & 0x0F)); // pauses: octave 3
        EXPECT_EQ(back[0], expected) << script.toStdString();
    }
}

// A pitch-15 code at array position 3 makes the decoder return false but still write text: after
// the valid C5 1/4 the bad note appears as Index 3: with ? for its name. MusicDataErrorText wraps
// that text for display.
TEST(MusicToScript, InvalidPitchIsReported) {
    TScriptedPrompt prompt; // the decoder shows nothing itself
    TMusicBytes bytes;
    bytes.fill(0xFF);
    bytes[0] = 0x50;
    bytes[3] = 0x5F;
    QString script;
    EXPECT_FALSE(MusicToScript(bytes, true, true, script));
    EXPECT_EQ(script, QStringLiteral("C5 1/4 Index 3:?5 1/4"));
    EXPECT_EQ(MusicDataErrorText(script), QStringLiteral("Error in Music data!\r\n\"C5 1/4 Index 3:?5 1/4\""));
}

// Sharp and flat spellings share an index (C# and Db are both 1), the last of the 20 rows has
// index 14, and row 13 divided by the first octave divisor gives A4 at 440 Hz.
TEST(MusicTables, RowsAndOrder) {
    ASSERT_EQ(MusicNoteTable().size(), 20);
    EXPECT_EQ(MusicNoteTable()[1].Name, QStringLiteral("C#"));
    EXPECT_EQ(MusicNoteTable()[2].Name, QStringLiteral("Db"));
    EXPECT_EQ(MusicNoteTable()[2].Index, 1);
    EXPECT_EQ(MusicNoteTable()[19].Index, 14);
    EXPECT_DOUBLE_EQ(MusicNoteTable()[13].Frequency / OctaveTable()[0].Divisor, 440.0);
    EXPECT_EQ(PauseLenTable().size(), 8);
    EXPECT_EQ(NoteLenTable()[3].Value, 1);
}

} // namespace
