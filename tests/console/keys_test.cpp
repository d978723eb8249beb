// Terminal keys to PC codes, and the code page 437 glyphs both ways.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "text/text.h"

namespace {

// Both bytes start as 0xEE, so a code that is counted but never written shows up as 238 in the
// result. The return value is used as the length: 0 gives an empty list, and anything above 2
// would read past the array.
std::vector<int> Decode(bool function, uint32_t value) {
    uint8_t codes[2] = {0xEE, 0xEE};
    const int n = DecodeTerminalKey(function, value, codes);
    return std::vector<int>(codes, codes + n);
}

// With function true, value is a termkey constant; otherwise it is a Unicode character. An empty
// codes list means the key produces nothing, and a leading 0 marks an extended key whose second
// number is the scan code.
struct KeyCase {
    const char* what;
    bool function;
    uint32_t value;
    std::vector<int> codes;
};

}  // namespace

TEST(KeyDecoder, TerminalKeysBecomePcCodes) {
    // F1 to F10 run on from 59, so F6 is 58 + 6 = 64, but F11 jumps to 133 and needs its own rule.
    // CR and LF both end as 13, and DEL, Ctrl-H and the Backspace key all end as 8. The accented
    // letters stand for one code each, while a character outside the code page gives none.
    const KeyCase cases[] = {
        {"F1", true, termkey::F0 + 1, {0, 59}},
        {"F6", true, termkey::F0 + 6, {0, 64}},
        {"F10", true, termkey::F0 + 10, {0, 68}},
        {"F11", true, termkey::F0 + 11, {0, 133}},
        {"F12", true, termkey::F0 + 12, {0, 134}},
        {"Shift-F1 (F13)", true, termkey::F0 + 13, {}},
        {"Up", true, termkey::Up, {0, 72}},
        {"Down", true, termkey::Down, {0, 80}},
        {"Left", true, termkey::Left, {0, 75}},
        {"Right", true, termkey::Right, {0, 77}},
        {"PgUp", true, termkey::PageUp, {0, 73}},
        {"PgDn", true, termkey::PageDown, {0, 81}},
        {"Home", true, termkey::Home, {0, 71}},
        {"End", true, termkey::End, {0, 79}},
        {"Insert", true, termkey::Insert, {0, 82}},
        {"Delete", true, termkey::Delete, {0, 83}},
        {"Backspace key", true, termkey::Backspace, {8}},
        {"keypad Enter", true, termkey::KeypadEnter, {13}},
        {"resize", true, termkey::Resize, {}},
        {"CR", false, 13, {13}},
        {"LF", false, 10, {13}},
        {"DEL", false, 127, {8}},
        {"Ctrl-H", false, 8, {8}},
        {"Esc", false, 27, {27}},
        {"Tab", false, 9, {9}},
        {"Ctrl-A", false, 1, {1}},
        {"Ctrl-C", false, 3, {3}},
        {"Ctrl-Z", false, 26, {26}},
        {"Ctrl-backslash", false, 28, {28}},
        {"Ctrl-space", false, 0, {}},
        {"space", false, ' ', {32}},
        {"@", false, '@', {64}},
        {"z", false, 'z', {122}},
        {"~", false, '~', {126}},
        {"e acute", false, U'é', {130}},
        {"C cedilla", false, U'Ç', {128}},
        {"light shade", false, U'░', {176}},
        {"double cross", false, U'╬', {206}},
        {"a grave", false, U'à', {133}},
        {"pound", false, U'£', {156}},
        {"greek beta for sharp s", false, U'β', {225}},
        {"euro: no code", false, U'€', {}},
        {"CJK: no code", false, U'漢', {}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(Decode(c.function, c.value), c.codes) << c.what;
    }
}

TEST(KeyDecoder, EveryGlyphMapsBackToItsCode) {
    // Codes 0, 32 and 255 all look like a blank, so a space cannot lead back to each of them. They
    // stay out of the round trip, and 0 and 255 are checked one way only below.
    for (int code = 1; code < 255; ++code) {
        if (code == 32) continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
    }
    EXPECT_EQ(Cp437ToUnicode(0), U' ');
    EXPECT_EQ(Cp437ToUnicode(255), U' ');
    // Codes below 32, and 127, have to give their picture glyphs here and not Unicode control
    // characters.
    EXPECT_EQ(Cp437ToUnicode(24), U'↑');
    EXPECT_EQ(Cp437ToUnicode(31), U'▼');
    EXPECT_EQ(Cp437ToUnicode(127), U'⌂');
}

TEST(KeyReading, AnExtendedKeyIsOneValueWithItsScanCode) {
    Console& console = harness::TheConsole();
    harness::PushKey(harness::Key::F2);
    harness::PushText("a");
    // F2 is a 0 and a scan code, yet one ReadKey has to take both. If the scan code stayed behind,
    // the next read would return it in place of 'a'.
    EXPECT_TRUE(console.KeyWaiting());
    const Key f2 = console.ReadKey();
    EXPECT_TRUE(f2.Extended());
    EXPECT_EQ(f2.Code, 0);
    EXPECT_EQ(f2.Scan, ScanF2);
    EXPECT_EQ(f2.Command(), ScanF2);
    const Key a = console.ReadKey();
    EXPECT_FALSE(a.Extended());
    EXPECT_EQ(a.Command(), 'a');
    EXPECT_FALSE(a.Pasted);
    EXPECT_FALSE(console.KeyWaiting());
    // With the queue empty the harness throws where a read would otherwise have nothing to return,
    // which proves that neither key left a stray code.
    EXPECT_THROW(console.ReadKey(), harness::OutOfKeys);
}

TEST(EscapeParser, AltKeysAndControlSequencesAreNoEsc) {
    // Turns text into plain character keys. The Esc itself is not included, since ParseEscape is
    // given only what came after it.
    auto keys = [](std::u32string_view text) {
        std::vector<TermKey> out;
        for (char32_t c : text) out.push_back(TermKey{false, c});
        return out;
    };
    // The length in want counts the keys after Esc that belong to the sequence. Zero leaves them
    // all to be read as keys of their own.
    struct Case {
        const char* what;
        std::vector<TermKey> after;
        EscapeSequence want;
    };
    // "[1;5A" takes all 5 keys, while "[200~Hi" takes 5 and leaves "Hi" as the pasted text. A
    // sequence cut short takes what is there, 3 for "[20", but one broken by Enter takes only the
    // 2 before it, so the Enter is not lost.
    const Case cases[] = {
        {"Esc alone", {}, {0, EscapeMeaning::Esc}},
        {"Esc, then Esc again", keys(U"\x1B"), {0, EscapeMeaning::Esc}},
        {"Esc, then Enter", keys(U"\r"), {0, EscapeMeaning::Esc}},
        {"Esc, then Backspace", keys(U"\x7F"), {0, EscapeMeaning::Esc}},
        {"Esc, then a function key", {TermKey{true, termkey::Up}}, {0, EscapeMeaning::Esc}},
        {"Alt+x", keys(U"x"), {1, EscapeMeaning::Unknown}},
        {"Alt+x, then y", keys(U"xy"), {1, EscapeMeaning::Unknown}},
        {"Alt+X", keys(U"X"), {1, EscapeMeaning::Unknown}},
        {"Alt+e acute", keys(U"é"), {1, EscapeMeaning::Unknown}},
        {"Alt+[", keys(U"["), {1, EscapeMeaning::Unknown}},
        {"Alt+O", keys(U"O"), {1, EscapeMeaning::Unknown}},
        {"an arrow in cursor mode", keys(U"[A"), {2, EscapeMeaning::Unknown}},
        {"an arrow in cursor mode, then q", keys(U"[Aq"), {2, EscapeMeaning::Unknown}},
        {"an unknown SS3 key", keys(U"OZ"), {2, EscapeMeaning::Unknown}},
        {"Ctrl+Up", keys(U"[1;5A"), {5, EscapeMeaning::Unknown}},
        {"a sequence with an intermediate", keys(U"[1 q"), {4, EscapeMeaning::Unknown}},
        {"focus in", keys(U"[I"), {2, EscapeMeaning::Unknown}},
        {"a paste begins", keys(U"[200~Hi"), {5, EscapeMeaning::PasteBegins}},
        {"a paste ends", keys(U"[201~"), {5, EscapeMeaning::PasteEnds}},
        {"F5 in another terminal", keys(U"[15~"), {4, EscapeMeaning::Unknown}},
        {"not quite a paste", keys(U"[2000~"), {6, EscapeMeaning::Unknown}},
        {"a sequence cut short", keys(U"[20"), {3, EscapeMeaning::Unknown}},
        {"a sequence broken by a key", keys(U"[2\r"), {2, EscapeMeaning::Unknown}},
    };
    for (const Case& c : cases) {
        // For "Esc alone" the vector is empty and data() may be null, so a count of 0 has to be
        // enough to keep the parser from looking at it.
        const EscapeSequence got = ParseEscape(c.after.data(), static_cast<int>(c.after.size()));
        EXPECT_EQ(got.length, c.want.length) << c.what;
        EXPECT_EQ(got.meaning, c.want.meaning) << c.what;
    }
}

// With no prompt open pasted keys are dropped at once, however many: only typed keys arrive.
TEST(KeyReading, PastedKeysReachNothingButAPrompt) {
    Console& console = harness::TheConsole();
    harness::PushPaste(std::string(5000, 'B'));
    harness::PushText("x");
    EXPECT_EQ(console.ReadKey().Command(), 'x');
    harness::PushPaste("A\nq");
    // KeyWaiting has to drop the paste itself. If it answered true for keys that ReadKey then
    // discards, the caller would go on to wait for a key that never comes.
    EXPECT_FALSE(console.KeyWaiting());
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);

    // Pasted keys are let through for as long as this object lives, so its scope is the time the
    // prompt is open.
    const OpenPrompt prompt(console);
    // The literal is split because "\x01c" would be read as a single hex escape. Esc, backspace,
    // tab and Ctrl-A are dropped from the paste, and the line feed arrives as Enter.
    harness::PushPaste(
        "ab\x1B\b\t\x01"
        "c\n");
    for (const uint8_t c : {'a', 'b', 'c', '\r'}) EXPECT_EQ(console.ReadKey().Command(), c);
    EXPECT_FALSE(console.KeyWaiting());
}

