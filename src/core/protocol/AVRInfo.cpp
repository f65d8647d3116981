/*
 * Holds the constant device table and answers lookups on it by index, id, signature or name. Each
 * lookup returns a reference into the table and, when asked, the row index. Id, signature and name
 * searches all go through FindRow, which scans from row 1 upward and returns the first match, so
 * row 0 only serves as the not-found result and, among rows sharing a key, the earlier row wins.
 * Family classification works from signature ranges, and the row-based form overrides them for the
 * SiLabs id range. The file also formats the user message for a signature that no row holds.
 */
#include "core/protocol/AVRInfo.h"

namespace {

// Id, signature, name, flash, EEPROM, RAM, RAM start, flash page (bytes).
// Parts that share one die share a signature; the first row of a signature
// wins a lookup. ATmega48P is listed twice, and ATmega3250P comes back at the
// end of the 32 KB group with the id 0x956E that some interfaces report.
const TAVRInfo kRows[kAVRInfoCount] = {
    {0x0000, 0x000000, "Unknown", 0, 0, 0, 0, 0},
    // 1 KB .. 2 KB
    {0x9007, 0x1E9007, "ATtiny13", 1024, 64, 64, 0x60, 32},
    {0x9007, 0x1E9007, "ATtiny13A", 1024, 64, 64, 0x60, 32},
    {0x9108, 0x1E9108, "ATtiny25", 2048, 128, 128, 0x60, 32},
    {0x910A, 0x1E910A, "ATtiny2313", 2048, 128, 128, 0x60, 32},
    {0x910B, 0x1E910B, "ATtiny24", 2048, 128, 128, 0x60, 32},
    {0x910B, 0x1E910B, "ATtiny24A", 2048, 128, 128, 0x60, 32},
    {0x910C, 0x1E910C, "ATtiny261", 2048, 128, 128, 0x60, 32},
    // 4 KB
    {0x9205, 0x1E9205, "ATmega48", 4096, 256, 512, 0x100, 64},
    {0x9206, 0x1E9206, "ATtiny45", 4096, 256, 256, 0x60, 64},
    {0x9207, 0x1E9207, "ATtiny44", 4096, 256, 256, 0x60, 64},
    {0x9207, 0x1E9207, "ATtiny44A", 4096, 256, 256, 0x60, 64},
    {0x9208, 0x1E9208, "ATtiny461", 4096, 256, 256, 0x60, 64},
    {0x9209, 0x1E9209, "ATtiny48", 4096, 64, 256, 0x100, 64},
    {0x920A, 0x1E920A, "ATmega48P", 4096, 256, 512, 0x100, 64},
    {0x920A, 0x1E920A, "ATmega48P", 4096, 256, 512, 0x100, 64},
    {0x920A, 0x1E920A, "ATmega48PA", 4096, 256, 512, 0x100, 64},
    {0x920C, 0x1E920C, "ATtiny43U", 4096, 64, 256, 0x60, 64},
    {0x920D, 0x1E920D, "ATtiny4313", 4096, 256, 256, 0x60, 64},
    // 8 KB
    {0x9306, 0x1E9306, "AT90S8515comp", 8192, 512, 512, 0x60, 64},
    {0x9308, 0x1E9308, "AT90S8535comp", 8192, 512, 512, 0x60, 64},
    {0x9306, 0x1E9306, "ATmega8515", 8192, 512, 512, 0x60, 64},
    {0x9307, 0x1E9307, "ATmega8", 8192, 512, 1024, 0x60, 64},
    {0x9307, 0x1E9307, "ATmega8A", 8192, 512, 1024, 0x60, 64},
    {0x9308, 0x1E9308, "ATmega8535", 8192, 512, 512, 0x60, 64},
    {0x930A, 0x1E930A, "ATmega88", 8192, 512, 1024, 0x100, 64},
    {0x930B, 0x1E930B, "ATtiny85", 8192, 512, 512, 0x60, 64},
    {0x930C, 0x1E930C, "ATtiny84", 8192, 512, 512, 0x60, 64},
    {0x930D, 0x1E930D, "ATtiny861A", 8192, 512, 512, 0x60, 64},
    {0x930F, 0x1E930F, "ATmega88P", 8192, 512, 1024, 0x100, 64},
    {0x930F, 0x1E930F, "ATmega88PA", 8192, 512, 1024, 0x100, 64},
    {0x9310, 0x1E9310, "ATmega8HVA", 8192, 256, 512, 0x100, 128},
    {0x9311, 0x1E9311, "ATtiny88", 8192, 64, 512, 0x100, 64},
    {0x9381, 0x1E9381, "AT90PWM2", 8192, 512, 512, 0x100, 64},
    {0x9381, 0x1E9381, "AT90PWM3", 8192, 512, 512, 0x100, 64},
    {0x9382, 0x1E9382, "AT90USB82", 8192, 512, 512, 0x100, 128},
    {0x9383, 0x1E9383, "AT90PWM2B", 8192, 512, 512, 0x100, 64},
    {0x9383, 0x1E9383, "AT90PWM3B", 8192, 512, 512, 0x100, 64},
    {0x9387, 0x1E9387, "ATtiny87", 8192, 512, 512, 0x100, 128},
    {0x9388, 0x1E9388, "AT90PWM81", 8192, 512, 256, 0x100, 64},
    // 16 KB
    {0x9401, 0x1E9401, "ATmega161", 16384, 512, 1024, 0x60, 128},
    {0x9401, 0x1E9401, "ATmega161comp", 16384, 512, 1024, 0x60, 128},
    {0x9402, 0x1E9402, "ATmega163", 16384, 512, 1024, 0x60, 128},
    {0x9403, 0x1E9403, "ATmega16", 16384, 512, 1024, 0x60, 128},
    {0x9403, 0x1E9403, "ATmega16A", 16384, 512, 1024, 0x60, 128},
    {0x9404, 0x1E9404, "ATmega162", 16384, 512, 1024, 0x100, 128},
    {0x9405, 0x1E9405, "ATmega169", 16384, 512, 1024, 0x100, 128},
    {0x9405, 0x1E9405, "ATmega169P", 16384, 512, 1024, 0x100, 128},
    {0x9406, 0x1E9406, "ATmega168", 16384, 512, 1024, 0x100, 128},
    {0x9407, 0x1E9407, "ATmega165", 16384, 512, 1024, 0x100, 128},
    {0x9407, 0x1E9407, "ATmega165P", 16384, 512, 1024, 0x100, 128},
    {0x940A, 0x1E940A, "ATmega164P", 16384, 512, 1024, 0x100, 128},
    {0x940B, 0x1E940B, "ATmega168P", 16384, 512, 1024, 0x100, 128},
    {0x940B, 0x1E940B, "ATmega168PA", 16384, 512, 1024, 0x100, 128},
    {0x940C, 0x1E940C, "ATmega16HVA", 16384, 256, 512, 0x100, 128},
    {0x9482, 0x1E9482, "AT90USB162", 16384, 512, 512, 0x100, 128},
    {0x9483, 0x1E9483, "AT90PWM216", 16384, 512, 1024, 0x100, 128},
    {0x9483, 0x1E9483, "AT90PWM316", 16384, 512, 1024, 0x100, 128},
    {0x9484, 0x1E9484, "ATmega16M1", 16384, 512, 1024, 0x100, 128},
    {0x9487, 0x1E9487, "ATtiny167", 16384, 512, 512, 0x100, 128},
    {0x9488, 0x1E9488, "ATmega16U4", 16384, 512, 1280, 0x100, 128},
    {0x9489, 0x1E9489, "ATmega16U2", 16384, 512, 512, 0x100, 128},
    // 32 KB (ATmega406: 40 KB)
    {0x9501, 0x1E9501, "ATmega323", 32768, 1024, 2048, 0x60, 128},
    {0x9502, 0x1E9502, "ATmega32", 32768, 1024, 2048, 0x60, 128},
    {0x9502, 0x1E9502, "ATmega32A", 32768, 1024, 2048, 0x60, 128},
    {0x9503, 0x1E9503, "ATmega329", 32768, 1024, 2048, 0x100, 128},
    {0x950B, 0x1E950B, "ATmega329P", 32768, 1024, 2048, 0x100, 128},
    {0x9504, 0x1E9504, "ATmega3290", 32768, 1024, 2048, 0x100, 128},
    {0x9505, 0x1E9505, "ATmega325", 32768, 1024, 2048, 0x100, 128},
    {0x9506, 0x1E9506, "ATmega3250", 32768, 1024, 2048, 0x100, 128},
    {0x9507, 0x1E9507, "ATmega406", 40960, 512, 2048, 0x100, 128},
    {0x9508, 0x1E9508, "ATmega324P", 32768, 1024, 2048, 0x100, 128},
    {0x950C, 0x1E950C, "ATmega3290P", 32768, 1024, 2048, 0x100, 128},
    {0x950D, 0x1E950D, "ATmega325P", 32768, 1024, 2048, 0x100, 128},
    {0x950E, 0x1E950E, "ATmega3250P", 32768, 1024, 2048, 0x100, 128},
    {0x950F, 0x1E950F, "ATmega328P", 32768, 1024, 2048, 0x100, 128},
    {0x9510, 0x1E9510, "ATmega32HVB", 32768, 1024, 2048, 0x100, 128},
    {0x9511, 0x1E9511, "ATmega324PA", 32768, 1024, 2048, 0x100, 128},
    {0x9514, 0x1E9514, "ATmega328", 32768, 1024, 2048, 0x100, 128},
    {0x956E, 0x1E956E, "ATmega3250P", 32768, 1024, 2048, 0x100, 128},
    {0x9581, 0x1E9581, "AT90CAN32", 32768, 1024, 2048, 0x100, 256},
    {0x9583, 0x1E9583, "AT90PWM324", 32768, 1024, 2048, 0x100, 128},
    {0x9584, 0x1E9584, "ATmega32M1", 32768, 1024, 2048, 0x100, 128},
    {0x9586, 0x1E9586, "ATmega32C1", 32768, 1024, 2048, 0x100, 128},
    {0x9587, 0x1E9587, "ATmega32U4", 32768, 1024, 2560, 0x100, 128},
    {0x9588, 0x1E9588, "ATmega32U6", 32768, 1024, 2560, 0x100, 128},
    {0x958A, 0x1E958A, "ATmega32U2", 32768, 1024, 1024, 0x100, 128},
    // 64 KB
    {0x9602, 0x1E9602, "ATmega64", 65536, 2048, 4096, 0x100, 256},
    {0x9602, 0x1E9602, "ATmega64A", 65536, 2048, 4096, 0x100, 256},
    {0x9603, 0x1E9603, "ATmega649", 65536, 2048, 4096, 0x100, 256},
    {0x9604, 0x1E9604, "ATmega6490", 65536, 2048, 4096, 0x100, 256},
    {0x9605, 0x1E9605, "ATmega645", 65536, 2048, 4096, 0x100, 256},
    {0x9606, 0x1E9606, "ATmega6450", 65536, 2048, 4096, 0x100, 256},
    {0x9608, 0x1E9608, "ATmega640", 65536, 4096, 8192, 0x200, 256},
    {0x9609, 0x1E9609, "ATmega644", 65536, 2048, 4096, 0x100, 256},
    {0x960A, 0x1E960A, "ATmega644P", 65536, 2048, 4096, 0x100, 256},
    {0x9681, 0x1E9681, "AT90CAN64", 65536, 2048, 4096, 0x100, 256},
    {0x9682, 0x1E9682, "AT90USB646", 65536, 2048, 4096, 0x100, 256},
    {0x9682, 0x1E9682, "AT90USB647", 65536, 2048, 4096, 0x100, 256},
    {0x9684, 0x1E9684, "ATmega64M1", 65536, 2048, 4096, 0x100, 256},
    {0x9686, 0x1E9686, "ATmega64C1", 65536, 2048, 4096, 0x100, 256},
    // 128 KB .. 256 KB
    {0x9702, 0x1E9702, "ATmega128", 131072, 4096, 4096, 0x100, 256},
    {0x9702, 0x1E9702, "ATmega128A", 131072, 4096, 4096, 0x100, 256},
    {0x9703, 0x1E9703, "ATmega1280", 131072, 4096, 8192, 0x200, 256},
    {0x9704, 0x1E9704, "ATmega1281", 131072, 4096, 8192, 0x200, 256},
    {0x9705, 0x1E9705, "ATmega1284P", 131072, 4096, 16384, 0x100, 256},
    {0x9781, 0x1E9781, "AT90CAN128", 131072, 4096, 4096, 0x100, 256},
    {0x9782, 0x1E9782, "AT90USB1286", 131072, 4096, 8192, 0x100, 256},
    {0x9782, 0x1E9782, "AT90USB1287", 131072, 4096, 8192, 0x100, 256},
    {0x9801, 0x1E9801, "ATmega2560", 262144, 4096, 8192, 0x200, 256},
    {0x9802, 0x1E9802, "ATmega2561", 262144, 4096, 8192, 0x200, 256},
    // SiLabs: 512-byte pages. The EFM8BB1 row carries its full signature
    // 0x003001, above the SiLabs range; DeviceFamilyOf knows it by its id.
    {0xE8B1, 0x003001, "EFM8BB10F8G_x", 8192, 0, 256, 0, 512},
    {0xE8B2, 0x001E32, "EFM8BB2xF16G_x", 16384, 0, 2304, 0, 512},
    {0xF310, 0x000850, "C8051F310", 16384, 0, 768, 0, 512},
    {0xF330, 0x000A50, "C8051F330", 8192, 0, 768, 0, 512},
    {0xF390, 0x001450, "C8051F390", 16384, 0, 1024, 0, 512},
    {0xF410, 0x000C50, "C8051F410", 32768, 0, 2304, 0, 512},
    {0xF850, 0x001D50, "C8051F850-GM/IM", 8192, 0, 512, 0, 512},
    {0xF853, 0x001D53, "C8051F853-GM/IM", 8192, 0, 512, 0, 512},
    {0xF860, 0x001D60, "C8051F860-GM/IM", 8192, 0, 512, 0, 512},
    {0xF863, 0x001D63, "C8051F863-GM/IM", 8192, 0, 512, 0, 512},
    // ARM MCUs of the Ondrel_32 ESCs: 32 KB flash, 1 KB pages.
    {0x1F06, 0x001F06, "STM32F031x6", 32768, 0, 8192, 0, 1024},
    {0x3306, 0x003306, "STM32F051x6", 32768, 0, 8192, 0, 1024},
    {0x3406, 0x003406, "GD32F150x6", 32768, 0, 8192, 0, 1024},
    {0x3506, 0x003506, "GD32F350x6", 32768, 0, 8192, 0, 1024},
};

// Generic linear search shared by the id, signature and name lookups: match is any callable that
// takes a row and returns bool. The returned reference points into the static table, so it stays
// valid for the program's lifetime and the caller never owns it.
template <class Match> const TAVRInfo& FindRow(Match match, int* index) {
    // Starts at 1 so the Unknown row is never a hit and is only returned as the not-found result.
    for (int i = 1; i < kAVRInfoCount; ++i) {
        if (match(kRows[i])) {
            if (index) *index = i;
            return kRows[i];
        }
    }
    // On a miss index becomes 0; since the scan never hits row 0, an index of 0 from a search
    // always means no row matched.
    if (index) *index = 0;
    return kRows[0];
}

} // namespace

