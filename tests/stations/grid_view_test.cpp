#include "stations/grid_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "harness.h"
#include "monitor/rate_timer.h"
#include "station_fixtures.h"
#include "stations/station_table.h"

namespace {

using stations_test::Address;

constexpr uint8_t Untouched = 0x4F;  // what the grid area holds before a test draws

class GridViewTest : public stations_test::StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) WriteCell(x, y, Cell{'#', Untouched});
    }

    static uint8_t IdAttr() {
        return static_cast<uint8_t>(ColourScheme.ScreenBody.fg * 16 + ColourScheme.ScreenBody.bg);
    }
    static uint8_t CounterAttr() {
        return static_cast<uint8_t>(ColourScheme.ScreenBody.bg * 16 + ColourScheme.ScreenBody.fg);
    }

    // The cells from (x, y) on hold exactly this text, all in this attribute.
    static ::testing::AssertionResult CellsAre(int x, int y, const std::string& text,
                                               uint8_t attr) {
        const std::string shown = harness::TextAt(x, y, static_cast<int>(text.size()));
        if (shown != text)
            return ::testing::AssertionFailure() << "(" << x << "," << y << ") shows \"" << shown
                                                 << "\", want \"" << text << "\"";
        for (int k = 0; k < static_cast<int>(text.size()); ++k)
            if (harness::AttrAt(x + k, y) != attr)
                return ::testing::AssertionFailure()
                       << "attribute at (" << x + k << "," << y << ") is "
                       << int(harness::AttrAt(x + k, y)) << ", want " << int(attr);
        return ::testing::AssertionSuccess();
    }

    static ::testing::AssertionResult CounterIs(uint16_t station, const std::string& text) {
        const StationRecord& s = StationTable[station];
        return CellsAre(s.CellX + 12, s.CellY, text, CounterAttr());
    }

    static void FillCounterField(uint16_t station, char c) {
        const StationRecord& s = StationTable[station];
        for (int k = 12; k < 19; ++k) WriteCell(s.CellX + k, s.CellY, Cell{uint8_t(c), Untouched});
    }

    // One counted frame, as the monitor counts it.
    static void CountFrame(uint16_t station, int length) {
        StationRecord& s = StationTable[station];
        ++s.PacketCount;
        s.ByteCount += length;
        s.Seen = true;
        s.Changed = true;
        ++NetworkTotals.TotalPackets;
    }
};

TEST_F(GridViewTest, CellHasIdentifierThenCounterInTheirColours) {
    // A pair whose swap is visible, so the identifier and counter colours cannot be mixed up.
    ColourScheme.ScreenBody = {3, 1};
    InsertMany(79);
    const uint16_t first = 1, last = InsertStation(Address(0x00A0C91234AB), "", true);
    StationTable[first].PacketCount = 42;
    StationTable[last].PacketCount = 1234567;
    RedrawGrid(ReadTotalPackets());

    EXPECT_TRUE(CellsAre(1, 2, "00A0C9000001", IdAttr()));
    EXPECT_TRUE(CellsAre(13, 2, "     42", CounterAttr()));
    EXPECT_TRUE(CellsAre(61, 21, "00A0C91234AB", IdAttr()));
    EXPECT_TRUE(CellsAre(73, 21, "1234567", CounterAttr()));
    for (int x : {20, 40, 60, 80})
        for (int y = 2; y <= 21; ++y) ASSERT_TRUE(CellsAre(x, y, "#", Untouched));
    EXPECT_EQ(TextAttr(), CounterAttr());
}

