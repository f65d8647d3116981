// Texts of settings for people: value texts, hints, descriptions, titles.
#include "core/settings/Ondrel.h"

#include "core/base/TextFormat.h"
#include "core/settings/MusicNotes.h"

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Returns the text as given, with no translation lookup. The comparisons with tr("Off") and
// tr("Auto") in rangeBlock rely on this.
QString tr(const char* text) {
    return QString::fromUtf8(text);
}

QString onOff(quint16 value) {
    return value == 0 ? tr("Off") : tr("On");
}

// The array is read with the direction value minus 1, so only values 1..6 have a text.
const char* const DirectionTexts[] = {"Normal",
                                      "Reversed",
                                      "Bidirectional 3D",
                                      "Bidirectional 3D Rev.",
                                      "Bidirectional Soft",
                                      "Bidirectional Soft Rev."};
const char* const DemagTexts[] = {"Off", "Low", "High"};

// Each FormatText call puts the text built so far into its first %s. The literals hold a backslash
// followed by n, not a newline character.
QString musicHelp() {
    QString text = tr("Music Note format = [Note][Octave][Length]");
    const QList<TMusicNote>& notes = MusicNoteTable();
    if (!notes.isEmpty()) {
        text = FormatText(QStringLiteral("%s\\n\\nValid Music Notes:\\n"), {text}) + notes.first().Name;
        // At most 17 notes are listed: the first and then entries 1..16. A note with the same
        // Index as the one before it is printed in parentheses right after it, as "X(Y)" instead
        // of "X, Y".
        for (int i = 1; i <= 16 && i < notes.size(); ++i) {
            const bool enharmonic = notes[i].Index == notes[i - 1].Index;
            text = FormatText(enharmonic ? QStringLiteral("%s(%s)") : QStringLiteral("%s, %s"),
                              {text, notes[i].Name});
        }
    }
    text = FormatText(QStringLiteral("%s\\n\\nValid Octaves:\\n"), {text});
    for (const TOctave& octave : OctaveTable())
        text = FormatText(QStringLiteral("%s%s, "), {text, octave.Name});
    text = FormatText(QStringLiteral("%s\\n\\nValid Note length:\\n"), {text});
    const QList<TNoteLen>& lengths = NoteLenTable();
    // Lengths are listed from the last table entry to the first. Each entry keeps a trailing comma
    // and space, including the last one.
    for (qsizetype i = lengths.size() - 1; i >= 0; --i)
        text = FormatText(QStringLiteral("%s1/%s, "), {text, lengths[i].Name});
    text =
        FormatText(QStringLiteral("%s\\n\\nMusic Pause format = P[Length]\\nValid Pause length:\\n"), {text});
    const QList<TNoteLen>& pauses = PauseLenTable();
    for (qsizetype i = pauses.size() - 1; i >= 0; --i)
        text = FormatText(QStringLiteral("%sP 1/%s, "), {text, pauses[i].Name});
    text = FormatText(
        QStringLiteral("%s\\n\\n\"1/\" for length values and spaces in script text are optional."), {text});
    text =
        FormatText(QStringLiteral("%s\\n\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\"."), {text});
    text = FormatText(QStringLiteral("%s\\n\\nA Script may consist of up to %d Music Notes."),
                      {text, MusicNoteCount});
    return text;
}

} // namespace

