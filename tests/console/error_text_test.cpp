// ShowError writing a file result code's text at the cursor.
#include "console/error_text.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "harness.h"

TEST(ErrorText, ShowErrorWritesAtTheCursorInTheCurrentColoursAndEndsTheLine) {
    Screen& screen = harness::TheConsole().screen;
    screen.MoveTo(2, 23);
    screen.PutText("x -- ");
    screen.SetColours(14, 1);
    ShowError(screen, 101);
    // Columns count from 1: "x -- " fills 2 to 6, so the text starts at 7 and its nine letters end
    // at 15. Attribute 0x1E is background 1 times 16 plus foreground 14.
    EXPECT_EQ(harness::TextAt(2, 23, 16), "x -- Disk full  ");
    EXPECT_EQ(harness::AttrAt(7, 23), 0x1E);
    EXPECT_EQ(harness::AttrAt(15, 23), 0x1E);
    EXPECT_EQ(harness::AttrAt(16, 23), 0x07);
    EXPECT_EQ(screen.CursorX(), 1);
    EXPECT_EQ(screen.CursorY(), 24);
}
