#pragma once
// The network totals of a monitor run: counted by the loop's thread, turned into rates by the
// tick handler's timer second, read by both.
//
// Sharing with the tick handler. The loop counts a frame on every pass, so that path takes no
// lock: the loop is the only writer of TotalPackets and TotalBytes and brackets its update with
// Sequence (odd while an update is under way). A reader reads the pair and the counter again,
// and retries while it saw an odd or a changed counter, so it gets both totals as they were
// between two frames, never half of an update. Release stores of the counter and the data and
// acquire loads on the reading side order the accesses; on x86 they are all plain moves.
//
// The clear also rewrites the rate fields and the previous totals, which the timer second
// writes too. Both take RateLock, so a timer second never sees the new totals against the old
// previous totals (a clear would then show a burst of 16000 packets per second). Only those two
// (and the rates' reader, once a second) take it, for a few instructions, so the handler never
// waits for long.

#include <atomic>
#include <cstdint>

#include "console/short_lock.h"

struct TotalsSnapshot {
    int64_t packets;
    int64_t bytes;
};

class NetworkTotals {
  public:
    // Owner: the loop's thread, the only writer (CountFramesInTotals, ClearNetworkTotals).
    // Guard: Sequence; read from any thread through ReadTotals.
    // 64-bit: a 32-bit byte total overflows within a flat-out second.
    std::atomic<int64_t> TotalPackets{0};
    std::atomic<int64_t> TotalBytes{0};

    // Owner: the loop's thread alone (the frames' events, the sources' second reports, the
    // clear). No guard: no other thread touches them.
    int64_t Broadcasts = 0;
    // 64-bit like the rest: a 16-bit count would wrap back to small numbers on a busy network.
    int64_t CrcErrors = 0;
    int64_t AlignErrors = 0;
    int64_t Fragments = 0;

    // Owner: the timer second (the tick thread, or the loop on capture time) and the clear,
    // never at the same time. Guard: RateLock for writing; atomics, so that the loop's reads of
    // one field outside the lock see a whole value. The generator's figures keep the classic
    // low 16 bits, capped at 16000; a real network's are true values.
    std::atomic<int64_t> PacketsPerSecond{0};
    std::atomic<int64_t> PeakPacketsPerSecond{0};
    std::atomic<int64_t> BytesPerSecond{0};
    // Owner and guard: as the rates above; read only under RateLock.
    int64_t PrevTotalPackets = 0;
    int64_t PrevTotalBytes = 0;

    // Odd while the loop updates the two totals; the loop's alone to write.
    std::atomic<uint32_t> Sequence{0};
    // Held by the timer second, the clear and the rates' reader (see above).
    ShortLock RateLock;

    // Counts one frame of length bytes into TotalPackets and TotalBytes without interleaving
    // with a reader. The per-frame path: inline, no lock.
    void CountFrameInTotals(uint32_t length) { CountFramesInTotals(1, length); }
    // A batch of frames at once: a reader sees the totals before or after all of them.
    inline void CountFramesInTotals(int64_t frames, int64_t bytes);
    // The clear's part of the totals (0 packets, 999 bytes, rates and errors 0), likewise.
    void ClearNetworkTotals();
    // Whole values of the two totals, consistent with each other, from any thread.
    TotalsSnapshot ReadTotals() const;
    int64_t ReadTotalPackets() const { return ReadTotals().packets; }
    int64_t ReadTotalBytes() const { return ReadTotals().bytes; }
};

inline void NetworkTotals::CountFramesInTotals(int64_t frames, int64_t bytes) {
    const uint32_t sequence = Sequence.load(std::memory_order_relaxed);
    Sequence.store(sequence + 1, std::memory_order_relaxed);
    TotalPackets.store(TotalPackets.load(std::memory_order_relaxed) + frames,
                       std::memory_order_release);
    TotalBytes.store(TotalBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
    Sequence.store(sequence + 2, std::memory_order_release);
}
