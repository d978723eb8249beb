// The display order: its sorts, its layout into the 80 slots and scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "station_fixtures.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"

namespace {

using stations_test::Address;
using stations_test::CellsAgreeWithOrder;
using stations_test::TableIsSound;

// Drives the station table and the grid through sorts, scrolls and insertions, then reads the
// result back in three ways: the display order, the cell stored in the station records, and the
// text on the virtual console. Station numbers and display positions both start at 1, which leaves
// 0 free to mean no station or no cell.
class GridLayoutTest : public stations_test::StationTest {
  protected:
    // Table[p].DisplayOrder belongs to display position p, not to station p: it holds the number
    // of the station shown there. After a sort of the counts 5, 9, 9, 1 the list reads 2, 3, 1, 4
    // or 3, 2, 1, 4.
    std::vector<uint16_t> DisplayOrder() {
        std::vector<uint16_t> order;
        // The index is wider than the station number on purpose: with 65 535 stations a 16-bit p
        // would wrap to 0 after the last one and the loop would not end.
        for (uint32_t p = 1; p <= stations.Count; ++p)
            order.push_back(stations.Table[p].DisplayOrder);
        return order;
    }

    // The station whose cell is that of the slot, or 0.
    uint16_t StationAtSlot(int slot) {
        // The search goes by the cells in the records rather than by DisplayOrder, so a layout
        // that disagrees with the order shows up as a wrong station.
        const SlotPosition cell = stations.SlotCell(slot);
        for (uint32_t i = 1; i <= stations.Count; ++i)
            if (stations.Table[i].CellX == cell.x && stations.Table[i].CellY == cell.y) return i;
        return 0;
    }

    // Slots 1 to 80 hold stations first, first + 1, ... and every other station has no cell.
    ::testing::AssertionResult SlotsShowFrom(uint16_t first) {
        // Needs at least first + 79 stations, since an empty slot gives 0 and fails. With first =
        // 21, slot 1 must hold station 21 and slot 80 station 100.
        for (int slot = 1; slot <= 80; ++slot)
            if (StationAtSlot(slot) != first + slot - 1)
                return ::testing::AssertionFailure()
                       << "slot " << slot << " holds station " << StationAtSlot(slot);
        // StationAtSlot stops at its first match, so a hidden station that kept an old cell could
        // go unnoticed above. Here both coordinates must be 0 outside the 80 visible stations and
        // nonzero inside.
        for (int i = 1; i <= stations.Count; ++i) {
            const bool visible = i >= first && i < first + 80;
            if ((stations.Table[i].CellX != 0) != visible ||
                (stations.Table[i].CellY != 0) != visible)
                return ::testing::AssertionFailure() << "station " << i << " has the wrong cell";
        }
        return CellsAgreeWithOrder(stations);
    }

    // The address as the grid shows it in address mode: twelve digits, high half of a byte first,
    // so 0xA0 becomes "A0".
    std::string HexOf(uint16_t station) {
        std::string hex;
        for (int b = 0; b < 6; ++b) {
            hex += HexDigits[stations.Table[station].Address[b] >> 4];
            hex += HexDigits[stations.Table[station].Address[b] & 15];
        }
        return hex;
    }

