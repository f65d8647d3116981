/*
 * Manages Count ESC slots, each a TEscSlot next to its TOndrel setup. It decides which slots are
 * members and which one is master, compares every other slot with the master, and builds each
 * button's caption, colour, info text and hint, plus a summary text. Slots are numbered from 1.
 * The master is the first member, else the first present slot, else slot 1. CompareWithMaster sets
 * the difference flags that later steps read: RefreshButtons runs it first, Click runs it before
 * any mode test, and Summary only reads its last results.
 */
#include "core/state/EscSlots.h"

#include "core/base/TextFormat.h"
#include "core/settings/OndrelCatalogue.h"

namespace {
const char* const kPrototypeText = "pre-release Rev31.x prototype sample";

// A resource text with its "\n" turned into line breaks.
QString T(const char* text) {
    return ConvertLineBreaks(QString::fromLatin1(text));
}
QString F(const char* format, const QVariantList& args) {
    return FormatText(QString::fromLatin1(format), args);
}
// Separates the parts of a slot's status line with CR LF and a tab.
const QString kCrLfTab = QStringLiteral("\r\n\t");
} // namespace

QString BootloaderName(quint8 kind) {
    return kind == 1 ? QStringLiteral("Ondrel32 Bootloader") : QString();
}

// Each slot's button number is set once here; Clear keeps it.
TEscSlots::TEscSlots() {
    for (int n = 1; n <= Count; ++n)
        Slot(n).Button = n;
}

int TEscSlots::index(int n) {
    // Numbers outside 1..Count map to index 0, so Slot(0) or Slot(Count + 1) quietly means slot 1.
    return (n >= 1 && n <= Count) ? n - 1 : 0;
}

int TEscSlots::FirstMember() const {
    for (int n = 1; n <= Count; ++n)
        if (Slot(n).Member) return n;
    // 0 means no member, which CompareWithMaster and MasterIndex test for.
    return 0;
}

int TEscSlots::MasterIndex() const {
    if (const int m = FirstMember()) return m;
    for (int n = 1; n <= Count; ++n)
        if (Slot(n).Present) return n;
    // Unlike FirstMember this never returns 0: with no members and slot 3 the first present one,
    // the result is 3.
    return 1;
}

int TEscSlots::MemberCount() const {
    int count = 0;
    for (const TEscSlot& s : m_slots)
        count += s.Member ? 1 : 0;
    return count;
}

void TEscSlots::Clear(int n) {
    TEscSlot& s = Slot(n);
    Setup(n).Reset();
    const int button = s.Button;
    // The whole slot is reset to defaults, then the button number is put back.
    s = TEscSlot();
    s.Button = button;
}

bool TEscSlots::ValidForMembership(int n, bool withModeTest) const {
    const TOndrel& e = Setup(n);
    // A member needs a valid read, and must not be a prototype, marked by a failed flash, or too
    // new.
    if (e.ReadStatus() != TReadStatus::Valid || e.IsPrototype() || e.IsFlashFailedMarked() || e.IsTooNew())
        return false;
    // The mode test reads ModeDiffers from the last CompareWithMaster, so that must run after
    // membership changes.
    return !withModeTest || !Slot(n).ModeDiffers;
}

void TEscSlots::SelectSingleMember(int n) {
    for (TEscSlot& s : m_slots)
        s.Member = false;
    Slot(n).Member = true;
}

void TEscSlots::CompareWithMaster(const TSyncOptions& sync) {
    const int m = FirstMember();
    for (int i = 1; i <= Count; ++i) {
        TEscSlot& s = Slot(i);
        s.Hint.clear();
        s.Caption.clear();
        s.InfoText.clear();
        // Every slot's flags and texts are cleared first, so the master, all slots when there is
        // no member, and slots with an invalid read all end with every flag false.
        s.DirectionDiffers = s.DiffersWithThrottle = s.ModeDiffers = s.InSync = s.LayoutRevisionDiffers =
            false;
        if (m == 0 || i == m) continue;
        const TOndrel& e = Setup(i);
        const TOndrel& master = Setup(m);
        if (e.ReadStatus() != TReadStatus::Valid || master.ReadStatus() != TReadStatus::Valid) continue;
        s.DirectionDiffers = e.GetValue(Eep_Pgm_Direction) != master.GetValue(Eep_Pgm_Direction);
        // Compares only the throttle group, together with the values outside every group that
        // always take part.
        s.DiffersWithThrottle = !e.IsSameSetup(&master, TSyncGroup::Throttles);
        s.ModeDiffers = e.ModeIndex() != master.ModeIndex();
        // InSync uses the groups chosen in the sync options, so it can be true while the throttles
        // differ.
        s.InSync = e.IsSameSetup(&master, sync.Groups());
        s.LayoutRevisionDiffers = e.GetValue(Eep_Layout_Revision) != master.GetValue(Eep_Layout_Revision);
    }
}

