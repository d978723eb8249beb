#pragma once
// Text from outside the program (paths, interface names, file contents, libpcap's messages)
// made fit for a terminal: nothing in it can move the cursor, ring the bell, retitle the
// window or start an escape sequence.

#include <string>
#include <string_view>

// A control character: C0 (U+0000 to U+001F), DEL, or C1 (U+0080 to U+009F), which a terminal
// may take as the start of a sequence (U+009B is CSI).
bool IsControlCharacter(char32_t c);

// For standard error: a control character, a bidirectional override or isolate (which would
// make the rest of the line read backwards) and a byte that starts no well-formed UTF-8
// character are written as \xNN, one for each of their bytes, in lower case; everything else,
// other UTF-8 included, stays as it is. Printable text comes back unchanged.
std::string PrintableText(std::string_view text);
