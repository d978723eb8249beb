/*
 * Turns text and cell writes into a grid of characters and attributes in memory, and hands that
 * grid to the backend once something has changed. Text goes from PutText through PutChar to
 * PutCell, which stores the cell and moves the cursor, wrapping and scrolling at the window's
 * edges. Window and cursor are kept as absolute coordinates counted from 1 while the arrays count
 * from 0, hence each - 1 in an index. Changes set dirty flags, which PresentScreen clears after
 * the backend has had the state.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/backend.h"
#include "text/text.h"

// Sets both flags: PresentScreen returns early on a clear dirty, so a marked row alone would not
// be shown.
void Screen::MarkRow(int y) {
    state_.rowDirty[y - 1] = true;
    state_.dirty = true;
}

void Screen::MarkAllDirty() {
    for (bool& d : state_.rowDirty) d = true;
    state_.dirty = true;
}

void Screen::FillRow(int y, int x1, int x2, Cell cell) {
    for (int x = x1; x <= x2; ++x) state_.cells[y - 1][x - 1] = cell;
    MarkRow(y);
}

void Screen::ScrollWindowUp() {
    ScreenState& s = state_;
    const int width = s.winRight - s.winLeft + 1;
    // Top to bottom, so that each row is read before it is overwritten. A window one row high
    // skips the loop and is only blanked.
    for (int y = s.winTop; y < s.winBottom; ++y) {
        std::memmove(&s.cells[y - 1][s.winLeft - 1], &s.cells[y][s.winLeft - 1],
                     sizeof(Cell) * width);
        MarkRow(y);
    }
    FillRow(s.winBottom, s.winLeft, s.winRight, Cell{' ', s.attr});
}

// Keeps the column; the return to the left edge is the caller's or a CR's.
void Screen::LineFeed() {
    if (state_.cursorY < state_.winBottom) {
        ++state_.cursorY;
    } else {
        ScrollWindowUp();
    }
    state_.dirty = true;
}

// The character at the cursor, then the cursor on, wrapping and scrolling.
void Screen::PutCell(uint8_t ch) {
    ScreenState& s = state_;
    s.cells[s.cursorY - 1][s.cursorX - 1] = Cell{ch, s.attr};
    MarkRow(s.cursorY);
    // The wrap happens at once, not at the next character: with the full window, a character
    // written at column 80 of row 25 already scrolls the screen.
    if (++s.cursorX > s.winRight) {
        s.cursorX = s.winLeft;
        LineFeed();
    }
}

void Screen::ResetScreen() {
    ScreenState& s = state_;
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
    MarkAllDirty();
    teletype_ = false;
}

void Screen::SetWindow(int x1, int y1, int x2, int y2) {
    // A bad rectangle is refused whole rather than clamped, so the window always lies on the
    // screen and cell indexes built from it stay in range.
    if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x1 > x2 || y1 > y2) return;
    state_.winLeft = x1;
    state_.winTop = y1;
    state_.winRight = x2;
    state_.winBottom = y2;
    state_.cursorX = x1;
    state_.cursorY = y1;
    state_.dirty = true;
}

void Screen::FullWindow() {
    SetWindow(1, 1, ScreenColumns, ScreenRows);
}

void Screen::ClearWindow() {
    ScreenState& s = state_;
    for (int y = s.winTop; y <= s.winBottom; ++y) FillRow(y, s.winLeft, s.winRight, {' ', s.attr});
    s.cursorX = s.winLeft;
    s.cursorY = s.winTop;
}

void Screen::ClearToLineEnd() {
    FillRow(state_.cursorY, state_.cursorX, state_.winRight, {' ', state_.attr});
}

void Screen::MoveTo(int x, int y) {
    ScreenState& s = state_;
    // Position 1 is the window's own edge: with winLeft 10, x = 3 gives column 12.
    const int ax = s.winLeft + x - 1;
    const int ay = s.winTop + y - 1;
    if (x < 1 || y < 1 || ax > s.winRight || ay > s.winBottom) return;
    s.cursorX = ax;
    s.cursorY = ay;
    s.dirty = true;
}

int Screen::CursorX() const {
    return state_.cursorX - state_.winLeft + 1;
}
int Screen::CursorY() const {
    return state_.cursorY - state_.winTop + 1;
}

void Screen::SetTextColour(int fg) {
    // Only the low four bits change: attribute 0x1F with fg 7 becomes 0x17.
    state_.attr = static_cast<uint8_t>((state_.attr & 0xF0) | (fg & 0x0F));
}
void Screen::SetTextBackground(int bg) {
    state_.attr = static_cast<uint8_t>((state_.attr & 0x0F) | ((bg & 0x0F) << 4));
}
void Screen::SetColours(int fg, int bg) {
    state_.attr = static_cast<uint8_t>((bg & 0x0F) << 4 | (fg & 0x0F));
}

void Screen::PutChar(uint8_t ch) {
    ScreenState& s = state_;
    // Sent before the switch, so that CR and LF reach the plain output as well.
    if (teletype_ && backend_) backend_->TeletypeOut(ch);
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

void Screen::PutText(std::string_view text) {
    for (char c : text) PutChar(static_cast<uint8_t>(c));
}

void Screen::PutGlyphs(std::string_view text) {
    for (char c : text) {
        if (teletype_ && backend_) backend_->TeletypeOut(static_cast<uint8_t>(c));
        PutCell(static_cast<uint8_t>(c));
    }
}

// After text that exactly fills the window's width the cursor has already wrapped, so this leaves
// an empty line.
void Screen::PutLine() {
    PutChar(13);
    PutChar(10);
}

void Screen::PutRepeated(uint8_t ch, int count) {
    for (int i = 0; i < count; ++i) PutChar(ch);
}

void Screen::PutNumber(int64_t value, int width) {
    // The longest int64_t, the minimum, takes 19 digits and a sign: exactly 20. No terminator is
    // needed, as the length is passed along.
    char digits[20];
    const int n = FormatDecimal(value, digits);
    for (int i = n; i < width; ++i) PutChar(' ');
    PutText(std::string_view(digits, static_cast<std::size_t>(n)));
}

void Screen::WriteAt(int x, int y, std::string_view text) {
    MoveTo(x, y);
    PutText(text);
}

void Screen::WriteNumberAt(int x, int y, int64_t value, int width) {
    MoveTo(x, y);
    PutNumber(value, width);
}

Cell Screen::ReadCell(int x, int y) const {
    if (x < 1 || y < 1 || x > ScreenColumns || y > ScreenRows) return Cell{' ', 0x07};
    return state_.cells[y - 1][x - 1];
}

void Screen::WriteCell(int x, int y, Cell cell) {
    if (x < 1 || y < 1 || x > ScreenColumns || y > ScreenRows) return;
    state_.cells[y - 1][x - 1] = cell;
    MarkRow(y);
}

void Screen::SetCursorVisible(bool visible) {
    state_.cursorVisible = visible;
    state_.dirty = true;
}

// Draws through WriteCell, so it ignores the window, never moves the cursor and loses only the
// parts that fall off the screen.
void Screen::DrawBox(int x1, int y1, int x2, int y2, int style, int fg, int bg) {
    const bool wasVisible = IsCursorVisible();
    SetCursorHidden(true);
    const bool left = style & 1, top = style & 2, right = style & 4, bottom = style & 8;
    const uint8_t attr = static_cast<uint8_t>((bg & 0x0F) << 4 | (fg & 0x0F));
    // Code page 437's box pieces: single 196 and 179, double 205 and 186, and the corners that
    // join each mix of them.
    const uint8_t horizontalTop = top ? 205 : 196;
    const uint8_t horizontalBottom = bottom ? 205 : 196;
    const uint8_t verticalLeft = left ? 186 : 179;
    const uint8_t verticalRight = right ? 186 : 179;
    // Corner codes by (vertical double, horizontal double).
    const uint8_t topLeft = left ? (top ? 201 : 214) : (top ? 213 : 218);
    // For example, style 10 (top and bottom double, sides single) gives corners 213, 184, 212 and
    // 190.
    const uint8_t topRight = right ? (top ? 187 : 183) : (top ? 184 : 191);
    const uint8_t bottomLeft = left ? (bottom ? 200 : 211) : (bottom ? 212 : 192);
    const uint8_t bottomRight = right ? (bottom ? 188 : 189) : (bottom ? 190 : 217);
    for (int x = x1 + 1; x < x2; ++x) {
        WriteCell(x, y1, {horizontalTop, attr});
        WriteCell(x, y2, {horizontalBottom, attr});
    }
    for (int y = y1 + 1; y < y2; ++y) {
        WriteCell(x1, y, {verticalLeft, attr});
        WriteCell(x2, y, {verticalRight, attr});
    }
    WriteCell(x1, y1, {topLeft, attr});
    WriteCell(x2, y1, {topRight, attr});
    WriteCell(x1, y2, {bottomLeft, attr});
    WriteCell(x2, y2, {bottomRight, attr});
    SetTextAttr(attr);
    SetCursorHidden(!wasVisible);
}

// The buffer follows the clamped rectangle, not the one asked for: x from -1 to 3 takes three
// cells a row. Saving and restoring must therefore use the same coordinates.
void Screen::CopyScreenRect(int x1, int y1, int x2, int y2, std::span<Cell> buffer, bool toScreen) {
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, ScreenColumns);
    y2 = std::min(y2, ScreenRows);
    if (x1 > x2 || y1 > y2) return;
    std::size_t i = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x, ++i) {
            if (i >= buffer.size()) return;
            if (toScreen) {
                WriteCell(x, y, buffer[i]);
            } else {
                buffer[i] = ReadCell(x, y);
            }
        }
    }
}

void Screen::PresentScreen() {
    if (!state_.dirty) return;
    if (backend_) backend_->Present(state_);
    // Cleared only after Present, which is handed the flags within the state. They are cleared
    // without a backend too, so one attached later needs MarkAllDirty to get the whole screen.
    for (bool& d : state_.rowDirty) d = false;
    state_.dirty = false;
}