// A value out of the id's range prints Unknown before any case is chosen, so each case sees only
// values in range. Ids 28 and above have no case and also print Unknown.
QString TOndrel::ValueText(quint8 id, quint16 value) const {
    if (!InRange(id, value)) return tr("Unknown");
    const int v = value;
    switch (id) {
    case Eep_FW_Main_Revision:
    case Eep_FW_Sub_Revision:
    case Eep_Layout_Revision:
        return QString::number(v);
    case Eep_Pgm_Direction:
        return v >= 1 && v <= 6 ? tr(DirectionTexts[v - 1]) : tr("Unknown");
    case Eep_Pgm_Rampup_Pwr:
        return FormatText(QStringLiteral("%d %s"), {v, tr("%")});
    case Eep_Pgm_Pwm_Freq:
        return FormatText(QStringLiteral("%d %s"), {v, tr("kHz")});
    case Eep_Pgm_Comm_Timing:
        return v == 0 ? tr("Auto") : FormatText(QStringLiteral("%d %s"), {v, tr("deg")});
    case Eep_Pgm_Demag_Comp:
        return v >= 1 && v <= 3 ? tr(DemagTexts[v - 1]) : tr("Unknown");
    case Eep_Pgm_Ppm_Min_Throttle:
    case Eep_Pgm_Ppm_Center_Throttle:
    case Eep_Pgm_Ppm_Max_Throttle:
        return FormatText(QStringLiteral("%d"), {v});
    case Eep_Enable_TX_Setup:
    case Eep_Pgm_Enable_Power_Prot:
    case Eep_Pgm_Nondamped_Mode:
    case Eep_Pgm_Sine_Mode:
    case Eep_Pgm_Auto_Tlm_Mode:
        return onOff(value);
    case Eep_Pgm_Temp_Prot_Enable:
        return v == 0 ? tr("Off") : FormatText(QStringLiteral("%d %s"), {v, tr("C")});
    case Eep_Pgm_Volt_Prot:
        // The stored value is volts times ten minus 24: 1 gives 2.5 V and 12 gives 3.6 V.
        return v == 0 ? tr("Off") : FormatText(QStringLiteral("%f %s"), {(v + 24) / 10.0, tr("V")});
    case Eep_Pgm_Curr_Prot:
        return v == 0 ? tr("Off") : FormatText(QStringLiteral("%d %s"), {v, tr("A")});
    case Eep_Pgm_Brake_On_Stop:
        // Without non-damped capability, any nonzero stored value prints as 100 %.
        return v == 0 ? tr("Off")
                      : FormatText(QStringLiteral("%d %s"), {IsNonDampedCapable() ? v : 100, tr("%")});
    case Eep_Pgm_Beep_Strength:
    case Eep_Pgm_Beacon_Strength:
        return v == 0 ? tr("Off") : FormatText(QStringLiteral("%d"), {v});
    case Eep_Pgm_Beacon_Delay:
        if (v == 0) return tr("Off");
        // From 60 on, the seconds are split into minutes and seconds: 150 prints 2:30 min, and 45
        // prints 45 sec.
        if (v >= 60) return FormatText(QStringLiteral("%d:%.2d %s"), {v / 60, v % 60, tr("min")});
        return FormatText(QStringLiteral("%.2d %s"), {v, tr("sec")});
    // LED n uses bits 2n-2 and 2n-1 and reads On only when both are set. With value 13 (binary
    // 1101) and two LEDs, LED 1 (bits 01) is Off and LED 2 (bits 11) is On.
    case Eep_Pgm_LED_Control: {
        QString text;
        for (int n = 1; n <= LedCount(); ++n) {
            const int bits = 3 << (2 * n - 2);
            // On gets two spaces and Off one, so each column is four characters wide.
            text += (v & bits) == bits ? tr("On") + QStringLiteral("  ") : tr("Off") + QStringLiteral(" ");
        }
        return text;
    }
    case Eep_Pgm_Max_Acceleration:
        // The value is stored in tenths, so 25 prints 2.5% per millisecond. Zero prints Maximum.
        return v == 0 ? tr("Maximum")
                      : FormatText(QStringLiteral("%.1f%s"), {v / 10.0, tr("% per millisecond")});
    // The value is an offset from 100: 100 prints "+/- 0%", 110 prints "+10%", and 90 prints
    // "-10%".
    case Eep_Pgm_Curr_Sense_Cal: {
        const double d = v - 100;
        if (d == 0) return FormatText(QStringLiteral("+/- %.0f%s"), {d, tr("%")});
        if (d > 0) return FormatText(QStringLiteral("+%.0f%s"), {d, tr("%")});
        return FormatText(QStringLiteral("%.0f%s"), {d, tr("%")});
    }
    case Eep_Note_Config:
        // 255 switches music off. Otherwise the value divided by 16 is the length and the
        // remainder is the interval: 35 prints Length 02 Interval 03.
        if (v == 255) return FormatText(QStringLiteral("%s %s"), {tr("Music"), tr("Off")});
        return FormatText(QStringLiteral("Length %.2d Interval %.2d"), {v / 16, v % 16});
    default:
        return tr("Unknown");
    }
}

