#pragma once

#include <QString>

// System message texts for a port that failed to open. Two faults are common
// here and unknown on Windows: no permission on the device (the user is not
// in the "dialout" group) and a modem manager probing a freshly plugged port.

// The system's text for errno err; for EACCES/EPERM and EBUSY a one-line
// explanation with the remedy instead. modemManagerRunning chooses the
// EBUSY text that names the modem manager.
QString PortOpenSystemMessage(int err, bool modemManagerRunning);
// True when a process named ModemManager runs (looked up in /proc).
bool ModemManagerRunning();
// Opens the device the way the port does (read/write, non-blocking, no
// controlling terminal) and closes it again: 0 when that works, else errno.
int ProbeOpenErrno(const QString& devicePath);
