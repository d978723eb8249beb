#include "stations/grid_layout.h"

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

class GridLayoutTest : public stations_test::StationTest {
  protected:
    static std::vector<uint16_t> DisplayOrder() {
        std::vector<uint16_t> order;
        for (uint16_t p = 1; p <= StationCount; ++p) order.push_back(StationTable[p].DisplayOrder);
        return order;
    }

    // The station whose cell is that of the slot, or 0.
    static uint16_t StationAtSlot(int slot) {
        const SlotPosition cell = SlotCell(slot);
        for (uint16_t i = 1; i <= StationCount; ++i)
            if (StationTable[i].CellX == cell.x && StationTable[i].CellY == cell.y) return i;
        return 0;
    }

    // Slots 1 to 80 hold stations first, first + 1, ... and every other station has no cell.
    static ::testing::AssertionResult SlotsShowFrom(uint16_t first) {
        for (int slot = 1; slot <= 80; ++slot)
            if (StationAtSlot(slot) != first + slot - 1)
                return ::testing::AssertionFailure()
                       << "slot " << slot << " holds station " << StationAtSlot(slot);
        for (uint16_t i = 1; i <= StationCount; ++i) {
            const bool visible = i >= first && i < first + 80;
            if ((StationTable[i].CellX != 0) != visible || (StationTable[i].CellY != 0) != visible)
                return ::testing::AssertionFailure() << "station " << i << " has the wrong cell";
        }
        return CellsAgreeWithOrder();
    }

    static std::string HexOf(uint16_t station) {
        std::string hex;
        for (int b = 0; b < 6; ++b) {
            hex += HexDigits[StationTable[station].Address[b] >> 4];
            hex += HexDigits[StationTable[station].Address[b] & 15];
        }
        return hex;
    }

    static void DrawGrid() {
        DrawGridSeparators();
        RedrawGrid(ReadTotalPackets());
    }
};

TEST_F(GridLayoutTest, ScrollingEightyOrFewerStationsChangesAndDrawsNothing) {
    for (int count : {0, 1, 80}) {
        ClearStationTable();
        InsertMany(count);
        DrawGrid();
        WriteAt(30, 10, "marker");
        const std::string screen = harness::Dump();
        for (bool up : {true, false}) {
            for (uint16_t step : {1, 20}) {
                ScrollGrid(up, step, ReadTotalPackets());
                EXPECT_EQ(LastSlot, count) << count << " stations, up " << up << " step " << step;
                EXPECT_EQ(harness::Dump(), screen) << count << " stations";
            }
        }
        EXPECT_TRUE(CellsAgreeWithOrder());
    }
}

TEST_F(GridLayoutTest, HundredStationsScrollByAColumnThenBySlots) {
    InsertMany(100);
    DrawGrid();
    ASSERT_TRUE(SlotsShowFrom(1));

    ScrollGrid(true, 20, ReadTotalPackets());
    EXPECT_EQ(LastSlot, 80);
    EXPECT_TRUE(SlotsShowFrom(21));
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(21));
    EXPECT_EQ(harness::TextAt(61, 21, 12), HexOf(100));

    const std::string screen = harness::Dump();
    ScrollGrid(true, 20, ReadTotalPackets());
    EXPECT_EQ(LastSlot, 80);
    EXPECT_EQ(harness::Dump(), screen);

    ScrollGrid(false, 1, ReadTotalPackets());
    EXPECT_EQ(LastSlot, 81);
    EXPECT_TRUE(SlotsShowFrom(20));
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(20));
    EXPECT_EQ(harness::TextAt(61, 21, 12), HexOf(99));

    // Only 19 positions are left to scroll back, so a column step stops short.
    ScrollGrid(false, 20, ReadTotalPackets());
    EXPECT_EQ(LastSlot, 100);
    EXPECT_TRUE(SlotsShowFrom(1));
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(1));
}

TEST_F(GridLayoutTest, NinetyStationsScrollUpByTen) {
    InsertMany(90);
    ScrollGrid(true, 20, ReadTotalPackets());
    EXPECT_EQ(LastSlot, 80);
    EXPECT_TRUE(SlotsShowFrom(11));
}

