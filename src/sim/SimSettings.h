#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// What a simulated ESC or a demo firmware file carries in its settings block,
// built with the project's settings model.
struct TSimSettings {
    QString layout = QStringLiteral("Ondrel_Demo_F051");
    QString mcu = QStringLiteral("STM32F051x6");
    quint8 mainRevision = 32;
    quint8 subRevision = 60;
    quint8 layoutRevision = 42;
    quint8 voltageSense = 255;  // 255: none; else the stored cut-off (e.g. 0x1C)
    quint8 currentSense = 255;  // 255: none; else the default current limit
    std::array<quint8, 4> leds{{0, 0, 0, 0}};  // colour codes, 0 = no LED
    quint8 nonDamped = 1;
    QString name;
    bool enciphered = true;
    bool prototype = false;  // enciphered with key B: a prototype sample

    // The MCU signature the bootloader reports for the MCU name (0 unknown).
    quint16 Signature() const;
    // The plain 192-byte image.
    QByteArray PlainImage() const;
    // The stored block: 256 enciphered bytes (key A, or key B for a
    // prototype) or the plain image padded with 0xFF to 256 bytes.
    QByteArray StoredBlock() const;
};
