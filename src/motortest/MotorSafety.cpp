/*
 * Keeps a process-wide list of stop functions keyed by owner pointer, created on first use inside
 * Entries. Register replaces an owner's entry or appends a new one, Unregister removes it, and
 * StopAll runs each stop from a copy of the list.
 */
#include "motortest/MotorSafety.h"

#include <utility>
#include <vector>

namespace {

struct TEntry {
    const void* Owner;
    TMotorSafety::TStopFn Stop;
};

std::vector<TEntry>& Entries() {
    static std::vector<TEntry> entries;
    return entries;
}

} // namespace

void TMotorSafety::Register(const void* owner, TStopFn stop) {
    for (TEntry& e : Entries())
        if (e.Owner == owner) {
            e.Stop = std::move(stop);
            return;
        }
    Entries().push_back({owner, std::move(stop)});
}

void TMotorSafety::Unregister(const void* owner) {
    std::erase_if(Entries(), [owner](const TEntry& e) { return e.Owner == owner; });
}

void TMotorSafety::StopAll() {
    // A stop may register or unregister parts: call a copy.
    const std::vector<TEntry> entries = Entries();
    for (const TEntry& e : entries)
        if (e.Stop) e.Stop();
}

int TMotorSafety::Count() {
    return int(Entries().size());
}
