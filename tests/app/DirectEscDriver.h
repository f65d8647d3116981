#pragma once

#include "app/EscDriver.h"
#include "sim/SimEsc.h"

#include <functional>
#include <memory>
#include <vector>

// A driver that reaches simulated ESCs directly, without a wire: the main
// window's flows see a 4-way box in its ARM bootloader mode with one channel
// per ESC. Counts transfers and can fail writes on request.
class TDirectEscDriver : public IEscDriver {
public:
    explicit TDirectEscDriver(std::vector<std::shared_ptr<TSimEsc>> escs) : m_escs(std::move(escs)) {}

    int PortNumber() const override { return m_port; }
    void SetPortNumber(int port) override {
        if (port != m_port) DisconnectInterface();
        m_port = port;
    }
    int BaudRate() const override { return m_baud; }
    void SetBaudRate(int baud) override { m_baud = baud; }

    bool ConnectInterface(bool) override {
        ++ConnectCount;
        if (DuringConnect) DuringConnect();
        m_open = !RefuseConnect;
        return m_open;
    }
    bool InterfaceConnected() const override { return m_open; }
    bool DisconnectInterface() override {
        m_open = false;
        m_escConnected = false;
        return true;
    }
    bool SelectEsc(int n) override {
        if (n != m_esc) m_escConnected = false;
        m_esc = n;
        return true;
    }
    bool ConnectEsc(bool, bool) override {
        TSimEsc* e = esc();
        m_escConnected = m_open && e && e->EnterBootloader();
        return m_escConnected;
    }
    bool EscConnected() const override { return m_escConnected; }
    bool EscAlive() override { return m_escConnected; }
    bool DisconnectEsc() override {
        m_escConnected = false;
        return true;
    }
    int EscNumber() const override { return m_esc; }
    int MaxEscCount() const override { return int(m_escs.size()); }
    bool MultiEscCapable() const override { return m_mode == 4; }
    bool InOdbMode() const override { return m_mode == 4; }
    QChar BootloaderRevision() const override {
        const TSimEsc* e = const_cast<TDirectEscDriver*>(this)->esc();
        return m_escConnected && e ? QChar::fromLatin1(e->Revision()) : QChar();
    }
    bool ReadSetup(QByteArray& image) override { return ReadFlash(image, 0x7C00, 256); }
    bool WriteSetup(const QByteArray& image, bool) override {
        TSimEsc* e = esc();
        if (!m_escConnected || !e) return false;
        Activity(true, true);
        bool ok = false;
        if (FailWrites > 0) {
            --FailWrites;
        } else {
            e->SetAddress(0x7C00);
            ok = e->ErasePage() == TSimEsc::TResult::Ok;
            e->SetAddress(0x7C00);
            ok = ok && e->Program(image) == TSimEsc::TResult::Ok;
            if (ok) ++Writes;
        }
        Activity(true, false);
        return ok;
    }
    bool ReadFlash(QByteArray& data, quint16 address, int length) override {
        data.clear();
        TSimEsc* e = esc();
        if (!m_escConnected || !e) return false;
        Activity(false, true);
        e->SetAddress(address);
        const bool ok = e->Read(length, &data) == TSimEsc::TResult::Ok;
        Activity(false, false);
        return ok;
    }
    quint8 InterfaceMode() const override { return m_mode; }
    bool SetInterfaceMode(quint8 mode, bool, bool) override {
        m_mode = mode;
        return true;
    }
    QString InterfaceName() const override { return QStringLiteral("m4wOndrel"); }
    QString InterfaceVersion() const override { return QStringLiteral("200.06"); }

    // The driver lost its link on its own.
    void DropLink() {
        m_open = false;
        m_escConnected = false;
        ConnectionLost();
    }

    std::function<void()> DuringConnect; // runs inside every interface connect
    int FailWrites = 0;                  // this many writes fail before writes work again
    int Writes = 0;
    int ConnectCount = 0;
    bool RefuseConnect = false;

private:
    TSimEsc* esc() {
        return (m_esc >= 1 && m_esc <= int(m_escs.size())) ? m_escs[size_t(m_esc - 1)].get() : nullptr;
    }

    std::vector<std::shared_ptr<TSimEsc>> m_escs;
    int m_port = 1;
    int m_baud = 38400;
    int m_esc = 1;
    quint8 m_mode = 4;
    bool m_open = false;
    bool m_escConnected = false;
};
