/*
 * Drives the station table through insertions, lookups, clears and a full table, and checks after
 * them that its structure still holds. InsertStation hands out record numbers from 1 in insertion
 * order and returns 0 when it refuses, while FindStation returns the same numbers, or 0 for an
 * absent address. Record 0 is no station: its Right link is the root of a red-black tree of
 * addresses. TableIsSound walks that tree and the display order, so a test needs to check by hand
 * only the fields and numbers it is about. ClearStationTable starts the numbering again, and
 * stations inserted afterwards reuse the old records.
 */
#include "stations/station_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "station_fixtures.h"

namespace {

using stations_test::Address;
using stations_test::TableIsSound;

// GoogleTest builds a new fixture object for each test and SetUp starts its table, so numbering
// begins at 1. InsertAndCheck depends on that and must be called before anything else is inserted.
class StationTableTest : public stations_test::StationTest {
  protected:
    // Inserts the addresses one by one, checking the table after every insertion, then looks
    // every one of them up.
    void InsertAndCheck(const std::vector<StationAddress>& addresses) {
        // The addresses must be distinct and fit the table, as the k-th is expected at record k +
        // 1. A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            const uint16_t index = stations.InsertStation(addresses[k], "", true);
            ASSERT_EQ(index, k + 1);
            // Checking after every insertion points to the station whose rebalancing broke the
            // tree, which a single check at the end could not do.
            ASSERT_TRUE(TableIsSound(stations)) << "after inserting station " << index;
        }
        int longest = 0;
        ASSERT_TRUE(TableIsSound(stations, &longest));
        // A red-black tree of n nodes has no path longer than 2 * log2(n + 1), because red nodes
        // have no red children and all paths hold equally many black ones. For 3 stations the
        // bound is 4 nodes.
        EXPECT_LE(longest, 2 * std::log2(addresses.size() + 1.0));
        for (std::size_t k = 0; k < addresses.size(); ++k)
            ASSERT_EQ(stations.FindStation(addresses[k]), k + 1) << "station " << k + 1;
    }
};

TEST_F(StationTableTest, EmptyTableFindsNothingAndFirstStationBecomesTheBlackRoot) {
    EXPECT_TRUE(TableIsSound(stations));
    for (uint64_t a : {0x000000000000ull, 0x00A0C9000001ull, 0xFFFFFFFFFFFFull})
        EXPECT_EQ(stations.FindStation(Address(a)), 0);

    EXPECT_EQ(stations.InsertStation(Address(0x00A0C9123456), "first", false), 1);
    EXPECT_EQ(stations.Count, 1);
    // Record 0's Right link holds the root. A new node that becomes the root must end up black,
    // since TableIsSound rejects a red root.
    EXPECT_EQ(stations.Table[0].Right, 1);
    EXPECT_FALSE(stations.Table[1].Red);
    // The first slot is column 1, row 2 of the screen, so the grid starts one row below the top.
    EXPECT_EQ(stations.Table[1].CellX, 1);
    EXPECT_EQ(stations.Table[1].CellY, 2);
    EXPECT_EQ(stations.LastSlot, 1);
    EXPECT_EQ(stations.FindStation(Address(0x00A0C9123456)), 1);
    EXPECT_EQ(stations.FindStation(Address(0x00A0C9123457)), 0);
    EXPECT_TRUE(TableIsSound(stations));
}

TEST_F(StationTableTest, AscendingLastBytesStayBalanced) {
    std::vector<StationAddress> addresses;
    // Sorted input is the worst case for a plain search tree: without rebalancing these 255
    // stations would form a single chain 255 nodes long.
    for (int b = 1; b <= 255; ++b)
        addresses.push_back(Address({0x80, 0x4A, 0x00, 0x00, 0x00, static_cast<uint8_t>(b)}));
    InsertAndCheck(addresses);
    int longest = 0;
    ASSERT_TRUE(TableIsSound(stations, &longest));
    // This is the same bound with its number worked out: 2 * log2(255 + 1) = 2 * 8 = 16.
    EXPECT_LE(longest, 16);
    // Each absent address is a near miss: one just below the smallest station, one that differs
    // from the first station only in the fifth byte, and one that differs from it only in the
    // first.
    EXPECT_EQ(stations.FindStation(Address({0x80, 0x4A, 0x00, 0x00, 0x00, 0x00})), 0);
    EXPECT_EQ(stations.FindStation(Address({0x80, 0x4A, 0x00, 0x00, 0x01, 0x01})), 0);
    EXPECT_EQ(stations.FindStation(Address({0x00, 0x4A, 0x00, 0x00, 0x00, 0x01})), 0);
}

