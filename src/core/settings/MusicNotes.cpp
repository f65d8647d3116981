/*
 * Converts between a music script and 48 note bytes. Each byte packs pitch in bits 0..3, octave
 * index in bits 4..5 and length index in bits 6..7; 0xFF marks an unused slot. ParseMusicScript
 * reads name, octave and length for each note (name and length for a pause) and can fill one
 * slot's tone list. MusicToScript turns the bytes back into text. Both index the lookup tables
 * here, whose row order fixes the encoded values.
 */
#include "core/settings/MusicNotes.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"

#include <algorithm>

namespace {

constexpr int PitchPauseLong = 12;  // pauses 1/8 .. 1/1
constexpr int PitchPauseShort = 13; // pauses 1/128 .. 1/16 (14 is read the same way)
constexpr int PitchInvalid = 15;
constexpr int PauseOctaveIndex = 3;
constexpr int DefaultNoteConfig = 0x80; // note length 8, interval 0

// Index of the row whose name is `name`, -1 when there is none.
template <typename Table>
int findName(const Table& table, const QString& name) {
    // The first match wins, so "P" finds the row of pitch 12.
    for (int i = 0; i < table.size(); ++i)
        if (table[i].Name == name) return i;
    return -1;
}

// The longest run of up to maxDigits digit characters from position pos.
QString digitRun(const QString& text, qsizetype pos, int maxDigits) {
    qsizetype end = pos;
    while (end < text.size() && end - pos < maxDigits && text[end].isDigit()) ++end;
    return text.mid(pos, end - pos);
}

QString cleanScript(const QString& script) {
    QString cleaned = script;
    cleaned.remove(QLatin1Char(' '));
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\n'));
    // Every "1/" goes, so "C5 1/4 P1/16" becomes "C54P16" and a length "1/1" leaves "1".
    cleaned.remove(QLatin1String("1/"));
    return cleaned;
}

} // namespace

const QList<TMusicNote>& MusicNoteTable() {
    static const QList<TMusicNote> table = {
        {0, QStringLiteral("C"), 2093.00},   {1, QStringLiteral("C#"), 2217.46}, {1, QStringLiteral("Db"), 2217.46},
        {2, QStringLiteral("D"), 2349.32},   {3, QStringLiteral("D#"), 2489.02}, {3, QStringLiteral("Eb"), 2489.02},
        {4, QStringLiteral("E"), 2637.02},   {5, QStringLiteral("F"), 2793.83},  {6, QStringLiteral("F#"), 2959.96},
        {6, QStringLiteral("Gb"), 2959.96},  {7, QStringLiteral("G"), 3135.96},  {8, QStringLiteral("G#"), 3322.44},
        {8, QStringLiteral("Ab"), 3322.44},  {9, QStringLiteral("A"), 3520.00},  {10, QStringLiteral("A#"), 3729.31},
        {10, QStringLiteral("Bb"), 3729.31}, {11, QStringLiteral("B"), 3951.07}, {12, QStringLiteral("P"), 0},
        {13, QStringLiteral("P"), 0},        {14, QStringLiteral("P"), 0},
    };
    return table;
}

const QList<TOctave>& OctaveTable() {
    static const QList<TOctave> table = {
        {QStringLiteral("4"), 8}, {QStringLiteral("5"), 4}, {QStringLiteral("6"), 2}, {QStringLiteral("7"), 1}};
    return table;
}

const QList<TNoteLen>& NoteLenTable() {
    static const QList<TNoteLen> table = {
        {QStringLiteral("8"), 8}, {QStringLiteral("4"), 4}, {QStringLiteral("2"), 2}, {QStringLiteral("1"), 1}};
    return table;
}

const QList<TNoteLen>& PauseLenTable() {
    static const QList<TNoteLen> table = {
        {QStringLiteral("128"), 128}, {QStringLiteral("64"), 64}, {QStringLiteral("32"), 32},
        {QStringLiteral("16"), 16},   {QStringLiteral("8"), 8},   {QStringLiteral("4"), 4},
        {QStringLiteral("2"), 2},     {QStringLiteral("1"), 1}};
    return table;
}

