#pragma once

// How far the last firmware flash of a driver got, so that a failed flash
// can tell the user what the ESC now holds. A driver sets it as its flash
// goes on; the stage a flash stopped in is the one it reports.
enum class TFlashStage {
    Unknown,        // the driver does not tell
    NothingWritten, // stopped before anything was erased or written: the ESC is unchanged
    Marking,        // stopped while the settings page got the flash-failed mark: the code is
                    // unchanged, the settings page may hold the mark (or be erased)
    Code,           // the settings page is marked; stopped while the code was erased,
                    // written or verified: the firmware is incomplete
    SettingsPage,   // the code is written and verified; stopped while the image's settings
                    // page was written: the settings page is marked, erased or incomplete
    Done,           // the whole image is written and verified
};