    // The bars need their own call, because RedrawGrid leaves columns 20, 40, 60 and 80 as they
    // were.
    void DrawGrid() {
        grid.DrawGridSeparators();
        grid.RedrawGrid(totalPackets);
    }
};

TEST_F(GridLayoutTest, ScrollingEightyOrFewerStationsChangesAndDrawsNothing) {
    // 80 is the largest count that fits without scrolling; 0 and 1 cover the empty and the nearly
    // empty grid.
    for (int count : {0, 1, 80}) {
        stations.ClearStationTable();
        InsertMany(count);
        DrawGrid();
        // A needless redraw of the same stations would leave the dump unchanged and pass unseen.
        // The marker lies inside the second grid column, where such a redraw or a clear would wipe
        // it out.
        screen.WriteAt(30, 10, "marker");
        const std::string before = harness::Dump();
        for (bool up : {true, false}) {
            for (uint16_t step : {1, 20}) {
                grid.ScrollGrid(up, step, totalPackets);
                // LastSlot is the slot of the last display position, so it equals the station
                // count just as long as the scroll offset is 0.
                EXPECT_EQ(stations.LastSlot, count)
                    << count << " stations, up " << up << " step " << step;
                EXPECT_EQ(harness::Dump(), before) << count << " stations";
            }
        }
        EXPECT_TRUE(CellsAgreeWithOrder(stations));
    }
}

TEST_F(GridLayoutTest, HundredStationsScrollByAColumnThenBySlots) {
    InsertMany(100);
    DrawGrid();
    ASSERT_TRUE(SlotsShowFrom(1));

    grid.ScrollGrid(true, 20, totalPackets);
    // Scrolling up moves on to later stations and lowers LastSlot by the step: 100 - 20 = 80. That
    // is also the limit, as the last station now stands in slot 80.
    EXPECT_EQ(stations.LastSlot, 80);
    EXPECT_TRUE(SlotsShowFrom(21));
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(21));
    EXPECT_EQ(harness::TextAt(61, 21, 12), HexOf(100));

    // At the end of the list a further step must change neither the offset nor the screen.
    const std::string before = harness::Dump();
    grid.ScrollGrid(true, 20, totalPackets);
    EXPECT_EQ(stations.LastSlot, 80);
    EXPECT_EQ(harness::Dump(), before);

    // Scrolling back raises LastSlot again: the offset goes from 20 to 19, so slot 1 shows station
    // 20.
    grid.ScrollGrid(false, 1, totalPackets);
    EXPECT_EQ(stations.LastSlot, 81);
    EXPECT_TRUE(SlotsShowFrom(20));
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(20));
    EXPECT_EQ(harness::TextAt(61, 21, 12), HexOf(99));

    // Only 19 positions are left to scroll back, so a column step stops short.
    grid.ScrollGrid(false, 20, totalPackets);
    EXPECT_EQ(stations.LastSlot, 100);
    EXPECT_TRUE(SlotsShowFrom(1));
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(1));
}

TEST_F(GridLayoutTest, NinetyStationsScrollUpByTen) {
    InsertMany(90);
    // Just 90 - 80 = 10 positions lie beyond the grid, so the step of 20 is cut to 10 and station
    // 11 comes first.
    grid.ScrollGrid(true, 20, totalPackets);
    EXPECT_EQ(stations.LastSlot, 80);
    EXPECT_TRUE(SlotsShowFrom(11));
}

TEST_F(GridLayoutTest, ScrollClearsOnlyInsideTheGridColumnsAndRestoresTheWindow) {
    InsertMany(100);
    // The whole screen is filled instead of drawing the grid, so that each cell the scroll
    // touches, or fails to touch, can be told by its '#'.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) screen.WriteCell(x, y, Cell{'#', 0x1E});
    grid.ScrollGrid(true, 1, totalPackets);
    for (int x = 1; x <= 80; ++x) {
        for (int y : {1, 22, 23, 24, 25}) ASSERT_EQ(harness::CharAt(x, y), '#') << x << "," << y;
        for (int y = 2; y <= 21; ++y) {
            // Columns 20, 40, 60 and 80 carry the separators. A scroll does not draw them again,
            // so clearing them would lose the bars.
            if (x % 20 == 0) {
                ASSERT_EQ(harness::CharAt(x, y), '#') << x << "," << y;
                ASSERT_EQ(harness::AttrAt(x, y), 0x1E) << x << "," << y;
            } else {
                // After a step of 1 there are still 99 stations for the 80 slots, so no slot stays
                // empty and both identifier and counter must cover the filler.
                ASSERT_NE(harness::CharAt(x, y), '#') << x << "," << y;
            }
        }
    }
    // The window must be the full 80 by 25 screen again, whatever the scroll used while clearing.
    EXPECT_EQ(screen.State().winLeft, 1);
    EXPECT_EQ(screen.State().winTop, 1);
    EXPECT_EQ(screen.State().winRight, 80);
    EXPECT_EQ(screen.State().winBottom, 25);
}

