/*
 * Queues keys, pastes and raw codes in the harness, then runs LineInput or AskYesNo on the shared
 * console and checks the returned value, the escape flag, the cells and the cursor. Input has to
 * be queued before the call, because a LineInput that runs out of keys ends in harness::OutOfKeys.
 * Where a test checks the flag, it first sets it to the opposite value, so a call that never
 * writes it fails. Loops over cases call harness::Start again, so that one case does not see
 * another's leftovers.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "harness.h"

namespace {

using Key = harness::Key;

// The copy owns its characters, so the result may outlive the string passed in, which is often the
// temporary from Edit.
std::string Text(const FixedString<255>& s) {
    return std::string(s.View());
}

// Each edit starts at column 10 of row 5 of the whole screen.
FixedString<255> Edit(int minLength, int maxLength, bool upcase, bool& escaped) {
    Console& console = harness::TheConsole();
    console.screen.MoveTo(10, 5);
    return LineInput(console, minLength, maxLength, upcase, escaped);
}

TEST(LineInput, EnterReturnsTheLineAndMovesToTheNextRow) {
    Screen& screen = harness::TheConsole().screen;
    struct Case {
        bool upcase;
        const char* result;
    } cases[] = {{false, "aB1"}, {true, "AB1"}};
    for (const Case& c : cases) {
        harness::Start();
        harness::PushText("aB1");
        harness::PushKey(Key::Enter);
        bool escaped = true;
        EXPECT_EQ(Text(Edit(0, 12, c.upcase, escaped)), c.result);
        EXPECT_FALSE(escaped);
        // The screen keeps the letters as typed.
        EXPECT_EQ(harness::TextAt(10, 5, 4), "aB1 ");
        // The line end goes to column 1, not back to column 10 where the edit began.
        EXPECT_EQ(screen.State().cursorX, 1);
        EXPECT_EQ(screen.State().cursorY, 6);
    }
}

TEST(LineInput, EscEmptiesTheLineButLeavesTheEcho) {
    Screen& screen = harness::TheConsole().screen;
    harness::PushText("abc");
    harness::PushKey(Key::Esc);
    bool escaped = false;
    EXPECT_EQ(Text(Edit(0, 12, true, escaped)), "");
    EXPECT_TRUE(escaped);
    EXPECT_EQ(harness::TextAt(10, 5, 3), "abc");
    EXPECT_EQ(screen.State().cursorY, 6);
}

// The minimum of 5 binds Enter only: with one letter typed, Esc still ends the input and returns
// an empty line.
TEST(LineInput, EscEndsEvenBelowTheMinimumLength) {
    harness::PushText("a");
    harness::PushKey(Key::Esc);
    bool escaped = false;
    EXPECT_EQ(Text(Edit(5, 12, false, escaped)), "");
    EXPECT_TRUE(escaped);
}

// The first Enter comes at 2 characters, below the minimum of 3, and is swallowed; c brings the
// line to 3, so the second Enter ends it.
TEST(LineInput, EnterBelowTheMinimumLengthIsIgnored) {
    harness::PushText("ab");
    harness::PushKey(Key::Enter);
    harness::PushText("c");
    harness::PushKey(Key::Enter);
    bool escaped = true;
    EXPECT_EQ(Text(Edit(3, 12, false, escaped)), "abc");
    EXPECT_FALSE(escaped);
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);
}

TEST(LineInput, EnterOnAnEmptyLineWithNoMinimum) {
    Screen& screen = harness::TheConsole().screen;
    harness::PushKey(Key::Enter);
    bool escaped = true;
    EXPECT_EQ(Text(Edit(0, 12, false, escaped)), "");
    EXPECT_FALSE(escaped);
    EXPECT_EQ(screen.State().cursorX, 1);
    EXPECT_EQ(screen.State().cursorY, 6);
}

TEST(LineInput, AFullLineRefusesMoreUntilBackspaceFreesAPlace) {
    harness::PushText("ABCDEFGHIJKLM");  // the 13th is refused
    EXPECT_EQ(harness::PendingKeyCodes(), 13u);
    harness::PushKey(Key::Backspace);
    harness::PushText("YZ");  // Y takes the freed place, Z is refused again
    harness::PushKey(Key::Enter);
    bool escaped = false;
    EXPECT_EQ(Text(Edit(0, 12, false, escaped)), "ABCDEFGHIJKY");
    // The 12 places are columns 10 to 21. The blanks in 22 and 23 show that the refused M and Z
    // were not echoed either.
    EXPECT_EQ(harness::TextAt(10, 5, 14), "ABCDEFGHIJKY  ");
}

TEST(LineInput, BackspaceErasesTheLastCharacterOnScreen) {
    Console& console = harness::TheConsole();
    Screen& screen = harness::TheConsole().screen;
    harness::PushText("abc");
    harness::PushKeys({Key::Backspace, Key::Backspace});
    bool escaped = false;
    screen.MoveTo(10, 5);
    // No Enter is queued, so the exception breaks off the edit and leaves the screen as it stands
    // in mid-line. Three letters less two give column 11.
    EXPECT_THROW(LineInput(console, 0, 12, false, escaped), harness::OutOfKeys);
    EXPECT_EQ(harness::TextAt(10, 5, 3), "a  ");
    EXPECT_EQ(screen.State().cursorX, 11);
}

TEST(LineInput, BackspaceOnAnEmptyLineDoesNothing) {
    Screen& screen = harness::TheConsole().screen;
    // A marker just left of the edit: a Backspace that stepped back past the start would wipe it
    // or shift the x.
    screen.WriteAt(9, 5, "*");
    harness::PushKeys({Key::Backspace, Key::Backspace});
    harness::PushText("x");
    harness::PushKey(Key::Enter);
    bool escaped = false;
    EXPECT_EQ(Text(Edit(0, 12, false, escaped)), "x");
    EXPECT_EQ(harness::TextAt(9, 5, 3), "*x ");
}

TEST(LineInput, KeysOutsideTheSetAreIgnored) {
    // Tab, Ctrl-A, Ctrl-Z, 31, 198, 255 and the 0 of an extended key.
    harness::PushCodes({9, 1, 26, 31, 198, 255, 0});
    harness::PushText("ok");
    harness::PushKey(Key::Enter);
    bool escaped = false;
    EXPECT_EQ(Text(Edit(0, 12, false, escaped)), "ok");
    EXPECT_EQ(harness::TextAt(10, 5, 3), "ok ");
}

// An extended key arrives as two codes, 0 and then its scan code. The 0 is ignored, and the scan
// code is then taken like a typed character, so Up enters an H.
TEST(LineInput, AScanCodeInTheSetTypesItsCharacter) {
    harness::PushKeys({Key::Up, Key::F1, Key::Down});  // 72 'H', 59 ';', 80 'P'
    harness::PushKey(Key::Enter);
    bool escaped = false;
    EXPECT_EQ(Text(Edit(0, 12, false, escaped)), "H;P");
}

TEST(LineInput, PcCharactersUpTo197AreStoredAndShown) {
    // é, Ç, ░, ┼ (197), the house of 127; ╞ (198) and ╬ (206) are refused.
    harness::PushCodes({130, 128, 176, 198, 206, 197, 127});
    harness::PushKey(Key::Enter);
    bool escaped = false;
    // Upcasing is on, yet 130 (é) comes back as 130: it changes no character beyond ASCII here.
    const FixedString<255> text = Edit(0, 12, true, escaped);
    ASSERT_EQ(text.Size(), 5u);
    const uint8_t expected[] = {130, 128, 176, 197, 127};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(text[i], expected[i]);
        EXPECT_EQ(harness::CharAt(10 + i, 5), expected[i]);
    }
    EXPECT_EQ(harness::TextAt(10, 5, 6), "éÇ░┼⌂ ");
}

TEST(LineInput, EchoUsesTheCurrentColours) {
    Screen& screen = harness::TheConsole().screen;
    screen.SetColours(14, 1);
    harness::PushText("q");
    harness::PushKey(Key::Enter);
    bool escaped = false;
    Edit(0, 12, false, escaped);
    EXPECT_EQ(harness::AttrAt(10, 5), 0x1E);
}

// Esc gives the same answer as n, so only the flag tells them apart. The blank row and unmoved
// cursor show that the answer is not echoed.
TEST(AskYesNo, AnswersAndEsc) {
    Console& console = harness::TheConsole();
    Screen& screen = harness::TheConsole().screen;
    struct Case {
        uint8_t key;
        char answer;
        bool escaped;
    } cases[] = {{'y', 'Y', false},
                 {'Y', 'Y', false},
                 {'n', 'N', false},
                 {'N', 'N', false},
                 {27, 'N', true}};
    for (const Case& c : cases) {
        harness::Start();
        screen.MoveTo(10, 5);
        harness::PushCodes({c.key});
        bool escaped = !c.escaped;
        EXPECT_EQ(AskYesNo(console, escaped), c.answer) << int(c.key);
        EXPECT_EQ(escaped, c.escaped) << int(c.key);
        EXPECT_EQ(harness::RowText(5), std::string(80, ' '));
        EXPECT_EQ(screen.State().cursorX, 10);
    }
}

// Enter picks no default answer, and the scan codes of F1 and Up (59 and 72) are neither y nor n,
// so the prompt waits on until the n.
TEST(AskYesNo, OtherKeysAreIgnoredSilently) {
    Console& console = harness::TheConsole();
    harness::PushCodes({'x', 13, ' ', 'j', 0});
    harness::PushKeys({Key::F1, Key::Up});
    harness::PushText("n");
    bool escaped = true;
    EXPECT_EQ(AskYesNo(console, escaped), 'N');
    EXPECT_FALSE(escaped);
    EXPECT_TRUE(harness::Tones().empty());
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);
}

TEST(Beep, SoundsAThousandHertzFor200Ms) {
    Console& console = harness::TheConsole();
    Beep(console);
    ASSERT_EQ(harness::Tones().size(), 2u);
    EXPECT_EQ(harness::Tones()[0].hz, 1000);
    EXPECT_EQ(harness::Tones()[1].hz, 0);
    EXPECT_EQ(harness::Tones()[1].atMs - harness::Tones()[0].atMs, 200);
    EXPECT_FALSE(harness::ToneSounding());
}

// A paste types into the line up to its limit; a line end in it ends the input as Enter
// does, and the rest of the paste goes nowhere.
TEST(LineInput, PastedTextIsTypedAndItsLineEndEndsTheInput) {
    harness::PushPaste("HELLO\nB");
    harness::PushText("q");
    bool escaped = true;
    EXPECT_EQ(Text(Edit(0, 12, false, escaped)), "HELLO");
    EXPECT_FALSE(escaped);
    EXPECT_EQ(harness::TheConsole().ReadKey().Command(), 'q') << "the B of the paste was dropped";

    harness::Start();
    harness::PushPaste("abcdef");
    harness::PushKey(Key::Enter);
    // With a limit of 4, e and f are refused just as typed letters would be; this paste has no
    // line end, so the queued Enter finishes the input.
    EXPECT_EQ(Text(Edit(0, 4, true, escaped)), "ABCD");
    EXPECT_EQ(harness::TextAt(10, 5, 6), "abcd  ");

    // Below the minimum the line end is ignored, as a typed Enter is, and typing goes on.
    harness::PushPaste("ab\ncd\n");
    EXPECT_EQ(Text(Edit(3, 12, false, escaped)), "abcd");
}

}  // namespace
