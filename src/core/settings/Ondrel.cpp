/*
 * Holds one ESC's setup section as per-id 16-bit values plus raw fixed-size fields (layout, MCU,
 * name, note array), and converts between that state and the byte image. LoadFromImage resets the
 * object, then decode finds the plain image through ParseMcuTag, trying two deciphering modes when
 * the plain tag is missing. decode reads the hardware bytes before the programmable ones, because
 * ranges, defaults and availability all derive from the layout and firmware revisions, the
 * capability bytes and the layout name. SaveToImage rebuilds a plain image from the current state,
 * and CopyTo round-trips through SaveToImage and LoadFromImage.
 */
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelRules.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/settings/SetupCipher.h"

#include <algorithm>
#include <stdexcept>

namespace {

// How a range or a default depends on the object.
enum TRule : quint8 {
    Fixed,
    DirectionRange, // 1..4 below layout 42, 1..6 from 42
    BrakeRange,     // 0..100 when non-damped capable, else 0..1
    MinThrottleDef, // 1000, 1040 from revision 32.40
    MaxThrottleDef, // 2000, 1960 from revision 32.40
    VoltProtDef,    // from the voltage sense capability byte
    CurrProtDef,    // the current sense capability byte
    PowerProtDef,   // 0 on some boards, else 1
    NondampedDef,   // 1 on some boards, else 0
    NoDefault,      // asking is a programming error
};

// Min and Max are inclusive bounds for InRange. Default is used only by rules that do not compute
// their own value.
struct TRangeRow {
    quint16 Min;
    quint16 Max;
    quint16 Default;
    TRule Rule;
};

// Indexed by parameter id.
constexpr std::array<TRangeRow, ParamCount> RangeTable{{
    {0, 255, NoValue, Fixed},          // 0 invalid
    {32, 64, NoValue, Fixed},          // 1 main revision
    {0, 9, NoValue, Fixed},            // 2 sub revision
    {64, 128, NoValue, Fixed},         // 3 layout revision
    {1, 6, 1, DirectionRange},         // 4 direction
    {3, 150, 50, Fixed},               // 5 rampup power
    {16, 48, 24, Fixed},               // 6 PWM frequency
    {0, 31, 16, Fixed},                // 7 timing
    {1, 3, 2, Fixed},                  // 8 demag
    {900, 2100, 1000, MinThrottleDef}, // 9 min throttle
    {900, 2100, 1500, Fixed},          // 10 center throttle
    {900, 2100, 2000, MaxThrottleDef}, // 11 max throttle
    {0, 1, 1, Fixed},                  // 12 throttle cal
    {0, 255, 140, Fixed},              // 13 temperature protection
    {0, 16, 0, VoltProtDef},           // 14 low voltage protection
    {0, 200, 0, CurrProtDef},          // 15 current protection
    {0, 1, 1, PowerProtDef},           // 16 low RPM power protect
    {0, 100, 0, BrakeRange},           // 17 brake on stop
    {0, 254, 40, Fixed},               // 18 beep volume
    {0, 255, 80, Fixed},               // 19 beacon volume
    {0, 3600, 600, Fixed},             // 20 beacon delay
    {0, 255, 0, Fixed},                // 21 LED control
    {0, 255, 0, Fixed},                // 22 max acceleration
    {0, 1, 0, NondampedDef},           // 23 non-damped mode
    {1, 254, 100, Fixed},              // 24 current sense calibration
    {0, 255, 255, Fixed},              // 25 note config
    {0, 1, 0, Fixed},                  // 26 sine mode
    {0, 1, 0, Fixed},                  // 27 auto telemetry
    {0, 255, NoValue, Fixed},          // 28 dummy
    {0, 255, NoValue, Fixed},          // 29 voltage sense capable
    {0, 255, NoValue, Fixed},          // 30 current sense capable
    {0, 255, NoValue, Fixed},          // 31 LED capable 0
    {0, 255, NoValue, Fixed},          // 32 LED capable 1
    {0, 255, NoValue, Fixed},          // 33 LED capable 2
    {0, 255, NoValue, Fixed},          // 34 LED capable 3
    {0, 255, NoValue, Fixed},          // 35 non-damped capable
    {0, 255, NoValue, NoDefault},      // 36 layout
    {0, 255, NoValue, NoDefault},      // 37 MCU
    {0, 255, NoValue, NoDefault},      // 38 name
    {0, 255, NoValue, Fixed},          // 39 music
}};

// The layout revision from which an id exists; 0 = always, 255 = never.
constexpr std::array<quint8, ParamCount> ExistsFromLayout{{
    255, 0, 0, 0,  0,  0,  0,  0,  0,   0,  //  0..9
    0,   0, 0, 0,  0,  0,  0,  0,  0,   0,  // 10..19
    0,   0, 0, 41, 41, 41, 42, 42, 255, 0,  // 20..29
    0,   0, 0, 0,  0,  41, 0,  0,  0,   41, // 30..39
}};

// A capability byte of 255 means the hardware lacks that feature.
constexpr quint8 NoCapability = 255;
// Low voltage protection is stored raised by 24 when nonzero: value 6 is written as 30, and a raw
// byte of 30 reads back as 6.
constexpr int VoltProtStoredOffset = 24;

// Trims blanks and control characters from both ends.
QString trimControls(const QString& text) {
    // Any code point up to 0x20 counts as blank, so spaces, NUL and the other control characters
    // are all trimmed.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Each byte becomes the Latin-1 character with the same code. dropFF skips unwritten 0xFF bytes,
// and dropHash skips the '#' markers around layout and MCU text.
template <std::size_t N> QString fieldText(const std::array<quint8, N>& field, bool dropHash, bool dropFF) {
    QString text;
    for (quint8 b : field) {
        if (dropFF && b == 0xFF) continue;
        if (dropHash && b == '#') continue;
        text += QChar(b);
    }
    return text;
}

template <std::size_t N>
void copyField(std::array<quint8, N>& field, const QByteArray& bytes, qsizetype offset) {
    for (std::size_t i = 0; i < N; ++i) {
        const qsizetype at = offset + qsizetype(i);
        // Bytes past the end of the input read as 0xFF, the value of unwritten flash.
        field[i] = at < bytes.size() ? quint8(bytes[at]) : 0xFF;
    }
}

template <std::size_t N>
void putField(QByteArray& image, const std::array<quint8, N>& field, qsizetype offset) {
    // Expects image to reach offset + N. SaveToImage sizes its image to SetupImageSize first.
    for (std::size_t i = 0; i < N; ++i)
        image[offset + qsizetype(i)] = char(field[i]);
}

// An empty array also counts as all 0xFF.
bool allFF(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return quint8(c) == 0xFF; });
}

} // namespace

