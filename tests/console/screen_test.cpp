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

TEST(Screen, WindowPositionsTheCursorAndClearsOnlyItself) {
    SetColours(15, 1);
    SetWindow(10, 5, 20, 7);
    ClearWindow();
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 1);
    EXPECT_EQ(AttrAt(10, 5), 0x1F);
    EXPECT_EQ(AttrAt(20, 7), 0x1F);
    EXPECT_EQ(AttrAt(9, 5), 0x07);
    EXPECT_EQ(AttrAt(21, 7), 0x07);
    EXPECT_EQ(AttrAt(10, 8), 0x07);

    MoveTo(3, 2);
    PutText("ab");
    EXPECT_EQ(TextAt(12, 6, 2), "ab");
    EXPECT_EQ(CursorX(), 5);

    MoveTo(12, 1);  // outside the 11-column window: ignored
    EXPECT_EQ(CursorX(), 5);
    EXPECT_EQ(CursorY(), 2);
}

TEST(Screen, TextWrapsAtTheRightEdgeAndScrollsOnTheLastRow) {
    SetWindow(1, 1, 5, 2);
    SetColours(7, 0);
    PutText("abcdefghij");
    // "abcde" wrapped, "fghij" filled row 2 and its wrap scrolled: row 1 now holds "fghij".
    EXPECT_EQ(TextAt(1, 1, 5), "fghij");
    EXPECT_EQ(TextAt(1, 2, 5), "     ");
    EXPECT_EQ(CursorX(), 1);
    EXPECT_EQ(CursorY(), 2);
    EXPECT_EQ(TextAt(6, 1, 3), "   ");  // outside the window nothing moved
}

TEST(Screen, WritingTheLastCellOfTheScreenScrollsIt) {
    WriteAt(1, 1, "top");
    MoveTo(80, 25);
    PutChar('x');
    EXPECT_EQ(TextAt(1, 1, 3), "   ");
    EXPECT_EQ(CharAt(80, 24), 'x');
}

TEST(Screen, ControlCharactersMoveTheCursor) {
    SetWindow(5, 3, 30, 10);
    PutText("abc");
    PutChar(8);
    EXPECT_EQ(CursorX(), 3);
    EXPECT_EQ(CharAt(7, 3), 'c');  // backspace does not erase
    PutChar(13);
    EXPECT_EQ(CursorX(), 1);
    PutChar(10);
    EXPECT_EQ(CursorY(), 2);
    EXPECT_EQ(CursorX(), 1);
    PutChar(8);  // at the left edge it stays
    EXPECT_EQ(CursorX(), 1);
    MoveTo(1, 8);
    PutLine();  // a line end on the last row scrolls
    EXPECT_EQ(CursorY(), 8);
    EXPECT_EQ(CharAt(5, 2), ' ');
    EXPECT_EQ(TextAt(5, 3, 3), "   ");
}

TEST(Screen, ClearToLineEndStopsAtTheWindowEdgeAndKeepsTheCursor) {
    WriteAt(1, 4, std::string(80, 'z'));
    SetWindow(10, 4, 40, 6);
    SetColours(0, 7);
    MoveTo(5, 1);
    ClearToLineEnd();
    EXPECT_EQ(CursorX(), 5);
    EXPECT_EQ(TextAt(13, 4, 1), "z");
    EXPECT_EQ(TextAt(14, 4, 27), std::string(27, ' '));
    EXPECT_EQ(AttrAt(40, 4), 0x70);
    EXPECT_EQ(TextAt(41, 4, 1), "z");
}

TEST(Screen, NumbersAreRightAlignedAndWidenTheirField) {
    WriteNumberAt(1, 1, 42, 5);
    WriteNumberAt(1, 2, 1234567, 3);
    WriteNumberAt(1, 3, -7, 4);
    WriteNumberAt(1, 4, INT64_MIN, 0);
    EXPECT_EQ(TextAt(1, 1, 6), "   42 ");
    EXPECT_EQ(TextAt(1, 2, 8), "1234567 ");
    EXPECT_EQ(TextAt(1, 3, 4), "  -7");
    EXPECT_EQ(TextAt(1, 4, 20), "-9223372036854775808");
}

TEST(Screen, ColourCallsKeepTheOtherHalfOfTheAttribute) {
    SetColours(14, 1);
    EXPECT_EQ(TextAttr(), 0x1E);
    SetTextColour(3);
    EXPECT_EQ(TextAttr(), 0x13);
    SetTextBackground(7);
    EXPECT_EQ(TextAttr(), 0x73);
}

