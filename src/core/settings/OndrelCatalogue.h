#pragma once

#include "core/base/FlashLayout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The catalogue of the settings image: parameter ids 0..39 with their names
// (also the keys of setup files), captions, image offsets and widths, and the
// fixed tables around it (MCUs, ESC modes, input protocols, special boards).

// Parameter ids.
enum TParamId : quint8 {
    Eep_Invalid = 0,
    Eep_FW_Main_Revision = 1,
    Eep_FW_Sub_Revision = 2,
    Eep_Layout_Revision = 3,
    Eep_Pgm_Direction = 4,
    Eep_Pgm_Rampup_Pwr = 5,
    Eep_Pgm_Pwm_Freq = 6,
    Eep_Pgm_Comm_Timing = 7,
    Eep_Pgm_Demag_Comp = 8,
    Eep_Pgm_Ppm_Min_Throttle = 9,
    Eep_Pgm_Ppm_Center_Throttle = 10,
    Eep_Pgm_Ppm_Max_Throttle = 11,
    Eep_Enable_TX_Setup = 12,
    Eep_Pgm_Temp_Prot_Enable = 13,
    Eep_Pgm_Volt_Prot = 14,
    Eep_Pgm_Curr_Prot = 15,
    Eep_Pgm_Enable_Power_Prot = 16,
    Eep_Pgm_Brake_On_Stop = 17,
    Eep_Pgm_Beep_Strength = 18,
    Eep_Pgm_Beacon_Strength = 19,
    Eep_Pgm_Beacon_Delay = 20,
    Eep_Pgm_LED_Control = 21,
    Eep_Pgm_Max_Acceleration = 22,
    Eep_Pgm_Nondamped_Mode = 23,
    Eep_Pgm_Curr_Sense_Cal = 24,
    Eep_Note_Config = 25,
    Eep_Pgm_Sine_Mode = 26,
    Eep_Pgm_Auto_Tlm_Mode = 27,
    Eep_Dummy = 28,
    Eep_Hw_Voltage_Sense_Capable = 29,
    Eep_Hw_Current_Sense_Capable = 30,
    Eep_Hw_LED_Capable_0 = 31,
    Eep_Hw_LED_Capable_1 = 32,
    Eep_Hw_LED_Capable_2 = 33,
    Eep_Hw_LED_Capable_3 = 34,
    Eep_Nondamped_Capable = 35,
    Eep_ESC_Layout = 36,
    Eep_ESC_MCU = 37,
    Eep_Name = 38,
    Eep_Note_Array = 39,
};

constexpr int ParamCount = 40;
constexpr quint8 ParamNoOffset = 255;
constexpr quint16 NoValue = 0xFFFF;

// Sizes and places of the settings image.
constexpr int SetupImageSize = 192; // plain image
constexpr int SetupBlockSize = 256; // enciphered block as stored
constexpr int SetupFlashAddress = int(FlashLayout::SettingsAddress);
constexpr int SetupMinSectionSize = 144;
constexpr int LayoutFieldOffset = 64;
constexpr int LayoutFieldSize = 32;
constexpr int McuFieldOffset = 96;
constexpr int McuFieldSize = 32;
constexpr int NameFieldOffset = 128;
constexpr int NameFieldSize = 16;
constexpr int NoteArrayOffset = 144;
constexpr int NoteArraySize = 48;

// The newest firmware and layout this program understands.
constexpr int SupportedMainRevision = 32;
constexpr int SupportedSubRevision = 60;
constexpr int SupportedLayoutRevision = 42;

// The smallest distance between the minimum and the maximum throttle (us).
constexpr int MinThrottleGap = 140;

// Catalogue look-ups. Ids outside 0..39 give an empty text / no offset.
QString ParamName(quint8 id);
QString ParamCaption(quint8 id);
quint8 ParamOffset(quint8 id);
// 2 for ids 9, 10, 11 and 20, 1 for every other id.
int ParamWidth(quint8 id);
// Case-insensitive search over ids 0..39; 0 when not found.
quint8 ParamByName(const QString& name);

// The marker names written into the name field.
QByteArray FlashFailedMarker(); // "**FLASH*FAILED**"
QByteArray InvalidMarker();     // "*****INVALID****"

// MCUs the firmware runs on.
struct TMcuInfo {
    const char* Name; // as it follows "Ondrel_32*" in the MCU tag
    int McuId;        // the device signature the interface drivers report
    int Family;       // 1 STM32, 2 GD32
};
const QList<TMcuInfo>& McuTable();
// The family of an MCU id; 0 for an id not in the table.
int McuFamilyOf(int mcuId);
// The prefix of every MCU tag.
QString McuTagPrefix(); // "Ondrel_32*"

// "Main", "Tail", "Multi", "INVALID"; an index out of the table gives "INVALID".
QString EscModeText(int index);
constexpr int EscModeCount = 4;
// "Unknown", "PWM", "OneShot125", "OneShot24", "MultiShot", "DShot", "ProShot";
// out of the table gives "Unknown".
QString InputProtocolText(int index);
constexpr int InputProtocolCount = 7;

// Boards with rules of their own, by layout name (exact comparison).
bool IsPowerProtOffLayout(const QString& layoutName);     // default of id 16 is 0
bool IsNondampedDefaultLayout(const QString& layoutName); // default of id 23 is 1
bool IsFalseCurrentSensorLayout(const QString& layoutName);
bool IsNotNondampedBeforeLayout41(const QString& layoutName);
bool IsLedColorSwapLayout(const QString& layoutName);
