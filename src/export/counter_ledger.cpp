#include "stations/counter_ledger.h"

#include <bit>
#include <cstring>
#include <type_traits>

CounterLedgerRecord CounterLedger;

namespace {

uint16_t SlotOf(uint64_t address) {
    constexpr int SlotBits = std::countr_zero(unsigned{LedgerSlotCount});
    static_assert(1u << SlotBits == LedgerSlotCount && LedgerSlotCount >= 2 * LedgerCapacity);
    return static_cast<uint16_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - SlotBits));
}

void Observe(WrappingCounter& c, int64_t now) {
    c.Total = AddCount(c.Total, now - c.Last);
    c.Last = now;
}

int64_t NotBelow(int64_t value, int64_t& last) {
    if (value < last) return last;
    last = value;
    return value;
}

}  // namespace

void ClearCounterLedger() {
    // All zero is the empty ledger; an assignment would build the whole record on the stack.
    static_assert(std::is_trivially_copyable_v<CounterLedgerRecord>);
    std::memset(static_cast<void*>(&CounterLedger), 0, sizeof CounterLedger);
}

LedgerEntry* FindLedgerEntry(uint64_t address) {
    CounterLedgerRecord& l = CounterLedger;
    for (uint16_t s = SlotOf(address);; s = (s + 1) & (LedgerSlotCount - 1)) {
        const uint16_t e = l.Slots[s];
        if (e == 0) return nullptr;
        if (l.Entries[e].Address == address) return &l.Entries[e];
    }
}

void RetireStationCounts(const StationAddress& address, std::string_view name, int64_t packets,
                         int64_t bytes) {
    if (packets <= 0 && bytes <= 0) return;
    if (address.length != station_keys::AddressBytes) return;
    CounterLedgerRecord& l = CounterLedger;
    const uint64_t key = station_keys::AddressValue(address);
    uint16_t s = SlotOf(key);
    for (; l.Slots[s] != 0; s = (s + 1) & (LedgerSlotCount - 1)) {
        LedgerEntry& e = l.Entries[l.Slots[s]];
        if (e.Address != key) continue;
        e.Packets = AddCount(e.Packets, packets);
        e.Bytes = AddCount(e.Bytes, bytes);
        e.Name = name;
        return;
    }
    if (l.EntryCount >= LedgerCapacity) {
        l.OtherPackets = AddCount(l.OtherPackets, packets);
        l.OtherBytes = AddCount(l.OtherBytes, bytes);
        l.OtherUsed = true;
        return;
    }
    const uint16_t index = ++l.EntryCount;
    LedgerEntry& e = l.Entries[index];
    e.Address = key;
    e.Packets = packets > 0 ? packets : 0;
    e.Bytes = bytes > 0 ? bytes : 0;
    e.Name = name;
    e.Mark = 0;
    l.Slots[s] = index;
}

void RetireStationPackets() {
    for (uint16_t i = 1; i <= StationCount; ++i) {
        const StationRecord& s = StationTable[i];
        RetireStationCounts(s.Address, s.Name, s.PacketCount, 0);
    }
}

void RetireStationTable() {
    for (uint16_t i = 1; i <= StationCount; ++i) {
        const StationRecord& s = StationTable[i];
        RetireStationCounts(s.Address, s.Name, s.PacketCount, CountedBytes(s.ByteCount));
    }
}

void RetireNetworkTotals(const NetworkCounts& screen) {
    CounterLedgerRecord& l = CounterLedger;
    l.Packets = AddCount(l.Packets, screen.TotalPackets);
    l.Bytes = AddCount(l.Bytes, CountedBytes(screen.TotalBytes));
    l.Broadcasts = AddCount(l.Broadcasts, screen.Broadcasts);
    // The clear sets the screen's counters to 0, which is where the next observation starts.
    Observe(l.CrcErrors, screen.CrcErrors);
    Observe(l.AlignErrors, screen.AlignErrors);
    Observe(l.Fragments, screen.Fragments);
    l.CrcErrors.Last = l.AlignErrors.Last = l.Fragments.Last = 0;
}

void RetireCaptureDrops(int64_t drops) {
    CounterLedger.CaptureDrops = AddCount(CounterLedger.CaptureDrops, drops);
}

NetworkSinceStart NetworkCountsSinceStart(const NetworkCounts& screen, int64_t captureDrops) {
    CounterLedgerRecord& l = CounterLedger;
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