bool ParseMusicScript(const QString& script, int lengthNibble, int intervalNibble, int slot, TSoundsAr* sounds,
                      TMusicBytes& bytes48, QString* errorText) {
    // Filling first leaves every slot after the last note at 0xFF, which MusicToScript skips.
    bytes48.fill(0xFF);
    if (errorText) errorText->clear();
    TSounds* tones = nullptr;
    if (sounds && slot >= 1 && slot <= int(sounds->size())) {
        tones = &(*sounds)[slot - 1];
        tones->clear();
    }
    const QString text = cleanScript(script);
    const auto fail = [&](const QString& format, const QVariantList& args) {
        const QString message = FormatText(format, args);
        if (errorText) *errorText = message;
        return false;
    };
    const auto& notes = MusicNoteTable();

    qsizetype pos = 0; // 0-based; messages give 1-based positions
    int count = 0;
    for (;;) {
        // The end of the text is success only after at least one note, so an empty script fails
        // with no message.
        if (pos >= text.size()) return count > 0;
        if (count >= MusicNoteCount)
            return fail(QStringLiteral("Script too long!\\n(Up to %d Music Notes are valid)"), {MusicNoteCount});
        // One leftover character cannot hold a name and a length; this check also lets the next
        // lines read text[pos + 1].
        if (text.size() - pos == 1) return fail(QStringLiteral("Missing script characters at the end"), {});

        QString name = text.mid(pos, 1);
        if (text[pos + 1] == QLatin1Char('#') || text[pos + 1] == QLatin1Char('b')) name += text[pos + 1];
        pos += name.size();
        const int noteRow = findName(notes, name);
        // pos now points just past the name, which is the 1-based position of its first character.
        if (noteRow < 0)
            return fail(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Note \"%s\" at index %d"),
                        {text, name, int(pos)});

        int pitch = notes[noteRow].Index;
        int octaveIndex = PauseOctaveIndex;
        int lengthIndex = 0;
        int lengthValue = 1;
        QString lengthText;
        if (name != QLatin1String("P")) {
            const QString octave = text.mid(pos, 1);
            octaveIndex = findName(OctaveTable(), octave);
            if (octave.isEmpty() || octaveIndex < 0)
                return fail(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Octave \"%s%s\" at index %d"),
                            {text, name, octave, int(pos + 1)});
            ++pos;
            lengthText = digitRun(text, pos, 2);
            // Two digits are taken, so "C516" fails on "16" instead of reading length "1".
            lengthIndex = lengthText.isEmpty() ? -1 : findName(NoteLenTable(), lengthText);
            if (lengthIndex < 0)
                return fail(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s%s\" at index %d"),
                            {text, name, octave, lengthText, int(pos + 1)});
            lengthValue = NoteLenTable()[lengthIndex].Value;
        } else {
            // Three digits are needed for "128".
            lengthText = digitRun(text, pos, 3);
            const int pauseIndex = lengthText.isEmpty() ? -1 : findName(PauseLenTable(), lengthText);
            if (pauseIndex < 0)
                return fail(QStringLiteral("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s\" at index %d"),
                            {text, name, lengthText, int(pos + 1)});
            lengthValue = PauseLenTable()[pauseIndex].Value;
            // Pause indexes 4..7 (1/8 .. 1/1) become pitch 12 with length index 0..3; indexes 0..3
            // (1/128 .. 1/16) become pitch 13 with the same index.
            if (pauseIndex >= 4) {
                pitch = PitchPauseLong;
                lengthIndex = pauseIndex - 4;
            } else {
                pitch = PitchPauseShort;
                lengthIndex = pauseIndex;
            }
        }
        // Example: "C54" gives 0 + 16*1 + 64*1 = 0x50; "P16" gives 13 + 16*3 + 64*3 = 0xFD.
        bytes48[count++] = quint8(pitch + 16 * octaveIndex + 64 * lengthIndex);
        pos += lengthText.size();

        if (tones) {
            // Both nibbles at 15 are replaced by length 8 and interval 0, and stay replaced for
            // the later notes.
            if (lengthNibble == 15 && intervalNibble == 15) {
                lengthNibble = DefaultNoteConfig >> 4;
                intervalNibble = DefaultNoteConfig & 0x0F;
            }
            // Table frequencies are for octave 7 and are divided by the octave's divisor: A5 is
            // 3520 / 4 = 880 Hz.
            const double frequency =
                pitch < PitchPauseLong ? notes[noteRow].Frequency / OctaveTable()[octaveIndex].Divisor : 0.0;
            // Integer math: a 1/4 note with length nibble 8 lasts 500 / 4 * 8 / 8 = 125 ms; a
            // 1/128 pause gets 500 / 128 = 3 ms. A nibble of 0 counts as 1.
            const int duration = ((500 / lengthValue) * std::max(lengthNibble, 1)) / 8;
            tones->append({frequency, duration});
            // With interval nibble 4 that note is followed by 125 * 4 / 32 = 15 ms of silence;
            // gaps under 1 ms are not added.
            const int gap = (duration * intervalNibble) / 32;
            if (gap >= 1) tones->append({0.0, gap});
        }
    }
}

bool MusicToScript(const TMusicBytes& bytes48, bool showNumerator, bool showSpaces, QString& script) {
    const QString prefix = showNumerator ? QStringLiteral("1/") : QString();
    const QString separator = showSpaces ? QStringLiteral(" ") : QString();
    const auto& notes = MusicNoteTable();
    bool ok = true;
    QString text;
    for (int i = 0; i < MusicNoteCount; ++i) {
        const quint8 b = bytes48[i];
        if (b == 0xFF) continue;
        const int pitch = b & 0x0F;
        const int octaveIndex = (b >> 4) & 0x03;
        const int lengthIndex = b >> 6;
        // Pitches 12..14 decode as pauses; 14 takes the same pause index as 13, and the octave
        // bits are not read.
        if (pitch >= PitchPauseLong && pitch < PitchInvalid) {
            const int pauseIndex = pitch == PitchPauseLong ? lengthIndex + 4 : lengthIndex;
            text += QLatin1String("P") + prefix + PauseLenTable()[pauseIndex].Name + separator;
            continue;
        }
        if (pitch == PitchInvalid) {
            // Pitch 15 in a byte other than 0xFF writes an "Index n:?" marker instead of a name
            // and fails the result; octave and length are still appended.
            text += FormatText(QStringLiteral("Index %d:%s"), {i, QStringLiteral("?")});
            ok = false;
        } else {
            // The sharp name comes first in the table, so pitch 1 is written "C#", never "Db".
            const auto row = std::find_if(notes.begin(), notes.end(), [&](const TMusicNote& n) { return n.Index == pitch; });
            text += row->Name;
        }
        // With both options 0x50 gives "C5 1/4 "; without them it gives "C54", which
        // ParseMusicScript reads back.
        text += OctaveTable()[octaveIndex].Name + separator + prefix + NoteLenTable()[lengthIndex].Name + separator;
    }
    // Trimming drops the separator after the last note.
    script = text.trimmed();
    return ok;
}

QString MusicDataErrorText(const QString& script) {
    return FormatText(QStringLiteral("Error in Music data!\\n\"%s\""), {script});
}
