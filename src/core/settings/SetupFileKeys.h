#pragma once

#include <QString>

// The keys a setup file section holds besides the parameter names, with the
// older spellings that files of earlier versions use.
namespace SetupFileKey {
inline const QString Name = QStringLiteral("Eep_Name");
inline const QString LegacyName = QStringLiteral("Name");
inline const QString Layout = QStringLiteral("Eep_ESC_Layout");
inline const QString LegacyLayout = QStringLiteral("Eep_BESC_Layout");
inline const QString Mode = QStringLiteral("Eep_ESC_Mode");
inline const QString Notes = QStringLiteral("Eep_Note_Array");
} // namespace SetupFileKey
