#pragma once

#include "sim/SimDevice.h"
#include "sim/Stk500Device.h"

#include <QByteArray>
#include <QStringList>

// An Arduino Mega board whose bootloader speaks STK500 version 2 (avrdude's
// "wiring" programmer). Every message is framed: 0x1B, a sequence number,
// the body size (two bytes, high first), 0x0E, the body and an XOR checksum
// over all bytes before it; the answer repeats the sequence number. Bodies
// begin with the command byte; answers with the command byte and a status.
// Flash addresses are word addresses (bit 31 marks an extended address);
// EEPROM addresses are byte addresses.
class TStk500v2Device : public TSimDevice {
public:
    explicit TStk500v2Device(const TSimAvrPart& part);

    void OnReceive(const QByteArray& bytes) override;
    // Opening the port pulses DTR on a real board, which resets it into the
    // bootloader.
    void OnPortOpened() override;

    const TSimAvrPart& Part() const { return m_part; }
    const QByteArray& Flash() const { return m_flash; }
    void SetFlash(const QByteArray& image);
    bool InProgMode() const { return m_progMode; }
    // Messages refused: bad checksums, out-of-range addresses, unknown
    // commands.
    const QStringList& Faults() const { return m_faults; }

private:
    void Execute(const QByteArray& body);
    void Answer(quint8 command, const QByteArray& data = {}, quint8 status = 0x00);
    quint8 Isp(const QByteArray& four);
    void ProgramMemory(quint8 command, bool flash, const QByteArray& body);
    void ReadMemory(quint8 command, bool flash, const QByteArray& body);

    const TSimAvrPart& m_part;
    QByteArray m_flash;
    QByteArray m_eeprom;
    QByteArray m_frame; // the message received so far
    quint8 m_sequence = 0;
    quint32 m_address = 0;
    bool m_progMode = false;
    QStringList m_faults;
};
