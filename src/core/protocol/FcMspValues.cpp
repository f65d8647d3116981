/*
 * Decodes the configuration, status and motor replies of a flight controller into TFcMspValues
 * fields, encodes the motor-set payload and names feature bits and motor protocols for the log.
 * Every decoder reads little-endian values at fixed offsets through the TMspFrame helpers after
 * checking a minimum size. DecodeMisc and DecodeMotorConfig both write MinThrottle, MaxThrottle
 * and MinCommand, so whichever reply is decoded last decides them. MotorRunning combines the
 * decoded feature mask, motor protocol and throttle values to judge a single output.
 */
#include "core/protocol/FcMspValues.h"

#include "core/protocol/MspFrame.h"

#include <iterator>

namespace {

// FeatureNames uses the bit number as index; the 21 entries cover bits 0 to 20.
constexpr const char* kFeatureNames[] = {
    "RX_PPM",
    "VBAT",
    "INFLIGHT_ACC_CAL",
    "RX_SERIAL",
    "MOTOR_STOP",
    "SERVO_TILT",
    "SOFTSERIAL",
    "GPS",
    "FAILSAFE",
    "SONAR",
    "TELEMETRY",
    "CURRENT_METER",
    "3D",
    "RX_PARALLEL_PWM",
    "RX_MSP",
    "RSSI_ADC",
    "LED_STRIP",
    "DISPLAY",
    "ONESHOT125",
    "BLACKBOX",
    "CHANNEL_FORWARDING",
};

// MotorProtocolName uses the protocol number as index; the 10 entries cover values 0 to 9.
constexpr const char* kProtocolNames[] = {
    "PWM_TYPE_STANDARD",  "PWM_TYPE_ONESHOT125", "PWM_TYPE_ONESHOT42", "PWM_TYPE_MULTISHOT",
    "PWM_TYPE_BRUSHED",   "PWM_TYPE_DSHOT150",   "PWM_TYPE_DSHOT300",  "PWM_TYPE_DSHOT600",
    "PWM_TYPE_DSHOT1200", "PWM_TYPE_MAX",
};

} // namespace

bool TFcMspValues::DecodeFeature(const QByteArray& payload) {
    if (payload.size() < 4) return false;
    FeatureMask = TMspFrame::U32(payload, 0);
    return true;
}

bool TFcMspValues::DecodeAdvancedConfig(const QByteArray& payload) {
    // Nine bytes: four single bytes, 16-bit values at offsets 4 and 6, then one byte at offset 8.
    if (payload.size() < 9) return false;
    GyroSyncDenominator = TMspFrame::U8(payload, 0);
    PidProcessDenominator = TMspFrame::U8(payload, 1);
    UseUnsyncedPwm = TMspFrame::U8(payload, 2);
    MotorPwmProtocol = TMspFrame::U8(payload, 3);
    MotorPwmRate = TMspFrame::U16(payload, 4);
    DigitalIdleOffset = TMspFrame::U16(payload, 6);
    GyroUse32kHz = TMspFrame::U8(payload, 8);
    return true;
}

bool TFcMspValues::DecodeStatus(const QByteArray& payload) {
    if (payload.size() < 10) return false;
    CycleTime = TMspFrame::U16(payload, 0);
    I2cErrors = TMspFrame::U16(payload, 2);
    // Offsets 4 and 5 are skipped and the flags take bytes 6 to 9, which is why 10 bytes are
    // required.
    StatusFlags = TMspFrame::U32(payload, 6);
    ProfileIndex = TMspFrame::U8(payload, 12); // 0 when the payload ends before it
    return true;
}

bool TFcMspValues::DecodeMisc(const QByteArray& payload) {
    // 22 bytes reach VbatWarningCell at offset 21; offset 15 is skipped and MagDeclination takes
    // bytes 16 and 17.
    if (payload.size() < 22) return false;
    MidRc = TMspFrame::U16(payload, 0);
    MinThrottle = TMspFrame::U16(payload, 2);
    MaxThrottle = TMspFrame::U16(payload, 4);
    MinCommand = TMspFrame::U16(payload, 6);
    FailsafeThrottle = TMspFrame::U16(payload, 8);
    GpsProvider = TMspFrame::U8(payload, 10);
    GpsBaudRate = TMspFrame::U8(payload, 11);
    GpsSbasMode = TMspFrame::U8(payload, 12);
    CurrentMeterOutput = TMspFrame::U8(payload, 13);
    RssiChannel = TMspFrame::U8(payload, 14);
    MagDeclination = TMspFrame::U16(payload, 16);
    VbatScale = TMspFrame::U8(payload, 18);
    VbatMinCell = TMspFrame::U8(payload, 19);
    VbatMaxCell = TMspFrame::U8(payload, 20);
    VbatWarningCell = TMspFrame::U8(payload, 21);
    return true;
}

bool TFcMspValues::Decode3D(const QByteArray& payload) {
    if (payload.size() < 8) return false;
    Deadband3dLow = TMspFrame::U16(payload, 0);
    Deadband3dHigh = TMspFrame::U16(payload, 2);
    Neutral3dSetting = TMspFrame::U16(payload, 4);
    Deadband3dThrottle = TMspFrame::U16(payload, 6);
    return true;
}

bool TFcMspValues::DecodeMotorConfig(const QByteArray& payload) {
    if (payload.size() < 6) return false;
    // The same three fields as DecodeMisc, but at offsets 0, 2 and 4 instead of 2, 4 and 6.
    MinThrottle = TMspFrame::U16(payload, 0);
    MaxThrottle = TMspFrame::U16(payload, 2);
    MinCommand = TMspFrame::U16(payload, 4);
    return true;
}

bool TFcMspValues::DecodeMotors(const QByteArray& payload) {
    // Only one full output is required; U16 reads 0 past the end, so a 4-byte payload fills
    // Motors[0] and Motors[1] and sets the other six to 0, which MotorExists treats as no motor.
    if (payload.size() < 2) return false;
    for (int m = 0; m < kMotorCount; ++m)
        Motors[size_t(m)] = TMspFrame::U16(payload, 2 * m);
    return true;
}

QByteArray TFcMspValues::EncodeMotors(const TMotorOutputs& outputs) {
    QByteArray payload;
    // Each output is appended low byte first, giving 16 bytes for the eight outputs.
    for (quint16 value : outputs)
        TMspFrame::AppendU16(payload, value);
    return payload;
}

QStringList TFcMspValues::FeatureNames(quint32 mask) {
    QStringList names;
    for (int bit = 0; bit < 32; ++bit) {
        if (!((mask >> bit) & 1u)) continue;
        // Bits past the table become "BIT21" and so on; for example mask 0x1002 gives VBAT and 3D.
        names << (bit < int(std::size(kFeatureNames)) ? QLatin1String(kFeatureNames[bit])
                                                      : QStringLiteral("BIT%1").arg(bit));
    }
    return names;
}

QString TFcMspValues::MotorProtocolName(quint8 protocol) {
    // For example 6 gives PWM_TYPE_DSHOT300 and 12 gives PWM_TYPE_12.
    return protocol < std::size(kProtocolNames) ? QLatin1String(kProtocolNames[protocol])
                                                : QStringLiteral("PWM_TYPE_%1").arg(int(protocol));
}

bool TFcMspValues::MotorRunning(quint16 output) const {
    if (!MotorExists(output)) return false;
    // With a DShot protocol in 3D mode 1500 counts as stopped while 1400 and 1600 run; outside 3D
    // mode 1000 is stopped and 1001 runs. An output of 0 is never running, whatever the mode.
    return Is3D() ? output != Neutral3D() : output > IdleOutput();
}
