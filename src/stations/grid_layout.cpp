// Which station has which of the 80 grid slots: the display order, its sorts, and scrolling.

#include "console/screen.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "text/text.h"

namespace {

// Only the 16-bit entries of the display order move; the records stay where they are, so the
// indices held by the tree and the monitor stay valid.
template <typename Key, typename Before>
void QuickSort(StationRecord* t, int lo, int hi, Key key, Before before) {
    int i = lo;
    int j = hi;
    const auto pivot = key(t[t[(lo + hi) / 2].DisplayOrder]);
    do {
        while (before(key(t[t[i].DisplayOrder]), pivot)) ++i;
        while (before(pivot, key(t[t[j].DisplayOrder]))) --j;
        if (i <= j) {
            const uint16_t swapped = t[i].DisplayOrder;
            t[i].DisplayOrder = t[j].DisplayOrder;
            t[j].DisplayOrder = swapped;
            ++i;
            --j;
        }
    } while (i <= j);
    if (lo < j) QuickSort(t, lo, j, key, before);
    if (i < hi) QuickSort(t, i, hi, key, before);
}

template <typename Key, typename Before>
void SortDisplayOrder(Stations& stations, Key key, Before before) {
    StationRecord* t = stations.Table;
    for (uint32_t p = 1; p <= stations.Count; ++p) t[p].DisplayOrder = p;
    if (stations.Count >= 2) QuickSort(t, 1, stations.Count, key, before);
    // Laid out from slot 1, so the scroll offset goes back to 0 with it; otherwise cells, the
    // offset and the next insertion's slot would disagree.
    stations.LastSlot = stations.Count;
    stations.LayoutGrid();
}

}  // namespace

void Stations::SortByAddress() {
    SortDisplayOrder(
        *this, [](const StationRecord& r) { return r.Address; },
        [](const StationAddress& a, const StationAddress& b) { return AddressLess(a, b); });
}

void Stations::SortByName() {
    SortDisplayOrder(
        *this, [](const StationRecord& r) { return r.Name; },
        [](const StationName& a, const StationName& b) { return TextLess(a.View(), b.View()); });
}

void Stations::SortByPacketCount() {
    SortDisplayOrder(
        *this, [](const StationRecord& r) { return r.PacketCount; },
        [](int64_t a, int64_t b) { return a > b; });
}

void Stations::LayoutGrid() {
    for (int i = 1; i <= Count; ++i) {
        StationRecord& s = Table[Table[i].DisplayOrder];
        const SlotPosition cell = SlotCell(i);
        s.CellX = cell.x;
        s.CellY = cell.y;
    }
}

void GridView::ScrollGrid(bool up, uint16_t step, int64_t totalPackets) {
    Stations& st = stations_;
    bool moved = false;
    for (uint16_t n = 0; n < step; ++n) {
        if (up) {
            if (st.LastSlot > st.VisibleSlots) {
                --st.LastSlot;
                moved = true;
            }
        } else if (st.LastSlot < st.Count) {
            ++st.LastSlot;
            moved = true;
        }
    }
    if (!moved) return;

    const int offset = st.Count - st.LastSlot;
    for (int p = 1; p <= st.Count; ++p) {
        StationRecord& s = st.Table[st.Table[p].DisplayOrder];
        const SlotPosition cell = st.SlotCell(p - offset);
        s.CellX = cell.x;
        s.CellY = cell.y;
    }

    for (int k = 1; k <= 80 / st.ColumnWidth; ++k) {
        screen.SetWindow(st.ColumnWidth * (k - 1) + 1, 2, k * st.ColumnWidth - 1, 21);
        screen.ClearWindow();
    }
    screen.SetWindow(1, 1, 80, 25);
    RedrawGrid(totalPackets);
}
