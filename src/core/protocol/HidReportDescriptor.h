#pragma once

#include <QByteArray>

// The report lengths of a HID device from its report descriptor, as the
// system's HID layer counts them: the longest report of each kind in bytes
// plus one byte for the report id (also when the device numbers no reports).
// 0 for a kind the device has no report of.
struct THidReportLengths {
    int Input = 0;
    int Output = 0;
    int Feature = 0;
    bool NumberedReports = false; // the descriptor declares report ids
    bool operator==(const THidReportLengths&) const = default;
};

// Walks the items of a report descriptor (short and long items; Push and Pop
// of the global state). A truncated item ends the walk with what was found.
THidReportLengths ParseHidReportLengths(const QByteArray& descriptor);
