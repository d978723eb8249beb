#include "console/screen.h"

#include <cstring>

#include "console/backend.h"
#include "text/text.h"

ScreenState g_screen;

namespace {

bool g_teletype = false;

void MarkRow(int y) {
    g_screen.rowDirty[y - 1] = true;
    g_screen.dirty = true;
}

void FillRow(int y, int x1, int x2, Cell cell) {
    for (int x = x1; x <= x2; ++x) g_screen.cells[y - 1][x - 1] = cell;
    MarkRow(y);
}

void ScrollWindowUp() {
    ScreenState& s = g_screen;
    const int width = s.winRight - s.winLeft + 1;
    for (int y = s.winTop; y < s.winBottom; ++y) {
        std::memmove(&s.cells[y - 1][s.winLeft - 1], &s.cells[y][s.winLeft - 1],
                     sizeof(Cell) * width);
        MarkRow(y);
    }
    FillRow(s.winBottom, s.winLeft, s.winRight, Cell{' ', s.attr});
}

void LineFeed() {
    if (g_screen.cursorY < g_screen.winBottom) {
        ++g_screen.cursorY;
    } else {
        ScrollWindowUp();
    }
    g_screen.dirty = true;
}

// The character at the cursor, then the cursor on, wrapping and scrolling.
void PutCell(uint8_t ch) {
    ScreenState& s = g_screen;
    s.cells[s.cursorY - 1][s.cursorX - 1] = Cell{ch, s.attr};
    MarkRow(s.cursorY);
    if (++s.cursorX > s.winRight) {
        s.cursorX = s.winLeft;
        LineFeed();
    }
}

}  // namespace

void ResetScreen() {
    ScreenState& s = g_screen;
    for (auto& row : s.cells)
        for (auto& c : row) c = Cell{' ', 0x07};
    s.winLeft = 1;
    s.winTop = 1;
    s.winRight = ScreenColumns;
    s.winBottom = ScreenRows;
    s.cursorX = 1;
    s.cursorY = 1;
    s.attr = 0x07;
    s.cursorVisible = true;
    for (bool& d : s.rowDirty) d = true;
    s.dirty = true;
    g_teletype = false;
}

void SetWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x1 > x2 || y1 > y2) return;
    g_screen.winLeft = x1;
    g_screen.winTop = y1;
    g_screen.winRight = x2;
    g_screen.winBottom = y2;
    g_screen.cursorX = x1;
    g_screen.cursorY = y1;
    g_screen.dirty = true;
}

void FullWindow() {
    SetWindow(1, 1, ScreenColumns, ScreenRows);
}

void ClearWindow() {
    ScreenState& s = g_screen;
    for (int y = s.winTop; y <= s.winBottom; ++y) FillRow(y, s.winLeft, s.winRight, {' ', s.attr});
    s.cursorX = s.winLeft;
    s.cursorY = s.winTop;
}

void ClearToLineEnd() {
    FillRow(g_screen.cursorY, g_screen.cursorX, g_screen.winRight, {' ', g_screen.attr});
}

void MoveTo(int x, int y) {
    ScreenState& s = g_screen;
    const int ax = s.winLeft + x - 1;
    const int ay = s.winTop + y - 1;
    if (x < 1 || y < 1 || ax > s.winRight || ay > s.winBottom) return;
    s.cursorX = ax;
    s.cursorY = ay;
    s.dirty = true;
}

int CursorX() {
    return g_screen.cursorX - g_screen.winLeft + 1;
}
int CursorY() {
    return g_screen.cursorY - g_screen.winTop + 1;
}

void SetTextColour(int fg) {
    g_screen.attr = static_cast<uint8_t>((g_screen.attr & 0xF0) | (fg & 0x0F));
}
void SetTextBackground(int bg) {
    g_screen.attr = static_cast<uint8_t>((g_screen.attr & 0x0F) | ((bg & 0x0F) << 4));
}
void SetColours(int fg, int bg) {
    g_screen.attr = static_cast<uint8_t>((bg & 0x0F) << 4 | (fg & 0x0F));
}
void SetTextAttr(uint8_t attr) {
    g_screen.attr = attr;
}
uint8_t TextAttr() {
    return g_screen.attr;
}

void PutChar(uint8_t ch) {
    ScreenState& s = g_screen;
    if (g_teletype) Backend().TeletypeOut(ch);
    switch (ch) {
        case 13:
            s.cursorX = s.winLeft;
            s.dirty = true;
            return;
        case 10:
            LineFeed();
            return;
        case 8:
            if (s.cursorX > s.winLeft) --s.cursorX;
            s.dirty = true;
            return;
        case 7:  // the bell character rings nothing on this screen
            return;
        default:
            break;
    }
    PutCell(ch);
}

void PutText(std::string_view text) {
    for (char c : text) PutChar(static_cast<uint8_t>(c));
}

void PutGlyphs(std::string_view text) {
    for (char c : text) {
        if (g_teletype) Backend().TeletypeOut(static_cast<uint8_t>(c));
        PutCell(static_cast<uint8_t>(c));
    }
}

void PutLine() {
    PutChar(13);
    PutChar(10);
}

void PutRepeated(uint8_t ch, int count) {
    for (int i = 0; i < count; ++i) PutChar(ch);
}

void PutNumber(int64_t value, int width) {
    char digits[20];
    const int n = FormatDecimal(value, digits);
    for (int i = n; i < width; ++i) PutChar(' ');
    PutText(std::string_view(digits, static_cast<std::size_t>(n)));
}

void WriteAt(int x, int y, std::string_view text) {
    MoveTo(x, y);
    PutText(text);
}

void WriteNumberAt(int x, int y, int64_t value, int width) {
    MoveTo(x, y);
    PutNumber(value, width);
}

Cell ReadCell(int x, int y) {
    if (x < 1 || y < 1 || x > ScreenColumns || y > ScreenRows) return Cell{' ', 0x07};
    return g_screen.cells[y - 1][x - 1];
}

void WriteCell(int x, int y, Cell cell) {
    if (x < 1 || y < 1 || x > ScreenColumns || y > ScreenRows) return;
    g_screen.cells[y - 1][x - 1] = cell;
    MarkRow(y);
}

void SetCursorVisible(bool visible) {
    g_screen.cursorVisible = visible;
    g_screen.dirty = true;
}
bool CursorVisible() {
    return g_screen.cursorVisible;
}

void SetTeletype(bool on) {
    g_teletype = on;
}

void PresentScreen() {
    if (!g_screen.dirty) return;
    Backend().Present();
    for (bool& d : g_screen.rowDirty) d = false;
    g_screen.dirty = false;
}
