#pragma once

#include "sim/SimSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The demo firmware set: HEX files of several ESC layouts, MCUs and
// revisions for the firmware catalogue, and the flash images the demo ESCs
// start with.
struct TDemoFirmware {
    const char* fileName; // relative to the catalogue folder
    const char* layout;
    const char* mcu;
    quint8 subRevision;
    quint8 layoutRevision;
    quint8 voltageSense;
    quint8 currentSense;
    quint8 leds[4];
    bool prototype;
    int codeSize; // bytes of code from 0x2000 before the trailing 0xFF

    TSimSettings Settings() const;
};

// The table of demo files.
const QVector<TDemoFirmware>& DemoFirmwareTable();
// A 32 KB image: bootloader area erased, code from 0x2000 (content derived
// from the layout and revision), 0xFF up to 0x7C00, the stored settings
// block at 0x7C00.
QByteArray DemoFirmwareImage(const TSimSettings& settings, int codeSize);
// The image of a bootloader file (only 0x0000..0x1FFF used).
QByteArray DemoBootloaderImage();
// Writes every demo file into folder (created when missing); the written
// paths go to written. False with a message on the first failure.
bool WriteDemoFirmware(const QString& folder, QStringList* written, QString* error);

// Interface firmware for the interface maker, under programFolder +
// "Interfaces/Arduino4w-if/" and "Interfaces/Arduino1Wire/": the real builds
// of firmware/ (from ShippedInterfaceFolder), and demo images only for the
// boards and options that have none (the ATmega32U4 boards, the 4-way
// options other than "4w"). A demo image starts with an endless loop (a
// board flashed with it does nothing) followed by the text "ONDREL DEMO
// INTERFACE IMAGE". False with a message on the first failure.
// The folder "Interfaces" that holds the interface firmware the build made:
// beside the running program, or in the installed shared data; empty when
// there is none.
QString ShippedInterfaceFolder();
bool WriteDemoInterfaceFirmware(const QString& programFolder, QStringList* written, QString* error);
// The image of one demo interface file (for tests).
QByteArray DemoInterfaceImage(const QString& fileName);