TOndrel::TOndrel() {
    Reset();
}

void TOndrel::Reset() {
    m_statusText.clear();
    m_readStatus = TReadStatus::ReadFailed;
    m_prototypeImage = false;
    m_mcuId = 0;
    m_inputFramesGood = 0;
    m_inputFramesBad = 0;
    // The layout name is cleared before the default loop, so the rules that test it see no layout.
    m_layoutName.clear();
    m_escLayout.fill(0xFF);
    m_escName.fill(' ');
    // The revisions are set before the default loop below, because DefaultValue reads the layout
    // revision for existence and the firmware revision for the throttle defaults.
    m_values[Eep_Layout_Revision] = SupportedLayoutRevision;
    m_values[Eep_FW_Main_Revision] = SupportedMainRevision;
    m_values[Eep_FW_Sub_Revision] = SupportedSubRevision;
    m_escMcu.fill(0xFF);
    m_noteArray.fill(0xFF);
    // Ascending order: ids 14 and 15 take their defaults from the capability
    // bytes as they stand before ids 29 and 30 are reset.
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Nondamped_Capable; ++id)
        if (id != Eep_Dummy) SetDefault(id);
}

void TOndrel::refreshLayoutName() {
    // Drops the '#' markers and 0xFF bytes, then trims, so "#ABC#" followed by 0xFF bytes gives
    // "ABC".
    m_layoutName = trimControls(fieldText(m_escLayout, true, true));
}