// The ranges are checked in order. Examples: 0x1E950F is above 0x1DFFFF and gives dfAtmel;
// 0x000850 is below 0x1F01 and gives dfSiLabs; 0x003306 falls between them and gives dfArm. A
// signature of 0 gives dfSiLabs, and no path here returns dfUnknown.
TDeviceFamily DeviceFamilyOfSignature(quint32 signature) {
    if (signature > 0x1DFFFF) return dfAtmel;
    if (signature < 0x1F01) return dfSiLabs;
    return dfArm;
}

// Needed because one SiLabs row carries signature 0x003001, which lies between 0x1F01 and
// 0x1DFFFF, so the signature ranges alone would put it in dfArm.
TDeviceFamily DeviceFamilyOf(const TAVRInfo& row) {
    // The id test alone is not enough: the Signature < 0x1E0000 check also keeps any row with an
    // AVR-style signature out of the SiLabs answer. The AVR rows use 0x9xxx ids and the ARM rows
    // use 0x1F06..0x3506, so none of them meets the id test anyway.
    if (row.Id >= 0xE8B1 && row.Id <= 0xF863 && row.Signature < 0x1E0000) return dfSiLabs;
    return DeviceFamilyOfSignature(row.Signature);
}

// Out-of-range indexes, including negative ones, fall back to row 0 instead of reading past the
// table.
const TAVRInfo& AVRInfoRow(int index) {
    return (index >= 0 && index < kAVRInfoCount) ? kRows[index] : kRows[0];
}

