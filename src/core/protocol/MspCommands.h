#pragma once

#include <QtGlobal>

// Command numbers of the MultiWii Serial Protocol (version 1) that the
// flight-controller interface and the simulated flight controller use.
enum TMspCommand : quint8 {
    MSP_API_VERSION = 1,
    MSP_FC_VARIANT = 2,
    MSP_FC_VERSION = 3,
    MSP_BOARD_INFO = 4,
    MSP_BUILD_INFO = 5,
    MSP_FEATURE = 36,
    MSP_REBOOT = 68,
    MSP_ADVANCED_CONFIG = 90,
    MSP_STATUS = 101,
    MSP_MOTOR = 104,
    MSP_MISC = 114,
    MSP_3D = 124,
    MSP_MOTOR_CONFIG = 131,
    MSP_SET_MOTOR = 214,
    // Switches the port to the 4-way interface protocol; the reply carries
    // the number of ESCs.
    MSP_SET_4WAY_PASSTHROUGH = 245,
};

// Bit of the MSP_FEATURE mask that marks 3D mode.
constexpr quint32 MSP_FEATURE_3D_BIT = 12;
// Bit of the MSP_STATUS flags that marks an armed craft.
constexpr quint32 MSP_STATUS_ARMED_BIT = 0;
// Number of motor outputs in MSP_MOTOR and MSP_SET_MOTOR.
constexpr int MSP_MOTOR_COUNT = 8;
