/*
 * Reads lines and yes/no answers key by key through the console, and sounds the beep. Both readers
 * act on Key::Command, so an extended key counts as the character with its scan code. They loop
 * until an acceptable key ends them, and report Esc through escaped.
 */
#include "console/line_input.h"

#include "console/keys.h"
#include "console/screen_kit.h"

namespace {

// Backspace, Enter, Esc and the typed characters 32..197. An extended key's scan code is
// judged like a typed character.
bool InLineInputKeys(uint8_t c) {
    // The Up key, scan code 72, therefore types an H, while Tab is ignored.
    return c == KeyBackspace || c == KeyEnter || c == KeyEsc || (c >= 32 && c <= 197);
}

}  // namespace

FixedString<255> LineInput(Console& console, int minLength, int maxLength, bool upcase,
                           bool& escaped) {
    Screen& screen = console.screen;
    const OpenPrompt prompt(console);  // pasted text is typed here
    FixedString<255> text;
    int count = 0;
    escaped = false;
    bool done = false;
    while (!done) {
        const uint8_t c = console.ReadKey().Command();
        if (!InLineInputKeys(c)) continue;
        if (c == KeyEsc) {
            text.Clear();
            escaped = true;
        }
        if (c == KeyEnter || c == KeyEsc) {
            // Enter on a line shorter than minLength does nothing; Esc ends the input at any
            // length.
            done = count >= minLength || escaped;
        } else if (c == KeyBackspace) {
            if (count > 0) {
                screen.PutChar(KeyBackspace);
                screen.PutChar(' ');
                screen.PutChar(KeyBackspace);
                --text.length;
                --count;
            }
        } else if (count < maxLength && text.Append(static_cast<char>(c))) {
            screen.PutChar(c);
            ++count;
        }
    }
    // Runs after the loop, so the echo on the screen keeps the case that was typed.
    if (upcase) text = CleanString(text, CleanUpcase);
    screen.PutLine();
    return text;
}

// Opens no prompt for pasted text, unlike LineInput.
char AskYesNo(Console& console, bool& escaped) {
    escaped = false;
    uint8_t c = 0;
    do {
        c = AsciiUpper(console.ReadKey().Command());
    } while (c != KeyEsc && c != 'N' && c != 'Y');
    if (c == KeyEsc) {
        escaped = true;
        return 'N';
    }
    return static_cast<char>(c);
}

void Beep(Console& console) {
    console.StartTone(1000);
    console.DelayMs(200);
    console.StopTone();
}