void TOndrel::storeRaw(quint8 id, quint16 value) {
    // Invalid, dummy and out-of-table ids are ignored.
    if (id >= m_values.size() || id == Eep_Invalid || id == Eep_Dummy) return;
    // One-byte parameters keep only their low byte, so 300 is stored as 44.
    m_values[id] = ParamWidth(id) == 2 ? value : quint16(value & 0xFF);
}

TReadStatus TOndrel::LoadFromImage(const QByteArray& bytes, QString* failure) {
    // Resets first so nothing from an earlier load survives a partial decode.
    Reset();
    // Reset does not clear m_enciphered, so it is cleared here and set again only by decode.
    m_enciphered = false;
    // An input longer than SetupFlashAddress is taken as a whole flash image, and the section is
    // read from that offset. A shorter input is the section itself.
    const QByteArray section = bytes.size() > SetupFlashAddress ? bytes.mid(SetupFlashAddress) : bytes;
    TReadStatus status = TReadStatus::ReadFailed;
    try {
        status = decode(section);
    } catch (const std::exception&) {
        status = TReadStatus::ReadFailed; // the cipher refuses only a wrong address; never expected here
    }
    // n is the section size reported in the too-short message.
    const int n = int(section.size());
    switch (status) {
    case TReadStatus::FirmwareTooNew:
        m_statusText = FormatText(
            QStringLiteral("This application supports firmware up to revision %d.%d.\\nFound firmware "
                           "revision: %s"),
            {SupportedMainRevision, SupportedSubRevision, RevisionText()});
        break;
    case TReadStatus::UnknownMcu:
        m_statusText = FormatText(
            QStringLiteral("MCU ID error!\\n\"%s\"\\n\\nUnflashed, erased or invald ESC type?"), {McuText()});
        break;
    case TReadStatus::ReadFailed:
        m_statusText = FormatText(QStringLiteral("Setup read failed for unknown reason"));
        break;
    case TReadStatus::SectionErased:
        m_statusText = FormatText(QStringLiteral("Setup section seems to be erased"));
        break;
    case TReadStatus::SectionTooShort:
        m_statusText = FormatText(QStringLiteral("Setup section size too small: %d"), {n});
        break;
    default:
        m_statusText.clear();
        break;
    }
    // On failure the values return to their defaults. Reset also empties m_statusText, so the text
    // survives only in failure and the log, while m_readStatus still records the failing status.
    if (!HoldsDecodedValues(status)) {
        const QString text = m_statusText;
        if (LogActive()) LogWriteLnRed(text);
        if (failure) *failure = text;
        Reset();
    }
    m_readStatus = status;
    return status;
}

