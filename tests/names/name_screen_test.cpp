/*
 * Plays scripted keys into the name assignment screen, then compares the cells left on the screen
 * and the station table with what the keys should have done. A test queues its keys first, because
 * RunNameAssignment reads them within the one call; RunScreen adds the Esc that ends it. Two tests
 * call DrawNameList and one calls OnKey directly, without the key loop. The case loops that run
 * the screen also empty the station table before each case, since the table outlives
 * harness::Start. List row r is screen row 7 + r, from column 28, and station positions count from
 * 1.
 */
#include "names/name_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "harness.h"
#include "names_screen_fixtures.h"
#include "stations/grid_view.h"

namespace {

using harness::Key;
using names_fixtures::Hex;

constexpr uint8_t TextAttr = 0x1F;       // WindowText, white on blue
constexpr uint8_t HighlightAttr = 0x71;  // Highlight, blue on light grey
constexpr uint8_t FrameAttr = 0x1E;      // WindowFrame, yellow on blue

// 67 columns but 71 bytes, as each arrow takes two bytes more than its column. Padded counts bytes
// and would stop 4 columns short of 78, so the row below gets its 11 blanks from the column count.
const std::string CommandPrompt =
    std::string(10, ' ') + "Choose Name Using ↑↓ PgUp PgDn & Enter or Select Function";
// The prompt row from column 2 to 79 (the arrows take three bytes each).
const std::string CommandPromptRow = CommandPrompt + std::string(78 - 67, ' ');
const std::string EmptyPrompt = std::string(32, ' ') + "SELECT FUNCTION";

// Counts bytes, not columns, and also cuts text longer than width, so it suits ASCII text.
std::string Padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// A list row as DrawNameList writes it: address, blank, name padded to 12.
std::string ListRow(uint32_t n, const std::string& name) {
    // 12 digits, a blank and 12 columns of name make 25. The window is 27 wide, which is why the
    // callers add two blanks.
    return Hex(n) + " " + Padded(name, 12);
}

// The list row (1 to 12) in the highlight colours, 0 when none is.
int HighlightedRow() {
    int found = 0;
    for (int row = 1; row <= 12; ++row) {
        // A second highlighted row turns the result into -1, which equals no expected row: rows 2
        // and 3 lit give 2, then -1, and a third leaves it at -1. Column 28 alone decides for its
        // row.
        if (harness::AttrAt(28, 7 + row) == HighlightAttr) found = found ? -1 : row;
    }
    return found;
}

// Reads the full window width, columns 28 to 54, so leftovers behind a shorter row are seen too.
std::string ListText(int row) {
    return harness::TextAt(28, 7 + row, 27);
}

class NameScreenTest : public ::testing::Test, protected names_fixtures::NamesWorld {
  protected:
    // Runs the screen over the scripted keys, then Esc.
    void RunScreen(const std::vector<Key>& keys = {}) {
        // The queue is read in order, so keys a test pushed before the call come ahead of these,
        // and the Esc comes last. A prompt still open at that point would take this Esc for
        // itself, leaving none to end the screen.
        for (Key k : keys) harness::PushKey(k);
        harness::PushKey(Key::Esc);
        nameScreen.RunNameAssignment();
    }
};

TEST_F(NameScreenTest, SetUpOnAnEmptyTable) {
    // Set to the other mode first, so that the check after the run proves the screen itself
    // switched it.
    grid.Ids = IdMode::Address;
    RunScreen();
    EXPECT_EQ(grid.Ids, IdMode::Name);
    EXPECT_FALSE(ui.screen.IsCursorVisible());

    // The command window, double lines top and bottom.
    EXPECT_EQ(harness::CharAt(1, 21), 213);
    // In the PC character set 205 is the double line and 179 the single upright; 213 and 190 are
    // the corners that join the two.
    EXPECT_EQ(harness::CharAt(40, 21), 205);
    EXPECT_EQ(harness::CharAt(1, 22), 179);
    EXPECT_EQ(harness::CharAt(80, 23), 179);
    EXPECT_EQ(harness::CharAt(80, 24), 190);
    EXPECT_EQ(harness::AttrAt(1, 22), FrameAttr);

    EXPECT_EQ(harness::TextAt(2, 22, 78), Padded(EmptyPrompt, 78));
    EXPECT_EQ(harness::TextAt(2, 23, 78), std::string(78, ' '));
    for (int x = 2; x <= 79; ++x) EXPECT_EQ(harness::AttrAt(x, 22), TextAttr) << x;

    EXPECT_EQ(harness::RowText(25),
              " F2-Add Name  F3-Del Name  F4-Sort Addr  F5-Sort Name  F6-Load  F7-Save  F8-Clr ");
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(harness::AttrAt(x, 25), 0x1F) << x;

    // The titled window: title centred over the 27 columns from column 28.
    EXPECT_EQ(harness::TextAt(26, 6, 29), "       Name Assignments      ");
    EXPECT_EQ(harness::CharAt(25, 7), 204);
    EXPECT_EQ(harness::CharAt(27, 8), 179);
    for (int row = 1; row <= 12; ++row) EXPECT_EQ(ListText(row), std::string(27, ' ')) << row;
    EXPECT_EQ(harness::CharAt(26, 8), ' ');
    EXPECT_EQ(harness::CharAt(26, 19), ' ');
    EXPECT_EQ(HighlightedRow(), 0);
}

TEST_F(NameScreenTest, EnterAndF3DoNothingOnAnEmptyTable) {
    RunScreen();
    // The dump of a run without keys is the yardstick: if Enter or F3 opened a prompt, it would
    // change the screen or swallow the closing Esc.
    const std::string before = harness::Dump();
    harness::Start();
    RunScreen({Key::Enter, Key::F3, Key::Enter});
    EXPECT_EQ(harness::Dump(), before);
    EXPECT_EQ(stations.Count, 0);
}

TEST_F(NameScreenTest, ListRowsAndTheHighlight) {
    Add(1, "Hello");
    Add(2, "TwelveLetter");
    Add(3, "");
    RunScreen({Key::Down});
    EXPECT_EQ(harness::TextAt(2, 22, 67), CommandPrompt);
    EXPECT_EQ(ListText(1), ListRow(1, "Hello") + "  ");
    EXPECT_EQ(ListText(2), ListRow(2, "TwelveLetter") + "  ");
    EXPECT_EQ(ListText(3), ListRow(3, "") + "  ");
    EXPECT_EQ(ListText(4), std::string(27, ' '));
    EXPECT_EQ(HighlightedRow(), 2);
    // The highlight covers the 25 written characters only.
    for (int x = 28; x <= 52; ++x) EXPECT_EQ(harness::AttrAt(x, 9), HighlightAttr) << x;
    // The two columns after them keep the blank of the window.
    EXPECT_EQ(harness::AttrAt(53, 9), FrameAttr);
    EXPECT_EQ(harness::AttrAt(54, 9), FrameAttr);
    EXPECT_EQ(harness::AttrAt(28, 8), TextAttr);
}

TEST_F(NameScreenTest, ScrollMarks) {
    // The up mark (30) shows when there are positions before the first shown, the down mark (31)
    // when some follow the last. With 30 stations and 14 downs the selection is 15, the first
    // shown 15 - 11 = 4 and the last 15, so both stand.
    struct Case {
        uint32_t stations;
        int downs;
        uint8_t up, down;
        uint32_t firstShown;
        int highlighted;
    } cases[] = {
        {12, 11, ' ', ' ', 1, 12},
        {13, 0, ' ', 31, 1, 1},
        {13, 12, 30, ' ', 2, 12},
        {30, 14, 30, 31, 4, 12},
    };
    for (const Case& c : cases) {
        harness::Start();
        stations.ClearStationTable();
        AddStations(c.stations);
        for (int i = 0; i < c.downs; ++i) harness::PushKey(Key::Down);
        RunScreen();
        const std::string what =
            std::to_string(c.stations) + " stations, " + std::to_string(c.downs) + " downs";
        EXPECT_EQ(harness::CharAt(26, 8), c.up) << what;
        EXPECT_EQ(harness::CharAt(26, 19), c.down) << what;
        EXPECT_EQ(ListText(1).substr(0, 12), Hex(c.firstShown)) << what;
        EXPECT_EQ(HighlightedRow(), c.highlighted) << what;
    }
}

TEST_F(NameScreenTest, MovingTheSelectionBackScrollsTheListBack) {
    AddStations(30);
    for (int i = 0; i < 20; ++i) harness::PushKey(Key::Down);
    for (int i = 0; i < 15; ++i) harness::PushKey(Key::Up);
    RunScreen();
    // Selection 6, first shown position 6 (it went up to 10 on the way down).
    EXPECT_EQ(ListText(1).substr(0, 12), Hex(6));
    EXPECT_EQ(HighlightedRow(), 1);
    EXPECT_EQ(harness::CharAt(26, 8), 30);
}

TEST_F(NameScreenTest, PageKeysMoveByElevenWithinTheList) {
    // A page is 11 positions, one less than the rows shown. From 1, PgDn gives 12, 23 and then 34,
    // which is held at 30; PgUp from 12 gives 1 and stays there.
    struct Case {
        uint32_t stations;
        std::vector<Key> keys;
        uint32_t selected;  // the station at the selection
    } cases[] = {
        {5, {Key::PgDn}, 5},
        {5, {Key::PgDn, Key::PgUp}, 1},
        {30, {Key::PgDn}, 12},
        {30, {Key::PgDn, Key::PgDn}, 23},
        {30, {Key::PgDn, Key::PgDn, Key::PgDn}, 30},
        {30, {Key::PgDn, Key::PgDn, Key::Down, Key::PgUp}, 13},
        {30, {Key::PgDn, Key::PgUp, Key::PgUp, Key::Up}, 1},
        {30, {Key::Down, Key::Down, Key::Up}, 2},
    };
    for (const Case& c : cases) {
        harness::Start();
        stations.ClearStationTable();
        AddStations(c.stations);
        RunScreen(c.keys);
        const int row = HighlightedRow();
        // No highlight gives 0 and two give -1; reading a list row with either would look outside
        // the list.
        ASSERT_GT(row, 0);
        EXPECT_EQ(ListText(row).substr(0, 12), Hex(c.selected))
            << c.stations << " stations, " << c.keys.size() << " keys";
    }
}

// On a PC keyboard Down has scan code 80, the code of the letter P, and F2 has 60, the code of
// "<". The first keys walk 1, 2, 3, 2; the rename through F2 then selects position 3, and "HQ"
// goes up to 2 and a page down, held at 3.
TEST_F(NameScreenTest, PlainCharactersActAsTheKeysOfTheirCodes) {
    AddStations(3);
    // "P" is Down, "H" is Up, "Q" is PgDn; "<" is F2.
    harness::PushText("PPH");
    harness::PushText("<");
    harness::PushText(Hex(3));
    harness::PushKey(Key::Enter);
    harness::PushText("Third");
    harness::PushKey(Key::Enter);
    harness::PushText("HQ");
    RunScreen();
    EXPECT_EQ(NameOf(3), "Third");
    EXPECT_EQ(HighlightedRow(), 3);

    harness::Start();
    harness::PushText("B");  // F8
    RunScreen();
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(harness::TextAt(2, 22, 47), EmptyPrompt);
}

// Every command key of the table against the plain character of its code: the same keys
// after it (an Esc closes any prompt it opens) leave the same screen and the same table.
TEST_F(NameScreenTest, EveryCommandAndItsTwinActAlike) {
    const struct {
        Key key;
        char twin;
    } cases[] = {
        {Key::F2, '<'},   {Key::F3, '='},   {Key::F4, '>'},   {Key::F5, '?'},
        {Key::F6, '@'},   {Key::F7, 'A'},   {Key::F8, 'B'},   {Key::Up, 'H'},
        {Key::PgUp, 'I'}, {Key::Down, 'P'}, {Key::PgDn, 'Q'},
    };
    for (const auto& c : cases) {
        std::string screens[2];
        std::vector<std::string> tables[2];
        for (int twin = 0; twin < 2; ++twin) {
            harness::Start();
            stations.ClearStationTable();
            // Listed as Gamma, Alpha, Beta, which is sorted neither by address nor by name, so
            // either sort changes the list. The two Downs below select the last position and so
            // leave Up and PgUp room to move.
            Add(3, "Gamma");
            Add(1, "Alpha");
            Add(2, "Beta");
            harness::PushKeys({Key::Down, Key::Down});
            if (twin) {
                harness::PushText(std::string(1, c.twin));
            } else {
                harness::PushKey(c.key);
            }
            // A command without a prompt leaves this Esc to the list, where it ends the screen
            // before Up is read; after a prompt, Up still runs.
            harness::PushKeys({Key::Esc, Key::Up});
            RunScreen();
            screens[twin] = harness::Dump();
            for (int p = 1; p <= stations.Count; ++p)
                tables[twin].push_back(NameOf(stations.Table[p].DisplayOrder));
        }
        EXPECT_EQ(screens[1], screens[0]) << c.twin;
        EXPECT_EQ(tables[1], tables[0]) << c.twin;
    }
}

TEST_F(NameScreenTest, KeysOutsideTheTableDoNothing) {
    AddStations(3);
    // ::Key is the program's own key type, spelt out because plain Key means the harness's here.
    const ::Key others[] = {::Key::ExtendedKey(ScanF1),
                            ::Key::ExtendedKey(ScanF9),
                            ::Key::ExtendedKey(ScanF10),
                            ::Key::ExtendedKey(ScanF12),
                            ::Key::ExtendedKey(ScanLeft),
                            ::Key::ExtendedKey(ScanRight),
                            ::Key::ExtendedKey(ScanHome),
                            ::Key::ExtendedKey(ScanEnd),
                            ::Key::ExtendedKey(ScanDelete),
                            ::Key::Plain('a'),
                            ::Key::Plain(' '),
                            ::Key::Plain(KeyTab)};
    const std::string before = harness::Dump();
    for (const ::Key key : others) {
        // OnKey is called without the key loop, so its verdict on a key is seen directly; the Esc
        // below is the contrast, as it answers Exit.
        EXPECT_EQ(nameScreen.OnKey(key), NameScreen::Handled::No) << int(key.Command());
    }
    EXPECT_EQ(harness::Dump(), before);
    EXPECT_EQ(stations.Count, 3);
    EXPECT_EQ(nameScreen.OnKey(::Key::Plain(KeyEsc)), NameScreen::Handled::Exit);
}

// The export keeps what a station's counters held since the start: it is told right before
// the table is emptied, while the stations are still there.
TEST_F(NameScreenTest, DeletingAndEmptyingRetireTheTableFirst) {
    AddStations(4);
    harness::PushKeys({Key::F3});
    harness::PushText("n");
    RunScreen();
    EXPECT_TRUE(resets.tableCounts.empty()) << "a station kept retires nothing";

    harness::Start();
    harness::PushKeys({Key::F3});
    harness::PushText("y");
    harness::PushKey(Key::F8);
    RunScreen();
    // Each entry is the station count at the moment of the call: 4 before the deletion and 3
    // before F8, so both calls came ahead of the change.
    EXPECT_EQ(resets.tableCounts, (std::vector<uint16_t>{4, 3}));
    EXPECT_EQ(stations.Count, 0);
}

TEST_F(NameScreenTest, SaveAndLoadKeysWriteTheCommandPromptWhenTheyEndWell) {
    // Each is left at its file name prompt with Esc; a second Esc leaves the screen.
    for (const char* key : {"A", "@"}) {
        harness::Start();
        stations.ClearStationTable();
        AddStations(20);
        for (int i = 0; i < 15; ++i) harness::PushKey(Key::Down);
        harness::PushText(key);
        harness::PushKey(Key::Esc);
        RunScreen();
        EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow) << key;
        EXPECT_EQ(stations.Count, 20) << key;
        // Load puts the selection back on the first position; Save leaves it.
        const uint32_t selected = *key == '@' ? 1 : 16;
        EXPECT_EQ(ListText(HighlightedRow()).substr(0, 12), Hex(selected)) << key;
    }
}

