/*
 * Computes the input, output and feature report lengths from a HID report descriptor in one pass
 * over its items. The Report Size, Report Count and Report ID global items set the current state,
 * and Push and Pop save and restore it on a stack. Each Input, Output or Feature main item adds
 * size times count bits to a total for its kind and the current report id. At the end each kind
 * takes the largest total over its report ids, rounded up to bytes plus one.
 */
#include "core/protocol/HidReportDescriptor.h"

#include <map>
#include <utility>
#include <vector>

namespace {

struct TGlobals {
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint32 reportId = 0;
};

enum TKind { kInput = 0, kOutput = 1, kFeature = 2 };

// Rounds up to whole bytes and adds the report id byte: 12 bits give 2 + 1 = 3.
int Bytes(quint64 bits) {
    return int((bits + 7) / 8) + 1;
}

} // namespace

THidReportLengths ParseHidReportLengths(const QByteArray& d) {
    THidReportLengths result;
    // Bits per (kind, report id).
    std::map<std::pair<int, quint32>, quint64> bits;
    TGlobals g;
    std::vector<TGlobals> stack;
    qsizetype i = 0;
    while (i < d.size()) {
        const quint8 prefix = quint8(d[i]);
        // The second byte of a long item is its data size, skipped together with the 3 header
        // bytes; a long item without its size byte ends the walk.
        if (prefix == 0xFE) { // long item: size, tag, data
            if (i + 1 >= d.size()) break;
            i += 3 + quint8(d[i + 1]);
            continue;
        }
        static constexpr int kSizes[4] = {0, 1, 2, 4};
        // The low two bits give the data size, where the value 3 means 4 bytes.
        const int size = kSizes[prefix & 3];
        if (i + 1 + size > d.size()) break;
        quint32 value = 0;
        for (int k = 0; k < size; ++k)
            value |= quint32(quint8(d[i + 1 + k])) << (8 * k);
        // Bits 2 and 3 give the type (0 main, 1 global, 2 local) and bits 4 to 7 the tag; local
        // items are skipped.
        const int type = (prefix >> 2) & 3;
        const int tag = (prefix >> 4) & 0xF;
        i += 1 + size;
        if (type == 0) { // main
            int kind = -1;
            if (tag == 0x8) kind = kInput;
            if (tag == 0x9) kind = kOutput;
            if (tag == 0xB) kind = kFeature;
            // Collection and End Collection (tags 0xA and 0xC) yield no kind and add nothing;
            // reports before any Report ID item count under id 0.
            if (kind >= 0) bits[{kind, g.reportId}] += quint64(g.reportSize) * g.reportCount;
        } else if (type == 1) { // global
            switch (tag) {
            case 0x7:
                g.reportSize = value;
                break;
            case 0x8:
                g.reportId = value;
                // Any Report ID item marks the descriptor as numbered, even one that comes after
                // reports were counted under id 0.
                result.NumberedReports = true;
                break;
            case 0x9:
                g.reportCount = value;
                break;
            case 0xA:
                stack.push_back(g);
                break;
            case 0xB:
                // A Pop without a matching Push leaves the state unchanged.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    for (const auto& [key, n] : bits) {
        int* length = key.first == kInput    ? &result.Input
                      : key.first == kOutput ? &result.Output
                                             : &result.Feature;
        *length = qMax(*length, Bytes(n));
    }
    return result;
}
