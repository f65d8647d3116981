#pragma once

#include <QtGlobal>

// The interface kinds, by the numbers the settings file "Interface=" and the
// port settings keep.
enum TInterfaceKind : quint8 {
    ikFourWay = 12,    // a 4-way interface box
    ikBootloader = 13, // one ESC's bootloader on a USB-UART cable
    ikFlightCtrl = 14, // the ESCs behind a flight controller's pass-through
    ikNone = 15,
};
