/*
 * Checks what the station grid writes to the virtual console, down to the text and colour of
 * single cells. Tests set counts in the station table, directly or frame by frame, then call a
 * full redraw, a refresh of changed cells or the drawing of a new station. The screen is first
 * filled with a marker character and colour, so a cell left alone can be told from one rewritten
 * with equal text. A full redraw also stores percentage shares, which later refreshes compare
 * against, so the percentage tests redraw before they refresh.
 */
#include "stations/grid_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "harness.h"
#include "station_fixtures.h"
#include "stations/station_table.h"

namespace {

using stations_test::Address;

constexpr uint8_t Untouched = 0x4F;  // what the grid area holds before a test draws

class GridViewTest : public stations_test::StationTest {
  protected:
    // The base set-up runs first, so that the filler lies over whatever it leaves on the screen.
    void SetUp() override {
        StationTest::SetUp();
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) screen.WriteCell(x, y, Cell{'#', Untouched});
    }

    // Identifiers use the scheme's body colours swapped: the high four bits of an attribute are
    // the background. With fg 7 and bg 1 this gives 0x71, while the counter has 0x17.
    uint8_t IdAttr() {
        return static_cast<uint8_t>(scheme.ScreenBody.fg * 16 + scheme.ScreenBody.bg);
    }
    uint8_t CounterAttr() {
        return static_cast<uint8_t>(scheme.ScreenBody.bg * 16 + scheme.ScreenBody.fg);
    }