// b is the master number from RefreshButtons. A non-member gets "deselected" as its heading, and a
// marked member gets no role heading. Only slaves get sync details. The ESC's own description
// follows, and for a present ESC so do the bootloader and the input statistics.
QString TEscSlots::buttonText(int n, int b) const {
    const TEscSlot& s = Slot(n);
    const TOndrel& e = Setup(n);
    const QString directionText = e.ValueText(Eep_Pgm_Direction, e.GetValue(Eep_Pgm_Direction));
    QString t = F("ESC#%d: ", {n});
    const bool marked = e.IsPrototype() || e.IsFlashFailedMarked() || e.IsInvalidMarked() ||
                        e.ReadStatus() != TReadStatus::Valid;
    if (!s.Member) {
        t += T("deselected\\n\\n");
    } else if (marked) {
        // the ESC's own text follows
    } else if (n == b) {
        t += T("[MASTER]\\n\\n");
    } else {
        t += T("[SLAVE]\\n\\n");
        if (s.InSync) {
            t += T("Setup in Sync with Master");
            if (s.LayoutRevisionDiffers) t += T("\\nEEprom Layout different from Master");
            if (s.DirectionDiffers) t += F("\\n     -> Motor Direction: %s", {directionText});
            if (s.DiffersWithThrottle) t += T("\\n     -> Min/Center/Max Throttle diff");
        } else {
            // When out of sync, a different layout revision replaces the "NOT in Sync" line
            // instead of adding to it.
            t += s.LayoutRevisionDiffers ? T("EEprom Layout different from Master")
                                         : T("Setup NOT in Sync with Master");
            if (s.DirectionDiffers) t += F("\\n     -> Motor Direction: %s", {directionText});
            if (s.DiffersWithThrottle) t += T("\\n     -> Min/Center/Max Throttle diff");
        }
        t += T("\\n\\n");
    }
    if (e.IsValid()) {
        if (s.ModeDiffers) t += T("ESC Mode different from Master\\n\\n");
        t += e.TitleWithName();
    } else if (!s.Present) {
        t += T("No ESC Found");
    } else if (e.IsPrototype()) {
        t += F("Found \"%s\" %s", {e.LayoutName(), QLatin1String(kPrototypeText)});
    } else if (e.IsTooNew()) {
        t += e.StatusText();
    } else {
        t += T("Found: Erased or of unknown firmware");
    }
    if (s.Present) {
        t += F("\\n\\n%s %s", {BootloaderName(s.BootloaderKind), QString(s.BootloaderRevision)});
        // Input protocol and frame counters are shown only for layout revisions above 40.
        if (e.LayoutRevision() > 40) {
            t += F("\\nInput Protocol: %s", {InputProtocolText(e.InputProtocol())});
            t += F("\\nInput frames Good: %u / Bad: %u", {e.InputFramesGood(), e.InputFramesBad()});
        }
    }
    return t;
}

void TEscSlots::RefreshButtons(const TSyncOptions& sync) {
    // The comparison runs first so that the captions, colours and texts below all read fresh
    // flags.
    CompareWithMaster(sync);
    const int b = MasterIndex();
    for (int n = 1; n <= Count; ++n) {
        TEscSlot& s = Slot(n);
        const TOndrel& e = Setup(n);
        // Caption
        if (s.Present) {
            // The first matching test decides the letter: prototype "t", then failed flash "f",
            // then invalid "i", then unreadable "u". A valid member shows its number, a mode
            // difference "m", and anything else "..".
            if (e.IsPrototype())
                s.Caption = QStringLiteral("t");
            else if (e.IsFlashFailedMarked())
                s.Caption = QStringLiteral("f");
            else if (e.IsInvalidMarked())
                s.Caption = QStringLiteral("i");
            else if (e.ReadStatus() != TReadStatus::Valid)
                s.Caption = QStringLiteral("u");
            else if (s.Member)
                s.Caption = QString::number(n);
            else if (s.ModeDiffers)
                s.Caption = QStringLiteral("m");
            else
                s.Caption = QStringLiteral("..");
        } else {
            // An absent member shows "?"; an absent non-member shows nothing.
            s.Caption = s.Member ? QStringLiteral("?") : QString();
        }
        // Colour
        const bool marked = e.IsPrototype() || e.IsFlashFailedMarked() || e.IsInvalidMarked() ||
                            e.ReadStatus() != TReadStatus::Valid;
        // Non-members are grey, the master and marked members blue, in-sync slaves green (orange
        // when the direction differs), and out-of-sync slaves grey (purple when the layout
        // revision differs).
        if (!s.Member)
            s.Color = EscButtonColor::Grey;
        else if (marked || n == b)
            s.Color = EscButtonColor::Blue;
        else if (s.InSync)
            s.Color = s.DirectionDiffers ? EscButtonColor::Orange : EscButtonColor::Green;
        else
            s.Color = s.LayoutRevisionDiffers ? EscButtonColor::Purple : EscButtonColor::Grey;
        // Texts
        s.InfoText = buttonText(n, b);
        // The format uses %d twice, so n is passed twice.
        s.Hint = s.InfoText + F("\\n\\nLeft click adds ESC#%d to Multiple ESC configuration.\\n"
                                "Right click selects ESC#%d as a Single target.",
                                {n, n});
    }
}

