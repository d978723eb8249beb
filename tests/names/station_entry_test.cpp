#include "names/station_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "harness.h"
#include "names/name_screen.h"
#include "names_screen_fixtures.h"
#include "stations/grid_layout.h"

namespace {

using harness::Key;
using names_fixtures::Address;
using names_fixtures::AddStations;
using names_fixtures::Hex;
using names_fixtures::NameOf;

const std::string BlankPromptRow(78, ' ');

class StationEntry : public ::testing::Test {
  protected:
    void SetUp() override { names_fixtures::StartTable(); }
};

std::string AddressBytes(const StationAddress& a) {
    std::string s;
    for (std::size_t i = 0; i < a.Size(); ++i) s += std::to_string(a[i]) + " ";
    return s;
}

TEST(HexTextToAddress, DigitsAndOtherCharacters) {
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"0123456789AB", "1 35 69 103 137 171 "},
        {"FFFFFF000000", "255 255 255 0 0 0 "},
        // A lower-case letter as the second of a pair gives 32 more than its capital.
        {"0a0A0f0F0000", "42 10 47 15 0 0 "},
        // As the first of a pair: (16 * 47 + 15) mod 256.
        {"fF0000000000", "255 0 0 0 0 0 "},
        // A blank is 16 less than "0", giving the low byte of -16; "G0" is 256, wrapping to 0.
        {"0 G0:0000000", "240 0 48 0 0 0 "},
    };
    for (const Case& c : cases) {
        const StationAddress a = HexTextToAddress(c.text);
        EXPECT_EQ(a.Size(), 6u) << c.text;
        EXPECT_EQ(AddressBytes(a), c.bytes) << c.text;
    }
}

TEST_F(StationEntry, EnterHexAddressTakesExactlyTwelveDigits) {
    MoveTo(10, 5);
    harness::PushText("0123456789A");
    harness::PushKey(Key::Enter);  // ignored: eleven digits
    harness::PushText("B");
    harness::PushText("C");  // a thirteenth digit is ignored
    harness::PushKey(Key::Enter);
    FixedString<12> text;
    EXPECT_TRUE(EnterHexAddress(text));
    EXPECT_EQ(text.View(), "0123456789AB");
    EXPECT_EQ(harness::TextAt(10, 5, 13), "0123456789AB ");
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);
}

TEST_F(StationEntry, EnterHexAddressWithNoDigitsOrEscGivesUp) {
    struct Case {
        const char* name;
        void (*push)();
    } cases[] = {
        {"Enter at once", [] { harness::PushKey(Key::Enter); }},
        {"digits erased, then Enter",
         [] {
             harness::PushText("12");
             harness::PushKeys({Key::Backspace, Key::Backspace, Key::Enter});
         }},
        {"Esc after digits",
         [] {
             harness::PushText("12345");
             harness::PushKey(Key::Esc);
         }},
    };
    for (const Case& c : cases) {
        harness::Start();
        MoveTo(10, 5);
        c.push();
        harness::PushText("x");  // must be left unread
        FixedString<12> text;
        EXPECT_FALSE(EnterHexAddress(text)) << c.name;
        EXPECT_EQ(harness::PendingKeyCodes(), 1u) << c.name;
    }
}

TEST_F(StationEntry, EnterHexAddressUpcasesAndIgnoresOtherKeys) {
    MoveTo(10, 5);
    harness::PushText("ab");
    harness::PushCodes({'G', ' ', 9, 'z', 200});
    harness::PushKeys({Key::Up, Key::F1, Key::Down});  // 'H', ';', 'P': not digits
    harness::PushKeys({Key::F7, Key::F10});            // 65 and 68: "A" and "D"
    harness::PushText("cdef9x00");
    harness::PushText("7");
    harness::PushKey(Key::Backspace);
    harness::PushText("1");
    harness::PushKey(Key::Enter);
    FixedString<12> text;
    ASSERT_TRUE(EnterHexAddress(text));
    EXPECT_EQ(text.View(), "ABADCDEF9001");
    EXPECT_EQ(harness::TextAt(10, 5, 12), "ABADCDEF9001");
    // Typed lower case gives the address of the capitals.
    EXPECT_EQ(AddressBytes(HexTextToAddress(text)), "171 173 205 239 144 1 ");
}