// Works out the plain image and decodes it.
TReadStatus TOndrel::decode(QByteArray section) {
    // The checks run in order: size, erased, plain MCU tag, then deciphering, which is tried only
    // when the plain tag is missing and the section holds a full image.
    if (section.size() < SetupMinSectionSize) return TReadStatus::SectionTooShort;
    if (allFF(section)) return TReadStatus::SectionErased;
    // ParseMcuTag rewrites m_escMcu on every attempt, so the MCU field left behind comes from the
    // last attempt.
    TReadStatus status = ParseMcuTag(section.mid(McuFieldOffset, McuFieldSize));
    if (status == TReadStatus::ReadFailed && section.size() >= SetupImageSize) {
        QByteArray plain = section;
        // First deciphering mode: a valid or unknown MCU tag in the result marks the section as
        // enciphered.
        DecipherSetup(plain, SetupFlashAddress, false);
        if (allFF(plain)) return TReadStatus::SectionErased;
        status = ParseMcuTag(plain.mid(McuFieldOffset, McuFieldSize));
        if (status == TReadStatus::Valid || status == TReadStatus::UnknownMcu) {
            m_enciphered = true;
            section = plain;
        } else {
            // Second mode, on a fresh copy: any MCU tag in the result makes the image a prototype
            // sample, and no tag makes the read fail.
            plain = section;
            DecipherSetup(plain, SetupFlashAddress, true);
            if (allFF(plain)) return TReadStatus::SectionErased;
            if (ParseMcuTag(plain.mid(McuFieldOffset, McuFieldSize)) == TReadStatus::ReadFailed)
                return TReadStatus::ReadFailed;
            status = TReadStatus::PrototypeSample;
            m_enciphered = true;
            section = plain;
        }
    }
    // A short section (or one that shrank by deciphering) reads as unwritten bytes.
    if (section.size() < SetupImageSize)
        section.append(QByteArray(SetupImageSize - section.size(), char(0xFF)));
    // Every offset below SetupImageSize exists after the padding above.
    auto byteAt = [&section](int offset) { return quint8(section[offset]); };

    if (HoldsDecodedValues(status)) {
        copyField(m_escLayout, section, LayoutFieldOffset);
        refreshLayoutName();
    }
    // A prototype sample keeps only the layout field and the firmware revisions; the other values
    // stay at the defaults set by Reset.
    if (status == TReadStatus::PrototypeSample) {
        m_prototypeImage = true;
        m_values[Eep_FW_Main_Revision] = byteAt(0);
        m_values[Eep_FW_Sub_Revision] = byteAt(1);
        return TReadStatus::PrototypeSample;
    }
    if (status != TReadStatus::Valid) return status;

    m_values[Eep_FW_Main_Revision] = byteAt(0);
    m_values[Eep_FW_Sub_Revision] = byteAt(1);
    m_values[Eep_Layout_Revision] = byteAt(2);
    // The main revision must lie in 31..40 and the sub revision in 0..99, or the bytes are not
    // taken as a setup.
    if (FwMainRevision() > 40 || FwMainRevision() < 31 || FwSubRevision() > 99)
        return TReadStatus::ReadFailed;
    if (IsTooNew()) return TReadStatus::FirmwareTooNew;

    copyField(m_escName, section, NameFieldOffset);
    // LED bytes of 0xFF are read as 0, meaning no LED.
    for (quint8 id = Eep_Hw_LED_Capable_0; id <= Eep_Hw_LED_Capable_3; ++id) {
        const quint8 b = byteAt(ParamOffset(id));
        m_values[id] = b == 0xFF ? 0 : b;
    }
    m_values[Eep_Hw_Voltage_Sense_Capable] = byteAt(ParamOffset(Eep_Hw_Voltage_Sense_Capable));
    m_values[Eep_Hw_Current_Sense_Capable] = byteAt(ParamOffset(Eep_Hw_Current_Sense_Capable));
    // Before layout 41 there is no non-damped capability byte, so it is stored as 0xFF, and note
    // config and note array keep their Reset values.
    if (LayoutRevision() < 41) {
        m_values[Eep_Nondamped_Capable] = 0xFF;
    } else {
        m_values[Eep_Nondamped_Capable] = byteAt(ParamOffset(Eep_Nondamped_Capable));
        m_values[Eep_Note_Config] = byteAt(ParamOffset(Eep_Note_Config));
        copyField(m_noteArray, section, NoteArrayOffset);
    }
    // The hardware bytes were read above first, because availability, ranges and defaults of the
    // programmable ids depend on them.
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        // Current protection on a layout with a false current sensor is read although unavailable.
        // SetValueChecked then stores its default, taken from the current sense byte.
        if (!IsAvailable(id) && !(id == Eep_Pgm_Curr_Prot && HasFalseCurrentSensor())) {
            storeRaw(id, NoValue);
            continue;
        }
        const int offset = ParamOffset(id);
        quint16 raw = byteAt(offset);
        // Two-byte values are little-endian: bytes E8 03 give 1000.
        if (ParamWidth(id) == 2) raw = quint16(raw + 256 * byteAt(offset + 1));
        if (id == Eep_Pgm_Volt_Prot && raw >= VoltProtStoredOffset && raw <= 254) raw -= VoltProtStoredOffset;
        // On an ESC without non-damped capability, any brake above the minimum becomes the
        // maximum, so raw 50 becomes 1.
        if (id == Eep_Pgm_Brake_On_Stop && !IsNonDampedCapable() && raw > MinValue(id)) raw = MaxValue(id);
        // Unavailable or out-of-range values fall back to the default.
        SetValueChecked(id, raw);
    }
    return TReadStatus::Valid;
}

