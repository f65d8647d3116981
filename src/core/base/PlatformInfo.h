#pragma once

#include <QString>

// What the program knows about the system it runs on.

// True when running under Wine (the system library exports
// "wine_get_version"); always false on a native Linux build.
bool IsRunningOnWine();
// The Wine version text; empty when not running on Wine.
QString WineVersion();

// The system's message for an error code (0: the last error of the thread;
// when that is 0 too, the empty text), at most 256 characters, trimmed.
QString SystemErrorText(int code = 0);

// Processes pending events until more than ms milliseconds have passed.
void WaitMs(int ms);

// The product name of the operating system, from the text of an os-release
// file (PRETTY_NAME, else NAME and VERSION); empty when neither is there.
QString ParseOsReleaseName(const QString& osReleaseText);
// The product name of this system (from /etc/os-release, else uname).
QString OsProductName();
// The kernel line of this system (uname: system name and release); plays the
// part of the service-pack text in the log header.
QString OsKernelText();
// True when the machine runs a 64-bit operating system.
bool Is64BitOs();