TEST_F(StationTableTest, DescendingAddressesStayBalanced) {
    std::vector<StationAddress> addresses;
    // Each step lowers the address by 0x0101, which moves the last two bytes together: it ends in
    // FFFF, then FEFE, then FDFD. An address ending in FFFE therefore falls between the first two
    // stations and must not be found.
    for (uint64_t a = 0xFFFFFFFFFFFF; addresses.size() < MaxStations; a -= 0x0101) {
        addresses.push_back(Address(a));
    }
    InsertAndCheck(addresses);
    EXPECT_EQ(stations.FindStation(Address(0xFFFFFFFFFFFE)), 0);
    EXPECT_EQ(stations.FindStation(Address(0)), 0);
}

TEST_F(StationTableTest, RandomAddressesFillTheTable) {
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937_64 engine(0x5157A7);
    std::set<uint64_t> used;
    std::vector<StationAddress> addresses;
    while (addresses.size() < MaxStations) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        // Repeated draws are dropped, because a duplicate would upset the match between position
        // and record number that InsertAndCheck expects.
        if (used.insert(a).second) addresses.push_back(Address(a));
    }
    InsertAndCheck(addresses);
    int absent = 0;
    while (absent < 1000) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        // A draw that hits a stored address is passed over without being counted, so exactly 1000
        // absent addresses are looked up.
        if (used.count(a)) continue;
        ++absent;
        ASSERT_EQ(stations.FindStation(Address(a)), 0);
    }
}

TEST_F(StationTableTest, FullTableRefusesAnotherStation) {
    InsertMany(MaxStations);
    const int16_t lastSlot = stations.LastSlot;
    // The refused address lies outside the range InsertMany used, so the later lookup can return 0
    // only if the refusal left no trace in the table.
    EXPECT_EQ(stations.InsertStation(Address(0x010203040506), "one too many", true), 0);
    EXPECT_EQ(stations.Count, MaxStations);
    EXPECT_EQ(stations.LastSlot, lastSlot);
    EXPECT_EQ(stations.FindStation(Address(0x010203040506)), 0);
    EXPECT_EQ(stations.FindStation(Address(0x00A0C9000000 + MaxStations)), MaxStations);
    EXPECT_TRUE(TableIsSound(stations));
}

TEST(StationsObject, StartsEmptyWithTheGridGeometry) {
    // As the main menu's clear leaves a table: the program's first run needs no clear of its
    // own, and a grid drawn before the menu's set-up still has 80 slots.
    Stations stations;
    EXPECT_TRUE(TableIsSound(stations));
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(stations.LastSlot, 0);
    EXPECT_EQ(stations.ColumnWidth, 20);
    EXPECT_EQ(stations.ColumnCount, 4);
    // Four grid columns of 20 rows each make the 80 slots.
    EXPECT_EQ(stations.VisibleSlots, 80);
    EXPECT_EQ(stations.FindStation(Address(0x00A0C9000001)), 0);
    EXPECT_EQ(stations.InsertStation(Address(0x00A0C9000001), "", true), 1);
    EXPECT_EQ(stations.Table[1].CellX, 1);
    EXPECT_TRUE(TableIsSound(stations));
}