// Rows of one die share an id (0x9307 names two rows, for example), and the first of them is
// returned.
const TAVRInfo& AVRInfoById(quint16 id, int* index) {
    return FindRow([id](const TAVRInfo& r) { return r.Id == id; }, index);
}

const TAVRInfo& AVRInfoBySignature(quint32 signature, int* index) {
    // 0 is the Unknown row's own signature, so it returns row 0 with index 0 directly instead of
    // searching.
    if (signature == 0) {
        if (index) *index = 0;
        return kRows[0];
    }
    return FindRow([signature](const TAVRInfo& r) { return r.Signature == signature; }, index);
}

const TAVRInfo& AVRInfoByName(const QString& name, int* index) {
    QString wanted = name.trimmed();
    // Shorthand expansion: after trimming, a leading M or m followed by a digit is replaced by the
    // ATmega prefix and the rest is upper-cased, so " m328p " becomes "ATmega328P". A lone "m" is
    // too short and is searched as written, and "mega8" is left as is because no digit follows the
    // m.
    if (wanted.size() > 1 && (wanted[0] == QLatin1Char('M') || wanted[0] == QLatin1Char('m')) &&
        wanted[1].isDigit())
        wanted = QStringLiteral("ATmega") + wanted.mid(1).toUpper();
    // Checked after the expansion, which never produces an empty string, so this only catches
    // names that were empty or all whitespace.
    if (wanted.isEmpty()) {
        if (index) *index = 0;
        return kRows[0];
    }
    return FindRow(
        [&wanted](const TAVRInfo& r) {
            // QLatin1String wraps the table's char* name without building a QString per row.
            // Because the compare ignores case, the upper-casing done during expansion has no
            // effect on matching.
            return wanted.compare(QLatin1String(r.Name), Qt::CaseInsensitive) == 0;
        },
        index);
}

// %1 is the label and %2 is the signature in upper-case hex, zero-padded to at least four digits
// and never cut: 0x850 shows as 0850 and 0x1E950F as 1E950F. The message lines are separated by CR
// LF.
QString UnknownMcuText(const QString& label, quint32 signature) {
    return QStringLiteral(
               "Connection to %1 failed!\r\nThe ESC answered, but with the MCU signature 0x%2, which "
               "this version of OndrelSuite32 does not know.\r\nCheck for an update of OndrelSuite32 "
               "(\"Check for OndrelSuite32 update\" in the menu \"?\", or ondrel-cli update-check).")
        .arg(label, QString::number(signature, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}
