/*
 * Implements a driver that never connects: both connect calls log a message naming the interface
 * kind and can also show it, reads fail with emptied buffers, and writes fail.
 */
#include "app/UnavailableDriver.h"

#include "core/log/MsgLog.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"

TUnavailableDriver::TUnavailableDriver(QString kindCaption, int defaultBaud)
    : m_caption(std::move(kindCaption)), m_baud(defaultBaud) {}

QString TUnavailableDriver::Message() const {
    return FormatText(QStringLiteral("%s:\nThe driver of this interface is not available in this build."),
                      {m_caption});
}

bool TUnavailableDriver::ConnectInterface(bool showErrors) {
    if (LogActive()) LogWriteLnRed(Message());
    if (showErrors) ShowError(Message());
    return false;
}

// Only remembers the number so that EscNumber returns it; selecting succeeds even though no ESC
// can be reached.
bool TUnavailableDriver::SelectEsc(int escNumber) {
    m_esc = escNumber;
    return true;
}

// Fails the same way as ConnectInterface, whatever single is.
bool TUnavailableDriver::ConnectEsc(bool showErrors, bool) {
    return ConnectInterface(showErrors);
}

bool TUnavailableDriver::ReadSetup(QByteArray& image) {
    image.clear();
    return false;
}

bool TUnavailableDriver::WriteSetup(const QByteArray&, bool) {
    return false;
}

bool TUnavailableDriver::ReadFlash(QByteArray& data, quint16, int) {
    data.clear();
    return false;
}
