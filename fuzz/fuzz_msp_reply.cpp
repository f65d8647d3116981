// Feeds arbitrary bytes to the MSP reply reader as the flight-controller
// driver reads its port, and every payload to the identification and
// configuration decoders. Every outcome but a crash, a sanitizer report or a
// broken invariant is fine: a reply that the reader accepts is a frame that
// encodes back to the bytes it was read from, and a decoded payload never
// reads beyond its end.

#include "core/protocol/FcIdentity.h"
#include "core/protocol/FcMspValues.h"
#include "core/protocol/MspReplyReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

void DecodeAll(const QByteArray& payload) {
    TFcIdentity id;
    id.DecodeApiVersion(payload);
    id.DecodeVariant(payload);
    id.DecodeVersion(payload);
    id.DecodeBoardInfo(payload);
    if (id.DecodeBuildInfo(payload) && id.BuildRevision.size() > 8) __builtin_trap();
    (void)id.ApiText(), (void)id.VariantName(), (void)id.VersionText(), (void)id.Title(),
        (void)id.BoardTypeText();
    TFcMspValues v;
    v.DecodeFeature(payload);
    v.DecodeAdvancedConfig(payload);
    v.DecodeStatus(payload);
    v.DecodeMisc(payload);
    v.Decode3D(payload);
    v.DecodeMotorConfig(payload);
    if (v.DecodeMotors(payload)) {
        for (quint16 output : v.Motors)
            (void)v.MotorRunning(output);
        if (TFcMspValues::EncodeMotors(v.Motors).size() != 16) __builtin_trap();
    }
    (void)TFcMspValues::FeatureNames(v.FeatureMask);
    (void)TFcMspValues::MotorProtocolName(v.MotorPwmProtocol);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the command asked for, the rest is the port.
    const quint8 command = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    qsizetype at = 0;
    const TMspReceiveOutcome outcome =
        ReceiveMspReply(command, [&]() -> int { return at < stream.size() ? quint8(stream[at++]) : -1; });
    if (outcome.FramesRead > TMspReplyReader::kMaxFrames) __builtin_trap();
    if (outcome.Ok) {
        if (outcome.Incomplete || outcome.Frame.Command() != command || !outcome.Frame.IsReply())
            __builtin_trap();
        // The answer was the last frame read: its encoding ends where the
        // reader stopped (the preamble bytes may have been other bytes).
        const QByteArray encoded = outcome.Frame.Encode();
        if (at < encoded.size() || stream.mid(at - encoded.size() + 2, encoded.size() - 2) != encoded.mid(2))
            __builtin_trap();
    }
    if (outcome.FramesRead > 0) DecodeAll(outcome.Frame.Payload());
    DecodeAll(stream);
    return 0;
}
