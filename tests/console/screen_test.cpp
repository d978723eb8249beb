// The text screen's window, write, wrap and scroll rules, and the screen kit's boxes, copies
// and string clean-up.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "console/screen_kit.h"
#include "harness.h"

using harness::AttrAt;
using harness::CharAt;
using harness::TextAt;

// The window is 11 columns by 3 rows. The cursor calls count from its top left corner, while
// AttrAt and TextAt take screen coordinates.
TEST(Screen, WindowPositionsTheCursorAndClearsOnlyItself) {
    Screen& screen = harness::TheConsole().screen;
    screen.SetColours(15, 1);
    screen.SetWindow(10, 5, 20, 7);
    screen.ClearWindow();
    EXPECT_EQ(screen.CursorX(), 1);
    EXPECT_EQ(screen.CursorY(), 1);
    EXPECT_EQ(AttrAt(10, 5), 0x1F);
    EXPECT_EQ(AttrAt(20, 7), 0x1F);
    EXPECT_EQ(AttrAt(9, 5), 0x07);
    EXPECT_EQ(AttrAt(21, 7), 0x07);
    EXPECT_EQ(AttrAt(10, 8), 0x07);

    // Window position (3, 2) is screen position (10 + 3 - 1, 5 + 2 - 1) = (12, 6).
    screen.MoveTo(3, 2);
    screen.PutText("ab");
    EXPECT_EQ(TextAt(12, 6, 2), "ab");
    EXPECT_EQ(screen.CursorX(), 5);

    screen.MoveTo(12, 1);  // outside the 11-column window: ignored
    EXPECT_EQ(screen.CursorX(), 5);
    EXPECT_EQ(screen.CursorY(), 2);
}

TEST(Screen, TextWrapsAtTheRightEdgeAndScrollsOnTheLastRow) {
    Screen& screen = harness::TheConsole().screen;
    screen.SetWindow(1, 1, 5, 2);
    screen.SetColours(7, 0);
    screen.PutText("abcdefghij");
    // "abcde" wrapped, "fghij" filled row 2 and its wrap scrolled: row 1 now holds "fghij".
    EXPECT_EQ(TextAt(1, 1, 5), "fghij");
    EXPECT_EQ(TextAt(1, 2, 5), "     ");
    // The wrap happens as soon as the last column is filled, not when a further character arrives,
    // so the cursor already waits in column 1.
    EXPECT_EQ(screen.CursorX(), 1);
    EXPECT_EQ(screen.CursorY(), 2);
    EXPECT_EQ(TextAt(6, 1, 3), "   ");  // outside the window nothing moved
}

TEST(Screen, WritingTheLastCellOfTheScreenScrollsIt) {
    Screen& screen = harness::TheConsole().screen;
    screen.WriteAt(1, 1, "top");
    screen.MoveTo(80, 25);
    screen.PutChar('x');
    // Filling cell (80, 25) wraps at once and scrolls: the top row is lost and the x moves up to
    // row 24.
    EXPECT_EQ(TextAt(1, 1, 3), "   ");
    EXPECT_EQ(CharAt(80, 24), 'x');
}

TEST(Screen, ControlCharactersMoveTheCursor) {
    Screen& screen = harness::TheConsole().screen;
    screen.SetWindow(5, 3, 30, 10);
    screen.PutText("abc");
    // After abc the cursor is in column 4; code 8 takes it to 3, which is screen column 7, still
    // holding the c.
    screen.PutChar(8);
    EXPECT_EQ(screen.CursorX(), 3);
    EXPECT_EQ(CharAt(7, 3), 'c');  // backspace does not erase
    screen.PutChar(13);
    EXPECT_EQ(screen.CursorX(), 1);
    screen.PutChar(10);
    EXPECT_EQ(screen.CursorY(), 2);
    EXPECT_EQ(screen.CursorX(), 1);
    screen.PutChar(8);  // at the left edge it stays
    EXPECT_EQ(screen.CursorX(), 1);
    // The window covers screen rows 3 to 10, so row 8 is its last.
    screen.MoveTo(1, 8);
    screen.PutLine();  // a line end on the last row scrolls
    EXPECT_EQ(screen.CursorY(), 8);
    // The row scrolled out of the window is dropped, not pushed into the screen row above it.
    EXPECT_EQ(CharAt(5, 2), ' ');
    EXPECT_EQ(TextAt(5, 3, 3), "   ");
}

