#pragma once

#include "core/base/UserPrompt.h"

#include <QString>

class TOndrel;

// The verdict on the last read of an ESC's settings:
// 0 read failed, 1 memory most likely corrupted by a failed write (also the
// state before any read), 2 section erased (failed write or flash), 3 good,
// 4 firmware newer than supported, 5 MCU not supported, 9 marked by a failed
// flash, 11 prototype sample.
enum TReadVerdict : quint8 {
    rvReadFailed = 0,
    rvCorrupted = 1,
    rvErased = 2,
    rvGood = 3,
    rvTooNew = 4,
    rvMcuUnknown = 5,
    rvFlashFailed = 9,
    rvPrototype = 11,
};

quint8 EvaluateReadVerdict(const TOndrel& esc);

// The message a verdict shows. Show is false for the verdicts that show
// nothing (3 and 9). FlashOnYes: Yes asks to flash the ESC; UpdateOnYes:
// Yes asks for the update check.
struct TReadVerdictMessage {
    bool Show = false;
    TMsgKind Kind = TMsgKind::Warning;
    TMsgButtons Buttons = mbNone;
    QString Text;
    bool FlashOnYes = false;
    bool UpdateOnYes = false;
};

// escLabel is "ESC#n"; productName the program's product name.
TReadVerdictMessage ReadVerdictMessage(quint8 verdict, const QString& escLabel, const TOndrel& esc,
                                       const QString& productName);
