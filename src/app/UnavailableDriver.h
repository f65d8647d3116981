#pragma once

#include "app/EscDriver.h"

// Stands in for an interface kind whose driver this build does not have:
// every connection attempt fails with a message that names the kind.
class TUnavailableDriver : public IEscDriver {
public:
    explicit TUnavailableDriver(QString kindCaption, int defaultBaud = 0);

    int PortNumber() const override { return m_port; }
    void SetPortNumber(int port) override { m_port = port; }
    int BaudRate() const override { return m_baud; }
    void SetBaudRate(int baud) override { m_baud = baud; }

    bool ConnectInterface(bool showErrors) override;
    bool InterfaceConnected() const override { return false; }
    bool DisconnectInterface() override { return true; }
    bool SelectEsc(int escNumber) override;
    bool ConnectEsc(bool showErrors, bool single) override;
    bool EscConnected() const override { return false; }
    bool EscAlive() override { return false; }
    bool DisconnectEsc() override { return true; }
    int EscNumber() const override { return m_esc; }
    int MaxEscCount() const override { return 1; }
    bool MultiEscCapable() const override { return false; }
    bool InOdbMode() const override { return false; }
    QChar BootloaderRevision() const override { return QChar(); }
    bool ReadSetup(QByteArray& image) override;
    bool WriteSetup(const QByteArray& image, bool verify) override;
    bool ReadFlash(QByteArray& data, quint16 address, int length) override;

    // "%s: the driver of this interface is not available in this build."
    QString Message() const;

private:
    QString m_caption;
    int m_port = 1;
    int m_baud = 0;
    int m_esc = 1;
};