TEST_F(GridLayoutTest, StationInsertedWhileScrolledJoinsTheScrolledGrid) {
    InsertMany(85);
    grid.ScrollGrid(true, 5, totalPackets);
    ASSERT_EQ(stations.LastSlot, 80);
    ASSERT_TRUE(SlotsShowFrom(6));

    // The new station takes display position 86. With an offset of 5 that is slot 81, one past the
    // visible grid, so it gets no cell until the next scroll.
    const uint16_t added = stations.InsertStation(Address(0x020000000001), "", true);
    EXPECT_EQ(stations.LastSlot, stations.Count - 5);
    EXPECT_EQ(stations.Table[added].CellX, 0);  // slot 81
    EXPECT_TRUE(CellsAgreeWithOrder(stations));

    // One more step makes the offset 6: slot 1 shows station 7 and slot 80 the 86th, which is the
    // one just added.
    grid.ScrollGrid(true, 1, totalPackets);
    EXPECT_TRUE(SlotsShowFrom(7));
    EXPECT_EQ(StationAtSlot(80), added);
    EXPECT_EQ(harness::TextAt(61, 21, 12), "020000000001");
}

TEST_F(GridLayoutTest, SortByPacketCountPutsTheBusiestFirst) {
    struct Case {
        std::vector<int64_t> counts;
        std::vector<int64_t> sorted;
    };
    // The second case needs a 64-bit comparison: 4294967296 is 2 to the 32nd, whose low 32 bits
    // are 0, so a narrower comparison would place it after the 1.
    const Case cases[] = {
        {{5, 9, 9, 1}, {9, 9, 5, 1}},
        {{1, 5000000000, 0, 4294967296}, {5000000000, 4294967296, 1, 0}},
        {{3}, {3}},
    };
    for (const Case& c : cases) {
        stations.ClearStationTable();
        InsertMany(static_cast<int>(c.counts.size()));
        for (std::size_t k = 0; k < c.counts.size(); ++k)
            stations.Table[k + 1].PacketCount = c.counts[k];
        stations.SortByPacketCount();
        std::vector<int64_t> shown;
        // Comparing counts instead of station numbers keeps the equal 9s from mattering, since the
        // sort promises no order between them.
        for (uint16_t s : DisplayOrder()) shown.push_back(stations.Table[s].PacketCount);
        EXPECT_EQ(shown, c.sorted);
        EXPECT_TRUE(TableIsSound(stations));
        EXPECT_TRUE(CellsAgreeWithOrder(stations));
    }
    // The two busiest are stations 2 and 3, in whichever order; then 1, then 4.
    stations.ClearStationTable();
    InsertMany(4);
    const int64_t counts[] = {5, 9, 9, 1};
    for (int k = 0; k < 4; ++k) stations.Table[k + 1].PacketCount = counts[k];
    stations.SortByPacketCount();
    std::vector<uint16_t> order = DisplayOrder();
    // Stations 2 and 3 tie at 9, so the first two places are put in a fixed order before the
    // comparison.
    std::sort(order.begin(), order.begin() + 2);
    EXPECT_EQ(order, (std::vector<uint16_t>{2, 3, 1, 4}));
    EXPECT_EQ(StationAtSlot(1), stations.Table[1].DisplayOrder);
}

TEST_F(GridLayoutTest, SortByNamePutsUpperCaseFirstAndTheEmptyNameBeforeAll) {
    // Count grows with each insertion, which gives the four stations the distinct addresses
    // 00A0C9000001 to 00A0C9000004.
    for (const char* name : {"b", "Ba", "", "B"})
        stations.InsertStation(Address(0x00A0C9000000 + stations.Count + 1), name, false);
    stations.SortByName();
    std::vector<std::string> names;
    for (uint16_t s : DisplayOrder()) names.emplace_back(stations.Table[s].Name.View());
    // The names compare by character code: 'B' (66) comes before 'b' (98), and a name comes before
    // a longer one that begins with it.
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "Ba", "b"}));
    EXPECT_TRUE(CellsAgreeWithOrder(stations));
}

