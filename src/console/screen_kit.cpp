/*
 * Copies text into a fixed string and, when the flag asks, upcases its letters in place.
 */
#include "console/screen_kit.h"

FixedString<255> CleanString(std::string_view text, int flags) {
    FixedString<255> out(text);
    if (flags & CleanUpcase) {
        for (uint8_t i = 0; i < out.length; ++i) {
            out.text[i] = static_cast<char>(AsciiUpper(static_cast<uint8_t>(out.text[i])));
        }
    }
    return out;
}