TEST_F(NameScreenTest, F2AddsAStationAndSelectsTheLastPosition) {
    AddStations(20);
    harness::PushKey(Key::F2);
    harness::PushText("02000000ffff");
    harness::PushKey(Key::Enter);
    harness::PushText("New one");
    harness::PushKey(Key::Enter);
    RunScreen();
    ASSERT_EQ(stations.Count, 21);
    // 21 stations with the last one selected put position 10 on the first row and 21 on row 12.
    // The address was typed in small letters and is listed in capitals.
    EXPECT_EQ(ListText(12), ListRow(0xFFFF, "New one") + "  ");
    EXPECT_EQ(HighlightedRow(), 12);
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 78), std::string(78, ' '));
}

TEST_F(NameScreenTest, F2WithAListedAddressSelectsTheLastPositionToo) {
    AddStations(5);
    harness::PushKey(Key::F2);
    harness::PushText(Hex(2));
    harness::PushKey(Key::Enter);
    harness::PushText("Renamed");
    harness::PushKey(Key::Enter);
    RunScreen();
    // The listed station is renamed in place, so the count stays 5, yet the selection goes to
    // position 5 and not to the renamed 2.
    EXPECT_EQ(stations.Count, 5);
    EXPECT_EQ(ListText(2), ListRow(2, "Renamed") + "  ");
    EXPECT_EQ(HighlightedRow(), 5);
}

