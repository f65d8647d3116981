#pragma once

#include <QString>

// The stored settings of the main window in "Settings/OndrelSuite32.cfg":
// the window location, the checked states of the options and a few values.
// All items live in the section named after the window.
struct TMainSettings {
    bool ShowSuccessMsg = true;
    bool ExpertMode = false;
    bool LogStayOnTop = false;
    bool LogOn = false;
    bool MergeMotorDir = false;
    bool MergeThrottle = true;
    bool MergeLED = false;
    bool MergeCurrentSenseCalibration = false;
    bool MergeMusic = false;
    int Interface = 0;             // as stored; see InterfaceKind
    int LastTimeCheckedUpdate = 0; // carried unchanged
    int AutoCheckForUpdates = 24;  // carried unchanged
    bool ShowNumeratorInMusicScript = true;
    bool ShowSpacesInMusicScript = true;
    bool PlaybackMinusOneOctave = true;
    bool HasLocation = false;
    int Left = 0;
    int Top = 0;

    // The interface kind to start with: the stored value when it is 12..14,
    // else 13.
    quint8 InterfaceKind() const;

    static QString Section(); // "frmOndrelSuiteMain"
    // Reads the file; missing items take their defaults.
    static TMainSettings Load(const QString& fileName);
    // Writes every item at once; false with a message when that fails.
    bool Save(const QString& fileName, QString* error = nullptr) const;
};
