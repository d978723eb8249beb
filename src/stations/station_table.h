#pragma once
// The one store of stations: records 0 to 65 535 addressed by 16-bit indices, record 0 being the
// head of the red-black address tree and its null link. The tree keeps the addresses in order;
// a hash index beside it finds a station in one or two probes, where the tree's walk over
// 65 535 records would miss the cache at nearly every step.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "text/text.h"

// A fixed number of zeroed elements on the heap, cache-line aligned, whose pages the system
// gives only as they are first touched: a table of 65 535 stations costs a small network the
// few pages it uses, and nothing to make. For plain data only; a copy copies every element.
template <typename T>
class ZeroedArray {
  public:
    explicit ZeroedArray(std::size_t size) : size_(size) {
        // calloc's large blocks are fresh pages, already zero: nothing is written here.
        raw_ = std::calloc(size * sizeof(T) + 64, 1);
        if (raw_ == nullptr) throw std::bad_alloc();
        const auto at = (reinterpret_cast<std::uintptr_t>(raw_) + 63) & ~std::uintptr_t{63};
        data_ = reinterpret_cast<T*>(at);
    }
    ZeroedArray(const ZeroedArray& other) : ZeroedArray(other.size_) {
        std::memcpy(static_cast<void*>(data_), other.data_, size_ * sizeof(T));
    }
    ZeroedArray& operator=(const ZeroedArray& other) {
        if (this != &other) {
            ZeroedArray copy(other);
            std::swap(raw_, copy.raw_);
            std::swap(data_, copy.data_);
            std::swap(size_, copy.size_);
        }
        return *this;
    }
    ~ZeroedArray() { std::free(raw_); }

    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void* raw_ = nullptr;
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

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

// The most stations a real source's table (a live capture, a replay) takes, and so the records
// every table has room for; the generator's keeps to SyntheticStations.
constexpr uint16_t RealStations = 65535;
constexpr uint16_t SyntheticStations = 1024;
// The generator's table, as the export still sizes its records by it.
constexpr uint16_t MaxStations = SyntheticStations;

struct SlotPosition {
    uint16_t x;  // 0 when the slot has no cell
    uint16_t y;
};

bool AddressLess(const StationAddress& a, const StationAddress& b);

// The table, its address tree, its hash index and its display order. The records (4 MB) and
// the index (256 KB) are on the heap, allocated once when the table is made (a page touched
// only once a station is there), so that a table can live anywhere; the shell owns the one the
// program uses and hands it, by reference, to what counts, draws, names or exports stations. The
// fields are plain and public: the per-frame counting reads and writes the records directly.
class Stations {
  public:
    // Slots of the hash index: a power of two, at least twice the records, so that a probe
    // sequence stays short even in a full table.
    static constexpr uint32_t IndexSlots = 1u << 17;

    // Empty, as ClearStationTable leaves it, with the grid's geometry set, taking at most
    // limit stations.
    explicit Stations(uint16_t limit = SyntheticStations);
    Stations(const Stations&) = delete;
    Stations& operator=(const Stations&) = delete;

  private:
    ZeroedArray<StationRecord> records_;
    ZeroedArray<uint16_t> index_;  // record indices by address hash; 0: an empty slot
    // Records up to here have been used since the table was made: the clear resets them.
    uint32_t used_ = SyntheticStations;

  public:
    // Records 0 to RealStations.
    StationRecord* const Table;
    uint16_t Count = 0;
    // The most stations the table takes now: SyntheticStations for the generator, up to
    // RealStations for a real source. Set by the shell before anything is inserted.
    uint16_t Limit = SyntheticStations;
    bool Full() const { return Count >= Limit; }
    // The slot of the last station in display order: Count less the scroll offset.
    int32_t LastSlot = 0;

    // Grid geometry, set when the main menu starts and constant afterwards.
    int16_t ColumnWidth = 20;
    int16_t ColumnCount = 4;
    int16_t VisibleSlots = 80;
    void SetGridGeometry();  // ColumnWidth 20, ColumnCount 4, VisibleSlots 80

    SlotPosition SlotCell(int slot) const;

    void ClearStationTable();
    // The index of the station with this address, or 0. Inline: it runs for nearly every frame.
    inline uint16_t FindStation(const StationAddress& key) const;
    // The same for an address given as its word (station_keys::AddressWord): a frame's first
    // word, as the counting holds it.
    inline uint16_t FindWord(uint64_t word) const;
    // Inserts a 6-byte address that is not yet in the table; returns its index, or 0 when the
    // table is full (Limit) or the address has another length (nothing is inserted then).
    uint16_t InsertStation(const StationAddress& key, std::string_view name, bool seen);

    // The display order (grid_layout.cpp). Only its 16-bit entries move; the records stay where
    // they are, so the indices held by the tree and the monitor stay valid. A sort lays the grid
    // out again from slot 1.
    void SortByAddress();
    void SortByName();
    void SortByPacketCount();
    // Every station's cell from its display position, unscrolled.
    void LayoutGrid();

  private:
    static uint32_t IndexSlotOf(uint64_t word) {
        return static_cast<uint32_t>((word * 0x9E3779B97F4A7C15ull) >> 47);
    }
};
static_assert(Stations::IndexSlots == 1u << (64 - 47));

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

// An address's length byte and six bytes as they lie in memory, loaded as one word, the eighth
// byte (a record's name length, a frame's padding) cleared: what the hash index is keyed by, so
// that a frame's first word is looked up as it is, with no bytes moved.
constexpr uint64_t AddressWordMask =
    std::endian::native == std::endian::little ? 0x00FFFFFFFFFFFFFFull : 0xFFFFFFFFFFFFFF00ull;
inline uint64_t RecordWord(const StationRecord& record) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&record), 8);
    return v & AddressWordMask;
}
inline uint64_t AddressWord(const StationAddress& a) {
    static_assert(sizeof(StationAddress) == 7);
    unsigned char bytes[8] = {};
    std::memcpy(bytes, &a, sizeof a);
    uint64_t v;
    std::memcpy(&v, bytes, 8);
    return v;
}

}  // namespace station_keys

inline uint16_t Stations::FindWord(uint64_t word) const {
    const uint16_t* index = index_.data();
    for (uint32_t slot = IndexSlotOf(word);; slot = (slot + 1) & (IndexSlots - 1)) {
        const uint16_t cur = index[slot];
        if (cur == 0 || station_keys::RecordWord(Table[cur]) == word) return cur;
    }
}

inline uint16_t Stations::FindStation(const StationAddress& key) const {
    // Every station has a full address, so a shorter key can match none.
    if (key.length != station_keys::AddressBytes) return 0;
    return FindWord(station_keys::AddressWord(key));
}