TEST_F(NameScreenTest, F2GivenUpLeavesTheSelection) {
    AddStations(5);
    harness::PushKeys({Key::Down, Key::F2, Key::Enter});
    RunScreen();
    EXPECT_EQ(stations.Count, 5);
    EXPECT_EQ(HighlightedRow(), 2);
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
}

TEST_F(NameScreenTest, EnterRenamesTheSelectedStation) {
    AddStations(5);
    harness::PushKeys({Key::Down, Key::Down, Key::Enter});
    harness::PushText("Gateway");
    harness::PushKeys({Key::Enter, Key::Down, Key::Enter, Key::Enter});  // then an empty name
    RunScreen();
    EXPECT_EQ(NameOf(3), "Gateway");
    // An empty name given at the rename prompt keeps the old one instead of clearing it.
    EXPECT_EQ(NameOf(4), "S4");
    EXPECT_EQ(ListText(3), ListRow(3, "Gateway") + "  ");
    EXPECT_EQ(HighlightedRow(), 4);
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
}

// A paste is text for the prompt it lands in and never commands: "B" is F8's code, "@" F6's.
TEST_F(NameScreenTest, PastedTextGoesOnlyIntoAPrompt) {
    AddStations(3);
    harness::PushKey(Key::Enter);
    // The line end in the paste closes the name prompt, and the B after it is dropped; taken as F8
    // it would empty the table, which the later count of 4 rules out.
    harness::PushPaste("HELLO\nB");
    harness::PushPaste("B@A<\n");  // at the list: nothing happens
    // F2 with a pasted address: its line end ends the address, the rest of the paste is not
    // the name.
    harness::PushKey(Key::F2);
    harness::PushPaste("0200000000ab\nOops\n");
    harness::PushText("Typed");
    harness::PushKey(Key::Enter);
    RunScreen();
    EXPECT_EQ(stations.Count, 4);
    EXPECT_EQ(NameOf(1), "HELLO");
    EXPECT_EQ(NameOf(2), "S2");
    EXPECT_EQ(Hex(0xAB), "0200000000AB");
    EXPECT_EQ(NameOf(4), "Typed");
    EXPECT_EQ(ListText(4), ListRow(0xAB, "Typed") + "  ");
}

