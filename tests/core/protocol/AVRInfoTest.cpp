/*
 * Checks the device table behind AVRInfoRow, its lookups by id, signature and name, and the family
 * that a signature or a row falls into. A few rows are compared field by field, then each index
 * group is checked for its shape: 1 to 110 are dfAtmel, 111 to 120 are dfSiLabs by row and 121 to
 * 124 are dfArm. Index 0 and indices outside the table give the Unknown row. Lookups return the
 * first matching row and report its index, or 0 when nothing matches.
 */
#include "core/protocol/AVRInfo.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

namespace {

// index is the table position and the remaining fields hold the values expected in that row.
struct RowCase {
    int index;
    quint16 id;
    quint32 signature;
    const char* name;
    int flash, eeprom, ram, ramStart, page;
};

// Rows the flows meet, plus the ends of every group.
const RowCase kRowCases[] = {
    {0, 0x0000, 0x000000, "Unknown", 0, 0, 0, 0, 0},
    {1, 0x9007, 0x1E9007, "ATtiny13", 1024, 64, 64, 0x60, 32},
    {22, 0x9307, 0x1E9307, "ATmega8", 8192, 512, 1024, 0x60, 64},
    {75, 0x950F, 0x1E950F, "ATmega328P", 32768, 1024, 2048, 0x100, 128},
    {79, 0x956E, 0x1E956E, "ATmega3250P", 32768, 1024, 2048, 0x100, 128},
    {110, 0x9802, 0x1E9802, "ATmega2561", 262144, 4096, 8192, 0x200, 256},
    {111, 0xE8B1, 0x003001, "EFM8BB10F8G_x", 8192, 0, 256, 0, 512},
    {113, 0xF310, 0x000850, "C8051F310", 16384, 0, 768, 0, 512},
    {120, 0xF863, 0x001D63, "C8051F863-GM/IM", 8192, 0, 512, 0, 512},
    {121, 0x1F06, 0x001F06, "STM32F031x6", 32768, 0, 8192, 0, 1024},
    {122, 0x3306, 0x003306, "STM32F051x6", 32768, 0, 8192, 0, 1024},
    {123, 0x3406, 0x003406, "GD32F150x6", 32768, 0, 8192, 0, 1024},
    {124, 0x3506, 0x003506, "GD32F350x6", 32768, 0, 8192, 0, 1024},
};

TEST(AVRInfo, RowsHoldTheirDataSheetValues) {
    for (const RowCase& c : kRowCases) {
        // The trace names the row in any failure from the loop body.
        SCOPED_TRACE(c.name);
        const TAVRInfo& r = AVRInfoRow(c.index);
        EXPECT_EQ(r.Id, c.id);
        EXPECT_EQ(r.Signature, c.signature);
        EXPECT_STREQ(r.Name, c.name);
        EXPECT_EQ(r.FlashSize, c.flash);
        EXPECT_EQ(r.EEpromSize, c.eeprom);
        EXPECT_EQ(r.RamSize, c.ram);
        EXPECT_EQ(r.RamStart, c.ramStart);
        EXPECT_EQ(r.PageSize, c.page);
    }
}

// For rows 1 to 110, the signature's top byte is 0x1E, the Id equals the low 16 bits, flash is a
// whole number of pages and the RAM start is one of three values.
TEST(AVRInfo, TableShapeByGroup) {
    for (int i = 1; i <= 110; ++i) {
        const TAVRInfo& r = AVRInfoRow(i);
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(r.Signature >> 16, 0x1Eu);
        EXPECT_EQ(r.Id, quint16(r.Signature & 0xFFFF));
        EXPECT_EQ(DeviceFamilyOfSignature(r.Signature), dfAtmel);
        EXPECT_GT(r.FlashSize, 0);
        EXPECT_EQ(r.FlashSize % r.PageSize, 0);
        EXPECT_TRUE(r.RamStart == 0x60 || r.RamStart == 0x100 || r.RamStart == 0x200);
    }
    // Rows 111 to 120 have Ids between 0xE8B1 and 0xF863, and DeviceFamilyOf classes each of them
    // as dfSiLabs.
    for (int i = 111; i <= 120; ++i) {
        const TAVRInfo& r = AVRInfoRow(i);
        SCOPED_TRACE(r.Name);
        EXPECT_GE(r.Id, 0xE8B1);
        EXPECT_LE(r.Id, 0xF863);
        EXPECT_EQ(DeviceFamilyOf(r), dfSiLabs);
        // Row 111 is left out of the signature check: its signature 0x003001 is above the 0x1F00
        // limit, so by signature it counts as dfArm.
        if (i != 111) {
            EXPECT_EQ(DeviceFamilyOfSignature(r.Signature), dfSiLabs);
        }
    }
    EXPECT_EQ(DeviceFamilyOfSignature(AVRInfoRow(111).Signature), dfArm)
        << "0x003001 lies above the SiLabs range";
    for (int i = 121; i <= 124; ++i) {
        EXPECT_EQ(DeviceFamilyOfSignature(AVRInfoRow(i).Signature), dfArm);
        EXPECT_EQ(DeviceFamilyOf(AVRInfoRow(i)), dfArm);
    }
    // DeviceFamilyOf answers dfSiLabs for any row it does not class as dfArm, the Unknown row 0
    // included.
    EXPECT_EQ(DeviceFamilyOf(AVRInfoRow(0)), dfSiLabs) << "row 0 is refused like any non-ARM row";
    // An index of kAVRInfoCount and a negative index both return the Unknown row instead of
    // reading outside the table.
    EXPECT_STREQ(AVRInfoRow(kAVRInfoCount).Name, "Unknown");
    EXPECT_STREQ(AVRInfoRow(-1).Name, "Unknown");
    // The two listed duplicates.
    EXPECT_STREQ(AVRInfoRow(14).Name, "ATmega48P");
    EXPECT_STREQ(AVRInfoRow(15).Name, "ATmega48P");
    EXPECT_STREQ(AVRInfoRow(74).Name, "ATmega3250P");
    EXPECT_STREQ(AVRInfoRow(79).Name, "ATmega3250P");
}

// The index is written through the pointer. An id that matches no row yields the Unknown row and
// index 0, while id 0 matches row 0 itself.
TEST(AVRInfo, LookupsFindTheFirstMatchingRow) {
    int index = -1;
    AVRInfoById(0x3306, &index);
    EXPECT_EQ(index, 122);
    AVRInfoById(0x9007, &index);
    // The search runs from the top, so of two rows sharing id 0x9007 the earlier one, row 1, wins.
    EXPECT_EQ(index, 1) << "ATtiny13 comes before ATtiny13A";
    EXPECT_STREQ(AVRInfoById(0x1234, &index).Name, "Unknown");
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(AVRInfoById(0x0000).Name, "Unknown");
    EXPECT_STREQ(AVRInfoBySignature(0x1E950F).Name, "ATmega328P");
    EXPECT_STREQ(AVRInfoBySignature(0x000850).Name, "C8051F310");
    EXPECT_STREQ(AVRInfoBySignature(0x1E9306).Name, "AT90S8515comp");
    EXPECT_STREQ(AVRInfoBySignature(0, &index).Name, "Unknown");
    EXPECT_EQ(index, 0);
}

// Name lookup ignores case and accepts "m" as shorthand for the long prefix. "mx", an empty text
// and a name not in the table all give Unknown.
TEST(AVRInfo, LookupByNameTakesTheShortAtmegaForm) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"ATmega328P", "ATmega328P"},
        {"atmega328p", "ATmega328P"},
        {"m328p", "ATmega328P"},
        {"M8", "ATmega8"},
        {"m2560", "ATmega2560"},
        {"stm32f051x6", "STM32F051x6"},
        {"C8051F850-GM/IM", "C8051F850-GM/IM"},
        {"mx", "Unknown"},
        {"", "Unknown"},
        {"ATmega9999", "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(AVRInfoByName(QString::fromLatin1(c.text)).Name, c.name) << c.text;
}

// Signatures up to 0x1F00 count as dfSiLabs, 0x1F01 to 0x1DFFFF as dfArm, and 0x1E0000 and above
// as dfAtmel.
TEST(AVRInfo, FamilyBoundaries) {
    EXPECT_EQ(DeviceFamilyOfSignature(0), dfSiLabs);
    EXPECT_EQ(DeviceFamilyOfSignature(0x1F00), dfSiLabs);
    EXPECT_EQ(DeviceFamilyOfSignature(0x1F01), dfArm);
    EXPECT_EQ(DeviceFamilyOfSignature(0x1DFFFF), dfArm);
    EXPECT_EQ(DeviceFamilyOfSignature(0x1E0000), dfAtmel);
}

} // namespace
