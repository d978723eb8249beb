/*
 * Keeps counts going across clears of the screen's counters and station table. The Retire methods
 * fold the current figures into the ledger, and must run before the counters are zeroed, or those
 * figures are lost. Stations are found by address through an open-addressed hash table whose slots
 * hold indexes into an entry array. NetworkCountsSinceStart adds the live screen counts to the
 * retired ones and keeps each result from falling below the last one returned.
 */
#include "export/counter_ledger.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace {

uint16_t SlotOf(uint64_t address) {
    constexpr int SlotBits = std::countr_zero(unsigned{LedgerSlotCount});
    // With at least twice as many slots as entries, an empty slot remains to end every probe.
    static_assert(1u << SlotBits == LedgerSlotCount && LedgerSlotCount >= 2 * LedgerCapacity);
    // The multiplication spreads the address into the high bits, and the shift keeps just enough
    // of them for a slot number.
    return static_cast<uint16_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - SlotBits));
}

void Observe(WrappingCounter& c, int64_t now) {
    c.Total = AddCount(c.Total, now - c.Last);
    c.Last = now;
}

// Returns the higher of the two and remembers it: after 100, a value of 90 still gives 100.
int64_t NotBelow(int64_t value, int64_t& last) {
    if (value < last) return last;
    last = value;
    return value;
}

}  // namespace

CounterLedger::CounterLedger(const Stations& stations) : stations_(stations) {
    ClearCounterLedger();
}

void CounterLedger::ClearCounterLedger() {
    static_assert(std::is_trivially_copyable_v<Record>);
    // Zero marks a slot as empty, so this also empties the hash table.
    std::memset(static_cast<void*>(&r_), 0, sizeof r_);
}

LedgerEntry* CounterLedger::FindLedgerEntry(uint64_t address) {
    for (uint16_t s = SlotOf(address);; s = (s + 1) & (LedgerSlotCount - 1)) {
        const uint16_t e = r_.Slots[s];
        // Entries are never removed singly, so an empty slot proves the address is absent.
        if (e == 0) return nullptr;
        if (r_.Entries[e].Address == address) return &r_.Entries[e];
    }
}

void CounterLedger::RetireStationCounts(const StationAddress& address, std::string_view name,
                                        int64_t packets, int64_t bytes) {
    if (packets <= 0 && bytes <= 0) return;
    if (address.length != station_keys::AddressBytes) return;
    Record& l = r_;
    const uint64_t key = station_keys::AddressValue(address);
    uint16_t s = SlotOf(key);
    for (; l.Slots[s] != 0; s = (s + 1) & (LedgerSlotCount - 1)) {
        LedgerEntry& e = l.Entries[l.Slots[s]];
        if (e.Address != key) continue;
        e.Packets = AddCount(e.Packets, packets);
        e.Bytes = AddCount(e.Bytes, bytes);
        // The latest name given for an address replaces the earlier one.
        e.Name = name;
        return;
    }
    // A full ledger still updates the stations it knows; only new addresses are lumped together
    // here.
    if (l.EntryCount >= LedgerCapacity) {
        l.OtherPackets = AddCount(l.OtherPackets, packets);
        l.OtherBytes = AddCount(l.OtherBytes, bytes);
        l.OtherUsed = true;
        return;
    }
    // Incremented first, so indexes start at 1 and 0 stays free to mean an empty slot.
    const uint16_t index = ++l.EntryCount;
    LedgerEntry& e = l.Entries[index];
    e.Address = key;
    e.Packets = packets > 0 ? packets : 0;
    e.Bytes = bytes > 0 ? bytes : 0;
    e.Name = name;
    e.Mark = 0;
    // The probe loop ended on this empty slot, so a later search for the key reaches it.
    l.Slots[s] = index;
}

void CounterLedger::RetireStationPackets() {
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        // Passes no bytes, so a station with no packets is skipped here.
        const StationRecord& s = stations_.Table[i];
        RetireStationCounts(s.Address, s.Name, s.PacketCount, 0);
    }
}

void CounterLedger::RetireStationTable() {
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        const StationRecord& s = stations_.Table[i];
        RetireStationCounts(s.Address, s.Name, s.PacketCount, CountedBytes(s.ByteCount));
    }
}

void CounterLedger::RetireNetworkTotals(const NetworkCounts& screen) {
    Record& l = r_;
    l.Packets = AddCount(l.Packets, screen.TotalPackets);
    l.Bytes = AddCount(l.Bytes, CountedBytes(screen.TotalBytes));
    l.Broadcasts = AddCount(l.Broadcasts, screen.Broadcasts);
    // The clear sets the screen's counters to 0, which is where the next observation starts.
    Observe(l.CrcErrors, screen.CrcErrors);
    Observe(l.AlignErrors, screen.AlignErrors);
    Observe(l.Fragments, screen.Fragments);
    // If 7 was last seen and the screen shows 10, 3 is added; from 0, a later reading of 2 adds 2.
    l.CrcErrors.Last = l.AlignErrors.Last = l.Fragments.Last = 0;
}

void CounterLedger::RetireCaptureDrops(int64_t drops) {
    r_.CaptureDrops = AddCount(r_.CaptureDrops, drops);
}

NetworkSinceStart CounterLedger::NetworkCountsSinceStart(const NetworkCounts& screen,
                                                         int64_t captureDrops) {
    Record& l = r_;
    // Error counters are added by difference, so calling this again with unchanged readings adds
    // nothing.
    Observe(l.CrcErrors, screen.CrcErrors);
    Observe(l.AlignErrors, screen.AlignErrors);
    Observe(l.Fragments, screen.Fragments);
    NetworkSinceStart& last = l.LastExported;
    NetworkSinceStart n;
    n.Packets = NotBelow(AddCount(l.Packets, screen.TotalPackets), last.Packets);
    n.Bytes = NotBelow(AddCount(l.Bytes, CountedBytes(screen.TotalBytes)), last.Bytes);
    n.Broadcasts = NotBelow(AddCount(l.Broadcasts, screen.Broadcasts), last.Broadcasts);
    n.CrcErrors = NotBelow(l.CrcErrors.Total, last.CrcErrors);
    n.AlignErrors = NotBelow(l.AlignErrors.Total, last.AlignErrors);
    n.Fragments = NotBelow(l.Fragments.Total, last.Fragments);
    n.CaptureDrops = NotBelow(AddCount(l.CaptureDrops, captureDrops), last.CaptureDrops);
    return n;
}