TEST_F(NameScreenTest, NamesKeepPcCharactersAndShowThemBack) {
    AddStations(1);
    harness::PushKey(Key::Enter);
    harness::PushCodes({'C', 'a', 'f', 130, ' ', 128, 176});  // "Café Ç░"
    harness::PushKey(Key::Enter);
    RunScreen();
    EXPECT_EQ(stations.Table[1].Name.View(), "Caf\x82 \x80\xB0");
    // The name is 7 columns but more bytes in UTF-8, so ListRow cannot pad it: 5 blanks fill the
    // field to 12 and 2 more the window.
    EXPECT_EQ(ListText(1), Hex(1) + " Café Ç░" + std::string(5 + 2, ' '));
}

TEST_F(NameScreenTest, ControlCharactersInANameShowAsGlyphs) {
    // A names file can give a name any byte; the list must keep its layout.
    Add(1, std::string_view("A\rB\nC\bD\a", 8));
    Add(2, "Next");
    RunScreen();
    // The 8 bytes take 8 columns, with 4 blanks to fill 12. A carriage return or backspace obeyed
    // instead of drawn would shift the row or spill into the next.
    EXPECT_EQ(ListText(1), Hex(1) + " A♪B◙C◘D•    " + "  ");
    EXPECT_EQ(ListText(2), ListRow(2, "Next") + "  ");
}

