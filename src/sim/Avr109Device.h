#pragma once

#include "sim/SimDevice.h"
#include "sim/Stk500Device.h"

#include <QByteArray>
#include <QStringList>

// An Arduino board with an ATmega32U4 and its USB bootloader (Caterina),
// which speaks the AVR109 protocol of avrdude's "avr109" programmer. Every
// command is one character with fixed parameters; writes answer a carriage
// return, unknown commands '?'.
//
// The board normally runs its sketch, which ignores the programmer. Opening
// the port at 1200 baud and closing it again (the "1200-baud touch") resets
// the board into its bootloader: the USB port goes away and comes back (the
// host sees the port vanish for a moment), and the bootloader then waits up
// to 8 s for a programmer before it starts the sketch again; every command
// restarts that wait, and the command 'E' starts the sketch at once.
class TAvr109Device : public TSimDevice {
public:
    static constexpr int kBootloaderWaitMs = 8000;
    static constexpr int kReEnumerationMs = 300;

    explicit TAvr109Device(const TSimAvrPart& part);

    void OnReceive(const QByteArray& bytes) override;
    void OnTick(qint64 nowMs) override;
    void OnPortClosed() override;
    void OnHostBaud(int baud) override;
    int DefaultBaud() const override { return 57600; }

    const TSimAvrPart& Part() const { return m_part; }
    const QByteArray& Flash() const { return m_flash; }
    void SetFlash(const QByteArray& image);
    // Starts in the bootloader instead of the sketch (a board reset by hand).
    void StartBootloader() { m_touched = true; }
    bool InBootloader() const { return m_bootloader; }
    // How long the bootloader waits for a programmer (kBootloaderWaitMs
    // unless set).
    void SetBootloaderWaitMs(int ms) { m_waitMs = ms; }
    int Touches() const { return m_touches; }
    const QStringList& Faults() const { return m_faults; }

private:
    int ParameterCount(char command) const;
    void Execute();
    void Reply(const QByteArray& bytes) { Send(bytes); }
    void Done() { Send(QByteArray(1, '\r')); }
    void WriteBlock(char memType, const QByteArray& data);
    QByteArray ReadBlock(char memType, int size);

    const TSimAvrPart& m_part;
    QByteArray m_flash;
    QByteArray m_eeprom;
    QByteArray m_command;
    int m_hostBaud = 0;
    bool m_bootloader = false;
    bool m_touched = false; // the bootloader starts at the next tick
    qint64 m_now = 0;
    qint64 m_leaveAt = 0;  // the bootloader gives up waiting then
    int m_waitMs = kBootloaderWaitMs;
    quint32 m_address = 0; // word address for flash, byte address for EEPROM
    int m_touches = 0;
    QStringList m_faults;
};
