// libFuzzer target: the 4-way driver's reply parser (the header check and
// the evaluation of a whole reply) on arbitrary bytes from the line.

#include "core/protocol/FourWayProtocol.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const int rest = FourWayReplyRestLength(bytes.left(5));
    const TFourWayReply reply = EvaluateFourWayReply(bytes);
    check(reply.headerOk == (rest >= 0));
    if (rest < 0) {
        check(!reply.complete && !reply.Good());
        return 0;
    }
    check(rest >= 3 && rest <= 259);
    check(reply.complete == (bytes.size() >= 5 + rest));
    if (!reply.complete) {
        check(reply.ack == ACK_COM_READ_ERROR && !reply.Good());
        return 0;
    }
    check(reply.params.size() == rest - 3);
    check(reply.crcOk || reply.ack == ACK_LOCAL_CRC_ERROR);
    if (reply.crcOk) {
        // A reply that passed its checksum is exactly what the interface
        // would have built from its fields.
        const QByteArray rebuilt = BuildFourWayReply(reply.code, reply.address, reply.params, reply.ack);
        check(rebuilt == bytes.left(5 + rest));
    }
    return 0;
}
