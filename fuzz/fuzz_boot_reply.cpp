// Feeds arbitrary bytes to the evaluation of bootloader replies (command
// ACKs, data blocks and the boot info) and to the boot-info decoder. Any
// outcome but a crash, a sanitizer report or a broken promise of the
// evaluation is fine.

#include "core/protocol/BootloaderConst.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the expected length and the known status.
    const int expected = 1 + data[0];
    const quint8 status = data[1] & 0x3F;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const TBootReply reply = EvaluateBootReply(bytes, expected, status, (data[0] & 1) != 0);
    if (reply.Ok()) {
        // A good reply: a lone ACK for a command, or exactly the expected
        // bytes with data, CRC and ACK.
        if (expected > 1 && !BootCrcOk(bytes.left(bytes.size() - 1))) __builtin_trap();
    }
    if (bytes.isEmpty() && reply.error != TBootReply::erNoAnswer) __builtin_trap();

    const TBootReply infoReply = EvaluateBootInfoReply(bytes, status);
    const TBootInfo info = ParseBootInfo(bytes);
    if (info.valid) {
        if (!IsBootStatusChar(info.status)) __builtin_trap();
        if (info.infoText.size() >= bytes.size()) __builtin_trap();
    }
    if (info.IsArm()) {
        if (info.signature < 0x1F01 || info.signature > 0x1DFFFF) __builtin_trap();
        if (!info.infoText.startsWith("Q7K")) __builtin_trap();
    }
    (void)infoReply.Ok();
    (void)info.Revision();
    return 0;
}