TEST(Screen, ClearToLineEndStopsAtTheWindowEdgeAndKeepsTheCursor) {
    Screen& screen = harness::TheConsole().screen;
    screen.WriteAt(1, 4, std::string(80, 'z'));
    screen.SetWindow(10, 4, 40, 6);
    screen.SetColours(0, 7);
    screen.MoveTo(5, 1);
    screen.ClearToLineEnd();
    EXPECT_EQ(screen.CursorX(), 5);
    EXPECT_EQ(TextAt(13, 4, 1), "z");
    // Window column 5 is screen column 14, and the window ends at 40, which makes 27 cells to
    // clear.
    EXPECT_EQ(TextAt(14, 4, 27), std::string(27, ' '));
    // Cleared cells take the current colours, here 0 on 7, not the ones they had.
    EXPECT_EQ(AttrAt(40, 4), 0x70);
    EXPECT_EQ(TextAt(41, 4, 1), "z");
}

TEST(Screen, NumbersAreRightAlignedAndWidenTheirField) {
    Screen& screen = harness::TheConsole().screen;
    screen.WriteNumberAt(1, 1, 42, 5);
    screen.WriteNumberAt(1, 2, 1234567, 3);
    screen.WriteNumberAt(1, 3, -7, 4);
    // The smallest 64-bit value has no positive counterpart, so formatting by negating it first
    // would overflow.
    screen.WriteNumberAt(1, 4, INT64_MIN, 0);
    EXPECT_EQ(TextAt(1, 1, 6), "   42 ");
    EXPECT_EQ(TextAt(1, 2, 8), "1234567 ");
    EXPECT_EQ(TextAt(1, 3, 4), "  -7");
    EXPECT_EQ(TextAt(1, 4, 20), "-9223372036854775808");
}

// The background sits in the high four bits and the text colour in the low four: 0x1E becomes 0x13
// with text 3, then 0x73 with background 7.
TEST(Screen, ColourCallsKeepTheOtherHalfOfTheAttribute) {
    Screen& screen = harness::TheConsole().screen;
    screen.SetColours(14, 1);
    EXPECT_EQ(screen.TextAttr(), 0x1E);
    screen.SetTextColour(3);
    EXPECT_EQ(screen.TextAttr(), 0x13);
    screen.SetTextBackground(7);
    EXPECT_EQ(screen.TextAttr(), 0x73);
}

struct BoxCase {
    int style;
    uint8_t topLeft, topRight, bottomLeft, bottomRight, top, bottom, left, right;
};

// Style 0 draws single lines, 15 double ones all round, 10 doubles the top and bottom, and 1 the
// left side only. Each corner character has to fit both of the lines that meet in it.
TEST(ScreenKit, BoxStylesJoinTheirCorners) {
    Screen& screen = harness::TheConsole().screen;
    const BoxCase cases[] = {
        {0, 218, 191, 192, 217, 196, 196, 179, 179},
        {10, 213, 184, 212, 190, 205, 205, 179, 179},
        {15, 201, 187, 200, 188, 205, 205, 186, 186},
        {1, 214, 191, 211, 217, 196, 196, 186, 179},
    };
    for (const BoxCase& c : cases) {
        harness::Start();
        screen.DrawBox(3, 2, 10, 6, c.style, 14, 1);
        SCOPED_TRACE(c.style);
        EXPECT_EQ(CharAt(3, 2), c.topLeft);
        EXPECT_EQ(CharAt(10, 2), c.topRight);
        EXPECT_EQ(CharAt(3, 6), c.bottomLeft);
        EXPECT_EQ(CharAt(10, 6), c.bottomRight);
        EXPECT_EQ(CharAt(4, 2), c.top);
        EXPECT_EQ(CharAt(9, 2), c.top);
        EXPECT_EQ(CharAt(4, 6), c.bottom);
        EXPECT_EQ(CharAt(3, 3), c.left);
        EXPECT_EQ(CharAt(10, 5), c.right);
        EXPECT_EQ(AttrAt(3, 2), 0x1E);
        EXPECT_EQ(CharAt(4, 3), ' ');  // only the border is drawn
        EXPECT_EQ(AttrAt(4, 3), 0x07);
        EXPECT_EQ(CharAt(11, 2), ' ');
    }
}

TEST(ScreenKit, BoxKeepsTheCursorAndLeavesItsAttribute) {
    Screen& screen = harness::TheConsole().screen;
    screen.MoveTo(40, 12);
    screen.SetColours(7, 0);
    screen.DrawBox(1, 1, 80, 4, 0, 1, 3);
    EXPECT_EQ(screen.CursorX(), 40);
    EXPECT_EQ(screen.CursorY(), 12);
    EXPECT_TRUE(screen.IsCursorVisible());
    EXPECT_EQ(screen.TextAttr(), 0x31);  // text written next takes the box's colours

    screen.SetCursorHidden(true);
    screen.DrawBox(5, 5, 9, 9, 15, 14, 1);
    EXPECT_FALSE(screen.IsCursorVisible());  // a hidden cursor stays hidden
}

