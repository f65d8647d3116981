#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// Text helpers used by every message, caption and hint of the program.
//
// Resource texts carry the two characters backslash and 'n' where a line
// break belongs; ConvertLineBreaks turns them into CR LF.
QString ConvertLineBreaks(const QString& text);

// Formats like the classic printf-style resource formats of this program:
// %s text, %d decimal, %u unsigned, %x upper-case hex, %f/%e/%g/%n reals
// (with the system's decimal separator), %% a percent sign; each with an
// optional "-", width and ".precision" (%.2d pads with zeros, %.4x too).
// Returns false when the format does not fit the arguments.
bool TryFormat(const QString& format, const QVariantList& args, QString& out);

// ConvertLineBreaks(format) formatted with args; when formatting fails the
// converted format is returned unformatted. Never fails.
QString FormatText(const QString& format, const QVariantList& args = {});