// Builds the range line of a hint from the printed minimum, maximum and default.
QString TOndrel::rangeBlock(quint8 id) const {
    quint16 min, max;
    GetRange(id, min, max);
    const quint16 d = DefaultValue(id);
    const QString tmin = ValueText(id, min);
    const QString tmax = ValueText(id, max);
    const QString td = ValueText(id, d);
    // When the minimum reads Off or Auto and the range spans at least two steps, the first real
    // value is shown beside it. A range of 0..12 on id 14 would read "Off, 2.5 V .. 3.6 V". The
    // test is on the printed text.
    if (max - min >= 2 && (tmin == tr("Off") || tmin == tr("Auto")))
        return FormatText(
            QStringLiteral("\\n%s: %s, %s .. %s\\n%s: %s"),
            {tr("Value Range"), tmin, ValueText(id, quint16(min + 1)), tmax, tr("Default"), td});
    return FormatText(QStringLiteral("\\n%s: %s .. %s\\n%s: %s"),
                      {tr("Value Range"), tmin, tmax, tr("Default"), td});
}

// Prints every value from min to max, one per line after CR LF, then a blank line and the default.
QString TOndrel::choiceList(quint8 id) const {
    quint16 min, max;
    GetRange(id, min, max);
    QString body;
    for (int v = min; v <= max; ++v)
        body += CrLf + ValueText(id, quint16(v));
    body +=
        CrLf + CrLf + FormatText(QStringLiteral("%s = %s"), {tr("Default"), ValueText(id, DefaultValue(id))});
    return body;
}

// An id not in this layout gives an empty hint. A body is joined to the caption with a colon, so
// an id with no body, such as a revision, gives just its caption.
QString TOndrel::HintText(quint8 id) const {
    if (!ExistsInLayout(id)) return {};
    QString body;
    switch (id) {
    case Eep_Pgm_Direction:
    case Eep_Pgm_Demag_Comp:
        body = choiceList(id);
        break;
    case Eep_Enable_TX_Setup:
        body = choiceList(id) + CrLf +
               ConvertLineBreaks(tr("Remove checkmark here if throttle calibration by transmitter/FC is not "
                                    "needed.\\nThis prevents the ESC from entering throttle calibration mode "
                                    "unintentionally."));
        break;
    case Eep_Pgm_Rampup_Pwr:
    case Eep_Pgm_Pwm_Freq:
    case Eep_Pgm_Comm_Timing:
    case Eep_Pgm_Ppm_Center_Throttle:
    case Eep_Pgm_Temp_Prot_Enable:
    case Eep_Pgm_Volt_Prot:
    case Eep_Pgm_Curr_Prot:
    case Eep_Pgm_Enable_Power_Prot:
    case Eep_Pgm_Brake_On_Stop:
    case Eep_Pgm_Beacon_Delay:
    case Eep_Pgm_Max_Acceleration:
    case Eep_Pgm_Nondamped_Mode:
    case Eep_Pgm_Curr_Sense_Cal:
    case Eep_Note_Config:
    case Eep_Pgm_Sine_Mode:
    case Eep_Pgm_Auto_Tlm_Mode:
        body = rangeBlock(id);
        break;
    case Eep_Pgm_Ppm_Min_Throttle:
    case Eep_Pgm_Ppm_Max_Throttle:
        // The bound shown is fixed per side: ">= 1000" for the minimum and "<= 2200" for the
        // maximum.
        body = FormatText(
            QStringLiteral("%s\\n%s (us)\\nDifference between MIN and MAX must not fall below %d (us)"),
            {rangeBlock(id),
             id == Eep_Pgm_Ppm_Min_Throttle ? QStringLiteral(">= 1000") : QStringLiteral("<= 2200"), 140});
        break;
    case Eep_Pgm_Beep_Strength:
        body = rangeBlock(id) + CrLf + CrLf + tr("Determines the volume of the ESC startup beep tones.");
        break;
    case Eep_Pgm_Beacon_Strength:
        body = rangeBlock(id) + CrLf + CrLf +
               ConvertLineBreaks(
                   tr("Determines the volume of the ESC beacon and\\nDShot initiated signal tones."));
        break;
    // Shows 0 as all off and the maximum as all on, then the bit pair of each LED. With two LEDs:
    // LED1 = Bits 0,1 and LED2 = Bits 2,3.
    case Eep_Pgm_LED_Control: {
        body = FormatText(QStringLiteral("%s\\n%d = %s %s\\n%d = %s %s"),
                          {rangeBlock(id), 0, tr("All"), tr("Off"), int(MaxValue(id)), tr("All"), tr("On")});
        for (int b = 1; b <= LedCount(); ++b)
            body = FormatText(QStringLiteral("%s\\n%s%d = %s %d,%d"),
                              {body, tr("LED"), b, tr("Bits"), 2 * b - 2, 2 * b - 1});
        break;
    }
    case Eep_Note_Array:
        body = musicHelp();
        break;
    default:
        break;
    }
    if (!body.isEmpty()) body.prepend(QLatin1Char(':'));
    return FormatText(QStringLiteral("%s%s"), {ParamCaption(id), body});
}

