#include "stations/station_table.h"

#include <bit>
#include <cstring>

StationRecord StationTable[MaxStations + 1];
uint16_t StationCount = 0;
int16_t LastSlot = 0;

int16_t ColumnWidth = 20;
int16_t ColumnCount = 4;
int16_t VisibleSlots = 80;

void SetGridGeometry() {
    ColumnWidth = 20;
    ColumnCount = static_cast<int16_t>(80 / ColumnWidth);
    VisibleSlots = static_cast<int16_t>(ColumnCount * 20);
}

SlotPosition SlotCell(int slot) {
    if (slot < 1 || slot > VisibleSlots) return {0, 0};
    return {static_cast<uint16_t>((slot - 1) / 20 * ColumnWidth + 1),
            static_cast<uint16_t>((slot - 1) % 20 + 2)};
}

namespace {

constexpr std::size_t AddressBytes = 6;

// The six bytes as one number, first byte most significant: numeric order is address order.
inline uint64_t AddressValue(const StationAddress& a) {
    uint64_t v = 0;
    std::memcpy(&v, a.text, AddressBytes);
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap64(v) >> 16;
    } else {
        return v >> 16;
    }
}

inline bool IsFullAddress(const StationAddress& a) {
    return a.length == AddressBytes;
}

}  // namespace

bool AddressLess(const StationAddress& a, const StationAddress& b) {
    if (IsFullAddress(a) && IsFullAddress(b)) return AddressValue(a) < AddressValue(b);
    return TextLess(a.View(), b.View());
}

void ClearStationTable() {
    StationRecord& head = StationTable[0];
    head.Left = 0;
    head.Right = 0;
    head.Address.Clear();
    head.Name.Clear();
    head.PacketCount = 0;
    head.ByteCount = 0;
    head.Percent = 0;
    head.CellX = 0;
    head.CellY = 0;
    head.DisplayOrder = 0;
    head.Seen = false;
    head.Changed = false;
    head.Red = false;
    StationCount = 0;
    LastSlot = 0;
    for (uint16_t i = 1; i <= MaxStations; ++i) StationTable[i].DisplayOrder = i;
}

uint16_t FindStation(const StationAddress& key) {
    // Every station has a full address, so a shorter key can match none.
    if (!IsFullAddress(key)) return 0;
    const uint64_t k = AddressValue(key);
    uint16_t cur = StationTable[0].Right;
    while (cur != 0) {
        const StationRecord& r = StationTable[cur];
        const uint64_t v = AddressValue(r.Address);
        if (v == k) return cur;
        cur = k < v ? r.Left : r.Right;
    }
    return 0;
}

namespace {

// Rotates the child of y on key's side with that child's own child on key's side.
uint16_t RotateNode(const StationAddress& key, uint16_t y) {
    StationRecord& top = StationTable[y];
    const bool leftOfY = AddressLess(key, top.Address);
    const uint16_t child = leftOfY ? top.Left : top.Right;
    StationRecord& c = StationTable[child];
    uint16_t grandchild;
    if (AddressLess(key, c.Address)) {
        grandchild = c.Left;
        c.Left = StationTable[grandchild].Right;
        StationTable[grandchild].Right = child;
    } else {
        grandchild = c.Right;
        c.Right = StationTable[grandchild].Left;
        StationTable[grandchild].Left = child;
    }
    if (leftOfY) {
        top.Left = grandchild;
    } else {
        top.Right = grandchild;
    }
    return grandchild;
}

uint16_t SplitNode(const StationAddress& key, uint16_t gg, uint16_t g, uint16_t p, uint16_t x) {
    StationTable[x].Red = true;
    StationTable[StationTable[x].Left].Red = false;
    StationTable[StationTable[x].Right].Red = false;
    if (StationTable[p].Red) {
        StationTable[g].Red = true;
        if (AddressLess(key, StationTable[g].Address) != AddressLess(key, StationTable[p].Address))
            p = RotateNode(key, g);
        x = RotateNode(key, gg);
        StationTable[x].Red = false;
    }
    StationTable[StationTable[0].Right].Red = false;
    return x;
}

}  // namespace

uint16_t InsertStation(const StationAddress& key, std::string_view name, bool seen) {
    if (StationCount >= MaxStations) return 0;

    uint16_t x = 0, p = 0, g = 0, gg = 0;
    do {
        gg = g;
        g = p;
        p = x;
        const StationRecord& r = StationTable[x];
        x = AddressLess(key, r.Address) ? r.Left : r.Right;
        if (x != 0 && StationTable[StationTable[x].Left].Red &&
            StationTable[StationTable[x].Right].Red)
            x = SplitNode(key, gg, g, p, x);
    } while (x != 0);

    const uint16_t n = ++StationCount;
    StationRecord& s = StationTable[n];
    s.Address = key;
    s.Left = 0;
    s.Right = 0;
    s.Percent = 0;
    s.PacketCount = 0;
    s.Seen = seen;
    s.Changed = false;
    s.ByteCount = 999;
    s.CellX = 0;
    s.CellY = 0;

    ++LastSlot;
    if (LastSlot >= 1 && LastSlot <= VisibleSlots) {
        const SlotPosition cell = SlotCell(LastSlot);
        s.CellX = cell.x;
        s.CellY = cell.y;
    }

    s.Name = name;

    if (AddressLess(key, StationTable[p].Address)) {
        StationTable[p].Left = n;
    } else {
        StationTable[p].Right = n;
    }
    SplitNode(key, gg, g, p, n);
    return n;
}
