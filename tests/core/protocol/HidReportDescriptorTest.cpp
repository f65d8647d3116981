#include "core/protocol/HidReportDescriptor.h"

#include <gtest/gtest.h>

namespace {

QByteArray Bytes(std::initializer_list<int> list) {
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

struct TCase {
    const char* name;
    QByteArray descriptor;
    THidReportLengths expected;
};

} // namespace

TEST(HidReportDescriptor, LengthsOfTypicalDescriptors) {
    const TCase cases[] = {
        // Vendor page, no report ids: 64 bytes in, 64 bytes out.
        {"unnumbered 64/64",
         Bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0}),
         {65, 65, 0, false}},
        // Numbered reports: id 1 in with 63 bytes, id 2 out with 63 bytes,
        // id 3 out with 8 bytes; the longest of each kind counts.
        {"numbered",
         Bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01, 0x95,
                0x3F, 0x09, 0x01, 0x81, 0x02, 0x85, 0x02, 0x95, 0x3F, 0x09, 0x01, 0x91,
                0x02, 0x85, 0x03, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xC0}),
         {64, 64, 0, true}},
        // Bits add up within one report and round up to bytes; a feature
        // report of 2 bytes.
        {"bits and feature",
         Bytes({0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75,
                0x05, 0x95, 0x01, 0x81, 0x03, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02, 0xC0}),
         {2, 0, 3, false}},
        // Push keeps the size, a later Pop brings it back.
        {"push and pop",
         Bytes({0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0x95, 0x01, 0x81, 0x02, 0xB4, 0x81, 0x02}),
         {7, 0, 0, false}},
        // A long item is skipped; a truncated item at the end stops the walk.
        {"long item and truncation",
         Bytes({0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02, 0x26}),
         {0, 17, 0, false}},
        {"empty", QByteArray(), {0, 0, 0, false}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const THidReportLengths got = ParseHidReportLengths(c.descriptor);
        EXPECT_EQ(got.Input, c.expected.Input);
        EXPECT_EQ(got.Output, c.expected.Output);
        EXPECT_EQ(got.Feature, c.expected.Feature);
        EXPECT_EQ(got.NumberedReports, c.expected.NumberedReports);
    }
}
