#include "stations/station_table.h"

Stations::Stations(uint16_t limit)
    : records_(std::size_t{RealStations} + 1),
      index_(IndexSlots),
      Table(records_.data()),
      Limit(limit) {
    ClearStationTable();
}

void Stations::SetGridGeometry() {
    ColumnWidth = 20;
    ColumnCount = static_cast<int16_t>(80 / ColumnWidth);
    VisibleSlots = static_cast<int16_t>(ColumnCount * 20);
}

SlotPosition Stations::SlotCell(int slot) const {
    if (slot < 1 || slot > VisibleSlots) return {0, 0};
    return {static_cast<uint16_t>((slot - 1) / 20 * ColumnWidth + 1),
            static_cast<uint16_t>((slot - 1) % 20 + 2)};
}

namespace {

using station_keys::AddressBytes;
using station_keys::AddressValue;
using station_keys::RecordKey;
using station_keys::SearchKey;

inline bool IsFullAddress(const StationAddress& a) {
    return a.length == AddressBytes;
}

}  // namespace

bool AddressLess(const StationAddress& a, const StationAddress& b) {
    if (IsFullAddress(a) && IsFullAddress(b)) return AddressValue(a) < AddressValue(b);
    return TextLess(a.View(), b.View());
}

void Stations::ClearStationTable() {
    StationRecord& head = Table[0];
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
    // A record beyond used_ is given its display position when it is inserted.
    for (uint32_t i = 1; i <= used_; ++i) Table[i].DisplayOrder = static_cast<uint16_t>(i);
    if (Count != 0) std::memset(index_.data(), 0, sizeof(uint16_t) * IndexSlots);
    Count = 0;
    LastSlot = 0;
}

namespace {

// The tree's steps work on the records as a plain array, as the search does.
using Records = StationRecord*;

// Whether the key lies left of the record's address. The head's empty address sorts below
// every key, so from the head the way is always right.
inline bool KeyLess(Records t, uint64_t key, uint16_t index) {
    return key < RecordKey(t[index]);
}

// Rotates the child of y on key's side with that child's own child on key's side.
uint16_t RotateNode(Records t, uint64_t key, uint16_t y) {
    StationRecord& top = t[y];
    const bool leftOfY = KeyLess(t, key, y);
    const uint16_t child = leftOfY ? top.Left : top.Right;
    StationRecord& c = t[child];
    uint16_t grandchild;
    if (KeyLess(t, key, child)) {
        grandchild = c.Left;
        c.Left = t[grandchild].Right;
        t[grandchild].Right = child;
    } else {
        grandchild = c.Right;
        c.Right = t[grandchild].Left;
        t[grandchild].Left = child;
    }
    if (leftOfY) {
        top.Left = grandchild;
    } else {
        top.Right = grandchild;
    }
    return grandchild;
}

uint16_t SplitNode(Records t, uint64_t key, uint16_t gg, uint16_t g, uint16_t p, uint16_t x) {
    t[x].Red = true;
    t[t[x].Left].Red = false;
    t[t[x].Right].Red = false;
    if (t[p].Red) {
        t[g].Red = true;
        if (KeyLess(t, key, g) != KeyLess(t, key, p)) p = RotateNode(t, key, g);
        x = RotateNode(t, key, gg);
        t[x].Red = false;
    }
    t[t[0].Right].Red = false;
    return x;
}

}  // namespace

uint16_t Stations::InsertStation(const StationAddress& address, std::string_view name, bool seen) {
    // A full table takes no more; an address of another length could never be found again.
    if (Count >= Limit || Count >= RealStations || !IsFullAddress(address)) return 0;
    const uint64_t key = SearchKey(address);
    const Records t = Table;

    uint16_t x = 0, p = 0, g = 0, gg = 0;
    do {
        gg = g;
        g = p;
        p = x;
        x = KeyLess(t, key, x) ? t[x].Left : t[x].Right;
        if (x != 0 && t[t[x].Left].Red && t[t[x].Right].Red) x = SplitNode(t, key, gg, g, p, x);
    } while (x != 0);

    const uint16_t n = ++Count;
    uint32_t slot = IndexSlotOf(station_keys::AddressWord(address));
    while (index_[slot] != 0) slot = (slot + 1) & (IndexSlots - 1);
    index_[slot] = n;
    if (n > used_) {
        used_ = n;
        t[n].DisplayOrder = n;  // the display position n, beyond any the sorts have moved
    }
    StationRecord& s = t[n];
    s.Address = address;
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

    if (KeyLess(t, key, p)) {
        t[p].Left = n;
    } else {
        t[p].Right = n;
    }
    SplitNode(t, key, gg, g, p, n);
    return n;
}
