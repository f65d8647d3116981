/*
 * Implements the ESC interface over in-memory simulated ESCs, so tests can drive the connect,
 * select, read and write flows without a port. The interface link and the ESC link are two flags.
 * Dropping the interface, changing the port or choosing another ESC clears the ESC link, and reads
 * and writes need that link. Public fields let a test hook into connects, refuse them, fail a
 * number of writes, and count connects and successful writes.
 */
#pragma once

#include "devices/EscInterface.h"
#include "sim/SimEsc.h"

#include <functional>
#include <memory>
#include <vector>

// A driver that reaches simulated ESCs directly, without a wire: the main
// window's flows see a 4-way box in its ARM bootloader mode with one channel
// per ESC. Counts transfers and can fail writes on request.
class TDirectEscDriver : public IEscInterface {
public:
    explicit TDirectEscDriver(std::vector<std::shared_ptr<TSimEsc>> escs) : m_escs(std::move(escs)) {}

    quint8 PortNumber() const override { return m_port; }
    void SetPortNumber(quint8 port) override {
        // A different port number drops the link; the same number keeps it.
        if (port != m_port) DisconnectInterface();
        m_port = port;
    }
    QString PortName() const override { return QStringLiteral("direct"); }
    void SetPortName(const QString&) override {}
    int BaudRate() const override { return m_baud; }
    void SetBaudRate(int baud) override { m_baud = baud; }

    bool ConnectInterface(bool) override {
        ++ConnectCount;
        // The hook runs before the outcome is set, so it can change RefuseConnect for this very
        // connect.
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
    void SelectEsc(quint8 n) override {
        if (n != m_esc) m_escConnected = false;
        m_esc = n;
    }
    bool ConnectEsc(bool) override {
        TSimEsc* e = esc();
        // The ESC link needs an open interface, a valid ESC number and the simulated ESC entering
        // its bootloader.
        m_escConnected = m_open && e && e->EnterBootloader();
        return m_escConnected;
    }
    bool EscConnected() const override { return m_escConnected; }
    bool EscAlive() override { return m_escConnected; }
    bool DisconnectEsc() override {
        m_escConnected = false;
        return true;
    }
    quint8 EscNumber() const override { return m_esc; }
    int MaxEscCount() const override { return int(m_escs.size()); }
    // Both mode queries are true only while the mode is 4, the starting mode; SetInterfaceMode
    // accepts any value.
    bool MultiEscCapable() const override { return m_mode == 4; }
    bool InOdbMode() const override { return m_mode == 4; }
    char BootloaderRevision() const override {
        // esc() is not const, so this const method casts to reuse it. Without an ESC link the
        // revision is a zero character.
        const TSimEsc* e = const_cast<TDirectEscDriver*>(this)->esc();
        return m_escConnected && e ? e->Revision() : '\0';
    }
    QString DeviceName() const override { return QString(); }

    // The firmware operations of a driver without them: no ESC, nothing done.
    quint32 Signature() const override { return 0; }
    int FlashSize() const override { return 0; }
    int PageSize() const override { return 0x400; }
    bool WriteFlash(const QByteArray&, quint32, bool) override { return false; }
    bool VerifyFlash(const QByteArray&, quint32, int) override { return false; }
    bool ErasePage(quint32) override { return false; }
    bool FlashFirmware(const QByteArray&, const TOndrel&, bool) override { return false; }
    // Setup reads go through ReadFlash: 256 bytes from a fixed address, the same address
    // WriteSetup erases and programs.
    bool ReadSetup(QByteArray& image) override { return ReadFlash(image, 0x7C00, 256); }
    bool WriteSetup(const QByteArray& image, bool) override {
        TSimEsc* e = esc();
        if (!m_escConnected || !e) return false;
        NotifyActivity(true, true);
        bool ok = false;
        // A pending failure uses up one count and returns false without touching the ESC, but the
        // activity notifications still bracket it.
        if (FailWrites > 0) {
            --FailWrites;
        } else {
            e->SetAddress(0x7C00);
            ok = e->ErasePage() == TSimEsc::TResult::Ok;
            e->SetAddress(0x7C00);
            ok = ok && e->Program(image) == TSimEsc::TResult::Ok;
            if (ok) ++Writes;
        }
        NotifyActivity(true, false);
        return ok;
    }
    bool ReadFlash(QByteArray& data, quint32 address, int length) override {
        TSimEsc* e = esc();
        if (!m_escConnected || !e) return false;
        NotifyActivity(false, true);
        e->SetAddress(address);
        QByteArray read;
        const bool ok = e->Read(length, &read) == TSimEsc::TResult::Ok;
        // Read bytes are appended, so the caller's array should arrive empty.
        if (ok) data.append(read);
        NotifyActivity(false, false);
        return ok;
    }
    quint8 InterfaceMode() const override { return m_mode; }
    bool SetInterfaceMode(quint8 mode, bool, bool) override {
        m_mode = mode;
        return true;
    }
    QString InterfaceName() const override { return QStringLiteral("m4wOndrel"); }
    QString InterfaceVersionText() const override { return QStringLiteral("200.06"); }

    // The driver lost its link on its own.
    void DropLink() {
        m_open = false;
        m_escConnected = false;
        NotifyConnectionLost();
    }

    std::function<void()> DuringConnect; // runs inside every interface connect
    int FailWrites = 0;                  // this many writes fail before writes work again
    int Writes = 0;
    int ConnectCount = 0;
    bool RefuseConnect = false;

private:
    TSimEsc* esc() {
        // ESC numbers count from 1, so number 1 is the first ESC; 0 or a number past the list
        // gives null.
        return (m_esc >= 1 && m_esc <= int(m_escs.size())) ? m_escs[size_t(m_esc - 1)].get() : nullptr;
    }

    std::vector<std::shared_ptr<TSimEsc>> m_escs;
    quint8 m_port = 1;
    int m_baud = 38400;
    quint8 m_esc = 1;
    quint8 m_mode = 4;
    bool m_open = false;
    bool m_escConnected = false;
};