TEST_F(GridLayoutTest, SortByAddressIsAscendingAndKeepsTheTreeValid) {
    // The fixed seed gives the same addresses on each run, so a failure can be repeated.
    std::mt19937_64 engine(77);
    std::vector<uint64_t> values;
    while (stations.Count < 300) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        // A repeated value is skipped, since values must hold exactly one entry per station to be
        // compared position by position.
        if (stations.FindStation(Address(a)) != 0) continue;
        stations.InsertStation(Address(a), "", true);
        values.push_back(a);
    }
    stations.SortByAddress();
    std::sort(values.begin(), values.end());
    for (std::size_t p = 0; p < values.size(); ++p)
        ASSERT_EQ(stations.Table[stations.Table[p + 1].DisplayOrder].Address, Address(values[p]))
            << "display position " << p + 1;
    EXPECT_TRUE(TableIsSound(stations));
    // Lookups must go on working after a sort: an address still leads to the record that holds it.
    for (uint32_t i = 1; i <= stations.Count; ++i)
        ASSERT_EQ(stations.FindStation(stations.Table[i].Address), i);
}

TEST_F(GridLayoutTest, EverySortStartsFromTheTableOrder) {
    // With all names alike the result depends only on the order the sort starts from.
    InsertMany(50);
    // 37 and 50 have no common factor, so the 50 counts are all different and the packet sort has
    // a single possible result: station 27, with 999 % 50 = 49, comes first.
    for (uint32_t i = 1; i <= stations.Count; ++i) stations.Table[i].PacketCount = (i * 37) % 50;
    stations.SortByName();
    const std::vector<uint16_t> fromTableOrder = DisplayOrder();
    stations.SortByPacketCount();
    // If the packet sort had left the order alone, the comparison at the end would prove nothing.
    ASSERT_NE(DisplayOrder(), fromTableOrder);
    stations.SortByName();
    EXPECT_EQ(DisplayOrder(), fromTableOrder);
}

TEST_F(GridLayoutTest, SortingEmptyOrSingleTableLeavesItAsItWas) {
    // With no stations the sorts have no position to lay out and must leave LastSlot at 0.
    stations.SortByAddress();
    stations.SortByName();
    stations.SortByPacketCount();
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(stations.LastSlot, 0);
    EXPECT_TRUE(TableIsSound(stations));

    InsertMany(1);
    stations.SortByPacketCount();
    EXPECT_EQ(stations.Table[1].DisplayOrder, 1);
    EXPECT_EQ(stations.Table[1].CellX, 1);
    EXPECT_EQ(stations.Table[1].CellY, 2);
    EXPECT_EQ(stations.LastSlot, 1);
}

TEST_F(GridLayoutTest, SortLaysOutFromSlotOneAndDrawsNothing) {
    InsertMany(100);
    for (uint32_t i = 1; i <= stations.Count; ++i) stations.Table[i].PacketCount = i;
    // Sorting changes the order and the cells in the table but not the screen, so a caller has to
    // redraw the grid to show the result.
    const std::string before = harness::Dump();
    stations.SortByPacketCount();
    EXPECT_EQ(harness::Dump(), before);
    for (int p = 1; p <= 100; ++p) {
        const StationRecord& s = stations.Table[stations.Table[p].DisplayOrder];
        // Counts equal station numbers, so the order is reversed: position 1 holds station 100 and
        // position 100 station 1.
        EXPECT_EQ(s.PacketCount, 101 - p);
        // The comparison goes on past position 80, so it covers the stations that the layout
        // leaves without a visible slot.
        const SlotPosition want = stations.SlotCell(p);
        EXPECT_EQ(s.CellX, want.x) << "display position " << p;
        EXPECT_EQ(s.CellY, want.y) << "display position " << p;
    }
}

