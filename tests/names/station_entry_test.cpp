/*
 * Drives the prompts for typing, renaming and deleting stations by queuing key codes first and
 * then calling the entry code, which reads them in order. Results are checked in the return value,
 * the station table and the text left on screen rows 22 and 23. When the queue runs dry, a waiting
 * prompt throws OutOfKeys, which lets a test stop in mid-prompt and inspect the screen. Table rows
 * count from 1, so 0 is free to mean "ask for an address" as an argument and "not listed" as a
 * search result.
 */
#include "names/station_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "harness.h"
#include "names_screen_fixtures.h"

namespace {

using harness::Key;
using names_fixtures::Address;
using names_fixtures::Hex;

// A prompt row covers columns 2 to 79, hence 78 blanks. Comparing the whole width catches
// leftovers of a longer text.
const std::string BlankPromptRow(78, ' ');

// The references are members of the derived class, so they are bound after the NamesWorld base
// that supplies nameScreen and ui has been constructed.
class StationEntryTest : public ::testing::Test, protected names_fixtures::NamesWorld {
  protected:
    StationEntry& entry = nameScreen.Entry();
    Screen& screen = ui.screen;
};

// Gives the bytes in decimal with a space after each one, the last included, so expected strings
// must end in a space too.
std::string AddressBytes(const StationAddress& a) {
    std::string s;
    for (std::size_t i = 0; i < a.Size(); ++i) s += std::to_string(a[i]) + " ";
    return s;
}

// The conversion does not reject characters that are not hex digits, so these cases pin down its
// plain arithmetic. Characters above "9" count as their code less 55: ":" is 58 - 55 = 3, so ":0"
// gives 3 * 16 = 48.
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

TEST_F(StationEntryTest, EnterHexAddressTakesExactlyTwelveDigits) {
    screen.MoveTo(10, 5);
    harness::PushText("0123456789A");
    harness::PushKey(Key::Enter);  // ignored: eleven digits
    harness::PushText("B");
    harness::PushText("C");  // a thirteenth digit is ignored
    harness::PushKey(Key::Enter);
    FixedString<12> text;
    EXPECT_TRUE(entry.EnterHexAddress(text));
    EXPECT_EQ(text.View(), "0123456789AB");
    // Reads one column past the twelve digits, to show that the refused "C" was not echoed either.
    EXPECT_EQ(harness::TextAt(10, 5, 13), "0123456789AB ");
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);
}

// Enter is ignored after one to eleven digits but ends the entry when there are none, including
// when Backspace has removed them all.
TEST_F(StationEntryTest, EnterHexAddressWithNoDigitsOrEscGivesUp) {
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
        // The fixture lives through the whole loop, so each case needs a fresh start; otherwise
        // the unread "x" of the case before would be taken as input.
        harness::Start();
        screen.MoveTo(10, 5);
        c.push();
        harness::PushText("x");  // must be left unread
        FixedString<12> text;
        EXPECT_FALSE(entry.EnterHexAddress(text)) << c.name;
        EXPECT_EQ(harness::PendingKeyCodes(), 1u) << c.name;
    }
}

TEST_F(StationEntryTest, EnterHexAddressUpcasesAndIgnoresOtherKeys) {
    screen.MoveTo(10, 5);
    harness::PushText("ab");
    harness::PushCodes({'G', ' ', 9, 'z', 200});
    harness::PushKeys({Key::Up, Key::F1, Key::Down});  // 'H', ';', 'P': not digits
    harness::PushKeys({Key::F7, Key::F10});            // 65 and 68: "A" and "D"
    // With "AB" and "AD" already in, this adds seven digits and skips the "x", making eleven. The
    // "7" is the twelfth, and Backspace must make room again for the "1".
    harness::PushText("cdef9x00");
    harness::PushText("7");
    harness::PushKey(Key::Backspace);
    harness::PushText("1");
    harness::PushKey(Key::Enter);
    FixedString<12> text;
    ASSERT_TRUE(entry.EnterHexAddress(text));
    EXPECT_EQ(text.View(), "ABADCDEF9001");
    EXPECT_EQ(harness::TextAt(10, 5, 12), "ABADCDEF9001");
    // Typed lower case gives the address of the capitals.
    EXPECT_EQ(AddressBytes(HexTextToAddress(text)), "171 173 205 239 144 1 ");
}

