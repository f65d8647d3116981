/*
 * Holds the fixed tables behind the catalogue and answers look-ups on them. ParamTable is read by
 * id, and each look-up checks the id before reading it. The MCU table maps a device signature to a
 * family. The mode and protocol arrays map an index to a text and fall back to one entry for an
 * index out of range. Short lists of layout names mark boards with rules of their own and are
 * searched through inList. Nothing here changes after start, so the look-ups need no order of
 * calls.
 */
#include "core/settings/OndrelCatalogue.h"

#include <array>

namespace {

// One catalogue row. ParamNoOffset in Offset marks an id with no place in the image, which is only
// id 0. Width is the byte count of the field at Offset, for example 32 for the layout text at 64.
struct TParamRow {
    const char* Name;
    const char* Caption;
    // A two-byte value also takes the next byte. Id 9 at offset 8 covers bytes 8 and 9, so id 10
    // starts at 10. Offsets 32..47 and 54..62 belong to no id.
    quint8 Offset;
    quint8 Width;
};

// Indexed by parameter id.
constexpr std::array<TParamRow, ParamCount> ParamTable{{
    {"Eep_Invalid", "Invalid", ParamNoOffset, 1},
    {"Eep_FW_Main_Revision", "Main Revision", 0, 1},
    {"Eep_FW_Sub_Revision", "Sub Revision", 1, 1},
    {"Eep_Layout_Revision", "Eeprom Layout Revision", 2, 1},
    {"Eep_Pgm_Direction", "Motor Direction", 3, 1},
    {"Eep_Pgm_Rampup_Pwr", "Rampup Power", 4, 1},
    {"Eep_Pgm_Pwm_Freq", "PWM Frequency", 5, 1},
    {"Eep_Pgm_Comm_Timing", "Motor Timing", 6, 1},
    {"Eep_Pgm_Demag_Comp", "Demag Compensation", 7, 1},
    {"Eep_Pgm_Ppm_Min_Throttle", "Minimum Throttle", 8, 2},
    {"Eep_Pgm_Ppm_Center_Throttle", "Center Throttle", 10, 2},
    {"Eep_Pgm_Ppm_Max_Throttle", "Maximum Throttle", 12, 2},
    {"Eep_Enable_TX_Setup", "Throttle Cal Enable", 14, 1},
    {"Eep_Pgm_Temp_Prot_Enable", "Temperature Protection", 15, 1},
    {"Eep_Pgm_Volt_Prot", "Low Voltage Protection", 16, 1},
    {"Eep_Pgm_Curr_Prot", "Current Protection", 17, 1},
    {"Eep_Pgm_Enable_Power_Prot", "Low RPM Power Protect", 18, 1},
    {"Eep_Pgm_Brake_On_Stop", "Brake On Stop", 19, 1},
    {"Eep_Pgm_Beep_Strength", "Startup Beep Volume", 20, 1},
    {"Eep_Pgm_Beacon_Strength", "Beacon/Signal Volume", 21, 1},
    {"Eep_Pgm_Beacon_Delay", "Beacon Delay", 22, 2},
    {"Eep_Pgm_LED_Control", "LED Control", 24, 1},
    {"Eep_Pgm_Max_Acceleration", "Maximum Acceleration", 25, 1},
    {"Eep_Pgm_Nondamped_Mode", "Non Damped Mode", 26, 1},
    {"Eep_Pgm_Curr_Sense_Cal", "Current Sense Calibration", 27, 1},
    {"Eep_Note_Config", "Music Note Config", 28, 1},
    {"Eep_Pgm_Sine_Mode", "Sine Modulation Mode", 29, 1},
    {"Eep_Pgm_Auto_Tlm_Mode", "Auto Telemetry", 30, 1},
    {"Eep_Dummy", "Dummy", 31, 1},
    {"Eep_Hw_Voltage_Sense_Capable", "Voltage Sense Capable", 48, 1},
    {"Eep_Hw_Current_Sense_Capable", "Current Sense Capable", 49, 1},
    {"Eep_Hw_LED_Capable_0", "LED Capable_0", 50, 1},
    {"Eep_Hw_LED_Capable_1", "LED Capable_1", 51, 1},
    {"Eep_Hw_LED_Capable_2", "LED Capable_2", 52, 1},
    {"Eep_Hw_LED_Capable_3", "LED Capable_3", 53, 1},
    {"Eep_Nondamped_Capable", "Non-damped Capable", 63, 1},
    {"Eep_ESC_Layout", "ESC Layout", 64, 32},
    {"Eep_ESC_MCU", "ESC MCU", 96, 32},
    {"Eep_Name", "Name", 128, 16},
    {"Eep_Note_Array", "Startup Music Data", 144, 48},
}};

// Index 3 is also the fallback for any out-of-range index in EscModeText.
const char* const ModeTexts[EscModeCount] = {"Main", "Tail", "Multi", "INVALID"};
const char* const ProtocolTexts[InputProtocolCount] = {"Unknown",   "PWM",   "OneShot125", "OneShot24",
                                                       "MultiShot", "DShot", "ProShot"};

// Names are compared whole and with case, so a name in a different case or with extra characters
// is not in the list.
const char* const PowerProtOffLayouts[] = {"Sunrise_DHCrop_ST", "Sunrise_DHCrop_GD", "Empire_ST",
                                           "Empire_GD"};
// Both names also appear in PowerProtOffLayouts, so these boards get both special defaults.
const char* const NondampedDefaultLayouts[] = {"Empire_ST", "Empire_GD"};
const char* const FalseCurrentSensorLayouts[] = {"KS_Ondrel_32_30A", "Spedix_GS30A_V1_1"};
const char* const NotNondampedBefore41Layouts[] = {"Gemfan_Maverick", "BLARM_HK_6530"};
const char* const LedColorSwapLayouts[] = {"FrESC_80A"};

// N comes from the array type, so adding a name to a list needs no count anywhere else. A miss
// costs one comparison per entry.
template <std::size_t N> bool inList(const char* const (&list)[N], const QString& name) {
    for (const char* entry : list)
        if (name == QLatin1String(entry)) return true;
    return false;
}

} // namespace

