/*
 * A single lock-free atomic holds the stop signal, so a handler can set it and block loops can
 * poll it.
 */
#include "core/base/StopRequest.h"

#include <atomic>

namespace {
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
} // namespace

void RequestStop(int signal) {
    // Signal 0 is stored as -1, so the request still reads as set.
    g_stopSignal.store(signal == 0 ? -1 : signal, std::memory_order_relaxed);
}

int StopRequested() {
    return g_stopSignal.load(std::memory_order_relaxed);
}

void ClearStopRequest() {
    g_stopSignal.store(0, std::memory_order_relaxed);
}