QString TEscSlots::GroupCaption() const {
    const int count = MemberCount();
    if (count == 0) return QStringLiteral("Multiple ESC");
    // With one member MasterIndex is that member, so the caption names it.
    if (count == 1) return F("Single ESC#%d", {MasterIndex()});
    return F("Multiple ESC / Master#%d", {MasterIndex()});
}

// Walks the first min(channelCount, Count) slots and returns false when any present slot has an
// invalid read or a failed-flash or invalid mark. The slave lines use the flags of the last
// CompareWithMaster, because nothing is compared again here.
bool TEscSlots::Summary(int channelCount, QString& text) {
    bool answer = true;
    const int master = MasterIndex();
    QString body;
    for (int i = 1; i <= qMin(channelCount, int(Count)); ++i) {
        TEscSlot& s = Slot(i);
        const TOndrel& e = Setup(i);
        if (!s.Present) {
            // An absent slot gets " ---" appended to whatever its status line already holds.
            s.StatusLine += QStringLiteral(" ---");
        } else if (e.ReadStatus() != TReadStatus::Valid) {
            if (e.IsPrototype())
                s.StatusLine = F("%s %s", {e.LayoutName(), QLatin1String(kPrototypeText)});
            else if (e.IsTooNew())
                s.StatusLine = e.StatusText();
            else
                s.StatusLine = QStringLiteral("Erased or unknown firmware");
            answer = false;
        } else {
            s.StatusLine = e.LayoutName() + QStringLiteral(" - Rev. ") + e.RevisionText() +
                           QStringLiteral(" - ") + e.ModeText();
            if (e.IsFlashFailedMarked()) {
                s.StatusLine += kCrLfTab + QString::fromLatin1(FlashFailedMarker());
                answer = false;
            } else if (e.IsInvalidMarked()) {
                s.StatusLine += kCrLfTab + QString::fromLatin1(InvalidMarker());
                answer = false;
            } else {
                if (!e.NameText().isEmpty())
                    s.StatusLine += QStringLiteral(" - \"") + e.NameText() + QLatin1Char('"');
                if (i == master) {
                    s.StatusLine += kCrLfTab + QStringLiteral("[MASTER]");
                } else {
                    s.StatusLine += kCrLfTab + QStringLiteral("[SLAVE]");
                    if (s.DirectionDiffers)
                        s.StatusLine += kCrLfTab + QStringLiteral("Motor Direction: ") +
                                        e.ValueText(Eep_Pgm_Direction, e.GetValue(Eep_Pgm_Direction));
                    if (!s.InSync) s.StatusLine += kCrLfTab + QStringLiteral("Setup NOT In SYNC with Master");
                    if (s.LayoutRevisionDiffers)
                        s.StatusLine += kCrLfTab + QStringLiteral("EEprom Layout different from Master");
                    if (s.ModeDiffers)
                        s.StatusLine += kCrLfTab + QStringLiteral("ESC Mode different from Master");
                }
            }
        }
        if (s.Present) {
            s.StatusLine +=
                kCrLfTab + F("(%s %s)", {BootloaderName(s.BootloaderKind), QString(s.BootloaderRevision)});
            if (e.LayoutRevision() > 40) {
                s.StatusLine += kCrLfTab + F("Input Protocol: %s", {InputProtocolText(e.InputProtocol())});
                s.StatusLine += kCrLfTab + F("Input Frames Good: %u / Bad: %u",
                                             {e.InputFramesGood(), e.InputFramesBad()});
            }
        }
        body += F("ESC# %d : %s\\n\\n", {i, s.StatusLine});
    }
    // trimmed removes the blank lines after the last entry.
    text = T("Found Multiple ESC configuration:\\n\\n") + body.trimmed();
    return answer;
}

int TEscSlots::Click(int n, bool rightButton, bool shift, const TSyncOptions& sync) {
    const int c = MasterIndex();
    // A master that no longer passes the membership test loses its membership before the click is
    // handled.
    if (!ValidForMembership(c, false)) Slot(c).Member = false;
    if (rightButton) {
        SelectSingleMember(n);
    } else if (shift) {
        for (TEscSlot& s : m_slots)
            s.Member = false;
        Slot(c).Member = true;
        CompareWithMaster(sync);
        for (int i = c + 1; i <= n; ++i)
            if (ValidForMembership(i, true)) Slot(i).Member = true;
    } else if (Slot(n).Member) {
        Slot(n).Member = false;
    } else {
        // The comparison runs again so that the mode test sees the current master.
        CompareWithMaster(sync);
        if (ValidForMembership(n, true)) Slot(n).Member = true;
    }
    // Returns the master as it was before the click.
    return c;
}
