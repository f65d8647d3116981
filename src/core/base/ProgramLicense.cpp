#include "core/base/ProgramLicense.h"

#include "core/state/AppPaths.h"

QString ProgramLicenseId() {
    return QStringLiteral("GPL-3.0-or-later");
}

QString ProgramLicenseLine() {
    return QStringLiteral(
               "License GPLv3+: GNU GPL version 3 or later (%1) <https://gnu.org/licenses/gpl.html>")
        .arg(ProgramLicenseId());
}

QString ProgramCopyright() {
    return QStringLiteral("Copyright (C) 2026 the OndrelSuite32 contributors");
}

QString ProgramVersionText(const QString& executableName) {
    return executableName + QLatin1Char(' ') + ProgramFileVersion() + QLatin1Char('\n') + ProgramCopyright() +
           QLatin1Char('\n') + ProgramLicenseLine() +
           QStringLiteral("\nThis is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}
