#include "console/line_input.h"

#include "console/device.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "console/timer.h"

namespace {

// Backspace, Enter, Esc and the typed characters 32..197; the 0 of an extended key is not in
// it, so its scan code is judged on its own like a typed character.
bool InLineInputKeys(uint8_t c) {
    return c == KeyBackspace || c == KeyEnter || c == KeyEsc || (c >= 32 && c <= 197);
}

}  // namespace

FixedString<255> LineInput(int minLength, int maxLength, bool upcase, bool& escaped) {
    const OpenPrompt prompt;  // pasted text is typed here
    FixedString<255> text;
    int count = 0;
    escaped = false;
    bool done = false;
    while (!done) {
        const uint8_t c = ReadKey();
        if (!InLineInputKeys(c)) continue;
        if (c == KeyEsc) {
            text.Clear();
            escaped = true;
        }
        if (c == KeyEnter || c == KeyEsc) {
            done = count >= minLength || escaped;
        } else if (c == KeyBackspace) {
            if (count > 0) {
                PutChar(KeyBackspace);
                PutChar(' ');
                PutChar(KeyBackspace);
                --text.length;
                --count;
            }
        } else if (count < maxLength && text.Append(static_cast<char>(c))) {
            PutChar(c);
            ++count;
        }
    }
    if (upcase) text = CleanString(text, CleanUpcase);
    PutLine();
    return text;
}

char AskYesNo(bool& escaped) {
    escaped = false;
    uint8_t c = 0;
    do {
        c = ReadKey();
        c = AsciiUpper(c);
    } while (c != KeyEsc && c != 'N' && c != 'Y');
    if (c == KeyEsc) {
        escaped = true;
        return 'N';
    }
    return static_cast<char>(c);
}

void Beep() {
    StartTone(1000);
    DelayMs(200);
    StopTone();
}