QString ParamName(quint8 id) {
    return id < ParamCount ? QString::fromLatin1(ParamTable[id].Name) : QString();
}

QString ParamCaption(quint8 id) {
    return id < ParamCount ? QString::fromLatin1(ParamTable[id].Caption) : QString();
}

// Id 0 and ids 40 and above both give ParamNoOffset, so the offset alone does not tell them apart.
quint8 ParamOffset(quint8 id) {
    return id < ParamCount ? ParamTable[id].Offset : ParamNoOffset;
}

int ParamWidth(quint8 id) {
    switch (id) {
    case Eep_Pgm_Ppm_Min_Throttle:
    case Eep_Pgm_Ppm_Center_Throttle:
    case Eep_Pgm_Ppm_Max_Throttle:
    case Eep_Pgm_Beacon_Delay:
        return 2;
    default:
        return 1;
    }
}

// Case is ignored, so "eep_pgm_direction" gives 4. A name that matches nothing gives 0, the same
// result as "Eep_Invalid".
quint8 ParamByName(const QString& name) {
    for (int id = 0; id < ParamCount; ++id)
        if (name.compare(QLatin1String(ParamTable[id].Name), Qt::CaseInsensitive) == 0) return quint8(id);
    return 0;
}

// Each marker is exactly 16 bytes, the whole name field, so a marked field holds no name as well.
QByteArray FlashFailedMarker() {
    return QByteArrayLiteral("**FLASH*FAILED**");
}
QByteArray InvalidMarker() {
    return QByteArrayLiteral("*****INVALID****");
}

// The table is built once, on the first call, and shared by reference. Its order is the search
// order of McuFamilyOf.
const QList<TMcuInfo>& McuTable() {
    static const QList<TMcuInfo> table{
        {"STM32F051x6", 0x3306, 1},
        {"STM32F031x6", 0x1F06, 1},
        {"GD32F150x6", 0x3406, 2},
        {"GD32F350x6", 0x3506, 2},
    };
    return table;
}

// The search is linear and stops at the first entry with a matching signature. The GD32F150x6
// entry, for example, gives 2.
int McuFamilyOf(int mcuId) {
    for (const TMcuInfo& mcu : McuTable())
        if (mcu.McuId == mcuId) return mcu.Family;
    return 0;
}

QString McuTagPrefix() {
    return QStringLiteral("Ondrel_32*");
}

// The index is checked before the array is read, so ModeTexts is never read outside its four
// entries.
QString EscModeText(int index) {
    return QString::fromLatin1(ModeTexts[index >= 0 && index < EscModeCount ? index : EscModeCount - 1]);
}

QString InputProtocolText(int index) {
    return QString::fromLatin1(ProtocolTexts[index >= 0 && index < InputProtocolCount ? index : 0]);
}

bool IsPowerProtOffLayout(const QString& layoutName) {
    return inList(PowerProtOffLayouts, layoutName);
}
bool IsNondampedDefaultLayout(const QString& layoutName) {
    return inList(NondampedDefaultLayouts, layoutName);
}
bool IsFalseCurrentSensorLayout(const QString& layoutName) {
    return inList(FalseCurrentSensorLayouts, layoutName);
}
bool IsNotNondampedBeforeLayout41(const QString& layoutName) {
    return inList(NotNondampedBefore41Layouts, layoutName);
}
bool IsLedColorSwapLayout(const QString& layoutName) {
    return inList(LedColorSwapLayouts, layoutName);
}