QByteArray TOndrel::SaveToImage() const {
    // Bytes not written below stay 0xFF. The image is always written plain, whatever m_enciphered
    // holds.
    QByteArray image(SetupImageSize, char(0xFF));
    image[0] = char(FwMainRevision());
    image[1] = char(FwSubRevision());
    image[2] = char(LayoutRevision());
    image[ParamOffset(Eep_Hw_Voltage_Sense_Capable)] = char(m_values[Eep_Hw_Voltage_Sense_Capable]);
    image[ParamOffset(Eep_Hw_Current_Sense_Capable)] = char(m_values[Eep_Hw_Current_Sense_Capable]);
    // Without any LED, all four LED capability bytes are written as 0.
    const bool leds = HardwareSupports(Eep_Pgm_LED_Control);
    for (quint8 id = Eep_Hw_LED_Capable_0; id <= Eep_Hw_LED_Capable_3; ++id)
        image[ParamOffset(id)] = leds ? char(m_values[id]) : char(0);
    if (LayoutRevision() >= 41) {
        image[ParamOffset(Eep_Nondamped_Capable)] = char(m_values[Eep_Nondamped_Capable]);
        image[ParamOffset(Eep_Note_Config)] = char(m_values[Eep_Note_Config]);
        putField(image, m_noteArray, NoteArrayOffset);
    }
    putField(image, m_escLayout, LayoutFieldOffset);
    putField(image, m_escMcu, McuFieldOffset);
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        // Ids this ESC lacks are written as NoValue. Two ids that exist in the layout but lack
        // hardware are written as 0 instead: current protection on a false sensor, and LED
        // control.
        quint16 v = NoValue;
        if (IsAvailable(id)) {
            v = GetValue(id);
            // This is the inverse of the read step: 6 is written as 30, and 0 stays 0.
            if (id == Eep_Pgm_Volt_Prot && v != 0) v = quint16(v + VoltProtStoredOffset);
        } else if (ExistsInLayout(id)) {
            if (id == Eep_Pgm_Curr_Prot && HasFalseCurrentSensor())
                v = 0;
            else if (id == Eep_Pgm_LED_Control)
                v = 0;
        }
        const int offset = ParamOffset(id);
        image[offset] = char(v & 0xFF);
        // The high byte goes second, matching the little-endian read.
        if (ParamWidth(id) == 2) image[offset + 1] = char(v >> 8);
    }
    putField(image, m_escName, NameFieldOffset);
    return image;
}

void TOndrel::CopyTo(TOndrel* target, bool withStatus) const {
    if (!target) return;
    TLogSuspendGuard suspend;
    // For any status that compares above PrototypeSample there are no values to copy, so the
    // target is only reset.
    if (m_readStatus > TReadStatus::PrototypeSample) {
        target->Reset();
        return;
    }
    // The image and the counters are captured before loading, so they stay correct even when
    // target is this object, whose frame counters LoadFromImage resets.
    const QByteArray image = SaveToImage();
    const quint8 protocol = m_inputProtocol;
    const quint32 good = m_inputFramesGood;
    const quint32 bad = m_inputFramesBad;
    target->LoadFromImage(image);
    if (withStatus) target->SetInputStatus(protocol, good, bad);
}

void TOndrel::Invalidate() {
    // Only an object holding decoded values is downgraded; any other status is kept as it is.
    if (HoldsDecodedValues(m_readStatus)) m_readStatus = TReadStatus::ReadFailed;
}

void TOndrel::SetInputStatus(quint8 protocol, quint32 framesGood, quint32 framesBad) {
    m_inputProtocol = protocol;
    m_inputFramesGood = framesGood;
    m_inputFramesBad = framesBad;
}

// --- values

quint16 TOndrel::GetValue(quint8 id) const {
    // Invalid, dummy and out-of-table ids read as NoValue.
    if (id == Eep_Invalid || id == Eep_Dummy || id >= m_values.size()) return NoValue;
    return m_values[id];
}