TEST_F(NameScreenTest, F3DeletesTheSelectedStationAfterY) {
    AddStations(8);
    for (int i = 0; i < 4; ++i) harness::PushKey(Key::Down);
    harness::PushKey(Key::F3);
    harness::PushText("y");
    RunScreen();
    ASSERT_EQ(stations.Count, 7);
    EXPECT_EQ(ListText(5), ListRow(6, "S6") + "  ");
    EXPECT_EQ(ListText(8), std::string(27, ' '));
    EXPECT_EQ(HighlightedRow(), 5);
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
}

TEST_F(NameScreenTest, F3NoAndEscKeepTheStation) {
    // Enter only marks the run that types "n"; the key itself is not pushed.
    for (Key answer : {Key::Esc, Key::Enter}) {
        harness::Start();
        stations.ClearStationTable();
        AddStations(3);
        harness::PushKey(Key::F3);
        if (answer == Key::Enter) {
            harness::PushText("n");
        } else {
            harness::PushKey(Key::Esc);
        }
        RunScreen();
        EXPECT_EQ(stations.Count, 3);
        EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
    }
}

TEST_F(NameScreenTest, DeletingTheLastPositionMovesTheSelectionUp) {
    AddStations(3);
    harness::PushKeys({Key::PgDn, Key::F3});
    harness::PushText("y");
    RunScreen();
    EXPECT_EQ(stations.Count, 2);
    EXPECT_EQ(HighlightedRow(), 2);
}

