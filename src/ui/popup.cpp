/*
 * Draws framed windows and runs a menu inside one. ChooseFromMenu opens its window through
 * OpenTitledWindow, which animates the frame with ExplodeWindow, then repaints the items after
 * each key until one is picked. The window is still on screen on return.
 */
#include "ui/popup.h"

#include <algorithm>

#include "console/keys.h"
#include "ui/colours.h"
#include "ui/glyphs.h"

namespace {

void ClearRect(Screen& screen, int x1, int y1, int x2, int y2, int fg, int bg) {
    screen.SetWindow(x1, y1, x2, y2);
    screen.SetColours(fg, bg);
    screen.ClearWindow();
    screen.FullWindow();
}

}  // namespace

void ExplodeWindow(const Ui& ui, int x1, int y1, int x2, int y2, int style, int fg, int bg) {
    Screen& screen = ui.screen;
    // Starts from a 3 by 3 box at the centre: for x1 = 10 and x2 = 29, left is 19 and right 21.
    int left = x1 + (x2 - x1 + 1) / 2 - 1;
    int right = left + 2;
    int top = y1 + (y2 - y1 + 1) / 2 - 1;
    int bottom = top + 2;
    int r = 1;
    do {
        screen.DrawBox(left, top, right, bottom, style, fg, bg);
        ui.con.DelayMs(30 - 2 * r);
        ClearRect(screen, left, top, right, bottom, fg, bg);
        // Steps grow by one and stop at the target: left goes 19, 18, 16, 13, 10. Right and bottom
        // never have further to go, so the loop tests only left and top.
        left = std::max(left - r, x1);
        right = std::min(right + r, x2);
        top = std::max(top - r, y1);
        bottom = std::min(bottom + r, y2);
        ++r;
    } while (!(left == x1 && top == y1));
    ClearRect(screen, x1, y1, x2, y2, fg, bg);
    screen.DrawBox(x1, y1, x2, y2, style, fg, bg);
}

void OpenTitledWindow(const Ui& ui, int x, int y, int width, int height, std::string_view title) {
    Screen& screen = ui.screen;
    const ColourPair frame = ui.ColourScheme.WindowFrame;
    screen.SetCursorHidden(true);
    screen.SetColours(frame);
    // x, y is the first content cell; the three columns and rows before it hold the border, a gap
    // or the title, and a dividing line.
    ExplodeWindow(ui, x - 3, y - 3, x + width, y + height, 15, frame.fg, frame.bg);

    screen.SetColours(frame);
    screen.MoveTo(x - 3, y - 1);
    screen.PutChar(glyph::DoubleLeftTee);
    screen.PutRepeated(glyph::DoubleHorizontal, width + 2);  // columns x - 2 .. x + width - 1
    screen.PutChar(glyph::DoubleRightTee);

    screen.MoveTo(x - 2, y - 2);
    screen.PutRepeated(' ', width + 2);
    // Odd lengths round up: width 24 and nine letters start at x + 12 - 5.
    screen.MoveTo(x + width / 2 - (static_cast<int>(title.size()) + 1) / 2, y - 2);
    screen.PutText(title);

    screen.SetColours(ui.ColourScheme.WindowText);
    for (int row = y; row < y + height; ++row) {
        screen.MoveTo(x - 1, row);
        screen.PutChar(glyph::Vertical);
    }
    screen.SetCursorHidden(false);
}

void DrawMenuItems(const Ui& ui, const PopupMenu& menu, uint8_t choice) {
    Screen& screen = ui.screen;
    for (int i = 1; i <= menu.ItemCount; ++i) {
        screen.MoveTo(menu.AnchorColumn + 1, menu.AnchorRow + i);
        screen.SetColours(i == choice ? ui.ColourScheme.Highlight : ui.ColourScheme.WindowText);
        screen.PutText(menu.Items[i - 1].View());
    }
}

void ChooseFromMenu(const Ui& ui, uint8_t& choice, PopupMenu& menu, std::string_view title) {
    Screen& screen = ui.screen;
    const int x = menu.AnchorColumn + 1;
    const int y = menu.AnchorRow + 1;
    choice = menu.SelectedItem;
    // The first item sets the width, so no later one may be longer.
    const int width = static_cast<int>(menu.Items[0].Size());
    OpenTitledWindow(ui, x, y, width, menu.ItemCount, title);
    // OpenTitledWindow leaves the cursor showing.
    screen.SetCursorHidden(true);
    DrawMenuItems(ui, menu, choice);

    bool picked = false;
    while (!picked) {
        // A blocking read: the menu uses no CPU while it waits.
        const Key pressed = ui.con.ReadKey();
        if (!pressed.Extended()) {
            const uint8_t key = AsciiUpper(pressed.Code);
            if (key == KeyEnter) picked = true;
            for (int i = 1; i <= menu.ItemCount; ++i) {
                // The key is upper-cased, so a lower-case initial never matches; if two items
                // share one, the later wins.
                if (!menu.Items[i - 1].Empty() && menu.Items[i - 1][0] == key) {
                    choice = static_cast<uint8_t>(i);
                    picked = true;
                }
            }
        } else {
            const uint8_t scan = pressed.Scan;
            int c = choice;
            if (scan == ScanUp) --c;
            if (scan == ScanDown) ++c;
            // With 5 items, Down from 5 gives 6, then 1; Up from 1 gives 0, then 5.
            if (c > menu.ItemCount) c = 1;
            if (c < 1) c = menu.ItemCount;
            choice = static_cast<uint8_t>(c);
        }
        DrawMenuItems(ui, menu, choice);
    }
    menu.SelectedItem = choice;
    screen.SetCursorHidden(false);
}
