#pragma once

#include "core/protocol/FourWayProtocol.h"
#include "sim/SimDevice.h"
#include "sim/SimEsc.h"
#include "sim/SimFaults.h"
#include "sim/SimRecorder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// A 4-way interface box: takes framed requests from the PC and runs the
// bootloaders of up to 8 ESCs behind it (mode 4, the Ondrel_32 ARM
// bootloader). A flight controller embeds one for its pass-through: it
// creates the box over its own ESCs, hands it every byte while in
// pass-through, forwards what the box sends (the box's sender is the FC's),
// and gets told by the exit handler when the PC sent cmd_InterfaceExit.
class TFourWayBox : public TSimDevice {
public:
    using TEscList = std::vector<std::shared_ptr<TSimEsc>>;

    struct TConfig {
        quint8 protocolVersion = 108;
        // "m" as first or second letter: a multi-ESC interface that does not
        // wait for the ESC to be powered on cmd_DeviceInitFlash.
        QString name = QStringLiteral("m4wOndrel");
        quint8 versionHigh = 200;
        quint8 versionLow = 6;
        bool echo = false;  // 1-wire line: every received byte comes back
        // The mode the box starts a connection in, at power-up and after
        // cmd_InterfaceExit (a host must set its mode on every connect).
        quint8 startMode = imARM_BLB;
    };

    TFourWayBox(TEscList escs, TConfig config);
    explicit TFourWayBox(TEscList escs) : TFourWayBox(std::move(escs), TConfig()) {}

    void OnReceive(const QByteArray& bytes) override;
    void OnTick(qint64 nowMs) override;
    void OnPortOpened() override;
    void OnPortClosed() override;
    int DefaultBaud() const override { return 38400; }

    const TConfig& Config() const { return m_config; }
    bool IsMultiEsc() const;
    int EscCount() const { return int(m_escs.size()); }
    std::shared_ptr<TSimEsc> Esc(int channel) const;
    quint8 Mode() const { return m_mode; }
    bool WaitingForPower() const { return m_waitChannel >= 0; }
    // Restarting after the port opened (restartOnOpenMs): nothing is heard.
    bool Restarting() const { return m_bootingUntilMs >= 0; }

    // All switches apply: silence, spoilt, lost replies, lost requests and
    // the restart on open.
    TSimFaults& Faults() { return m_faults; }
    TSimRecorder& Recorder() { return m_recorder; }
    const TSimRecorder& Recorder() const { return m_recorder; }
    // Host mistakes seen by the box and by its ESCs.
    QStringList Mistakes() const;

    // Called after the reply to cmd_InterfaceExit went out.
    void SetExitHandler(std::function<void()> handler) { m_onExit = std::move(handler); }
    // Forgets a half-received frame and any wait (entering pass-through).
    void ResetLink();
    // Parameters of the reply to cmd_DeviceInitFlash when the ESC does not
    // answer (ACK 0x0F); none by default.
    void SetFailedInitParams(QByteArray params) { m_failedInitParams = std::move(params); }

private:
    void Parse();
    void Handle(const QByteArray& frame);
    void Reply(quint8 code, quint16 address, const QByteArray& params, quint8 ack);
    quint8 EscAck(TSimEsc::TResult result) const;
    bool CheckLength(quint8 code, quint8 lengthByte);
    void InitFlash(quint16 address, int channel);

    TEscList m_escs;
    TConfig m_config;
    TSimFaults m_faults;
    TSimRecorder m_recorder;
    std::function<void()> m_onExit;
    QByteArray m_failedInitParams;

    QByteArray m_buffer;
    qint64 m_nowMs = 0;
    qint64 m_frameStartMs = 0;
    qint64 m_bootingUntilMs = -1;
    bool m_restartPending = false;
    quint8 m_mode = imARM_BLB;
    int m_channel = -1;  // ESC of the last successful cmd_DeviceInitFlash
    int m_waitChannel = -1;
    quint16 m_waitAddress = 0;
};
