#pragma once

#include "core/base/UserPrompt.h"
#include "devices/Transport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// A port without a wire for tests of protocol code: what the code writes is
// recorded and handed to a responder, which queues the bytes the "device"
// answers; Read takes from that queue without waiting. A port error can be
// armed for the next Read or Write: the port then closes and the operation
// ends with EAbortSilent, as the real port does.
class TFakeSerialTransport : public ISerialTransport {
public:
    using TResponder = std::function<void(const QByteArray& written, TFakeSerialTransport& port)>;

    explicit TFakeSerialTransport(QString label = QStringLiteral("Fake port")) : m_label(std::move(label)) {}

    // Test side.
    void SetResponder(TResponder responder) { m_responder = std::move(responder); }
    void QueueInput(const QByteArray& bytes) { m_input += bytes; }
    QByteArray PendingInput() const { return m_input; }
    const QByteArray& Written() const { return m_written; }
    // Every Write call as one chunk.
    const QList<QByteArray>& Writes() const { return m_writes; }
    void ClearWritten() {
        m_written.clear();
        m_writes.clear();
    }
    void FailNextOpen(const QString& message) { m_openFailure = message; }
    // The next Read or Write raises a port error.
    void ArmPortError() { m_portError = true; }
    int OpenCount() const { return m_opens; }
    int PurgeCount() const { return m_purges; }

    // ISerialTransport.
    bool OpenPort(bool showError) override {
        m_lastErrorText.clear();
        if (m_connected) return true;
        if (!m_openFailure.isEmpty()) {
            m_lastErrorText = m_openFailure;
            m_openFailure.clear();
            if (showError) ShowLastError();
            return false;
        }
        ++m_opens;
        m_connected = true;
        return true;
    }
    bool ClosePort() override {
        m_lastErrorText.clear();
        m_connected = false;
        return true;
    }
    void ShowLastError() override {
        if (!m_lastErrorText.isEmpty()) ShowError(m_lastErrorText);
    }
    bool Connected() const override { return m_connected; }
    QString Port() const override { return m_port; }
    void SetPort(const QString& port) override { m_port = port; }
    int CustomBaudRate() const override { return m_baud; }
    void SetCustomBaudRate(int baud) override { m_baud = baud; }
    TComTimeouts Timeouts() const override { return m_timeouts; }
    void SetTimeouts(const TComTimeouts& timeouts) override { m_timeouts = timeouts; }

    int Read(char* buffer, int count) override {
        if (!m_connected || count <= 0) return 0;
        raiseArmedError();
        const int n = qMin(count, int(m_input.size()));
        std::copy_n(m_input.constData(), n, buffer);
        m_input.remove(0, n);
        return n;
    }
    int Write(const char* buffer, int count) override {
        if (!m_connected || count <= 0) return 0;
        raiseArmedError();
        const QByteArray chunk(buffer, count);
        m_written += chunk;
        m_writes.append(chunk);
        if (m_responder) m_responder(chunk, *this);
        return count;
    }
    void Purge(bool input, bool output) override {
        ++m_purges;
        if (input) m_input.clear();
        (void)output;
    }
    bool QuietErrors() const override { return m_quiet; }
    void SetQuietErrors(bool quiet) override { m_quiet = quiet; }
    bool Closing() const override { return false; }
    QString LastErrorText() const override { return m_lastErrorText; }
    QString PortLabel() const override { return m_label; }

private:
    void raiseArmedError() {
        if (!m_portError) return;
        m_portError = false;
        m_connected = false;
        AbortSilently();
    }

    QString m_label;
    QString m_port = QStringLiteral("COM1");
    int m_baud = 38400;
    TComTimeouts m_timeouts;
    bool m_connected = false;
    bool m_quiet = false;
    bool m_portError = false;
    QString m_openFailure;
    QString m_lastErrorText;
    QByteArray m_input;
    QByteArray m_written;
    QList<QByteArray> m_writes;
    TResponder m_responder;
    int m_opens = 0;
    int m_purges = 0;
};
