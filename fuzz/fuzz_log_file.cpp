// libFuzzer target: the loader of the binary log file (".tlg") on arbitrary
// bytes; what it accepts must survive a save and a second load unchanged.

#include "core/log/LogFile.h"
#include "core/log/LogModel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TLogModel model;
    QString error;
    const bool ok = TLogFile::Decode(model, bytes, error);
    check(ok == error.isEmpty());
    // Whatever was read (all of it, or the part before the damage) saves and
    // loads back to the same file.
    const QByteArray saved = TLogFile::Encode(model);
    TLogModel reloaded;
    QString again;
    check(TLogFile::Decode(reloaded, saved, again));
    check(TLogFile::Encode(reloaded) == saved);
    return 0;
}