TEST_F(GridViewTest, CounterFieldShowsEveryModeWithinItsSevenColumns) {
    constexpr int64_t Huge = std::numeric_limits<int64_t>::max();
    struct Case {
        int16_t mode;
        bool seen;
        int64_t packets, bytes, total;
        const char* text;
    };
    const Case cases[] = {
        {1, false, 5, 5999, 10, "      -"},
        {2, false, 5, 5999, 10, "      -"},
        {3, false, 5, 5999, 10, "      -"},
        {1, true, 0, 999, 0, "      0"},
        {1, true, 9999999, 999, 0, "9999999"},
        {1, true, 10000000, 999, 0, " 10000k"},
        {1, true, 999999999, 999, 0, "999999k"},
        {1, true, 1000000000, 999, 0, "  1000m"},
        {1, true, Huge, 999, 0, "999999m"},
        {2, true, 0, 999, 0, "     0K"},
        {2, true, 1, 999 + 60, 0, "     1K"},
        {2, true, 1, 999999999, 0, "999999K"},
        {2, true, 1, 1000000000, 0, "  1000M"},
        {2, true, 1, Huge, 0, "999999M"},
        {3, true, 7, 999, 0, "     0%"},
        {3, true, 1, 999, 3, "    33%"},
        {3, true, 2, 999, 3, "    66%"},
        {3, true, 3, 999, 3, "   100%"},
        {3, true, 3000000000, 999, 6000000000, "    50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearStationTable();
        InsertMany(1, 0x00A0C9000000, c.seen);
        StationTable[1].PacketCount = c.packets;
        StationTable[1].ByteCount = c.bytes;
        NetworkTotals.TotalPackets = c.total;
        CountMode = c.mode;
        RedrawGrid(ReadTotalPackets());
        EXPECT_TRUE(CounterIs(1, c.text));
        EXPECT_TRUE(CellsAre(20, 2, "#", Untouched));
        if (!c.seen) continue;

        // The refresh writes the same text over the whole field.
        FillCounterField(1, 'x');
        StationTable[1].Changed = true;
        StationTable[1].Percent = 999;
        RefreshChangedCells(ReadTotalPackets());
        EXPECT_TRUE(CounterIs(1, c.text));
        EXPECT_TRUE(CellsAre(12, 2, "1", IdAttr()));
        EXPECT_TRUE(CellsAre(20, 2, "#", Untouched));
        EXPECT_FALSE(StationTable[1].Changed);
    }
}

TEST_F(GridViewTest, FirstFrameReplacesTheDashOfAStationAddedByHand) {
    InsertStation(Address(0x00A0C9000001), "by hand", false);
    for (int16_t mode : {1, 2, 3}) {
        CountMode = mode;
        RedrawGrid(ReadTotalPackets());
        ASSERT_TRUE(CounterIs(1, "      -")) << "CountMode " << mode;
    }
    CountMode = 1;
    RedrawGrid(ReadTotalPackets());
    CountFrame(1, 60);
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(1, "      1"));

    CountMode = 2;
    RedrawGrid(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(1, "     1K"));
    EXPECT_TRUE(CellsAre(19, 2, "K", CounterAttr()));
}

TEST_F(GridViewTest, ShorterTextInLargerUnitsCoversTheLongerOne) {
    InsertMany(1);
    StationTable[1].PacketCount = 9999999;
    RedrawGrid(ReadTotalPackets());
    ASSERT_TRUE(CounterIs(1, "9999999"));
    CountFrame(1, 60);
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(1, " 10000k"));
}

TEST_F(GridViewTest, RefreshWritesOnlyChangedStationsThatHaveACell) {
    InsertMany(81);
    RedrawGrid(ReadTotalPackets());
    FillCounterField(1, 'x');
    FillCounterField(2, 'x');
    CountFrame(2, 100);
    CountFrame(81, 100);
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CellsAre(13, 2, "xxxxxxx", Untouched));
    EXPECT_TRUE(CounterIs(2, "      1"));
    EXPECT_FALSE(StationTable[2].Changed);
    EXPECT_TRUE(StationTable[81].Changed);  // shown by the next full redraw
}

TEST_F(GridViewTest, PercentRefreshWritesOnlyAMovedShare) {
    InsertMany(2);
    CountMode = 3;
    NetworkTotals.TotalPackets = 1000;
    StationTable[1].PacketCount = 495;
    StationTable[2].PacketCount = 205;
    RedrawGrid(ReadTotalPackets());
    ASSERT_TRUE(CounterIs(1, "    49%"));
    ASSERT_TRUE(CounterIs(2, "    20%"));
    FillCounterField(1, 'x');
    FillCounterField(2, 'x');

    // Ten frames from station 1: 505 of 1010 is 50%, while 205 of 1010 is still 20%.
    for (int k = 0; k < 10; ++k) CountFrame(1, 60);
    StationTable[2].Changed = true;
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(1, "    50%"));
    EXPECT_EQ(StationTable[1].Percent, 50);
    EXPECT_TRUE(CellsAre(13, 3, "xxxxxxx", Untouched));
    EXPECT_EQ(StationTable[2].Percent, 20);
    EXPECT_FALSE(StationTable[2].Changed);
}

TEST_F(GridViewTest, NewStationMarkForcesExactlyOnePercentageWrite) {
    InsertMany(1);
    CountMode = 3;
    NetworkTotals.TotalPackets = 1000;
    StationTable[1].PacketCount = 500;
    RedrawGrid(ReadTotalPackets());
    ASSERT_TRUE(CounterIs(1, "    50%"));
    FillCounterField(1, 'x');

    // A new station from traffic: drawn, counted (1 of 1001 is 0%), marked.
    const uint16_t added = InsertStation(Address(0x00A0C9000100), "Name?-000100", true);
    DrawNewStationCell(added);
    CountFrame(added, 60);
    NewStationMark = true;
    CountFrame(1, 60);  // 501 of 1002: still 50%
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(1, "    50%"));
    EXPECT_FALSE(NewStationMark);
    EXPECT_TRUE(CellsAre(13, 3, "#######", Untouched));

    // Its share reaches 1% some frames later.
    for (int k = 0; k < 10; ++k) CountFrame(added, 60);
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(added, "     1%"));

    // With the new station the first changed one, it is the one written.
    const uint16_t third = InsertStation(Address(0x00A0C9000200), "Name?-000200", true);
    DrawNewStationCell(third);
    CountFrame(third, 60);
    NewStationMark = true;
    RefreshChangedCells(ReadTotalPackets());
    EXPECT_TRUE(CounterIs(third, "     0%"));
    EXPECT_FALSE(NewStationMark);
}

