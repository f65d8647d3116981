#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What a flight controller tells about itself over MSP: API version,
// firmware variant and version, board and build. Each Decode takes the
// payload of one reply; a payload shorter than the fields read fails and
// leaves the values as they were, a longer one is normal (current firmware
// appends fields) and its tail is ignored.
class TFcIdentity {
public:
    // MSP_API_VERSION: protocol version, API major, API minor.
    bool DecodeApiVersion(const QByteArray& payload);
    // MSP_FC_VARIANT: 4 characters.
    bool DecodeVariant(const QByteArray& payload);
    // MSP_FC_VERSION: major, minor, patch level.
    bool DecodeVersion(const QByteArray& payload);
    // MSP_BOARD_INFO: 4 characters, 16-bit hardware revision, board type.
    bool DecodeBoardInfo(const QByteArray& payload);
    // MSP_BUILD_INFO: 11 characters date, 8 characters time, then the
    // revision up to a 0 byte, a byte that is no printable character or 8
    // characters, whichever comes first.
    bool DecodeBuildInfo(const QByteArray& payload);

    quint8 MspProtocol = 0;
    quint8 ApiMajor = 0;
    quint8 ApiMinor = 0;
    QString VariantCode;
    quint8 VersionMajor = 0;
    quint8 VersionMinor = 0;
    quint8 VersionPatch = 0;
    QString BoardId;
    quint16 HardwareRevision = 0;
    quint8 BoardType = 0;
    QString BuildDate;
    QString BuildTime;
    QString BuildRevision;

    // Major * 100 + minor (1.48 is 148).
    int ApiNumber() const { return ApiMajor * 100 + ApiMinor; }
    // "1.48"; "0" while no version was read.
    QString ApiText() const;
    // "MultiWii", "Cleanflight", "Betaflight", "Baseflight" or "UnknownVariant".
    QString VariantName() const;
    // "4.3.1".
    QString VersionText() const;
    // Variant code + " MSP"; "FC MSP" while there is none.
    QString Title() const;
    // "FC", "OSD", "FCwOSD" or the number.
    QString BoardTypeText() const;
    // Boards above API 1.32 dropped MSP_MISC for MSP_MOTOR_CONFIG.
    bool UsesMotorConfig() const { return ApiNumber() > 132; }
};