bool TOndrel::SetValue(quint8 id, quint16 value) {
    if (id == Eep_Invalid || id == Eep_Dummy || id >= m_values.size()) return false;
    // Matches the read step: on an ESC without non-damped capability, any nonzero brake becomes
    // the maximum, 1.
    if (id == Eep_Pgm_Brake_On_Stop && !IsNonDampedCapable() && value != 0) value = MaxValue(id);
    // Returns true even when storeRaw narrows the value.
    storeRaw(id, value);
    return true;
}

void TOndrel::SetValueChecked(quint8 id, quint16 value) {
    // An unavailable id gets its default even when the value is in range.
    if (IsAvailable(id) && InRange(id, value))
        SetValue(id, value);
    else
        SetDefault(id);
}

void TOndrel::SetDefault(quint8 id) {
    SetValue(id, DefaultValue(id));
}

quint16 TOndrel::DefaultValue(quint8 id) const {
    if (id >= ParamCount) return NoValue;
    const TRangeRow& row = RangeTable[id];
    // This is tested before the layout check, so layout, MCU and name abort even where they do not
    // exist.
    if (row.Rule == NoDefault) AbortSilently(); // a programming error: these ids have no default
    if (!ExistsInLayout(id)) return NoValue;
    switch (row.Rule) {
    case MinThrottleDef:
        // Revision 32.40 gives RevisionNumber 3240, the first revision with throttle defaults 1040
        // and 1960.
        return RevisionNumber() >= 3240 ? 1040 : 1000;
    case MaxThrottleDef:
        return RevisionNumber() >= 3240 ? 1960 : 2000;
    case VoltProtDef: {
        const quint16 c = m_values[Eep_Hw_Voltage_Sense_Capable];
        // A capability byte of 30 gives default 6. A byte of 255, or anything below 24, gives 0.
        return c >= VoltProtStoredOffset && c <= 254 ? quint16(c - VoltProtStoredOffset) : 0;
    }
    case CurrProtDef: {
        const quint16 c = m_values[Eep_Hw_Current_Sense_Capable];
        // A byte of 255 (no sensor) gives 0; any other byte is itself the default.
        return c == NoCapability ? 0 : c;
    }
    case PowerProtDef:
        return IsPowerProtOffLayout(m_layoutName) ? 0 : 1;
    case NondampedDef:
        return IsNondampedDefaultLayout(m_layoutName) ? 1 : 0;
    default:
        return row.Default;
    }
}

void TOndrel::GetRange(quint8 id, quint16& min, quint16& max) const {
    // Ids beyond the table get the range 0..255.
    min = 0;
    max = 255;
    if (id >= ParamCount) return;
    const TRangeRow& row = RangeTable[id];
    min = row.Min;
    max = row.Max;
    // Direction allows 1..4 below layout 42 and 1..6 from 42 on. Brake allows 0..100 only with
    // non-damped capability, and 0..1 otherwise.
    if (row.Rule == DirectionRange) max = LayoutRevision() < 42 ? 4 : 6;
    if (row.Rule == BrakeRange) max = IsNonDampedCapable() ? 100 : 1;
}

quint16 TOndrel::MinValue(quint8 id) const {
    quint16 min, max;
    GetRange(id, min, max);
    return min;
}

quint16 TOndrel::MaxValue(quint8 id) const {
    quint16 min, max;
    GetRange(id, min, max);
    return max;
}

bool TOndrel::InRange(quint8 id, quint16 value) const {
    quint16 min, max;
    GetRange(id, min, max);
    return value >= min && value <= max;
}

bool TOndrel::ExistsInLayout(quint8 id) const {
    if (id >= ParamCount) return false;
    const quint8 from = ExistsFromLayout[id];
    // For example, sine mode exists from layout 42, so at layout 41 it is absent and its default
    // is NoValue.
    return from != 255 && LayoutRevision() >= from;
}