TEST_F(StationEntryTest, AddingANewStationListsItLastAndUnseen) {
    AddStations(3);
    harness::PushText("0200000000ab");
    harness::PushKey(Key::Enter);
    // The queue ends after the address, so the exception leaves the name prompt standing on screen
    // for the checks below.
    EXPECT_THROW(entry.AddOrRenameStation(0), harness::OutOfKeys);
    // Waiting at the name prompt.
    EXPECT_EQ(harness::TextAt(2, 22, 37), "Station Address in Hex: 0200000000AB ");
    EXPECT_EQ(harness::TextAt(2, 23, 35), "Station Name (1 - 12 characters):  ");
    // The prompt is 33 characters and a space from column 2, so typing starts at 2 + 34 = 36.
    EXPECT_EQ(screen.State().cursorX, 36);
    EXPECT_EQ(screen.State().cursorY, 23);

    // A new start does not empty the station table: the three stations are still there, and the
    // new one becomes number 4.
    harness::Start();
    harness::PushText("0200000000ab");
    harness::PushKey(Key::Enter);
    harness::PushText("Router");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(entry.AddOrRenameStation(0));
    ASSERT_EQ(stations.Count, 4);
    EXPECT_EQ(NameOf(4), "Router");
    EXPECT_EQ(stations.Table[4].Address, Address(0xAB));
    EXPECT_FALSE(stations.Table[4].Seen);
    EXPECT_EQ(stations.Table[4].DisplayOrder, 4);
    EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
    EXPECT_FALSE(entry.StationTableFullShown);
}

// Index 0 asks for an address even when that station exists. A match must keep its row, counts and
// Seen mark, with no second entry added.
TEST_F(StationEntryTest, AnAddressAlreadyListedOnlyChangesTheName) {
    AddStations(3);
    stations.Table[2].PacketCount = 17;
    harness::PushText(Hex(2));
    harness::PushKey(Key::Enter);
    harness::PushText("Printer");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(entry.AddOrRenameStation(0));
    EXPECT_EQ(stations.Count, 3);
    EXPECT_EQ(NameOf(2), "Printer");
    EXPECT_EQ(stations.Table[2].PacketCount, 17);
    EXPECT_TRUE(stations.Table[2].Seen);
}

// Index 0 passes through the address prompt first, while index 2 goes straight to the name. In
// both, giving up at the name must leave the table as it was, even after a valid address or some
// typed letters.
TEST_F(StationEntryTest, AnEmptyOrEscapedNameChangesNothing) {
    struct Case {
        uint16_t index;
        Key end;
        bool typeFirst;
    } cases[] = {
        {0, Key::Enter, false}, {0, Key::Esc, true}, {2, Key::Enter, false}, {2, Key::Esc, true}};
    for (const Case& c : cases) {
        harness::Start();
        // Needed because the table outlasts a new start; without it the stations of the previous
        // case would still be listed.
        stations.ClearStationTable();
        AddStations(3);
        if (c.index == 0) {
            harness::PushText(Hex(9));
            harness::PushKey(Key::Enter);
        }
        if (c.typeFirst) harness::PushText("abc");
        harness::PushKey(c.end);
        EXPECT_FALSE(entry.AddOrRenameStation(c.index));
        EXPECT_EQ(stations.Count, 3);
        EXPECT_EQ(NameOf(2), "S2");
        EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
        EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
    }
}

TEST_F(StationEntryTest, RenamingShowsTheStationsAddressAndTakesTwelveCharacters) {
    AddStations(3);
    stations.Table[3].PacketCount = 5;
    // Thirteen characters: the "+" is beyond the limit and must be neither shown nor stored.
    harness::PushText("Twelve chars+");
    EXPECT_THROW(entry.AddOrRenameStation(3), harness::OutOfKeys);
    EXPECT_EQ(harness::TextAt(2, 22, 37), "Station Address in Hex: " + Hex(3) + " ");
    EXPECT_EQ(harness::TextAt(36, 23, 13), "Twelve chars ");

    harness::Start();
    harness::PushText("Twelve chars+");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(entry.AddOrRenameStation(3));
    EXPECT_EQ(NameOf(3), "Twelve chars");
    EXPECT_EQ(stations.Table[3].PacketCount, 5);
    EXPECT_EQ(stations.Count, 3);
}

TEST_F(StationEntryTest, AFullTableRefusesANewStationButRenamesAListedOne) {
    AddStations(MaxStations);
    harness::PushText("02FFFFFFFFFF");
    harness::PushKey(Key::Enter);
    harness::PushText("One more");
    harness::PushKey(Key::Enter);
    EXPECT_FALSE(entry.AddOrRenameStation(0));
    // The flag tells that the message on row 23 was left standing, unlike the other outcomes,
    // which blank both rows.
    EXPECT_TRUE(entry.StationTableFullShown);
    EXPECT_EQ(stations.Count, MaxStations);
    EXPECT_EQ(stations.FindStation(HexTextToAddress("02FFFFFFFFFF")), 0);
    EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 20), "Station table full  ");
    ASSERT_EQ(harness::Tones().size(), 2u);
    EXPECT_EQ(harness::Tones()[0].hz, 1000);
    // A frequency of 0 is the end of the beep.
    EXPECT_EQ(harness::Tones()[1].hz, 0);

    harness::Start();
    harness::PushText(Hex(700));
    harness::PushKey(Key::Enter);
    harness::PushText("Still fine");
    harness::PushKey(Key::Enter);
    EXPECT_TRUE(entry.AddOrRenameStation(0));
    // The flag was set by the refused call above, so this also shows that a later successful call
    // resets it.
    EXPECT_FALSE(entry.StationTableFullShown);
    EXPECT_EQ(NameOf(700), "Still fine");
    EXPECT_TRUE(harness::Tones().empty());
}

