#include "stations/station_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "station_fixtures.h"

namespace {

using stations_test::Address;
using stations_test::TableIsSound;

class StationTableTest : public stations_test::StationTest {
  protected:
    // Inserts the addresses one by one, checking the table after every insertion, then looks
    // every one of them up.
    static void InsertAndCheck(const std::vector<StationAddress>& addresses) {
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            const uint16_t index = InsertStation(addresses[k], "", true);
            ASSERT_EQ(index, k + 1);
            ASSERT_TRUE(TableIsSound()) << "after inserting station " << index;
        }
        int longest = 0;
        ASSERT_TRUE(TableIsSound(&longest));
        EXPECT_LE(longest, 2 * std::log2(addresses.size() + 1.0));
        for (std::size_t k = 0; k < addresses.size(); ++k)
            ASSERT_EQ(FindStation(addresses[k]), k + 1) << "station " << k + 1;
    }
};

TEST_F(StationTableTest, EmptyTableFindsNothingAndFirstStationBecomesTheBlackRoot) {
    EXPECT_TRUE(TableIsSound());
    for (uint64_t a : {0x000000000000ull, 0x00A0C9000001ull, 0xFFFFFFFFFFFFull})
        EXPECT_EQ(FindStation(Address(a)), 0);

    EXPECT_EQ(InsertStation(Address(0x00A0C9123456), "first", false), 1);
    EXPECT_EQ(StationCount, 1);
    EXPECT_EQ(StationTable[0].Right, 1);
    EXPECT_FALSE(StationTable[1].Red);
    EXPECT_EQ(StationTable[1].CellX, 1);
    EXPECT_EQ(StationTable[1].CellY, 2);
    EXPECT_EQ(LastSlot, 1);
    EXPECT_EQ(FindStation(Address(0x00A0C9123456)), 1);
    EXPECT_EQ(FindStation(Address(0x00A0C9123457)), 0);
    EXPECT_TRUE(TableIsSound());
}

TEST_F(StationTableTest, AscendingLastBytesStayBalanced) {
    std::vector<StationAddress> addresses;
    for (int b = 1; b <= 255; ++b)
        addresses.push_back(Address({0x80, 0x4A, 0x00, 0x00, 0x00, static_cast<uint8_t>(b)}));
    InsertAndCheck(addresses);
    int longest = 0;
    ASSERT_TRUE(TableIsSound(&longest));
    EXPECT_LE(longest, 16);
    EXPECT_EQ(FindStation(Address({0x80, 0x4A, 0x00, 0x00, 0x00, 0x00})), 0);
    EXPECT_EQ(FindStation(Address({0x80, 0x4A, 0x00, 0x00, 0x01, 0x01})), 0);
    EXPECT_EQ(FindStation(Address({0x00, 0x4A, 0x00, 0x00, 0x00, 0x01})), 0);
}

TEST_F(StationTableTest, DescendingAddressesStayBalanced) {
    std::vector<StationAddress> addresses;
    for (uint64_t a = 0xFFFFFFFFFFFF; addresses.size() < MaxStations; a -= 0x0101) {
        addresses.push_back(Address(a));
    }
    InsertAndCheck(addresses);
    EXPECT_EQ(FindStation(Address(0xFFFFFFFFFFFE)), 0);
    EXPECT_EQ(FindStation(Address(0)), 0);
}

TEST_F(StationTableTest, RandomAddressesFillTheTable) {
    std::mt19937_64 engine(0x5157A7);
    std::set<uint64_t> used;
    std::vector<StationAddress> addresses;
    while (addresses.size() < MaxStations) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        if (used.insert(a).second) addresses.push_back(Address(a));
    }
    InsertAndCheck(addresses);
    int absent = 0;
    while (absent < 1000) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        if (used.count(a)) continue;
        ++absent;
        ASSERT_EQ(FindStation(Address(a)), 0);
    }
}

TEST_F(StationTableTest, FullTableRefusesAnotherStation) {
    InsertMany(MaxStations);
    const int16_t lastSlot = LastSlot;
    EXPECT_EQ(InsertStation(Address(0x010203040506), "one too many", true), 0);
    EXPECT_EQ(StationCount, MaxStations);
    EXPECT_EQ(LastSlot, lastSlot);
    EXPECT_EQ(FindStation(Address(0x010203040506)), 0);
    EXPECT_EQ(FindStation(Address(0x00A0C9000000 + MaxStations)), MaxStations);
    EXPECT_TRUE(TableIsSound());
}

