#pragma once

#include <QtGlobal>

// What decoding a settings image found. The first four leave decoded values
// in the object (only Valid ones may be written, compared or merged); the
// last three leave an empty, reset object.
enum class TReadStatus : quint8 {
    Valid = 0,
    PrototypeSample = 1, // a prototype's sample image (the second key only)
    FirmwareTooNew = 2,  // firmware newer than this program supports
    UnknownMcu = 3,      // the MCU tag names a part this program does not know
    ReadFailed = 4,      // read failed, never read, reset or invalidated
    SectionErased = 5,
    SectionTooShort = 6,
};

// True for the statuses that leave decoded values (Valid .. UnknownMcu).
inline bool HoldsDecodedValues(TReadStatus status) {
    return status <= TReadStatus::UnknownMcu;
}