TEST_F(StationEntryTest, DeletingRebuildsTheTableWithoutTheStation) {
    AddStations(8);
    for (uint16_t i = 1; i <= 8; ++i) {
        stations.Table[i].PacketCount = 10 * i;
        stations.Table[i].ByteCount = 100000 * i;
    }
    // "Zed" sorts behind the "S" names, so the sorted order really differs from the table order.
    stations.Table[3].Name = "Zed";
    stations.SortByName();  // the rebuild brings back the table order

    harness::PushText("y");
    // The argument is a table row, not a place in the sorted list: the fifth name there is S6, yet
    // S5 is the one removed. Later rows move down by one, so S6 goes from row 6 to row 5.
    entry.DeleteStation(5);
    ASSERT_EQ(stations.Count, 7);
    const char* names[] = {"S1", "S2", "Zed", "S4", "S6", "S7", "S8"};
    const uint32_t addresses[] = {1, 2, 3, 4, 6, 7, 8};
    for (uint16_t i = 1; i <= 7; ++i) {
        EXPECT_EQ(NameOf(i), names[i - 1]) << i;
        EXPECT_EQ(stations.Table[i].Address, Address(addresses[i - 1])) << i;
        EXPECT_EQ(stations.Table[i].PacketCount, 0) << i;
        EXPECT_FALSE(stations.Table[i].Seen) << i;
        EXPECT_EQ(stations.Table[i].DisplayOrder, i) << i;
        // Searching by address must give the new row numbers, or later lookups would reach the
        // wrong station.
        EXPECT_EQ(stations.FindStation(Address(addresses[i - 1])), i) << i;
    }
    EXPECT_EQ(stations.FindStation(Address(5)), 0);
    // Byte counts start again like that of a station inserted now.
    const uint16_t fresh = Add(99, "new");
    for (uint16_t i = 1; i <= 7; ++i)
        EXPECT_EQ(stations.Table[i].ByteCount, stations.Table[fresh].ByteCount);
    EXPECT_EQ(harness::TextAt(2, 22, 78), BlankPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
}

TEST_F(StationEntryTest, DeletionAsksWithTheAddress) {
    AddStations(8);
    harness::PushText("q");  // ignored
    EXPECT_THROW(entry.DeleteStation(5), harness::OutOfKeys);
    EXPECT_EQ(harness::TextAt(2, 22, 37), "Delete station " + Hex(5) + " (y/n) ?  ");
    // The question takes 36 characters with its final space, so the cursor waits at 2 + 36 = 38.
    // The ignored "q" neither moved it nor left a mark.
    EXPECT_EQ(screen.State().cursorX, 38);
}

TEST_F(StationEntryTest, NoOrEscKeepsTheTable) {
    struct Case {
        uint8_t key;
        const char* row22;
    } cases[] = {{'n', ""}, {'N', ""}, {27, "Delete station 020000000005 (y/n) ? "}};
    for (const Case& c : cases) {
        harness::Start();
        stations.ClearStationTable();
        AddStations(8);
        stations.Table[5].PacketCount = 50;
        harness::PushCodes({c.key});
        entry.DeleteStation(5);
        EXPECT_EQ(stations.Count, 8);
        EXPECT_EQ(stations.Table[5].PacketCount, 50);
        EXPECT_EQ(NameOf(5), "S5");
        // Esc writes nothing more and leaves the blanking to the screen.
        std::string row22 = c.row22;
        // Pads the expected text to the full row, so the empty string for "n" and "N" stands for a
        // blanked row.
        row22.resize(78, ' ');
        EXPECT_EQ(harness::TextAt(2, 22, 78), row22) << int(c.key);
    }
}

TEST_F(StationEntryTest, DeletingTheOnlyStationEmptiesTheTable) {
    AddStations(1);
    // The capital is accepted as well as "y".
    harness::PushText("Y");
    entry.DeleteStation(1);
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(stations.FindStation(Address(1)), 0);
}

TEST_F(StationEntryTest, ClearAllStationsEmptiesTheTableAndThePromptArea) {
    AddStations(30);
    screen.WriteAt(2, 23, "message");
    // No key is queued, so a question here would throw OutOfKeys; the table is cleared without
    // asking.
    entry.ClearAllStations();
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(stations.FindStation(Address(7)), 0);
    EXPECT_EQ(harness::TextAt(2, 23, 78), BlankPromptRow);
    EXPECT_EQ(screen.State().cursorX, 2);
    EXPECT_EQ(screen.State().cursorY, 22);
}

}  // namespace
