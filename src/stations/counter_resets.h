#pragma once
// Told right before the screen's counts start again, so that whatever keeps counters since the
// program started (the export's ledger, export/counter_ledger.h) keeps what a reset is about to
// throw away. The monitor and the names screen, which do the resets, are handed one; it sits
// here, below both of them, because the ledger itself lives above them in export/.
//
// The calls come at resets only, never per frame, so they are virtual. This base does nothing
// with them: it stands in where no counters are kept (tests of a screen alone).

#include <cstdint>

// The network totals as the screen holds them.
struct NetworkCounts {
    int64_t TotalPackets;
    int64_t TotalBytes;  // with the 999 that a clear puts in
    int64_t Broadcasts;
    int64_t CrcErrors;
    int64_t AlignErrors;
    int64_t Fragments;
};

class CounterResets {
  public:
    virtual ~CounterResets() = default;

    // Before the counter clear of F7 and of the start of every monitor run zeroes every
    // station's PacketCount (their ByteCount runs on across it).
    virtual void RetireStationPackets() {}
    // Before every ClearStationTable (the names screen's delete and empty; the one at the main
    // menu's start finds the table empty): every station's PacketCount and ByteCount.
    virtual void RetireStationTable() {}
    // Before the same clear as RetireStationPackets zeroes the network totals.
    virtual void RetireNetworkTotals(const NetworkCounts& screen) { (void)screen; }
};
