#pragma once
// UTF-8, both ways. Decoding takes well-formed UTF-8 only: no overlong forms, no surrogates,
// nothing above U+10FFFF; what a byte that starts no such character means is the caller's choice.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Utf8Char {
    int32_t code;    // the Unicode character, or -1 for a byte that starts no well-formed one
    uint8_t length;  // bytes taken: 1 for such a byte, so that the next one is read on its own
};

// The character that starts at s[i], i < s.size(). A sequence cut short by the end of s is
// no character.
Utf8Char DecodeUtf8(std::string_view s, std::size_t i);

// Writes the UTF-8 form of c (at most U+10FFFF) at out; returns its length, 1 to 4.
std::size_t EncodeUtf8(char32_t c, char* out);
// Appends the UTF-8 form of c (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);