QString TOndrel::Description() const {
    // Any status ordered at or after ReadFailed gives an empty text.
    if (ReadStatus() >= TReadStatus::ReadFailed) return {};
    QString text = FormatText(QStringLiteral("%s: %s%s"), {ParamCaption(Eep_Name), NameText(), CrLf});
    text =
        FormatText(QStringLiteral("%s%s %s.: %s%s"), {text, tr("Ondrel"), tr("Rev"), RevisionText(), CrLf});
    text = FormatText(QStringLiteral("%s%s: %s%s"), {text, ParamCaption(Eep_ESC_Layout), LayoutName(), CrLf});
    text = FormatText(QStringLiteral("%s%s %s: %s%s"), {text, tr("ESC"), tr("Mode"), ModeText(), CrLf});
    text = FormatText(QStringLiteral("%s%s %s: %s%s"), {text, tr("ESC"), tr("MCU"), McuDisplayText(), CrLf});
    // Only ids available on this ESC are listed, in id order 4..27, each with its caption and
    // printed value.
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
        if (IsAvailable(id))
            text = FormatText(QStringLiteral("%s%s: %s%s"),
                              {text, ParamCaption(id), ValueText(id, GetValue(id)), CrLf});
    return text;
}

// Differs from Title only when the name is empty: this prints Noname, while Title drops the name
// and its separator.
QString TOndrel::TitleWithName() const {
    const QString name = NameText();
    return (name.isEmpty() ? tr("Noname") : name) + QStringLiteral(" - ") + LayoutName() +
           QStringLiteral(" - ") + tr("Rev") + QStringLiteral(". ") + RevisionText() + QStringLiteral(" - ") +
           ModeText();
}

QString TOndrel::Title() const {
    const QString name = NameText();
    return (name.isEmpty() ? QString() : name + QStringLiteral(" - ")) + LayoutName() +
           QStringLiteral(" - ") + tr("Rev") + QStringLiteral(". ") + RevisionText() + QStringLiteral(" - ") +
           ModeText();
}

// Only when both revision texts are equal is a suffix added to each side. A layout revision
// difference takes precedence over a difference in non-damped capability. If neither differs, the
// texts stay equal.
QString TOndrel::TransformQuestion(const TOndrel& source) const {
    QString from = source.RevisionText();
    QString to = RevisionText();
    if (from == to) {
        if (source.LayoutRevision() != LayoutRevision()) {
            from += FormatText(QStringLiteral(" (layout rev. %d)"), {int(source.LayoutRevision())});
            to += FormatText(QStringLiteral(" (layout rev. %d)"), {int(LayoutRevision())});
        } else if (source.IsNonDampedCapable() != IsNonDampedCapable()) {
            const auto capable = [](bool on) {
                return on ? QStringLiteral(" (non-damped capable)")
                          : QStringLiteral(" (not non-damped capable)");
            };
            from += capable(source.IsNonDampedCapable());
            to += capable(IsNonDampedCapable());
        }
    }
    return FormatText(
        QStringLiteral("Found different version of Ondrel.\\nSource: Rev.%s vs. destination: Rev.%s\\n"
                       "Do you want to transform the parameters to the best match?"),
        {from, to});
}
