#include "ui/popup.h"

#include <algorithm>

#include "console/keys.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "console/timer.h"
#include "ui/colours.h"

namespace {

void ClearRect(int x1, int y1, int x2, int y2, int fg, int bg) {
    SetWindow(x1, y1, x2, y2);
    SetColours(fg, bg);
    ClearWindow();
    FullWindow();
}

}  // namespace

void ExplodeWindow(int x1, int y1, int x2, int y2, int style, int fg, int bg) {
    int left = x1 + (x2 - x1 + 1) / 2 - 1;
    int right = left + 2;
    int top = y1 + (y2 - y1 + 1) / 2 - 1;
    int bottom = top + 2;
    int r = 1;
    do {
        DrawBox(left, top, right, bottom, style, fg, bg);
        DelayMs(30 - 2 * r);
        ClearRect(left, top, right, bottom, fg, bg);
        left = std::max(left - r, x1);
        right = std::min(right + r, x2);
        top = std::max(top - r, y1);
        bottom = std::min(bottom + r, y2);
        ++r;
    } while (!(left == x1 && top == y1));
    ClearRect(x1, y1, x2, y2, fg, bg);
    DrawBox(x1, y1, x2, y2, style, fg, bg);
}

void OpenTitledWindow(int x, int y, int width, int height, std::string_view title) {
    const ColourPair frame = ColourScheme.WindowFrame;
    SetCursorHidden(true);
    SetColours(frame);
    ExplodeWindow(x - 3, y - 3, x + width, y + height, 15, frame.fg, frame.bg);

    SetColours(frame);
    MoveTo(x - 3, y - 1);
    PutChar(204);
    PutRepeated(205, width + 2);  // columns x - 2 .. x + width - 1
    PutChar(185);

    MoveTo(x - 2, y - 2);
    PutRepeated(' ', width + 2);
    MoveTo(x + width / 2 - (static_cast<int>(title.size()) + 1) / 2, y - 2);
    PutText(title);

    SetColours(ColourScheme.WindowText);
    for (int row = y; row < y + height; ++row) {
        MoveTo(x - 1, row);
        PutChar(179);
    }
    SetCursorHidden(false);
}

void DrawMenuItems(const PopupMenu& menu, uint8_t choice) {
    for (int i = 1; i <= menu.ItemCount; ++i) {
        MoveTo(menu.AnchorColumn + 1, menu.AnchorRow + i);
        SetColours(i == choice ? ColourScheme.Highlight : ColourScheme.WindowText);
        PutText(menu.Items[i - 1].View());
    }
}

void ChooseFromMenu(uint8_t& choice, PopupMenu& menu, std::string_view title) {
    const int x = menu.AnchorColumn + 1;
    const int y = menu.AnchorRow + 1;
    choice = menu.SelectedItem;
    const int width = static_cast<int>(menu.Items[0].Size());
    OpenTitledWindow(x, y, width, menu.ItemCount, title);
    SetCursorHidden(true);
    DrawMenuItems(menu, choice);

    bool picked = false;
    while (!picked) {
        // A blocking read: the menu uses no CPU while it waits.
        uint8_t key = ReadKey();
        key = AsciiUpper(key);
        if (key != 0) {
            if (key == KeyEnter) picked = true;
            for (int i = 1; i <= menu.ItemCount; ++i) {
                if (!menu.Items[i - 1].Empty() && menu.Items[i - 1][0] == key) {
                    choice = static_cast<uint8_t>(i);
                    picked = true;
                }
            }
        } else {
            const uint8_t scan = ReadKey();
            int c = choice;
            if (scan == ScanUp) --c;
            if (scan == ScanDown) ++c;
            if (c > menu.ItemCount) c = 1;
            if (c < 1) c = menu.ItemCount;
            choice = static_cast<uint8_t>(c);
        }
        DrawMenuItems(menu, choice);
    }
    menu.SelectedItem = choice;
    SetCursorHidden(false);
}