TEST_F(GridLayoutTest, ScrollClearsOnlyInsideTheGridColumnsAndRestoresTheWindow) {
    InsertMany(100);
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) WriteCell(x, y, Cell{'#', 0x1E});
    ScrollGrid(true, 1, ReadTotalPackets());
    for (int x = 1; x <= 80; ++x) {
        for (int y : {1, 22, 23, 24, 25}) ASSERT_EQ(harness::CharAt(x, y), '#') << x << "," << y;
        for (int y = 2; y <= 21; ++y) {
            if (x % 20 == 0) {
                ASSERT_EQ(harness::CharAt(x, y), '#') << x << "," << y;
                ASSERT_EQ(harness::AttrAt(x, y), 0x1E) << x << "," << y;
            } else {
                ASSERT_NE(harness::CharAt(x, y), '#') << x << "," << y;
            }
        }
    }
    EXPECT_EQ(g_screen.winLeft, 1);
    EXPECT_EQ(g_screen.winTop, 1);
    EXPECT_EQ(g_screen.winRight, 80);
    EXPECT_EQ(g_screen.winBottom, 25);
}

TEST_F(GridLayoutTest, StationInsertedWhileScrolledJoinsTheScrolledGrid) {
    InsertMany(85);
    ScrollGrid(true, 5, ReadTotalPackets());
    ASSERT_EQ(LastSlot, 80);
    ASSERT_TRUE(SlotsShowFrom(6));

    const uint16_t added = InsertStation(Address(0x020000000001), "", true);
    EXPECT_EQ(LastSlot, StationCount - 5);
    EXPECT_EQ(StationTable[added].CellX, 0);  // slot 81
    EXPECT_TRUE(CellsAgreeWithOrder());

    ScrollGrid(true, 1, ReadTotalPackets());
    EXPECT_TRUE(SlotsShowFrom(7));
    EXPECT_EQ(StationAtSlot(80), added);
    EXPECT_EQ(harness::TextAt(61, 21, 12), "020000000001");
}

TEST_F(GridLayoutTest, SortByPacketCountPutsTheBusiestFirst) {
    struct Case {
        std::vector<int64_t> counts;
        std::vector<int64_t> sorted;
    };
    const Case cases[] = {
        {{5, 9, 9, 1}, {9, 9, 5, 1}},
        {{1, 5000000000, 0, 4294967296}, {5000000000, 4294967296, 1, 0}},
        {{3}, {3}},
    };
    for (const Case& c : cases) {
        ClearStationTable();
        InsertMany(static_cast<int>(c.counts.size()));
        for (std::size_t k = 0; k < c.counts.size(); ++k)
            StationTable[k + 1].PacketCount = c.counts[k];
        SortByPacketCount();
        std::vector<int64_t> shown;
        for (uint16_t s : DisplayOrder()) shown.push_back(StationTable[s].PacketCount);
        EXPECT_EQ(shown, c.sorted);
        EXPECT_TRUE(TableIsSound());
        EXPECT_TRUE(CellsAgreeWithOrder());
    }
    // The two busiest are stations 2 and 3, in whichever order; then 1, then 4.
    ClearStationTable();
    InsertMany(4);
    const int64_t counts[] = {5, 9, 9, 1};
    for (int k = 0; k < 4; ++k) StationTable[k + 1].PacketCount = counts[k];
    SortByPacketCount();
    std::vector<uint16_t> order = DisplayOrder();
    std::sort(order.begin(), order.begin() + 2);
    EXPECT_EQ(order, (std::vector<uint16_t>{2, 3, 1, 4}));
    EXPECT_EQ(StationAtSlot(1), StationTable[1].DisplayOrder);
}

TEST_F(GridLayoutTest, SortByNamePutsUpperCaseFirstAndTheEmptyNameBeforeAll) {
    for (const char* name : {"b", "Ba", "", "B"})
        InsertStation(Address(0x00A0C9000000 + StationCount + 1), name, false);
    SortByName();
    std::vector<std::string> names;
    for (uint16_t s : DisplayOrder()) names.emplace_back(StationTable[s].Name.View());
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "Ba", "b"}));
    EXPECT_TRUE(CellsAgreeWithOrder());
}

