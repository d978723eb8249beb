#pragma once
// The 80 x 25 text screen: an in-memory cell buffer with the classic PC console's window,
// cursor, colour, write, wrap and scroll rules. Screens write cells here and never talk to the
// terminal; the backend presents what changed.

#include <cstdint>
#include <span>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct Cell {
    uint8_t ch;
    uint8_t attr;  // background * 16 + foreground
};

struct ColourPair {
    uint8_t fg;
    uint8_t bg;
};

struct ScreenState {
    Cell cells[ScreenRows][ScreenColumns];
    // The text window, absolute screen coordinates counted from 1, inclusive.
    int winLeft, winTop, winRight, winBottom;
    // The cursor, absolute screen coordinates.
    int cursorX, cursorY;
    uint8_t attr;
    bool cursorVisible;
    bool rowDirty[ScreenRows];
    bool dirty;  // any cell, the cursor or its visibility changed since the last present
};

class ConsoleBackend;

// One screen, owned by the console; everything that draws is handed it.
class Screen {
  public:
    // Presents through backend (none: nothing is shown).
    explicit Screen(ConsoleBackend* backend = nullptr) : backend_(backend) { ResetScreen(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void SetBackend(ConsoleBackend* backend) { backend_ = backend; }
    const ScreenState& State() const { return state_; }
    // Every row drawn again at the next present (a backend that just took the terminal).
    void MarkAllDirty();

    // Blank screen in light grey on black, full window, cursor home and visible.
    void ResetScreen();
    void SetWindow(int x1, int y1, int x2, int y2);  // ignored when it does not fit the screen
    void FullWindow();
    void ClearWindow();         // blanks in the current attribute, cursor to the window's top left
    void ClearToLineEnd();      // from the cursor to the window's right edge; the cursor stays
    void MoveTo(int x, int y);  // relative to the window; ignored outside it
    int CursorX() const;        // relative to the window
    int CursorY() const;

    void SetTextColour(int fg);
    void SetTextBackground(int bg);
    void SetColours(int fg, int bg);
    void SetColours(ColourPair p) { SetColours(p.fg, p.bg); }
    void SetTextAttr(uint8_t attr) { state_.attr = attr; }
    uint8_t TextAttr() const { return state_.attr; }

    // Characters are code page 437 codes. CR, LF and backspace move the cursor; a character in
    // the window's last column wraps, and a wrap or line feed on its last row scrolls the
    // window up.
    void PutChar(uint8_t ch);
    void PutText(std::string_view text);
    void PutLine();  // CR LF
    // Text whose every byte is a glyph, control codes included: for names, which may come from
    // a file and must never move the cursor the way a line feed or backspace would.
    void PutGlyphs(std::string_view text);
    void PutRepeated(uint8_t ch, int count);
    // A decimal number right-aligned in width columns; more digits widen the field.
    void PutNumber(int64_t value, int width = 0);

    // Full-screen conveniences used by the fixed layouts: the window is the whole screen.
    void WriteAt(int x, int y, std::string_view text);
    void WriteNumberAt(int x, int y, int64_t value, int width);

    // Raw cell access, absolute coordinates; out-of-screen reads give a blank.
    Cell ReadCell(int x, int y) const;
    void WriteCell(int x, int y, Cell cell);

    void SetCursorVisible(bool visible);
    bool CursorVisible() const { return state_.cursorVisible; }
    void SetCursorHidden(bool hidden) { SetCursorVisible(!hidden); }
    bool IsCursorVisible() const { return CursorVisible(); }

    // Draws the border of the rectangle in bg * 16 + fg. Style bits select double lines: bit 0
    // the left side, bit 1 the top, bit 2 the right side, bit 3 the bottom; corners join their
    // sides. The cursor keeps its place and visibility, and the text attribute is left at the
    // box's.
    void DrawBox(int x1, int y1, int x2, int y2, int style, int fg, int bg);
    // Copies a screen rectangle (clamped to the screen) into the buffer, rows one after another
    // without gaps, or back from the buffer to the screen. Never goes past the buffer's end.
    void CopyScreenRect(int x1, int y1, int x2, int y2, std::span<Cell> buffer, bool toScreen);

    // Teletype mode: after the program's screen is left, text also goes out as plain output.
    void SetTeletype(bool on) { teletype_ = on; }

    // Hands the screen to the backend if anything changed since the last time.
    void PresentScreen();

  private:
    void MarkRow(int y);
    void FillRow(int y, int x1, int x2, Cell cell);
    void ScrollWindowUp();
    void LineFeed();
    void PutCell(uint8_t ch);

    ScreenState state_{};
    ConsoleBackend* backend_;
    bool teletype_ = false;
};