TEST_F(GridViewTest, RedrawStoresSharesOfStationsWithACellOnly) {
    InsertMany(81);
    StationTable[5].Seen = false;
    StationTable[5].PacketCount = 10;
    StationTable[81].PacketCount = 10;
    StationTable[81].Percent = 77;
    NetworkTotals.TotalPackets = 20;
    CountMode = 1;
    RedrawGrid(ReadTotalPackets());
    EXPECT_EQ(StationTable[5].Percent, 50);
    EXPECT_EQ(StationTable[81].Percent, 77);
}

TEST_F(GridViewTest, NamesArePaddedToTwelveColumns) {
    InsertStation(Address(0x00A0C9000001), "", true);
    InsertStation(Address(0x00A0C9000002), "Alpha", true);
    RedrawGrid(ReadTotalPackets());
    ToggleIdMode(ReadTotalPackets());
    EXPECT_EQ(IdMode, 2);
    EXPECT_TRUE(CellsAre(1, 2, "            ", IdAttr()));
    EXPECT_TRUE(CellsAre(1, 3, "Alpha       ", IdAttr()));
}

TEST_F(GridViewTest, NameBytesAreShownAsGlyphsAndStayInTheirCell) {
    InsertStation(Address(0x00A0C9000001), std::string("A\nB\rC\bD\x07") + std::string(1, '\0'),
                  true);
    InsertMany(1, 0x00A0C9000100);
    IdMode = 2;
    RedrawGrid(ReadTotalPackets());
    const uint8_t want[12] = {'A', 10, 'B', 13, 'C', 8, 'D', 7, 0, ' ', ' ', ' '};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(harness::CharAt(1 + k, 2), want[k]) << "column " << 1 + k;
        EXPECT_EQ(harness::AttrAt(1 + k, 2), IdAttr()) << "column " << 1 + k;
    }
    EXPECT_TRUE(CounterIs(1, "      0"));
    EXPECT_TRUE(CellsAre(1, 3, "            ", IdAttr()));
    EXPECT_TRUE(CellsAre(1, 1, std::string(80, '#'), Untouched));
}

TEST_F(GridViewTest, ModeKeysCycleBackWithAFullRedrawEachTime) {
    InsertStation(Address(0x00A0C9000001), "Alpha", true);
    StationTable[1].PacketCount = 3;
    StationTable[1].ByteCount = 4999;
    NetworkTotals.TotalPackets = 4;

    const char* ids[] = {"Alpha       ", "00A0C9000001"};
    for (int k = 0; k < 2; ++k) {
        ToggleIdMode(ReadTotalPackets());
        EXPECT_EQ(IdMode, k == 0 ? 2 : 1);
        EXPECT_TRUE(CellsAre(1, 2, ids[k], IdAttr()));
    }
    const char* counters[] = {"     4K", "    75%", "      3"};
    for (int k = 0; k < 3; ++k) {
        CycleCountMode(ReadTotalPackets());
        EXPECT_EQ(CountMode, k + 2 > 3 ? 1 : k + 2);
        EXPECT_TRUE(CounterIs(1, counters[k]));
    }
}

TEST_F(GridViewTest, NewStationCellWritesOnlyTheIdentifier) {
    InsertStation(Address(0x00A0C9ABCDEF), "Name?-ABCDEF", true);
    SetColours(4, 2);
    DrawNewStationCell(1);
    EXPECT_TRUE(CellsAre(1, 2, "00A0C9ABCDEF", IdAttr()));
    EXPECT_TRUE(CellsAre(13, 2, "#######", Untouched));
    EXPECT_EQ(TextAttr(), CounterAttr());

    // A name is written as stored, without padding.
    InsertStation(Address(0x00A0C9000002), "Bob", true);
    IdMode = 2;
    DrawNewStationCell(2);
    EXPECT_TRUE(CellsAre(1, 3, "Bob", IdAttr()));
    EXPECT_TRUE(CellsAre(4, 3, "#########", Untouched));

    // No cell, nothing drawn.
    InsertMany(80, 0x00A0C9100000);
    const std::string screen = harness::Dump();
    DrawNewStationCell(StationCount);
    EXPECT_EQ(harness::Dump(), screen);
}

TEST_F(GridViewTest, SeparatorsStandAtColumnsTwentyFortySixtyAndEightyOnly) {
    SetColours(ColourScheme.ScreenBody);
    DrawGridSeparators();
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const bool bar = x % 20 == 0 && y >= 2 && y <= 21;
            ASSERT_EQ(harness::CharAt(x, y), bar ? 179 : '#') << x << "," << y;
            ASSERT_EQ(harness::AttrAt(x, y), bar ? CounterAttr() : Untouched) << x << "," << y;
        }
    }
}

}  // namespace
