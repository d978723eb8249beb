#pragma once
// Counters since the program started, for export. The screen's counts start again on F7, at
// every monitor run and when the names screen deletes a station or empties the table; an
// exported counter must never go down, or a scraper takes it for a restart. So whatever a
// reset is about to throw away is first retired into this ledger, and an exported counter is
// the ledger's part plus what the screen holds at the moment. Nothing here is on the per-frame
// path: the hooks run at resets, the reads when the metrics are written.
//
// The monitor and the names screen call the hooks through CounterResets
// (stations/counter_resets.h), each right before the reset it names; RetireCaptureDrops goes
// before the capture's drop count starts again (the capture reopened).
//
// Capacity: LedgerCapacity addresses, kept in the order they were first retired. Once full,
// the earliest stay, and the counts of any further address are folded into one "other"
// bucket. Such an address that sends again starts its own series afresh, which a scraper
// reads as a restart of that one series; the totals and the sum over stations stay whole.

#include <cstdint>
#include <string_view>

#include "stations/counter_resets.h"
#include "stations/station_table.h"

constexpr uint16_t LedgerCapacity = 4096;
constexpr uint16_t LedgerSlotCount = 8192;  // open addressing, at most half full

struct LedgerEntry {
    uint64_t Address;  // station_keys::AddressValue
    int64_t Packets;
    int64_t Bytes;
    StationName Name;  // as it was when the counts were last retired
    uint32_t Mark;     // the export pass that found the station live
};

// Network counters since the program started, as exported.
struct NetworkSinceStart {
    int64_t Packets;
    int64_t Bytes;
    int64_t Broadcasts;
    int64_t CrcErrors;
    int64_t AlignErrors;
    int64_t Fragments;
    int64_t CaptureDrops;
};

// A screen counter carried on across the clears: every observation adds how far it moved.
struct WrappingCounter {
    int64_t Total;
    int64_t Last;  // the screen's value when last observed
};

// The ledger of one program run, owned by the shell and handed to the exports; it reads the
// stations it retires from the table it was given. About 200 KB: its owner keeps it on the heap.
class CounterLedger final : public CounterResets {
  public:
    explicit CounterLedger(const Stations& stations);

    // Empty, as it starts.
    void ClearCounterLedger();

    // Adds counts about to be reset to the station's entry; the name replaces the one kept.
    // Nothing is kept for counts of zero.
    void RetireStationCounts(const StationAddress& address, std::string_view name, int64_t packets,
                             int64_t bytes);
    void RetireStationPackets() override;
    void RetireStationTable() override;
    void RetireNetworkTotals(const NetworkCounts& screen) override;
    void RetireCaptureDrops(int64_t drops);

    // The entry of an address (station_keys::AddressValue), or nullptr.
    LedgerEntry* FindLedgerEntry(uint64_t address);

    // The ledger plus what the screen holds now.
    NetworkSinceStart NetworkCountsSinceStart(const NetworkCounts& screen, int64_t captureDrops);

    // The entries 1..EntryCount in the order they were first retired, and the "other" bucket.
    const LedgerEntry* Entries() const { return r_.Entries; }
    uint16_t EntryCount() const { return r_.EntryCount; }
    bool OtherUsed() const { return r_.OtherUsed; }
    int64_t OtherPackets() const { return r_.OtherPackets; }
    int64_t OtherBytes() const { return r_.OtherBytes; }

  private:
    // All zero is the empty ledger, so a clear is one memset (an assignment would build the
    // whole record on the stack).
    struct Record {
        LedgerEntry Entries[LedgerCapacity + 1];  // 1..EntryCount; 0 unused
        uint16_t EntryCount;
        uint16_t Slots[LedgerSlotCount];  // entry indices, 0 empty
        int64_t OtherPackets;
        int64_t OtherBytes;
        bool OtherUsed;

        int64_t Packets;
        int64_t Bytes;
        int64_t Broadcasts;
        WrappingCounter CrcErrors;
        WrappingCounter AlignErrors;
        WrappingCounter Fragments;
        int64_t CaptureDrops;
        NetworkSinceStart LastExported;  // none of them ever goes below this
    };

    const Stations& stations_;
    Record r_;
};

// Counters only grow: a negative count adds nothing, and a sum that would overflow stays at
// the largest value rather than wrapping to a negative one.
inline int64_t AddCount(int64_t total, int64_t count) {
    if (count <= 0) return total;
    constexpr int64_t Largest = INT64_MAX;
    return count > Largest - total ? Largest : total + count;
}

// A screen byte count without the 999 it starts from; never negative.
inline int64_t CountedBytes(int64_t screenBytes) {
    return screenBytes > 999 ? screenBytes - 999 : 0;
}