TEST(AddressOrder, ComparesBytesAsUnsignedNumbers) {
    struct Case {
        StationAddress a, b;
        bool less;
    };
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

TEST_F(StationTableTest, ShortKeyFindsNoStationEvenWhenItIsAPrefix) {
    InsertStation(Address({0x80, 0x4A, 0, 0, 0, 1}), "", true);
    EXPECT_EQ(FindStation(Address({0x80, 0x4A, 0, 0, 0})), 0);
    EXPECT_EQ(FindStation(Address({})), 0);
}

TEST(SlotCells, FillGridColumnsTopToBottom) {
    SetGridGeometry();
    struct Case {
        int slot;
        uint16_t x, y;
    };
    const Case cases[] = {{1, 1, 2},   {20, 1, 21}, {21, 21, 2},  {40, 21, 21},
                          {41, 41, 2}, {61, 61, 2}, {80, 61, 21}, {0, 0, 0},
                          {81, 0, 0},  {-1, 0, 0},  {-20, 0, 0}};
    for (const Case& c : cases) {
        const SlotPosition p = SlotCell(c.slot);
        EXPECT_EQ(p.x, c.x) << "slot " << c.slot;
        EXPECT_EQ(p.y, c.y) << "slot " << c.slot;
    }
}

TEST_F(StationTableTest, StationsTakeSlotsUntilTheVisibleOnesAreUsed) {
    InsertMany(81);
    EXPECT_EQ(StationTable[80].CellX, 61);
    EXPECT_EQ(StationTable[80].CellY, 21);
    EXPECT_EQ(StationTable[81].CellX, 0);
    EXPECT_EQ(StationTable[81].CellY, 0);
    EXPECT_EQ(LastSlot, 81);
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
        const uint16_t i = InsertStation(Address(++a), c.name, false);
        EXPECT_EQ(std::string(StationTable[i].Name.View()), c.stored);
    }

    // Fields left over from before a clear must not show through in the next station there.
    StationRecord& old = StationTable[1];
    old.PacketCount = 77;
    old.ByteCount = 123456;
    old.Percent = 40;
    old.Seen = false;
    old.Changed = true;
    old.Red = true;
    old.Left = 3;
    old.Right = 4;
    StationTable[2].DisplayOrder = 1;
    StationTable[1].DisplayOrder = 2;
    ClearStationTable();
    ASSERT_TRUE(TableIsSound());
    EXPECT_EQ(FindStation(Address(0x00A0C9000101)), 0);

    EXPECT_EQ(InsertStation(Address(0x00A0C9000200), "again", true), 1);
    const StationRecord& s = StationTable[1];
    EXPECT_EQ(std::string(s.Name.View()), "again");
    EXPECT_EQ(s.PacketCount, 0);
    EXPECT_EQ(s.ByteCount, 999);
    EXPECT_EQ(s.Percent, 0);
    EXPECT_TRUE(s.Seen);
    EXPECT_FALSE(s.Changed);
    EXPECT_EQ(s.Left, 0);
    EXPECT_EQ(s.Right, 0);
    EXPECT_EQ(s.CellX, 1);
    EXPECT_EQ(s.CellY, 2);
    EXPECT_EQ(InsertStation(Address(0x00A0C9000100), "", false), 2);
    EXPECT_EQ(StationTable[1].DisplayOrder, 1);
    EXPECT_EQ(StationTable[2].DisplayOrder, 2);
    EXPECT_TRUE(TableIsSound());
}

TEST_F(StationTableTest, ClearResetsTheHeadWhateverWasWrittenThere) {
    InsertMany(10);
    StationRecord& head = StationTable[0];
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
    ClearStationTable();
    EXPECT_TRUE(TableIsSound());
    EXPECT_EQ(StationCount, 0);
    EXPECT_EQ(LastSlot, 0);
    EXPECT_EQ(FindStation(Address(0x00A0C9000001)), 0);
}

}  // namespace