TEST_F(StationEntry, AddingANewStationListsItLastAndUnseen) {
    AddStations(3);
    harness::PushText("0200000000ab");
    harness::PushKey(Key::Enter);
    EXPECT_THROW(AddOrRenameStation(0), harness::OutOfKeys);
    // Waiting at the name prompt.
    EXPECT_EQ(harness::TextAt(2, 22, 37), "Station Address in Hex: 0200000000AB ");
    EXPECT_EQ(harness::TextAt(2, 23, 35), "Station Name (1 - 12 characters):  ");
    EXPECT_EQ(g_screen.cursorX, 36);
    EXPECT_EQ(g_screen.cursorY, 23);

    harness::Start();
    harness::PushText("0200000000ab");
    harness::PushKey(Key::Enter);
    harness::PushText("Router");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(AddOrRenameStation(0));
    ASSERT_EQ(StationCount, 4);
    EXPECT_EQ(NameOf(4), "Router");
    EXPECT_EQ(StationTable[4].Address, Address(0xAB));
    EXPECT_FALSE(StationTable[4].Seen);
    EXPECT_EQ(StationTable[4].DisplayOrder, 4);
    EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
    EXPECT_FALSE(StationTableFullShown);
}

TEST_F(StationEntry, AnAddressAlreadyListedOnlyChangesTheName) {
    AddStations(3);
    StationTable[2].PacketCount = 17;
    harness::PushText(Hex(2));
    harness::PushKey(Key::Enter);
    harness::PushText("Printer");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(AddOrRenameStation(0));
    EXPECT_EQ(StationCount, 3);
    EXPECT_EQ(NameOf(2), "Printer");
    EXPECT_EQ(StationTable[2].PacketCount, 17);
    EXPECT_TRUE(StationTable[2].Seen);
}

TEST_F(StationEntry, AnEmptyOrEscapedNameChangesNothing) {
    struct Case {
        uint16_t index;
        Key end;
        bool typeFirst;
    } cases[] = {
        {0, Key::Enter, false}, {0, Key::Esc, true}, {2, Key::Enter, false}, {2, Key::Esc, true}};
    for (const Case& c : cases) {
        harness::Start();
        names_fixtures::StartTable();
        AddStations(3);
        if (c.index == 0) {
            harness::PushText(Hex(9));
            harness::PushKey(Key::Enter);
        }
        if (c.typeFirst) harness::PushText("abc");
        harness::PushKey(c.end);
        EXPECT_FALSE(AddOrRenameStation(c.index));
        EXPECT_EQ(StationCount, 3);
        EXPECT_EQ(NameOf(2), "S2");
        EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
        EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
    }
}

TEST_F(StationEntry, RenamingShowsTheStationsAddressAndTakesTwelveCharacters) {
    AddStations(3);
    StationTable[3].PacketCount = 5;
    harness::PushText("Twelve chars+");
    EXPECT_THROW(AddOrRenameStation(3), harness::OutOfKeys);
    EXPECT_EQ(harness::TextAt(2, 22, 37), "Station Address in Hex: " + Hex(3) + " ");
    EXPECT_EQ(harness::TextAt(36, 23, 13), "Twelve chars ");

    harness::Start();
    harness::PushText("Twelve chars+");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(AddOrRenameStation(3));
    EXPECT_EQ(NameOf(3), "Twelve chars");
    EXPECT_EQ(StationTable[3].PacketCount, 5);
    EXPECT_EQ(StationCount, 3);
}

TEST_F(StationEntry, AFullTableRefusesANewStationButRenamesAListedOne) {
    AddStations(MaxStations);
    harness::PushText("02FFFFFFFFFF");
    harness::PushKey(Key::Enter);
    harness::PushText("One more");
    harness::PushKey(Key::Enter);
    EXPECT_FALSE(AddOrRenameStation(0));
    EXPECT_TRUE(StationTableFullShown);
    EXPECT_EQ(StationCount, MaxStations);
    EXPECT_EQ(FindStation(HexTextToAddress("02FFFFFFFFFF")), 0);
    EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 20), "Station table full  ");
    ASSERT_EQ(harness::Tones().size(), 2u);
    EXPECT_EQ(harness::Tones()[0].hz, 1000);
    EXPECT_EQ(harness::Tones()[1].hz, 0);

    harness::Start();
    harness::PushText(Hex(700));
    harness::PushKey(Key::Enter);
    harness::PushText("Still fine");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(AddOrRenameStation(0));
    EXPECT_FALSE(StationTableFullShown);
    EXPECT_EQ(NameOf(700), "Still fine");
    EXPECT_TRUE(harness::Tones().empty());
}