TEST_F(GridLayoutTest, SortOfAScrolledGridTakesTheOffsetBackToZero) {
    InsertMany(100);
    grid.ScrollGrid(true, 20, totalPackets);
    ASSERT_EQ(stations.LastSlot, 80);
    stations.SortByAddress();
    // LastSlot back at 100 means an offset of 0, even though the grid was scrolled to its end
    // before the sort.
    EXPECT_EQ(stations.LastSlot, 100);
    EXPECT_TRUE(SlotsShowFrom(1));

    // The next station goes after the last display position, not into another's cell.
    const uint16_t added = stations.InsertStation(Address(0x00A0C9FFFFFF), "", true);
    EXPECT_EQ(stations.Table[added].CellX, 0);
    EXPECT_TRUE(CellsAgreeWithOrder(stations));
    grid.ScrollGrid(true, 1, totalPackets);
    // There are 101 stations now, so a step of 1 brings LastSlot to 100.
    EXPECT_EQ(stations.LastSlot, 100);
    EXPECT_TRUE(CellsAgreeWithOrder(stations));
}

TEST_F(GridLayoutTest, ScrollFollowsTheSortedOrder) {
    InsertMany(100);
    for (uint32_t i = 1; i <= stations.Count; ++i) stations.Table[i].PacketCount = i;
    stations.SortByPacketCount();
    DrawGrid();
    grid.ScrollGrid(true, 20, totalPackets);
    // Display positions 21 to 100 are stations 80 down to 1.
    EXPECT_EQ(StationAtSlot(1), 80);
    EXPECT_EQ(StationAtSlot(80), 1);
    // Station 100 is the busiest and stands at display position 1, which has been scrolled off, so
    // its cell is cleared.
    EXPECT_EQ(stations.Table[100].CellX, 0);
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(80));
    EXPECT_TRUE(CellsAgreeWithOrder(stations));
}

}  // namespace

// A real source's full table: the F4 sort puts all 65 535 stations in order of their packets,
// lays the grid out from slot 1, and the grid pages on to the least busy, drawn.
TEST_F(GridLayoutTest, AFullRealTableSortsByPacketCountAndPagesToItsEnd) {
    // The limit has to be set before the insertions, which are to fill the table up to it.
    stations.Limit = RealStations;
    InsertMany(RealStations);
    ASSERT_EQ(stations.Count, RealStations);
    // 7919 is prime to 65 536: every count differs, in no order the table has.
    for (uint32_t i = 1; i <= stations.Count; ++i)
        stations.Table[i].PacketCount = static_cast<int64_t>(i * 7919 % 65536);
    // The largest product above, 65535 * 7919 = 518 971 665, fits in 32 bits, so the counts are
    // exact remainders.
    stations.SortByPacketCount();
    for (uint32_t p = 1; p < stations.Count; ++p)
        ASSERT_GT(stations.Table[stations.Table[p].DisplayOrder].PacketCount,
                  stations.Table[stations.Table[p + 1].DisplayOrder].PacketCount)
            << "position " << p;
    EXPECT_EQ(stations.LastSlot, RealStations);
    EXPECT_TRUE(CellsAgreeWithOrder(stations));
    EXPECT_EQ(StationAtSlot(1), stations.Table[1].DisplayOrder);

    DrawGrid();
    // The step is far larger than the distance left and is cut to 65 535 - 80 = 65 455.
    grid.ScrollGrid(true, RealStations, totalPackets);
    EXPECT_EQ(stations.LastSlot, 80);
    EXPECT_TRUE(CellsAgreeWithOrder(stations));
    // Slot 1 then shows display position 65 456, which is RealStations - 79, and slot 80 the last
    // position.
    const uint16_t first = stations.Table[RealStations - 79].DisplayOrder;
    const uint16_t last = stations.Table[RealStations].DisplayOrder;
    EXPECT_EQ(StationAtSlot(1), first);
    EXPECT_EQ(StationAtSlot(80), last);
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(first));
    EXPECT_EQ(harness::TextAt(61, 21, 12), HexOf(last));
    // No station number here is a multiple of 65 536, so no remainder is 0 and the smallest count
    // is 1.
    EXPECT_EQ(stations.Table[last].PacketCount, 1);
}
