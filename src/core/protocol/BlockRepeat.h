#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Repeats one block transfer of a driver (a flash read, write, verify or
// page erase of one block) whose reply failed its checksum, came
// incomplete or did not come at all. Line noise on 1-wire and pass-through
// links spoils single replies; one spoiled reply must not end a whole
// flash and leave the ESC marked. A repeat sends the same request to the
// same address again; every repeat is logged.
//
// Every driver with block transfers uses this (the 4-way driver, and through
// it the flight controller's pass-through; the bootloader driver): the
// driver classifies each try, this class counts and logs.
class TBlockRepeat {
public:
    // Repeats after the first try, so at most 1 + kMaxRepeats sends.
    static constexpr int kMaxRepeats = 3;

    enum class TTry {
        Done,       // the device confirmed the block
        Failed,     // the device refused it (or the link is gone): no repeat helps
        Repeatable, // the reply was damaged or missing: send the same request again
    };

    // One try; number counts from 1. A Repeatable try sets reason (the log
    // shows it). A write may look at number > 1 to check first whether the
    // earlier send already arrived (a reply can be lost after the device
    // did the work).
    using TAttempt = std::function<TTry(int number, QString& reason)>;

    // what: "Flash read", "Flash write", ... for the log. True when a try
    // was Done; false after a Failed try, when the repeats ran out, or
    // without a try when a stop was requested (StopRequest.h).
    static bool Run(const QString& what, quint32 address, const TAttempt& attempt);

    // The log line of one repeat: "Repeat 1/3 of Flash write at $2100 (Local CRC Error)".
    static QString RepeatText(const QString& what, quint32 address, int repeat, const QString& reason);
};