TEST(ScreenKit, CopyScreenRectPacksRowsWithoutGaps) {
    Screen& screen = harness::TheConsole().screen;
    // The character changes with column and row and the attribute is the row number, so a cell
    // copied from a neighbouring place shows up.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            screen.WriteCell(
                x, y, Cell{static_cast<uint8_t>('A' + (x + y) % 26), static_cast<uint8_t>(y)});
    std::array<Cell, 100> buffer{};
    // The last argument gives the direction: false reads the screen into the buffer, true writes
    // the buffer to the screen. With 3 cells to a row, buffer[3] is the first cell of the second
    // row.
    screen.CopyScreenRect(12, 3, 14, 4, buffer, false);
    EXPECT_EQ(buffer[0].ch, screen.ReadCell(12, 3).ch);
    EXPECT_EQ(buffer[2].ch, screen.ReadCell(14, 3).ch);
    EXPECT_EQ(buffer[3].ch, screen.ReadCell(12, 4).ch);
    EXPECT_EQ(buffer[3].attr, 4);
    EXPECT_EQ(buffer[6].ch, 0);  // nothing beyond the 6 cells

    // Written back one column to the left, as the chart scrolls.
    screen.CopyScreenRect(11, 3, 13, 4, buffer, true);
    EXPECT_EQ(screen.ReadCell(11, 3).ch, buffer[0].ch);
    // buffer[5] was read from (14, 4), so it lands one column to the left, at (13, 4).
    EXPECT_EQ(screen.ReadCell(13, 4).ch, buffer[5].ch);
}

TEST(ScreenKit, CopyScreenRectClampsToTheScreenAndTheBuffer) {
    Screen& screen = harness::TheConsole().screen;
    std::vector<Cell> buffer(3440, Cell{176, 0x17});
    screen.CopyScreenRect(-5, 0, 200, 99, buffer, true);  // the whole screen, as the menu paints
    EXPECT_EQ(CharAt(1, 1), 176);
    EXPECT_EQ(AttrAt(80, 25), 0x17);

    screen.WriteCell(79, 25, Cell{'q', 0x07});
    std::array<Cell, 4> small{};
    screen.CopyScreenRect(78, 24, 85, 30, small,
                          false);  // clamped to 78..80 x 24..25, cut at 4 cells
    EXPECT_EQ(small[0].ch, 176);
    EXPECT_EQ(small[3].ch, 176);  // (78, 25)
    std::array<Cell, 6> whole{};
    screen.CopyScreenRect(78, 24, 85, 30, whole, false);
    // Clamping leaves rows of 3 cells, so (79, 25) is at index 3 + 1 = 4. Packing by the 8 columns
    // asked for would put it elsewhere.
    EXPECT_EQ(whole[4].ch, 'q');

    std::array<Cell, 2> tiny{{{'x', 1}, {'y', 2}}};
    screen.CopyScreenRect(1, 1, 80, 25, tiny, true);  // never reads past the buffer
    EXPECT_EQ(CharAt(2, 1), 'y');
    // Two cells are all the buffer has, so the third column keeps the 176 painted earlier.
    EXPECT_EQ(CharAt(3, 1), 176);
}

TEST(ScreenKit, CleanStringUpcasesOnlyAsciiLetters) {
    EXPECT_EQ(CleanString("names.en", CleanUpcase).View(), "NAMES.EN");
    // The brace comes right after z in ASCII, which catches a range that is one too wide; the
    // bytes above 127 stay as they are.
    EXPECT_EQ(CleanString("a-z{}\x82\x87", CleanUpcase).View(), "A-Z{}\x82\x87");
    EXPECT_EQ(CleanString("keep", 0).View(), "keep");
    // The result holds at most 255 characters; the other 45 are cut off without an error.
    EXPECT_EQ(CleanString(std::string(300, 'x'), CleanUpcase).Size(), 255u);
}

// Switching the display both ways shows that the console answers by its present state and does not
// keep the first answer.
TEST(ScreenKit, MonochromeComesFromTheDisplay) {
    Console& console = harness::TheConsole();
    harness::SetMonochrome(true);
    EXPECT_TRUE(console.MonoAdapterPresent());
    harness::SetMonochrome(false);
    EXPECT_FALSE(console.MonoAdapterPresent());
}