// A prompt that closes on a pasted key takes the rest of that paste with it, even when another
// prompt opens at once; a new paste or a typed key is taken again.
TEST(KeyReading, ThePasteThatClosedAPromptEndsThere) {
    Console& console = harness::TheConsole();
    harness::PushPaste("ab\ncd");
    {
        // The last key read before this scope ends is the pasted Enter, so "cd" is still pending
        // when the prompt closes and must go with it.
        const OpenPrompt prompt(console);
        EXPECT_EQ(console.ReadKey().Command(), 'a');
        EXPECT_EQ(console.ReadKey().Command(), 'b');
        EXPECT_EQ(console.ReadKey().Command(), KeyEnter);
    }
    {
        const OpenPrompt next(console);
        harness::PushText("t");
        EXPECT_EQ(console.ReadKey().Command(), 't') << "c and d were dropped";
        // A fresh paste is accepted although the one before it was cut off. Only 'e' is read, so
        // this prompt too closes on a pasted key, with 'f' left over.
        harness::PushPaste("ef");
        EXPECT_EQ(console.ReadKey().Command(), 'e');
    }
    // No prompt is open now, so "gh" is dropped along with the leftover 'f', and the typed 'i' is
    // the first key to arrive.
    harness::PushPaste("gh");
    harness::PushText("i");
    EXPECT_EQ(console.ReadKey().Command(), 'i') << "the prompt closed on a pasted key";

    // Closed by a typed key, the prompt drops nothing of a paste after it.
    {
        // Here the closing key is typed, so no paste is being cut off, and the next prompt must
        // get 'j' from the first paste it sees.
        const OpenPrompt prompt(console);
        harness::PushText("\r");
        EXPECT_EQ(console.ReadKey().Command(), KeyEnter);
    }
    {
        const OpenPrompt prompt(console);
        harness::PushPaste("jk");
        EXPECT_EQ(console.ReadKey().Command(), 'j');
    }
}

TEST(FixedString, AssignmentKeepsWhatFitsAndComparesAsUnsignedBytes) {
    // Sixteen letters go into room for twelve: A to L stay and the rest is cut without an error.
    // Append, in contrast, reports a full string by returning false.
    FixedString<12> name("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(name.View(), "ABCDEFGHIJKL");
    EXPECT_FALSE(name.Append('x'));
    FixedString<12> empty("");
    EXPECT_TRUE(empty.Empty());

    EXPECT_TRUE(TextLess("", "B"));
    // A prefix sorts before the longer text. In the next check 'B' (66) against 'b' (98) decides
    // before length matters, so capitals come first, and equal texts are not less than each other.
    EXPECT_TRUE(TextLess("B", "Ba"));
    EXPECT_TRUE(TextLess("Ba", "b"));
    EXPECT_FALSE(TextLess("b", "b"));
    EXPECT_TRUE(TextLess("z", "\x80"));  // unsigned: 128 sorts after 'z'
}
