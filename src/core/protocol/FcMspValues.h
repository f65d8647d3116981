#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// The configuration, status and motor values a flight controller reports
// over MSP, decoded from the reply payloads. As for the identification, a
// payload shorter than the fields read fails and changes nothing; a longer
// one is accepted.
class TFcMspValues {
public:
    static constexpr int kMotorCount = 8;
    using TMotorOutputs = std::array<quint16, kMotorCount>;

    // MSP_FEATURE
    bool DecodeFeature(const QByteArray& payload);
    // MSP_ADVANCED_CONFIG
    bool DecodeAdvancedConfig(const QByteArray& payload);
    // MSP_STATUS
    bool DecodeStatus(const QByteArray& payload);
    // MSP_MISC (boards up to API 1.32)
    bool DecodeMisc(const QByteArray& payload);
    // MSP_3D
    bool Decode3D(const QByteArray& payload);
    // MSP_MOTOR_CONFIG (boards above API 1.32)
    bool DecodeMotorConfig(const QByteArray& payload);
    // MSP_MOTOR: the eight outputs (a missing one reads 0).
    bool DecodeMotors(const QByteArray& payload);
    // The MSP_SET_MOTOR payload of eight outputs.
    static QByteArray EncodeMotors(const TMotorOutputs& outputs);

    // Names of the feature bits 0..20 and of the protocols 0..9, for the log.
    static QStringList FeatureNames(quint32 mask);
    static QString MotorProtocolName(quint8 protocol);

    // feature
    quint32 FeatureMask = 0;
    // advanced configuration
    quint8 GyroSyncDenominator = 0;
    quint8 PidProcessDenominator = 0;
    quint8 UseUnsyncedPwm = 0;
    quint8 MotorPwmProtocol = 0;
    quint16 MotorPwmRate = 0;
    quint16 DigitalIdleOffset = 0;
    quint8 GyroUse32kHz = 0;
    // status
    quint16 CycleTime = 0;
    quint16 I2cErrors = 0;
    quint32 StatusFlags = 0;
    quint8 ProfileIndex = 0;
    // misc / motor configuration
    quint16 MidRc = 0;
    quint16 MinThrottle = 0;
    quint16 MaxThrottle = 0;
    quint16 MinCommand = 0;
    quint16 FailsafeThrottle = 0;
    quint8 GpsProvider = 0;
    quint8 GpsBaudRate = 0;
    quint8 GpsSbasMode = 0;
    quint8 CurrentMeterOutput = 0;
    quint8 RssiChannel = 0;
    quint16 MagDeclination = 0;
    quint8 VbatScale = 0;
    quint8 VbatMinCell = 0;
    quint8 VbatMaxCell = 0;
    quint8 VbatWarningCell = 0;
    // 3D
    quint16 Deadband3dLow = 0;
    quint16 Deadband3dHigh = 0;
    quint16 Neutral3dSetting = 0;
    quint16 Deadband3dThrottle = 0;
    // motors as read last
    TMotorOutputs Motors{};

    // Feature bit 12.
    bool Is3D() const { return (FeatureMask >> 12) & 1u; }
    // Status flag bit 0.
    bool Armed() const { return StatusFlags & 1u; }
    // A DShot protocol (above PWM_TYPE_BRUSHED).
    bool DigitalProtocol() const { return MotorPwmProtocol > 4; }
    // The output of a stopped motor in 3D mode.
    quint16 Neutral3D() const { return DigitalProtocol() ? 1500 : Neutral3dSetting; }
    // The output of a stopped motor outside 3D mode.
    quint16 IdleOutput() const { return DigitalProtocol() ? 1000 : MinCommand; }
    // A motor output 0 means no motor on that output.
    static bool MotorExists(quint16 output) { return output != 0; }
    // An existing motor whose output is not the stopped one: in 3D mode any
    // output other than Neutral3D, else any output above IdleOutput.
    bool MotorRunning(quint16 output) const;
};
