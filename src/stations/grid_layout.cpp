#include "stations/grid_layout.h"

#include "console/screen.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "text/text.h"

namespace {

// Only the 16-bit entries of the display order move; the records stay where they are, so the
// indices held by the tree and the monitor stay valid.
template <typename Key, typename Before>
void QuickSort(int lo, int hi, Key key, Before before) {
    int i = lo;
    int j = hi;
    const auto pivot = key(StationTable[StationTable[(lo + hi) / 2].DisplayOrder]);
    do {
        while (before(key(StationTable[StationTable[i].DisplayOrder]), pivot)) ++i;
        while (before(pivot, key(StationTable[StationTable[j].DisplayOrder]))) --j;
        if (i <= j) {
            const uint16_t t = StationTable[i].DisplayOrder;
            StationTable[i].DisplayOrder = StationTable[j].DisplayOrder;
            StationTable[j].DisplayOrder = t;
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j) QuickSort(lo, j, key, before);
    if (i < hi) QuickSort(i, hi, key, before);
}

template <typename Key, typename Before>
void SortDisplayOrder(Key key, Before before) {
    for (uint16_t p = 1; p <= StationCount; ++p) StationTable[p].DisplayOrder = p;
    if (StationCount >= 2) QuickSort(1, StationCount, key, before);
    // Laid out from slot 1, so the scroll offset goes back to 0 with it; otherwise cells, the
    // offset and the next insertion's slot would disagree.
    LastSlot = static_cast<int16_t>(StationCount);
    LayoutGrid();
}

}  // namespace

void SortByAddress() {
    SortDisplayOrder(
        [](const StationRecord& r) { return r.Address; },
        [](const StationAddress& a, const StationAddress& b) { return AddressLess(a, b); });
}

void SortByName() {
    SortDisplayOrder(
        [](const StationRecord& r) { return r.Name; },
        [](const StationName& a, const StationName& b) { return TextLess(a.View(), b.View()); });
}

void SortByPacketCount() {
    SortDisplayOrder([](const StationRecord& r) { return r.PacketCount; },
                     [](int64_t a, int64_t b) { return a > b; });
}

void LayoutGrid() {
    for (int i = 1; i <= StationCount; ++i) {
        StationRecord& s = StationTable[StationTable[i].DisplayOrder];
        const SlotPosition cell = SlotCell(i);
        s.CellX = cell.x;
        s.CellY = cell.y;
    }
}

void ScrollGrid(bool up, uint16_t step, int64_t totalPackets) {
    bool moved = false;
    for (uint16_t n = 0; n < step; ++n) {
        if (up) {
            if (LastSlot > VisibleSlots) {
                --LastSlot;
                moved = true;
            }
        } else if (LastSlot < StationCount) {
            ++LastSlot;
            moved = true;
        }
    }
    if (!moved) return;

    const int offset = StationCount - LastSlot;
    for (int p = 1; p <= StationCount; ++p) {
        StationRecord& s = StationTable[StationTable[p].DisplayOrder];
        const SlotPosition cell = SlotCell(p - offset);
        s.CellX = cell.x;
        s.CellY = cell.y;
    }

    for (int k = 1; k <= 80 / ColumnWidth; ++k) {
        SetWindow(ColumnWidth * (k - 1) + 1, 2, k * ColumnWidth - 1, 21);
        ClearWindow();
    }
    SetWindow(1, 1, 80, 25);
    RedrawGrid(totalPackets);
}
