#pragma once

#include "core/settings/SyncGroups.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TOndrel;

// The write of edited settings onto one ESC, for the window and the
// command-line tool alike: read the ESC, refuse prototypes and marked ESCs,
// stop at a read verdict that needs the user, skip what is already in step,
// merge the edited values (asking before a merge that must adapt values to
// another revision), write, read back and compare.
//
// The caller connects first and reports the outcome; the flow talks to the
// ESC through the steps it is given.
struct TSetupWriteSteps {
    // Reads the ESC's settings into the object the flow was given (false:
    // not read).
    std::function<bool()> ReadBack;
    // Whether the read verdict lets the write go on (false: the caller shows
    // the verdict).
    std::function<bool()> VerdictGood;
    // Writes an enciphered 256-byte block at the settings address.
    std::function<bool(const QByteArray& block)> WriteBlock;
    // "ESC#n" (the progress window's title while writing).
    QString EscLabel;
};

enum class TSetupWriteOutcome {
    ReadFailed,        // the settings could not be read or did not decode
    Prototype,         // a prototype sample: never written
    FlashFailedMarked, // a failed flash left its mark: flash first
    VerdictNeedsUser,  // the read verdict is not "good": the caller shows it
    AlreadyUpdated,    // the ESC holds the edited settings already
    Declined,          // the user declined adapting the values
    ModesDiffer,       // MAIN, TAIL and MULTI do not mix
    MergeFailed,
    AlreadyMatches,    // after the merge nothing differs
    Written,           // written, read back and equal
    WriteFailed,       // the write failed, or the read-back differs
};

struct TSetupWriteResult {
    TSetupWriteOutcome Outcome = TSetupWriteOutcome::ReadFailed;
    // The status line of the outcome ("Write OK.", "Write Failed.", ...).
    QString Status;
    bool Succeeded() const {
        return Outcome == TSetupWriteOutcome::Written || Outcome == TSetupWriteOutcome::AlreadyUpdated ||
               Outcome == TSetupWriteOutcome::AlreadyMatches;
    }
};

// esc: the ESC's settings object that ReadBack fills; edit: the edited
// settings; groups: what of edit is taken over.
TSetupWriteResult RunSetupWrite(TOndrel& esc, const TOndrel& edit, TSyncGroups groups,
                                const TSetupWriteSteps& steps);