TEST_F(GridLayoutTest, SortByAddressIsAscendingAndKeepsTheTreeValid) {
    std::mt19937_64 engine(77);
    std::vector<uint64_t> values;
    while (StationCount < 300) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        if (FindStation(Address(a)) != 0) continue;
        InsertStation(Address(a), "", true);
        values.push_back(a);
    }
    SortByAddress();
    std::sort(values.begin(), values.end());
    for (std::size_t p = 0; p < values.size(); ++p)
        ASSERT_EQ(StationTable[StationTable[p + 1].DisplayOrder].Address, Address(values[p]))
            << "display position " << p + 1;
    EXPECT_TRUE(TableIsSound());
    for (uint16_t i = 1; i <= StationCount; ++i) ASSERT_EQ(FindStation(StationTable[i].Address), i);
}

TEST_F(GridLayoutTest, EverySortStartsFromTheTableOrder) {
    // With all names alike the result depends only on the order the sort starts from.
    InsertMany(50);
    for (uint16_t i = 1; i <= StationCount; ++i) StationTable[i].PacketCount = (i * 37) % 50;
    SortByName();
    const std::vector<uint16_t> fromTableOrder = DisplayOrder();
    SortByPacketCount();
    ASSERT_NE(DisplayOrder(), fromTableOrder);
    SortByName();
    EXPECT_EQ(DisplayOrder(), fromTableOrder);
}

TEST_F(GridLayoutTest, SortingEmptyOrSingleTableLeavesItAsItWas) {
    SortByAddress();
    SortByName();
    SortByPacketCount();
    EXPECT_EQ(StationCount, 0);
    EXPECT_EQ(LastSlot, 0);
    EXPECT_TRUE(TableIsSound());

    InsertMany(1);
    SortByPacketCount();
    EXPECT_EQ(StationTable[1].DisplayOrder, 1);
    EXPECT_EQ(StationTable[1].CellX, 1);
    EXPECT_EQ(StationTable[1].CellY, 2);
    EXPECT_EQ(LastSlot, 1);
}

TEST_F(GridLayoutTest, SortLaysOutFromSlotOneAndDrawsNothing) {
    InsertMany(100);
    for (uint16_t i = 1; i <= StationCount; ++i) StationTable[i].PacketCount = i;
    const std::string screen = harness::Dump();
    SortByPacketCount();
    EXPECT_EQ(harness::Dump(), screen);
    for (int p = 1; p <= 100; ++p) {
        const StationRecord& s = StationTable[StationTable[p].DisplayOrder];
        EXPECT_EQ(s.PacketCount, 101 - p);
        const SlotPosition want = SlotCell(p);
        EXPECT_EQ(s.CellX, want.x) << "display position " << p;
        EXPECT_EQ(s.CellY, want.y) << "display position " << p;
    }
}

TEST_F(GridLayoutTest, SortOfAScrolledGridTakesTheOffsetBackToZero) {
    InsertMany(100);
    ScrollGrid(true, 20, ReadTotalPackets());
    ASSERT_EQ(LastSlot, 80);
    SortByAddress();
    EXPECT_EQ(LastSlot, 100);
    EXPECT_TRUE(SlotsShowFrom(1));

    // The next station goes after the last display position, not into another's cell.
    const uint16_t added = InsertStation(Address(0x00A0C9FFFFFF), "", true);
    EXPECT_EQ(StationTable[added].CellX, 0);
    EXPECT_TRUE(CellsAgreeWithOrder());
    ScrollGrid(true, 1, ReadTotalPackets());
    EXPECT_EQ(LastSlot, 100);
    EXPECT_TRUE(CellsAgreeWithOrder());
}

TEST_F(GridLayoutTest, ScrollFollowsTheSortedOrder) {
    InsertMany(100);
    for (uint16_t i = 1; i <= StationCount; ++i) StationTable[i].PacketCount = i;
    SortByPacketCount();
    DrawGrid();
    ScrollGrid(true, 20, ReadTotalPackets());
    // Display positions 21 to 100 are stations 80 down to 1.
    EXPECT_EQ(StationAtSlot(1), 80);
    EXPECT_EQ(StationAtSlot(80), 1);
    EXPECT_EQ(StationTable[100].CellX, 0);
    EXPECT_EQ(harness::TextAt(1, 2, 12), HexOf(80));
    EXPECT_TRUE(CellsAgreeWithOrder());
}

}  // namespace