TEST(AddressOrder, ComparesBytesAsUnsignedNumbers) {
    struct Case {
        StationAddress a, b;
        bool less;
    };
    // Pairs that differ in several bytes show that the first difference decides, as in 00 4F
    // against 01 00. The pair starting 7F and 80 would come out reversed if bytes were compared as
    // signed chars, where 80 is negative.
    const Case cases[] = {
        {Address({0x80, 0x4A, 0, 0, 0, 0x4F}), Address({0x80, 0x4A, 0, 0, 1, 0x00}), true},
        {Address({0x80, 0x4A, 0, 0, 1, 0x00}), Address({0x80, 0x4A, 0, 0, 0, 0x4F}), false},
        {Address({0xFF, 0xFF, 0xFF, 0, 0, 0}), Address({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         false},
        {Address({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Address({0x80, 0, 0, 0, 0, 0}), true},
        {Address(0x123456789ABC), Address(0x123456789ABC), false},
        // The head's empty address is below every station; shorter strings follow byte order.
        {Address({}), Address({0, 0, 0, 0, 0, 0}), true},
        {Address({0, 0, 0, 0, 0, 0}), Address({}), false},
        {Address({}), Address({}), false},
        {Address({0x80, 0x4A}), Address({0x80, 0x4A, 0, 0, 0, 0}), true},
        {Address({0x80, 0x4B}), Address({0x80, 0x4A, 0xFF, 0xFF, 0xFF, 0xFF}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressLess(c.a, c.b), c.less)
            << testing::PrintToString(std::string(c.a.View())) << " < "
            << testing::PrintToString(std::string(c.b.View()));
}

TEST_F(StationTableTest, AddressesOfAnotherLengthAreNeitherFoundNorInserted) {
    stations.InsertStation(Address({0x80, 0x4A, 0, 0, 0, 1}), "", true);
    EXPECT_EQ(stations.FindStation(Address({0x80, 0x4A, 0, 0, 0})), 0);
    EXPECT_EQ(stations.FindStation(Address({})), 0);
    // Such a station could never be found, so every frame would insert it again.
    EXPECT_EQ(stations.InsertStation(Address({0x80, 0x4A, 0, 0, 0}), "short", true), 0);
    EXPECT_EQ(stations.InsertStation(Address({}), "empty", true), 0);
    EXPECT_EQ(stations.Count, 1);
    EXPECT_EQ(stations.LastSlot, 1);
    EXPECT_TRUE(TableIsSound(stations));
}

TEST(SlotCells, FillGridColumnsTopToBottom) {
    Stations stations;
    stations.SetGridGeometry();
    struct Case {
        int slot;
        uint16_t x, y;
    };
    // The expected cells follow x = 1 + 20 * ((slot - 1) / 20) and y = 2 + (slot - 1) % 20. Slot
    // 40 gives 39 / 20 = 1 and 39 % 20 = 19, hence (21, 21). Slots outside 1 to 80 give (0, 0),
    // the mark of a station that is not on the screen.
    const Case cases[] = {{1, 1, 2},   {20, 1, 21}, {21, 21, 2},  {40, 21, 21},
                          {41, 41, 2}, {61, 61, 2}, {80, 61, 21}, {0, 0, 0},
                          {81, 0, 0},  {-1, 0, 0},  {-20, 0, 0}};
    for (const Case& c : cases) {
        const SlotPosition p = stations.SlotCell(c.slot);
        EXPECT_EQ(p.x, c.x) << "slot " << c.slot;
        EXPECT_EQ(p.y, c.y) << "slot " << c.slot;
    }
}

TEST_F(StationTableTest, StationsTakeSlotsUntilTheVisibleOnesAreUsed) {
    InsertMany(81);
    EXPECT_EQ(stations.Table[80].CellX, 61);
    EXPECT_EQ(stations.Table[80].CellY, 21);
    EXPECT_EQ(stations.Table[81].CellX, 0);
    EXPECT_EQ(stations.Table[81].CellY, 0);
    // LastSlot goes on counting past the visible slots. The scroll offset is Count less LastSlot,
    // so it stays 0 here: the station beyond slot 80 is hidden and the grid does not scroll.
    EXPECT_EQ(stations.LastSlot, 81);
}

TEST_F(StationTableTest, NewStationGetsFreshFieldsAndItsFirstTwelveCharacters) {
    struct Case {
        std::string name;
        std::string stored;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKL"},
        {"a name far too long for it", "a name far t"},
        {"TwelveChars!", "TwelveChars!"},
        {"", ""},
    };
    uint64_t a = 0x00A0C9000100;
    for (const Case& c : cases) {
        // The address is raised before use, so the cases take 0x00A0C9000101 to 0x00A0C9000104 and
        // fill records 1 to 4.
        const uint16_t i = stations.InsertStation(Address(++a), c.name, false);
        EXPECT_EQ(std::string(stations.Table[i].Name.View()), c.stored);
    }

    // Fields left over from before a clear must not show through in the next station there.
    StationRecord& old = stations.Table[1];
    old.PacketCount = 77;
    old.ByteCount = 123456;
    old.Percent = 40;
    old.Seen = false;
    old.Changed = true;
    old.Red = true;
    old.Left = 3;
    old.Right = 4;
    // The first two display positions are swapped, so the clear has to put the order back to each
    // position naming its own record; TableIsSound requires that of free records.
    stations.Table[2].DisplayOrder = 1;
    stations.Table[1].DisplayOrder = 2;
    stations.ClearStationTable();
    ASSERT_TRUE(TableIsSound(stations));
    EXPECT_EQ(stations.FindStation(Address(0x00A0C9000101)), 0);

    EXPECT_EQ(stations.InsertStation(Address(0x00A0C9000200), "again", true), 1);
    const StationRecord& s = stations.Table[1];
    EXPECT_EQ(std::string(s.Name.View()), "again");
    EXPECT_EQ(s.PacketCount, 0);
    // A new station's byte count starts at 999 and not at 0, unlike its packet count.
    EXPECT_EQ(s.ByteCount, 999);
    EXPECT_EQ(s.Percent, 0);
    EXPECT_TRUE(s.Seen);
    EXPECT_FALSE(s.Changed);
    EXPECT_EQ(s.Left, 0);
    EXPECT_EQ(s.Right, 0);
    EXPECT_EQ(s.CellX, 1);
    EXPECT_EQ(s.CellY, 2);
    // This address sorts below the one in record 1, yet it takes record 2 and display position 2:
    // the display order follows insertion, not the tree.
    EXPECT_EQ(stations.InsertStation(Address(0x00A0C9000100), "", false), 2);
    EXPECT_EQ(stations.Table[1].DisplayOrder, 1);
    EXPECT_EQ(stations.Table[2].DisplayOrder, 2);
    EXPECT_TRUE(TableIsSound(stations));
}

TEST_F(StationTableTest, ClearResetsTheHeadWhateverWasWrittenThere) {
    InsertMany(10);
    // Record 0 also stands for every missing child, so a leftover Red there would make each red
    // leaf seem to have a red child. Its Right link still names the root from InsertMany, and the
    // clear must reset that too.
    StationRecord& head = stations.Table[0];
    head.Address = "junk";
    head.Name = "junk";
    head.PacketCount = 5;
    head.ByteCount = 5;
    head.Percent = 5;
    head.Left = 3;
    head.CellX = 1;
    head.CellY = 2;
    head.DisplayOrder = 7;
    head.Seen = head.Changed = head.Red = true;
    stations.ClearStationTable();
    EXPECT_TRUE(TableIsSound(stations));
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(stations.LastSlot, 0);
    EXPECT_EQ(stations.FindStation(Address(0x00A0C9000001)), 0);
}

}  // namespace

// The table's limit: the generator's 1024 by default, a real source's 65 535 (every 16-bit
// index but the head's), or any the shell sets; the hash index finds every station of a full
// table, and forgets them all with the clear.
TEST(StationsLimit, TakesAsManyStationsAsItsLimitAndNoMore) {
    struct Case {
        uint16_t limit;
        bool setAfterwards;  // the limit set on a table made with the generator's
    } cases[] = {
        {SyntheticStations, false}, {RealStations, false}, {3, true}, {RealStations, true}};
    for (const Case& c : cases) {
        const auto stations =
            c.setAfterwards ? std::make_unique<Stations>() : std::make_unique<Stations>(c.limit);
        if (c.setAfterwards) stations->Limit = c.limit;
        // Addresses far apart and close together alike: the index's probes must stay right.
        std::mt19937_64 engine(c.limit);
        std::set<uint64_t> used;
        std::vector<StationAddress> addresses;
        // Even positions draw a random address and odd ones take the base plus the position, so
        // the second station is 0x00A0C9000001 and the fourth 0x00A0C9000003.
        while (addresses.size() < c.limit) {
            const uint64_t a = addresses.size() % 2 == 0 ? engine() & 0xFFFFFFFFFFFF
                                                         : 0x00A0C9000000 + addresses.size();
            if (used.insert(a).second) addresses.push_back(Address(a));
        }
        for (std::size_t k = 0; k < addresses.size(); ++k)
            ASSERT_EQ(stations->InsertStation(addresses[k], "", true), k + 1) << c.limit;
        EXPECT_TRUE(stations->Full());
        EXPECT_EQ(stations->InsertStation(Address(0x010203040506), "", true), 0) << c.limit;
        EXPECT_EQ(stations->Count, c.limit);
        for (std::size_t k = 0; k < addresses.size(); ++k)
            ASSERT_EQ(stations->FindStation(addresses[k]), k + 1) << c.limit;
        // A miss in a full table must still end with 0 and not keep searching.
        EXPECT_EQ(stations->FindStation(Address(0x010203040506)), 0);
        // TableIsSound counts visits in arrays of MaxStations + 1 entries indexed by record
        // number, so it is not used on the larger tables.
        if (c.limit <= SyntheticStations) {
            EXPECT_TRUE(TableIsSound(*stations));
        }

        stations->ClearStationTable();
        for (const StationAddress& a : addresses) ASSERT_EQ(stations->FindStation(a), 0);
        // The address that held the last record must now get record 1; an index entry surviving
        // the clear would lead the lookup to its old number.
        EXPECT_EQ(stations->InsertStation(addresses.back(), "", true), 1);
        EXPECT_EQ(stations->FindStation(addresses.back()), 1);
    }
}