bool TOndrel::HardwareSupports(quint8 id) const {
    // A current sensor counts only if its byte is not 255 and the layout does not mark it false.
    const bool currentSense =
        m_values[Eep_Hw_Current_Sense_Capable] != NoCapability && !HasFalseCurrentSensor();
    switch (id) {
    case Eep_Pgm_Volt_Prot:
        return m_values[Eep_Hw_Voltage_Sense_Capable] != NoCapability;
    case Eep_Pgm_Curr_Prot:
        return currentSense;
    case Eep_Pgm_LED_Control:
        return LedCount() > 0;
    case Eep_Pgm_Nondamped_Mode:
        // Needs the capability byte to be exactly 1.
        return LayoutRevision() >= 41 && m_values[Eep_Nondamped_Capable] == 1;
    case Eep_Pgm_Curr_Sense_Cal:
        return LayoutRevision() >= 41 && currentSense;
    default:
        return true;
    }
}

bool TOndrel::IsAvailable(quint8 id) const {
    return ExistsInLayout(id) && HardwareSupports(id);
}

bool TOndrel::IsShown(quint8 id) const {
    if (!IsAvailable(id)) return false;
    switch (id) {
    case Eep_Pgm_Ppm_Center_Throttle:
        // Center throttle is shown only for direction values above 2, and TX setup only below 3,
        // so the two never show together.
        return GetValue(Eep_Pgm_Direction) > 2;
    case Eep_Enable_TX_Setup:
        return GetValue(Eep_Pgm_Direction) < 3;
    case Eep_Pgm_Beacon_Delay:
        return GetValue(Eep_Pgm_Beacon_Strength) != 0;
    default:
        return true;
    }
}

bool TOndrel::IsDefault(quint8 id) const {
    // The name counts as default when it trims to nothing, and the note array when every byte is
    // 0xFF.
    if (id == Eep_Name) return NameText().isEmpty();
    if (id == Eep_Note_Array)
        return std::all_of(m_noteArray.cbegin(), m_noteArray.cend(), [](quint8 b) { return b == 0xFF; });
    return GetValue(id) == DefaultValue(id);
}

// --- texts and fields

QByteArray TOndrel::LayoutBytes() const {
    return QByteArray(reinterpret_cast<const char*>(m_escLayout.data()), LayoutFieldSize);
}

bool TOndrel::SetLayoutFromText(const QString& text) {
    // Empty text leaves the layout untouched and returns false.
    if (text.isEmpty()) return false;
    QString t = text;
    // The text is wrapped in '#' markers and padded with spaces, so "ABC" becomes "#ABC#" followed
    // by spaces, cut at LayoutFieldSize.
    if (!t.startsWith(QLatin1Char('#'))) t.prepend(QLatin1Char('#'));
    if (!t.endsWith(QLatin1Char('#'))) t.append(QLatin1Char('#'));
    const QByteArray bytes = t.toLatin1();
    m_escLayout.fill(' ');
    std::copy_n(bytes.cbegin(), std::min<qsizetype>(bytes.size(), LayoutFieldSize), m_escLayout.begin());
    refreshLayoutName();
    return true;
}

QByteArray TOndrel::McuBytes() const {
    return QByteArray(reinterpret_cast<const char*>(m_escMcu.data()), McuFieldSize);
}

QString TOndrel::McuText() const {
    return trimControls(fieldText(m_escMcu, false, true));
}

QString TOndrel::McuDisplayText() const {
    QString text = McuText();
    // Removes the tag prefix wherever it occurs, then one leading and one trailing '#' unless a
    // single character remains.
    text.remove(McuTagPrefix());
    text = trimControls(text);
    if (text.size() > 1) {
        if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
        if (text.endsWith(QLatin1Char('#'))) text.chop(1);
    }
    return text;
}

QByteArray TOndrel::NameBytes() const {
    return QByteArray(reinterpret_cast<const char*>(m_escName.data()), NameFieldSize);
}

QString TOndrel::NameText() const {
    return trimControls(fieldText(m_escName, false, false));
}

void TOndrel::SetName(const QString& text) {
    QString t = text;
    // 0xFF characters are removed, then the text is trimmed, converted to Latin-1, space-padded
    // and cut at NameFieldSize.
    t.remove(QChar(0xFF));
    const QByteArray bytes = trimControls(t).toLatin1();
    m_escName.fill(' ');
    std::copy_n(bytes.cbegin(), std::min<qsizetype>(bytes.size(), NameFieldSize), m_escName.begin());
}

