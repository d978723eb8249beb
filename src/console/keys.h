#pragma once
// Keys as PC codes: one character at a time; an extended key arrives as 0 and then its scan
// code.

#include <cstdint>
#include <string>

#include "console/backend.h"

constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyTab = 9;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 27;

constexpr uint8_t ScanF1 = 59;
constexpr uint8_t ScanF2 = 60;
constexpr uint8_t ScanF3 = 61;
constexpr uint8_t ScanF4 = 62;
constexpr uint8_t ScanF5 = 63;
constexpr uint8_t ScanF6 = 64;
constexpr uint8_t ScanF7 = 65;
constexpr uint8_t ScanF8 = 66;
constexpr uint8_t ScanF9 = 67;
constexpr uint8_t ScanF10 = 68;
constexpr uint8_t ScanF11 = 133;
constexpr uint8_t ScanF12 = 134;
constexpr uint8_t ScanHome = 71;
constexpr uint8_t ScanUp = 72;
constexpr uint8_t ScanPgUp = 73;
constexpr uint8_t ScanLeft = 75;
constexpr uint8_t ScanRight = 77;
constexpr uint8_t ScanEnd = 79;
constexpr uint8_t ScanDown = 80;
constexpr uint8_t ScanPgDn = 81;
constexpr uint8_t ScanInsert = 82;
constexpr uint8_t ScanDelete = 83;

// One key as a value: a plain character's code, or 0 and the scan code of an extended key.
struct Key {
    uint8_t Code = 0;
    uint8_t Scan = 0;     // for an extended key (Code 0)
    bool Pasted = false;  // typed by a bracketed paste, not by a key

    bool Extended() const { return Code == 0; }
    // What the command screens act on: the scan code of an extended key, else the character.
    // So a plain character acts as the extended key with the same code ('<' as F2), as the
    // screens' key tables show.
    uint8_t Command() const { return Code == 0 ? Scan : Code; }
    static constexpr Key Plain(uint8_t code) { return Key{code, 0, false}; }
    static constexpr Key ExtendedKey(uint8_t scan) { return Key{0, scan, false}; }
};

// What the keyboard holds between reads: the key read from the backend and not yet taken, and
// the paste rules. Pasted text is text, never commands: its characters and line ends reach only
// an open prompt, and every other pasted key is dropped. Once a prompt closes on a pasted key
// (a line end in the paste, or its last place filled and Enter), the rest of that paste is
// dropped.
class Keyboard {
  public:
    // Whether a key read from the backend is for the program (and remembers it if so).
    bool Offer(const KeyCodes& key);
    bool HasPending() const { return pending_.count != 0; }
    Key Take();
    void Discard();
    void PromptOpened() { ++promptsOpen_; }
    void PromptClosed();

  private:
    KeyCodes pending_{};
    int promptsOpen_ = 0;
    bool lastTakenPasted_ = false;  // the key taken last came from a paste
    bool dropPaste_ = false;        // a prompt closed on a pasted key: drop the rest of the paste
};

// Terminal keys as the terminal library reports them: function keys by these numbers, and
// every other key as its Unicode character.
namespace termkey {
constexpr int Down = 0402;
constexpr int Up = 0403;
constexpr int Left = 0404;
constexpr int Right = 0405;
constexpr int Home = 0406;
constexpr int Backspace = 0407;
constexpr int F0 = 0410;  // F(n) is F0 + n
constexpr int Delete = 0512;
constexpr int Insert = 0513;
constexpr int PageDown = 0522;
constexpr int PageUp = 0523;
constexpr int KeypadEnter = 0527;
constexpr int End = 0550;
constexpr int Resize = 0632;
}  // namespace termkey

// Turns one terminal key into PC codes; returns how many (0 when the key has none).
int DecodeTerminalKey(bool functionKey, uint32_t value, uint8_t codes[2]);

// A key as the terminal library reports it.
struct TermKey {
    bool function;   // one of the termkey numbers
    uint32_t value;  // else a Unicode character
};
enum class EscapeMeaning : uint8_t {
    Esc,          // the Esc key itself
    Unknown,      // Alt and a key, or a control sequence for no key the program knows
    PasteBegins,  // a bracketed paste starts (ESC [ 2 0 0 ~)
    PasteEnds,    // and ends (ESC [ 2 0 1 ~)
};
struct EscapeSequence {
    int length;  // how many of the keys after the Esc belong to it
    EscapeMeaning meaning;
};
// What an Esc character from the terminal is, given the keys that were already waiting right
// after it (the terminal sends a sequence at once; a person's next key comes later). A
// printable character right after it is Alt and that character; '[' or 'O' starts a control
// sequence, taken whole; anything else, or nothing, leaves the Esc a key of its own.
EscapeSequence ParseEscape(const TermKey* after, int count);

// Code page 437 glyphs: the Unicode character shown for each code (0 and 255 show as blanks).
char32_t Cp437ToUnicode(uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none. ASCII is itself.
int UnicodeToCp437(char32_t ch);