    // The cells from (x, y) on hold exactly this text, all in this attribute.
    ::testing::AssertionResult CellsAre(int x, int y, const std::string& text, uint8_t attr) {
        // One byte of text stands for one screen column here, so text has to be plain ASCII.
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

    ::testing::AssertionResult CounterIs(uint16_t station, const std::string& text) {
        // The station must have a cell. The counter starts 12 columns after the identifier, so a
        // cell at column 1 has its counter in columns 13 to 19.
        const StationRecord& s = stations.Table[station];
        return CellsAre(s.CellX + 12, s.CellY, text, CounterAttr());
    }

    // Overwrites the seven counter columns with a character and colour the grid does not use
    // there, so that the next refresh shows whether it wrote the field.
    void FillCounterField(uint16_t station, char c) {
        const StationRecord& s = stations.Table[station];
        for (int k = 12; k < 19; ++k)
            screen.WriteCell(s.CellX + k, s.CellY, Cell{uint8_t(c), Untouched});
    }

    // One counted frame, as the monitor counts it.
    void CountFrame(uint16_t station, int length) {
        StationRecord& s = stations.Table[station];
        ++s.PacketCount;
        s.ByteCount += length;
        // Seen turns the dash into a number, Changed makes the next refresh look at the station,
        // and the total is what percentages are taken from; a test that sets counts directly has
        // to see to these itself.
        s.Seen = true;
        s.Changed = true;
        ++totalPackets;
    }
};

TEST_F(GridViewTest, CellHasIdentifierThenCounterInTheirColours) {
    // A pair whose swap is visible, so the identifier and counter colours cannot be mixed up.
    scheme.ScreenBody = {3, 1};
    // 79 stations leave slot 80 for the next one, so the first and last cells of the grid are both
    // checked.
    InsertMany(79);
    const uint16_t first = 1, last = stations.InsertStation(Address(0x00A0C91234AB), "", true);
    stations.Table[first].PacketCount = 42;
    stations.Table[last].PacketCount = 1234567;
    grid.RedrawGrid(totalPackets);

    EXPECT_TRUE(CellsAre(1, 2, "00A0C9000001", IdAttr()));
    EXPECT_TRUE(CellsAre(13, 2, "     42", CounterAttr()));
    EXPECT_TRUE(CellsAre(61, 21, "00A0C91234AB", IdAttr()));
    EXPECT_TRUE(CellsAre(73, 21, "1234567", CounterAttr()));
    for (int x : {20, 40, 60, 80})
        for (int y = 2; y <= 21; ++y) ASSERT_TRUE(CellsAre(x, y, "#", Untouched));
    // The redraw leaves the counter colours set as the current text colours.
    EXPECT_EQ(screen.TextAttr(), CounterAttr());
}

TEST_F(GridViewTest, CounterFieldShowsEveryModeWithinItsSevenColumns) {
    constexpr int64_t Huge = std::numeric_limits<int64_t>::max();
    struct Case {
        CountMode mode;
        bool seen;
        int64_t packets, bytes, total;
        const char* text;
    };
    using enum CountMode;
    // Values are cut, not rounded: 2 of 3 is 66%, and 1059 bytes are 1K. A count too wide for its
    // field moves to a larger unit, as 10000000 becomes 10000k, and the largest unit stops at
    // 999999. A total of 0 gives 0% without a division, and the last case needs more than 32 bits.
    const Case cases[] = {
        {Packets, false, 5, 5999, 10, "      -"},
        {Kilobytes, false, 5, 5999, 10, "      -"},
        {Percent, false, 5, 5999, 10, "      -"},
        {Packets, true, 0, 999, 0, "      0"},
        {Packets, true, 9999999, 999, 0, "9999999"},
        {Packets, true, 10000000, 999, 0, " 10000k"},
        {Packets, true, 999999999, 999, 0, "999999k"},
        {Packets, true, 1000000000, 999, 0, "  1000m"},
        {Packets, true, Huge, 999, 0, "999999m"},
        {Kilobytes, true, 0, 999, 0, "     0K"},
        {Kilobytes, true, 1, 999 + 60, 0, "     1K"},
        {Kilobytes, true, 1, 999999999, 0, "999999K"},
        {Kilobytes, true, 1, 1000000000, 0, "  1000M"},
        {Kilobytes, true, 1, Huge, 0, "999999M"},
        {Percent, true, 7, 999, 0, "     0%"},
        {Percent, true, 1, 999, 3, "    33%"},
        {Percent, true, 2, 999, 3, "    66%"},
        {Percent, true, 3, 999, 3, "   100%"},
        {Percent, true, 3000000000, 999, 6000000000, "    50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stations.ClearStationTable();
        InsertMany(1, 0x00A0C9000000, c.seen);
        stations.Table[1].PacketCount = c.packets;
        stations.Table[1].ByteCount = c.bytes;
        totalPackets = c.total;
        grid.Counts = c.mode;
        grid.RedrawGrid(totalPackets);
        EXPECT_TRUE(CounterIs(1, c.text));
        EXPECT_TRUE(CellsAre(20, 2, "#", Untouched));
        // A station not yet seen has a dash, and the refresh part below is about counters.
        if (!c.seen) continue;

        // The refresh writes the same text over the whole field.
        FillCounterField(1, 'x');
        // The counts were assigned directly, so the station has to be marked by hand or the
        // refresh would pass it over.
        stations.Table[1].Changed = true;
        // No real share is 999, so in percentage mode the refresh finds the share moved and writes
        // it.
        stations.Table[1].Percent = 999;
        grid.RefreshChangedCells(totalPackets);
        EXPECT_TRUE(CounterIs(1, c.text));
        // Column 12 holds the last digit of the address and column 20 the separator; a text wider
        // than seven columns would damage one of them.
        EXPECT_TRUE(CellsAre(12, 2, "1", IdAttr()));
        EXPECT_TRUE(CellsAre(20, 2, "#", Untouched));
        EXPECT_FALSE(stations.Table[1].Changed);
    }
}

TEST_F(GridViewTest, FirstFrameReplacesTheDashOfAStationAddedByHand) {
    stations.InsertStation(Address(0x00A0C9000001), "by hand", false);
    for (CountMode mode : {CountMode::Packets, CountMode::Kilobytes, CountMode::Percent}) {
        grid.Counts = mode;
        grid.RedrawGrid(totalPackets);
        // The dash depends on Seen alone, so it must appear in all three modes.
        ASSERT_TRUE(CounterIs(1, "      -")) << "CountMode " << static_cast<int>(mode);
    }
    grid.Counts = CountMode::Packets;
    grid.RedrawGrid(totalPackets);
    CountFrame(1, 60);
    grid.RefreshChangedCells(totalPackets);
    EXPECT_TRUE(CounterIs(1, "      1"));

    grid.Counts = CountMode::Kilobytes;
    grid.RedrawGrid(totalPackets);
    // One 60-byte frame shows 1K, which needs at least 940 bytes in the station's total from the
    // start. From 999, as in the table of cases above, it comes to 1059.
    EXPECT_TRUE(CounterIs(1, "     1K"));
    EXPECT_TRUE(CellsAre(19, 2, "K", CounterAttr()));
}

TEST_F(GridViewTest, ShorterTextInLargerUnitsCoversTheLongerOne) {
    InsertMany(1);
    stations.Table[1].PacketCount = 9999999;
    grid.RedrawGrid(totalPackets);
    ASSERT_TRUE(CounterIs(1, "9999999"));
    CountFrame(1, 60);
    grid.RefreshChangedCells(totalPackets);
    // One more frame makes 10000000. The new text starts with a blank that must be written too, or
    // the first 9 of the old text would stay.
    EXPECT_TRUE(CounterIs(1, " 10000k"));
}

TEST_F(GridViewTest, RefreshWritesOnlyChangedStationsThatHaveACell) {
    // The grid has 80 slots, so station 81 exists in the table without a cell.
    InsertMany(81);
    grid.RedrawGrid(totalPackets);
    FillCounterField(1, 'x');
    FillCounterField(2, 'x');
    CountFrame(2, 100);
    CountFrame(81, 100);
    grid.RefreshChangedCells(totalPackets);
    // Station 1 had no frame, so its filler must survive; rewriting the same number would show
    // here.
    EXPECT_TRUE(CellsAre(13, 2, "xxxxxxx", Untouched));
    EXPECT_TRUE(CounterIs(2, "      1"));
    EXPECT_FALSE(stations.Table[2].Changed);
    EXPECT_TRUE(stations.Table[81].Changed);  // shown by the next full redraw
}

TEST_F(GridViewTest, PercentRefreshWritesOnlyAMovedShare) {
    InsertMany(2);
    grid.Counts = CountMode::Percent;
    totalPackets = 1000;
    stations.Table[1].PacketCount = 495;
    stations.Table[2].PacketCount = 205;
    grid.RedrawGrid(totalPackets);
    // 495 of 1000 is 49.5% and 205 of 1000 is 20.5%, both cut to whole percents and stored for the
    // refresh to compare with.
    ASSERT_TRUE(CounterIs(1, "    49%"));
    ASSERT_TRUE(CounterIs(2, "    20%"));
    FillCounterField(1, 'x');
    FillCounterField(2, 'x');

    // Ten frames from station 1: 505 of 1010 is 50%, while 205 of 1010 is still 20%.
    for (int k = 0; k < 10; ++k) CountFrame(1, 60);
    // Station 2 got no frame, but it is marked so that the refresh has to work out its share and
    // find it unmoved.
    stations.Table[2].Changed = true;
    grid.RefreshChangedCells(totalPackets);
    EXPECT_TRUE(CounterIs(1, "    50%"));
    EXPECT_EQ(stations.Table[1].Percent, 50);
    EXPECT_TRUE(CellsAre(13, 3, "xxxxxxx", Untouched));
    EXPECT_EQ(stations.Table[2].Percent, 20);
    // The mark is cleared even though nothing was written, so the station is not looked at again
    // until its next frame.
    EXPECT_FALSE(stations.Table[2].Changed);
}

TEST_F(GridViewTest, NewStationMarkForcesExactlyOnePercentageWrite) {
    InsertMany(1);
    grid.Counts = CountMode::Percent;
    totalPackets = 1000;
    stations.Table[1].PacketCount = 500;
    grid.RedrawGrid(totalPackets);
    ASSERT_TRUE(CounterIs(1, "    50%"));
    FillCounterField(1, 'x');

    // A new station from traffic: drawn, counted (1 of 1001 is 0%), marked.
    const uint16_t added = stations.InsertStation(Address(0x00A0C9000100), "Name?-000100", true);
    // This draws the identifier without a counter, so the field keeps its filler until a refresh
    // writes it.
    grid.DrawNewStationCell(added);
    CountFrame(added, 60);
    grid.NewStationMark = true;
    CountFrame(1, 60);  // 501 of 1002: still 50%
    grid.RefreshChangedCells(totalPackets);
    // Station 1 has not moved from 50%, yet it is written: the mark forces the first changed
    // station to be written, then is used up.
    EXPECT_TRUE(CounterIs(1, "    50%"));
    EXPECT_FALSE(grid.NewStationMark);
    // The new station comes second, after the mark is spent, and its 0% equals its stored share,
    // so its counter is not drawn.
    EXPECT_TRUE(CellsAre(13, 3, "#######", Untouched));

    // Its share reaches 1% some frames later.
    for (int k = 0; k < 10; ++k) CountFrame(added, 60);
    grid.RefreshChangedCells(totalPackets);
    // 11 of its frames in a total of 1012 are 1.08%, which differs from the stored 0.
    EXPECT_TRUE(CounterIs(added, "     1%"));

    // With the new station the first changed one, it is the one written.
    const uint16_t third = stations.InsertStation(Address(0x00A0C9000200), "Name?-000200", true);
    grid.DrawNewStationCell(third);
    CountFrame(third, 60);
    grid.NewStationMark = true;
    // The earlier refreshes cleared the other marks, so the third station is the first changed one
    // and its 0% gets written.
    grid.RefreshChangedCells(totalPackets);
    EXPECT_TRUE(CounterIs(third, "     0%"));
    EXPECT_FALSE(grid.NewStationMark);
}

TEST_F(GridViewTest, RedrawStoresSharesOfStationsWithACellOnly) {
    InsertMany(81);
    stations.Table[5].Seen = false;
    stations.Table[5].PacketCount = 10;
    stations.Table[81].PacketCount = 10;
    stations.Table[81].Percent = 77;
    totalPackets = 20;
    grid.Counts = CountMode::Packets;
    grid.RedrawGrid(totalPackets);
    // The share, 10 of 20, is stored though the grid shows packets and the station shows a dash,
    // so a later percentage refresh has a value to compare with.
    EXPECT_EQ(stations.Table[5].Percent, 50);
    // Station 81 has no cell, so the redraw skips it and the old value stays.
    EXPECT_EQ(stations.Table[81].Percent, 77);
}

TEST_F(GridViewTest, NamesArePaddedToTwelveColumns) {
    stations.InsertStation(Address(0x00A0C9000001), "", true);
    stations.InsertStation(Address(0x00A0C9000002), "Alpha", true);
    grid.RedrawGrid(totalPackets);
    // The addresses are on the screen already, so the blanks after a shorter name have to cover
    // their remaining digits.
    grid.ToggleIdMode(totalPackets);
    EXPECT_EQ(grid.Ids, IdMode::Name);
    EXPECT_TRUE(CellsAre(1, 2, "            ", IdAttr()));
    EXPECT_TRUE(CellsAre(1, 3, "Alpha       ", IdAttr()));
}

TEST_F(GridViewTest, NameBytesAreShownAsGlyphsAndStayInTheirCell) {
    // The zero byte is appended as a string of its own, because a plain literal would end at it
    // and the name would lose its last byte.
    stations.InsertStation(Address(0x00A0C9000001),
                           std::string("A\nB\rC\bD\x07") + std::string(1, '\0'), true);
    InsertMany(1, 0x00A0C9000100);
    grid.Ids = IdMode::Name;
    grid.RedrawGrid(totalPackets);
    // Line feed, carriage return, backspace and bell must land as cell contents in successive
    // columns; acting on them would move the text out of its cell. The zero byte counts as a
    // character, and padding starts after it.
    const uint8_t want[12] = {'A', 10, 'B', 13, 'C', 8, 'D', 7, 0, ' ', ' ', ' '};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(harness::CharAt(1 + k, 2), want[k]) << "column " << 1 + k;
        EXPECT_EQ(harness::AttrAt(1 + k, 2), IdAttr()) << "column " << 1 + k;
    }
    EXPECT_TRUE(CounterIs(1, "      0"));
    EXPECT_TRUE(CellsAre(1, 3, "            ", IdAttr()));
    // Row 1 lies just above the cell and must be untouched.
    EXPECT_TRUE(CellsAre(1, 1, std::string(80, '#'), Untouched));
}

TEST_F(GridViewTest, ModeKeysCycleBackWithAFullRedrawEachTime) {
    stations.InsertStation(Address(0x00A0C9000001), "Alpha", true);
    stations.Table[1].PacketCount = 3;
    stations.Table[1].ByteCount = 4999;
    totalPackets = 4;

    const char* ids[] = {"Alpha       ", "00A0C9000001"};
    for (int k = 0; k < 2; ++k) {
        grid.ToggleIdMode(totalPackets);
        EXPECT_EQ(grid.Ids, k == 0 ? IdMode::Name : IdMode::Address);
        EXPECT_TRUE(CellsAre(1, 2, ids[k], IdAttr()));
    }
    // 4999 bytes are cut to 4K, and 3 of 4 packets are 75%. The third step returns to the packet
    // count the grid started with.
    const char* counters[] = {"     4K", "    75%", "      3"};
    const CountMode modes[] = {CountMode::Kilobytes, CountMode::Percent, CountMode::Packets};
    for (int k = 0; k < 3; ++k) {
        grid.CycleCountMode(totalPackets);
        EXPECT_EQ(grid.Counts, modes[k]);
        EXPECT_TRUE(CounterIs(1, counters[k]));
    }
}

TEST_F(GridViewTest, NewStationCellWritesOnlyTheIdentifier) {
    stations.InsertStation(Address(0x00A0C9ABCDEF), "Name?-ABCDEF", true);
    // Another colour pair is set first, so the draw has to choose its own colours to pass.
    screen.SetColours(4, 2);
    grid.DrawNewStationCell(1);
    EXPECT_TRUE(CellsAre(1, 2, "00A0C9ABCDEF", IdAttr()));
    EXPECT_TRUE(CellsAre(13, 2, "#######", Untouched));
    EXPECT_EQ(screen.TextAttr(), CounterAttr());

    // A name is written as stored, without padding.
    stations.InsertStation(Address(0x00A0C9000002), "Bob", true);
    grid.Ids = IdMode::Name;
    grid.DrawNewStationCell(2);
    EXPECT_TRUE(CellsAre(1, 3, "Bob", IdAttr()));
    // The rest of the field keeps what was there, unlike in a full redraw, which pads to 12
    // columns.
    EXPECT_TRUE(CellsAre(4, 3, "#########", Untouched));

    // No cell, nothing drawn.
    InsertMany(80, 0x00A0C9100000);
    const std::string before = harness::Dump();
    // Two stations and 80 more make 82, so the last one lies past slot 80 and has no cell.
    grid.DrawNewStationCell(stations.Count);
    EXPECT_EQ(harness::Dump(), before);
}

TEST_F(GridViewTest, SeparatorsStandAtColumnsTwentyFortySixtyAndEightyOnly) {
    screen.SetColours(scheme.ScreenBody);
    grid.DrawGridSeparators();
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const bool bar = x % 20 == 0 && y >= 2 && y <= 21;
            // 179 is the vertical line in code page 437, the character set of the PC text screen.
            // It belongs in rows 2 to 21 alone, leaving row 1 and rows 22 to 25 to other parts of
            // the screen.
            ASSERT_EQ(harness::CharAt(x, y), bar ? 179 : '#') << x << "," << y;
            ASSERT_EQ(harness::AttrAt(x, y), bar ? CounterAttr() : Untouched) << x << "," << y;
        }
    }
}

}  // namespace
