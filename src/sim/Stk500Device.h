#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One AVR part the simulated Arduino can carry.
struct TSimAvrPart {
    const char* id;    // avrdude's part id, e.g. "m328p"
    const char* name;  // e.g. "ATmega328P"
    quint8 signature[3];
    int flashSize;
    int flashPageSize;
    int eepromSize;
    quint8 lowFuse, highFuse, extFuse, lockBits;
    quint8 calibration;
};

// An Arduino board whose bootloader speaks STK500 version 1 (the protocol
// of avrdude's "arduino" programmer). Every command is the command byte, its
// parameters and Sync_CRC_EOP; every answer is Resp_STK_INSYNC, the data and
// Resp_STK_OK (or Resp_STK_NOSYNC when the end-of-packet byte is missing).
// Flash and EEPROM addresses are loaded as word addresses; a flash page
// write erases the page before programming it, as the bootloader does.
class TStk500Device : public TSimDevice {
public:
    // The part by avrdude id or name ("m328p", "ATmega328P"); null if unknown.
    static const TSimAvrPart* FindPart(const QString& name);
    static QStringList PartIds();

    explicit TStk500Device(const TSimAvrPart& part);

    void OnReceive(const QByteArray& bytes) override;
    // Opening the port pulses DTR on a real board, which resets it into the
    // bootloader.
    void OnPortOpened() override;

    const TSimAvrPart& Part() const { return m_part; }
    const QByteArray& Flash() const { return m_flash; }
    const QByteArray& Eeprom() const { return m_eeprom; }
    void SetFlash(const QByteArray& image);
    bool InProgMode() const { return m_progMode; }
    // The bootloader left for the application (LEAVE_PROGMODE); it answers
    // again after the next reset (port opened).
    bool ApplicationRunning() const { return m_appRunning; }
    int PagesWritten() const { return m_pagesWritten; }
    // Commands refused: out-of-range addresses, pages crossing a page
    // boundary, bad memory types, missing end-of-packet bytes.
    const QStringList& Faults() const { return m_faults; }

private:
    int ParameterCount(quint8 command) const;
    void Execute();
    void Answer(const QByteArray& data = {});
    void Fail(const QString& why);
    quint8 Universal(const QByteArray& bytes);
    void ProgramPage(char memType, const QByteArray& data, bool erasePage);
    QByteArray ReadPage(char memType, int size);
    quint8 GetParameter(quint8 parameter, bool& known) const;

    const TSimAvrPart& m_part;
    QByteArray m_flash;
    QByteArray m_eeprom;
    QByteArray m_command;  // command byte and the parameters received so far
    int m_expected = -1;   // parameter bytes still missing, -1 before the count is known
    quint32 m_wordAddress = 0;
    quint8 m_extAddress = 0;
    bool m_progMode = false;
    bool m_appRunning = false;
    int m_pagesWritten = 0;
    QStringList m_faults;
};
