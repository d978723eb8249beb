#pragma once
// The one store of stations: records 0 to 1024 addressed by 16-bit indices, record 0 being the
// head of the red-black address tree and its null link.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/text.h"

using StationAddress = FixedString<6>;
using StationName = FixedString<12>;

// One cache line a record, so that each step of a tree walk touches one line.
struct alignas(64) StationRecord {
    StationAddress Address;
    StationName Name;
    // 64-bit: at the monitor's flat-out rate a 32-bit byte count overflows within a second.
    int64_t PacketCount;
    int64_t ByteCount;
    uint16_t Percent;
    uint16_t Left;
    uint16_t Right;
    uint16_t CellX;
    uint16_t CellY;
    uint16_t DisplayOrder;
    bool Seen;
    bool Changed;
    bool Red;
};

constexpr uint16_t MaxStations = 1024;
// The most stations a real source's table (a live capture, a replay) takes; the generator's
// keeps to SyntheticStations.
constexpr uint16_t RealStations = 65535;
constexpr uint16_t SyntheticStations = 1024;

struct SlotPosition {
    uint16_t x;  // 0 when the slot has no cell
    uint16_t y;
};

bool AddressLess(const StationAddress& a, const StationAddress& b);

// The table, its address tree and its display order. About 64 KB: the shell owns the one the
// program uses and hands it, by reference, to what counts, draws, names or exports stations.
// The fields are plain and public: the per-frame counting reads and writes the records
// directly.
class Stations {
  public:
    // Empty, as ClearStationTable leaves it, with the grid's geometry set.
    Stations();
    Stations(const Stations&) = delete;
    Stations& operator=(const Stations&) = delete;

    StationRecord Table[MaxStations + 1] = {};
    uint16_t Count = 0;
    // The slot of the last station in display order: Count less the scroll offset.
    int16_t LastSlot = 0;

    // Grid geometry, set when the main menu starts and constant afterwards.
    int16_t ColumnWidth = 20;
    int16_t ColumnCount = 4;
    int16_t VisibleSlots = 80;
    void SetGridGeometry();  // ColumnWidth 20, ColumnCount 4, VisibleSlots 80

    SlotPosition SlotCell(int slot) const;

    void ClearStationTable();
    // The index of the station with this address, or 0. Inline: it runs for nearly every frame.
    inline uint16_t FindStation(const StationAddress& key) const;
    // Inserts a 6-byte address that is not yet in the table; returns its index, or 0 when the
    // table is full or the address has another length (nothing is inserted then).
    uint16_t InsertStation(const StationAddress& key, std::string_view name, bool seen);

    // The display order (grid_layout.cpp). Only its 16-bit entries move; the records stay where
    // they are, so the indices held by the tree and the monitor stay valid. A sort lays the grid
    // out again from slot 1.
    void SortByAddress();
    void SortByName();
    void SortByPacketCount();
    // Every station's cell from its display position, unscrolled.
    void LayoutGrid();
};

namespace station_keys {

constexpr uint8_t AddressBytes = 6;

// The six bytes as one number, first byte most significant: numeric order is address order.
// Two loads straight into registers; copying six bytes into an eight-byte variable would go
// through memory and stall the load that follows.
inline uint64_t AddressValue(const StationAddress& a) {
    uint32_t high;
    uint16_t low;
    std::memcpy(&high, a.text, 4);
    std::memcpy(&low, a.text + 4, 2);
    if constexpr (std::endian::native == std::endian::little) {
        high = __builtin_bswap32(high);
        low = __builtin_bswap16(low);
    }
    return static_cast<uint64_t>(high) << 16 | low;
}

// A record's first eight bytes as one number, low byte cleared: the address's length byte,
// then its six bytes (the name's length byte follows and is dropped). One load a tree step.
static_assert(offsetof(StationRecord, Address) == 0 && offsetof(StationAddress, length) == 0 &&
              offsetof(StationAddress, text) == 1 && sizeof(StationRecord) >= 8);
inline uint64_t RecordKey(const StationRecord& record) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&record), 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v & ~uint64_t{0xFF};
}

// The same number for a full address used as a search key.
inline uint64_t SearchKey(const StationAddress& a) {
    return uint64_t{AddressBytes} << 56 | AddressValue(a) << 8;
}

}  // namespace station_keys

inline uint16_t Stations::FindStation(const StationAddress& key) const {
    // Every station has a full address, so a shorter key can match none.
    if (key.length != station_keys::AddressBytes) return 0;
    const uint64_t k = station_keys::SearchKey(key);
    uint16_t cur = Table[0].Right;
    while (cur != 0) {
        const uint64_t v = station_keys::RecordKey(Table[cur]);
        if (v == k) return cur;
        cur = k < v ? Table[cur].Left : Table[cur].Right;
    }
    return 0;
}