bool TOndrel::IsFlashFailedMarked() const {
    // Compares the whole raw field, padding included.
    return NameBytes() == FlashFailedMarker();
}
bool TOndrel::IsInvalidMarked() const {
    return NameBytes() == InvalidMarker();
}

TReadStatus TOndrel::ParseMcuTag(const QByteArray& bytes32) {
    // Input shorter than the field is padded with 0xFF, and '#' and 0xFF are dropped before the
    // prefix test.
    copyField(m_escMcu, bytes32, 0);
    m_mcuId = 0;
    const QString text = trimControls(fieldText(m_escMcu, true, true));
    if (!text.startsWith(McuTagPrefix())) return TReadStatus::ReadFailed;
    const QString name = text.mid(McuTagPrefix().size());
    for (const TMcuInfo& mcu : McuTable())
        if (name == QLatin1String(mcu.Name)) m_mcuId = mcu.McuId;
    return m_mcuId == 0 ? TReadStatus::UnknownMcu : TReadStatus::Valid;
}

int TOndrel::RevisionNumber() const {
    // Revision 32.40 becomes 3240.
    return FwMainRevision() * 100 + FwSubRevision();
}

QString TOndrel::RevisionText() const {
    int n = RevisionNumber();
    // A trailing zero is dropped before the dot is inserted: 3240 gives "32.4", 3215 gives "32.15"
    // and 3200 gives "32.0".
    if (n % 10 == 0) n /= 10;
    QString text = QString::number(n);
    if (text.size() > 2) text.insert(2, QLatin1Char('.'));
    return text;
}

QString TOndrel::ModeText() const {
    return EscModeText(ModeIndex());
}

int TOndrel::LedCount() const {
    int count = 0;
    for (quint8 id = Eep_Hw_LED_Capable_0; id <= Eep_Hw_LED_Capable_3; ++id)
        if (m_values[id] != 0 && m_values[id] != 0xFF) ++count;
    return count;
}

bool TOndrel::SameLedCapabilities(const TOndrel& other) const {
    for (quint8 id = Eep_Hw_LED_Capable_0; id <= Eep_Hw_LED_Capable_3; ++id)
        if (m_values[id] != other.m_values[id]) return false;
    return true;
}

int TOndrel::LedColorForDisplay(int code) const {
    if (!IsLedColorSwapLayout(m_layoutName)) return code;
    // On swap layouts, codes 1 and 3 trade places; other codes pass through.
    if (code == 1) return 3;
    if (code == 3) return 1;
    return code;
}

bool TOndrel::IsNonDampedCapable() const {
    // From layout 41 the capability byte decides; before it, the layout name decides.
    if (LayoutRevision() >= 41) return m_values[Eep_Nondamped_Capable] == 1;
    return !IsNotNondampedBeforeLayout41(m_layoutName);
}

bool TOndrel::HasFalseCurrentSensor() const {
    return m_values[Eep_Hw_Current_Sense_Capable] != NoCapability && IsFalseCurrentSensorLayout(m_layoutName);
}

int TOndrel::McuFamily() const {
    return McuFamilyOf(m_mcuId);
}

bool TOndrel::IsPrototype() const {
    // True for main revision 31 or for a prototype-sample image.
    return FwMainRevision() == 31 || m_prototypeImage;
}

bool TOndrel::IsBeta() const {
    // A sub revision that is not a multiple of ten, such as 32.41, marks a beta unless the
    // firmware is a prototype.
    return FwSubRevision() % 10 != 0 && !IsPrototype();
}

bool TOndrel::IsTooNew() const {
    // Sub revisions compare by tens, so 41 and 49 count the same as 40. Any newer main revision or
    // layout revision is too new.
    return FwMainRevision() > SupportedMainRevision ||
           (FwMainRevision() == SupportedMainRevision && FwSubRevision() / 10 > SupportedSubRevision / 10) ||
           LayoutRevision() > SupportedLayoutRevision;
}

bool TOndrel::IsFlashDisabledRevision() const {
    return ::IsFlashDisabledRevision(FwMainRevision(), FwSubRevision());
}
