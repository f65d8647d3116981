#pragma once

#include <QString>

// The licence of OndrelSuite32, ondrel-cli and ondrel-sim: the GNU General
// Public License, version 3 or (at the user's option) any later version. The
// full text is LICENSE at the top of the source tree; the Debian package
// refers to /usr/share/common-licenses/GPL-3.

// The SPDX identifier: "GPL-3.0-or-later".
QString ProgramLicenseId();
// The licence in one line, as GNU programs print it:
// "License GPLv3+: GNU GPL version 3 or later (GPL-3.0-or-later) <https://gnu.org/licenses/gpl.html>".
QString ProgramLicenseLine();
// "Copyright (C) 2026 the OndrelSuite32 contributors"
QString ProgramCopyright();
// What "NAME --version" prints: "NAME VERSION", the copyright, the licence
// line and the warranty disclaimer, each on a line of its own and ending in a
// line break. help2man reads it for the manual pages.
QString ProgramVersionText(const QString& executableName);