TEST_F(StationEntry, DeletingRebuildsTheTableWithoutTheStation) {
    AddStations(8);
    for (uint16_t i = 1; i <= 8; ++i) {
        StationTable[i].PacketCount = 10 * i;
        StationTable[i].ByteCount = 100000 * i;
    }
    StationTable[3].Name = "Zed";
    SortByName();  // the rebuild brings back the table order

    harness::PushText("y");
    DeleteStation(5);
    ASSERT_EQ(StationCount, 7);
    const char* names[] = {"S1", "S2", "Zed", "S4", "S6", "S7", "S8"};
    const uint32_t addresses[] = {1, 2, 3, 4, 6, 7, 8};
    for (uint16_t i = 1; i <= 7; ++i) {
        EXPECT_EQ(NameOf(i), names[i - 1]) << i;
        EXPECT_EQ(StationTable[i].Address, Address(addresses[i - 1])) << i;
        EXPECT_EQ(StationTable[i].PacketCount, 0) << i;
        EXPECT_FALSE(StationTable[i].Seen) << i;
        EXPECT_EQ(StationTable[i].DisplayOrder, i) << i;
        EXPECT_EQ(FindStation(Address(addresses[i - 1])), i) << i;
    }
    EXPECT_EQ(FindStation(Address(5)), 0);
    // Byte counts start again like that of a station inserted now.
    const uint16_t fresh = names_fixtures::Add(99, "new");
    for (uint16_t i = 1; i <= 7; ++i)
        EXPECT_EQ(StationTable[i].ByteCount, StationTable[fresh].ByteCount);
    EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
}

TEST_F(StationEntry, DeletionAsksWithTheAddress) {
    AddStations(8);
    harness::PushText("q");  // ignored
    EXPECT_THROW(DeleteStation(5), harness::OutOfKeys);
    EXPECT_EQ(harness::TextAt(2, 22, 37), "Delete station " + Hex(5) + " (y/n) ?  ");
    EXPECT_EQ(g_screen.cursorX, 38);
}

TEST_F(StationEntry, NoOrEscKeepsTheTable) {
    struct Case {
        uint8_t key;
        const char* row22;
    } cases[] = {{'n', ""}, {'N', ""}, {27, "Delete station 020000000005 (y/n) ? "}};
    for (const Case& c : cases) {
        harness::Start();
        names_fixtures::StartTable();
        AddStations(8);
        StationTable[5].PacketCount = 50;
        harness::PushCodes({c.key});
        DeleteStation(5);
        EXPECT_EQ(StationCount, 8);
        EXPECT_EQ(StationTable[5].PacketCount, 50);
        EXPECT_EQ(NameOf(5), "S5");
        // Esc writes nothing more and leaves the blanking to the screen.
        std::string row22 = c.row22;
        row22.resize(78, ' ');
        EXPECT_EQ(harness::TextAt(2, 22, 78), row22) << int(c.key);
    }
}

TEST_F(StationEntry, DeletingTheOnlyStationEmptiesTheTable) {
    AddStations(1);
    harness::PushText("Y");
    DeleteStation(1);
    EXPECT_EQ(StationCount, 0);
    EXPECT_EQ(FindStation(Address(1)), 0);
}

TEST_F(StationEntry, ClearAllStationsEmptiesTheTableAndThePromptArea) {
    AddStations(30);
    WriteAt(2, 23, "message");
    ClearAllStations();
    EXPECT_EQ(StationCount, 0);
    EXPECT_EQ(FindStation(Address(7)), 0);
    EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
    EXPECT_EQ(g_screen.cursorX, 2);
    EXPECT_EQ(g_screen.cursorY, 22);
}

}  // namespace
