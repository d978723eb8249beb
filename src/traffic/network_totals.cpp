/*
 * Restarts a run's totals and rates, and reads packets and bytes as a matching pair by retrying
 * around the writer's updates.
 */
#include "traffic/network_totals.h"

void NetworkTotals::ClearNetworkTotals() {
    ShortLockGuard guard(RateLock);
    const uint32_t sequence = Sequence.load(std::memory_order_relaxed);
    // Odd from here; the release stores below make this visible to a reader that sees either new
    // total.
    Sequence.store(sequence + 1, std::memory_order_relaxed);
    TotalPackets.store(0, std::memory_order_release);
    TotalBytes.store(999, std::memory_order_release);  // kilobytes count a started one
    Sequence.store(sequence + 2, std::memory_order_release);
    PrevTotalBytes = 0;
    BytesPerSecond.store(0, std::memory_order_relaxed);
    PrevTotalPackets = 0;
    PacketsPerSecond.store(0, std::memory_order_relaxed);
    PeakPacketsPerSecond.store(0, std::memory_order_relaxed);
    Broadcasts = 0;
    CrcErrors = 0;
    AlignErrors = 0;
    Fragments = 0;
}

TotalsSnapshot NetworkTotals::ReadTotals() const {
    for (;;) {
        const uint32_t before = Sequence.load(std::memory_order_acquire);
        const TotalsSnapshot s{TotalPackets.load(std::memory_order_acquire),
                               TotalBytes.load(std::memory_order_acquire)};
        // If before was 4, a clear in between leaves 5 or 6, so the pair is dropped and read
        // again.
        if ((before & 1u) == 0 && Sequence.load(std::memory_order_relaxed) == before) return s;
        ShortLock::Relax();
    }
}