struct BoxCase {
    int style;
    uint8_t topLeft, topRight, bottomLeft, bottomRight, top, bottom, left, right;
};

TEST(ScreenKit, BoxStylesJoinTheirCorners) {
    const BoxCase cases[] = {
        {0, 218, 191, 192, 217, 196, 196, 179, 179},
        {10, 213, 184, 212, 190, 205, 205, 179, 179},
        {15, 201, 187, 200, 188, 205, 205, 186, 186},
        {1, 214, 191, 211, 217, 196, 196, 186, 179},
    };
    for (const BoxCase& c : cases) {
        harness::Start();
        DrawBox(3, 2, 10, 6, c.style, 14, 1);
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
    MoveTo(40, 12);
    SetColours(7, 0);
    DrawBox(1, 1, 80, 4, 0, 1, 3);
    EXPECT_EQ(CursorX(), 40);
    EXPECT_EQ(CursorY(), 12);
    EXPECT_TRUE(IsCursorVisible());
    EXPECT_EQ(TextAttr(), 0x31);  // text written next takes the box's colours

    SetCursorHidden(true);
    DrawBox(5, 5, 9, 9, 15, 14, 1);
    EXPECT_FALSE(IsCursorVisible());  // a hidden cursor stays hidden
}

TEST(ScreenKit, CopyScreenRectPacksRowsWithoutGaps) {
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            WriteCell(x, y,
                      Cell{static_cast<uint8_t>('A' + (x + y) % 26), static_cast<uint8_t>(y)});
    std::array<Cell, 100> buffer{};
    CopyScreenRect(12, 3, 14, 4, buffer, false);
    EXPECT_EQ(buffer[0].ch, ReadCell(12, 3).ch);
    EXPECT_EQ(buffer[2].ch, ReadCell(14, 3).ch);
    EXPECT_EQ(buffer[3].ch, ReadCell(12, 4).ch);
    EXPECT_EQ(buffer[3].attr, 4);
    EXPECT_EQ(buffer[6].ch, 0);  // nothing beyond the 6 cells

    // Written back one column to the left, as the chart scrolls.
    CopyScreenRect(11, 3, 13, 4, buffer, true);
    EXPECT_EQ(ReadCell(11, 3).ch, buffer[0].ch);
    EXPECT_EQ(ReadCell(13, 4).ch, buffer[5].ch);
}

TEST(ScreenKit, CopyScreenRectClampsToTheScreenAndTheBuffer) {
    std::vector<Cell> buffer(3440, Cell{176, 0x17});
    CopyScreenRect(-5, 0, 200, 99, buffer, true);  // the whole screen, as the menu paints
    EXPECT_EQ(CharAt(1, 1), 176);
    EXPECT_EQ(AttrAt(80, 25), 0x17);

    WriteCell(79, 25, Cell{'q', 0x07});
    std::array<Cell, 4> small{};
    CopyScreenRect(78, 24, 85, 30, small, false);  // clamped to 78..80 x 24..25, cut at 4 cells
    EXPECT_EQ(small[0].ch, 176);
    EXPECT_EQ(small[3].ch, 176);  // (78, 25)
    std::array<Cell, 6> whole{};
    CopyScreenRect(78, 24, 85, 30, whole, false);
    EXPECT_EQ(whole[4].ch, 'q');

    std::array<Cell, 2> tiny{{{'x', 1}, {'y', 2}}};
    CopyScreenRect(1, 1, 80, 25, tiny, true);  // never reads past the buffer
    EXPECT_EQ(CharAt(2, 1), 'y');
    EXPECT_EQ(CharAt(3, 1), 176);
}

TEST(ScreenKit, CleanStringUpcasesOnlyAsciiLetters) {
    EXPECT_EQ(CleanString("names.en", CleanUpcase).View(), "NAMES.EN");
    EXPECT_EQ(CleanString("a-z{}\x82\x87", CleanUpcase).View(), "A-Z{}\x82\x87");
    EXPECT_EQ(CleanString("keep", 0).View(), "keep");
    EXPECT_EQ(CleanString(std::string(300, 'x'), CleanUpcase).Size(), 255u);
}

TEST(ScreenKit, MonochromeComesFromTheDisplayAndIsProbedOnce) {
    harness::SetMonochrome(true);
    DetectAdapters();
    EXPECT_TRUE(MonoAdapterPresent);
    harness::SetMonochrome(false);
    ResetAdapterDetection();
    DetectAdapters();
    EXPECT_FALSE(MonoAdapterPresent);
}
