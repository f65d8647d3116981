#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class TOndrel;

// Writes a settings image to an ESC: enciphers it for setupAddress and hands
// it to write, asking whether to retry while that fails. A failure for good
// goes to the errors file and is told with the layout of esc (the ESC's
// settings as read), since the ESC will not be identified until it is
// powered again. True when the section was written.
bool WriteSettingsSection(const QByteArray& image, const TOndrel& esc, quint32 setupAddress,
                          const std::function<bool(const QByteArray& block)>& write);