// With the table empty, Enter and F3 must ignore a selection of 1, as no station is listed there.
// F2 then has to bring the selection back onto a real position.
TEST_F(NameScreenTest, AfterDeletingTheOnlyStationF2SelectsTheNewOne) {
    AddStations(1);
    harness::PushKey(Key::F3);
    harness::PushText("y");
    // Down on the empty table leaves the selection at 0, Up makes it 1.
    harness::PushKeys({Key::Down, Key::Up, Key::Enter, Key::F3, Key::F2});
    harness::PushText(Hex(9));
    harness::PushKey(Key::Enter);
    harness::PushText("Back");
    harness::PushKey(Key::Enter);
    RunScreen();
    ASSERT_EQ(stations.Count, 1);
    EXPECT_EQ(ListText(1), ListRow(9, "Back") + "  ");
    EXPECT_EQ(HighlightedRow(), 1);
}

TEST_F(NameScreenTest, F8EmptiesTheTableWithoutAQuestion) {
    AddStations(30);
    for (int i = 0; i < 5; ++i) harness::PushKey(Key::Down);
    harness::PushKey(Key::F8);
    RunScreen();
    EXPECT_EQ(stations.Count, 0);
    for (int row = 1; row <= 12; ++row) EXPECT_EQ(ListText(row), std::string(27, ' ')) << row;
    EXPECT_EQ(harness::CharAt(26, 8), ' ');
    EXPECT_EQ(harness::CharAt(26, 19), ' ');
    EXPECT_EQ(harness::TextAt(2, 22, 78), Padded(EmptyPrompt, 78));
    // The title starts at column 33: 28 + (27 - 16) / 2, rounded down.
    EXPECT_EQ(harness::TextAt(33, 6, 16), "Name Assignments");
}

TEST_F(NameScreenTest, SortsPutTheSelectionOnTheFirstPosition) {
    // Address order and name order are each other's reverse here, so a sort by the wrong field
    // cannot pass. PgDn moves off the first position, so the return to it is seen.
    Add(3, "Alpha");
    Add(1, "Gamma");
    Add(2, "Beta");
    harness::PushKeys({Key::PgDn, Key::F4});
    RunScreen();
    EXPECT_EQ(ListText(1), ListRow(1, "Gamma") + "  ");
    EXPECT_EQ(ListText(2), ListRow(2, "Beta") + "  ");
    EXPECT_EQ(ListText(3), ListRow(3, "Alpha") + "  ");
    EXPECT_EQ(HighlightedRow(), 1);

    harness::Start();
    harness::PushKeys({Key::PgDn, Key::F5});
    RunScreen();
    EXPECT_EQ(ListText(1), ListRow(3, "Alpha") + "  ");
    EXPECT_EQ(ListText(2), ListRow(2, "Beta") + "  ");
    EXPECT_EQ(ListText(3), ListRow(1, "Gamma") + "  ");
    EXPECT_EQ(HighlightedRow(), 1);
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);

    // Enter renames the station at the selection, found through the display order.
    harness::Start();
    harness::PushKeys({Key::Down, Key::Enter});
    harness::PushText("B2");
    harness::PushKey(Key::Enter);
    RunScreen();
    EXPECT_EQ(NameOf(3), "B2");  // the station at index 3 is listed second
}

TEST_F(NameScreenTest, TheTableFullMessageStandsUntilTheNextCommand) {
    AddStations(MaxStations);
    harness::PushKey(Key::F2);
    harness::PushText("02FFFFFFFFFF");
    harness::PushKey(Key::Enter);
    harness::PushText("One more");
    // The refused F2 leaves the selection at 1, so the two Downs end on row 3. Moves leave the
    // message in row 23 alone; F4 in the second run clears it.
    harness::PushKeys({Key::Enter, Key::Down, Key::Down});
    RunScreen();
    EXPECT_EQ(stations.Count, MaxStations);
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
    EXPECT_EQ(harness::TextAt(2, 23, 78), Padded("Station table full", 78));
    EXPECT_EQ(HighlightedRow(), 3);

    harness::Start();
    harness::PushKey(Key::F2);
    harness::PushText("02FFFFFFFFFF");
    harness::PushKey(Key::Enter);
    harness::PushText("One more");
    harness::PushKeys({Key::Enter, Key::Down, Key::F4});
    RunScreen();
    EXPECT_EQ(harness::TextAt(2, 23, 78), std::string(78, ' '));
    EXPECT_EQ(harness::TextAt(2, 22, 78), CommandPromptRow);
}

TEST_F(NameScreenTest, DrawNameListMovesTheFirstShownPositionToTheSelection) {
    AddStations(30);
    // Twelve rows show first to first + 11. Selection 13 from first 1 gives 13 - 11 = 2, selection
    // 5 from 10 gives 5, and 15 lies within 10 to 21, so nothing moves. A selection of 0 gives 1,
    // so that first stays a valid position.
    struct Case {
        int32_t selection, first, firstAfter;
    } cases[] = {
        {1, 1, 1}, {12, 1, 1}, {13, 1, 2}, {30, 1, 19}, {5, 10, 5}, {0, 4, 1}, {15, 10, 10},
    };
    for (const Case& c : cases) {
        int32_t first = c.first;
        nameScreen.DrawNameList(28, 8, 12, 30, c.selection, first);
        EXPECT_EQ(first, c.firstAfter) << c.selection << " from " << c.first;
        EXPECT_EQ(ListText(1).substr(0, 12), Hex(static_cast<uint32_t>(c.firstAfter)));
    }
}

// A real source's full table: positions past 32 767 list as any other, the last on the last row.
TEST_F(NameScreenTest, TheListReachesTheLastOfSixtyFiveThousandStations) {
    stations.Limit = RealStations;
    AddStations(RealStations);
    ASSERT_EQ(stations.Count, RealStations);
    int32_t first = 1;
    nameScreen.DrawNameList(28, 8, 12, RealStations, RealStations, first);
    EXPECT_EQ(first, RealStations - 11);
    EXPECT_EQ(ListText(12), ListRow(RealStations, "S" + std::to_string(RealStations)) + "  ");
    EXPECT_EQ(HighlightedRow(), 12);
    // first is carried over from the last page, so the list has to scroll back to 40000. A signed
    // 16-bit position would turn 40000 into -25536.
    nameScreen.DrawNameList(28, 8, 12, RealStations, 40000, first);
    EXPECT_EQ(first, 40000);
    EXPECT_EQ(ListText(1), ListRow(40000, "S40000") + "  ");
}

}  // namespace
