#pragma once
// Length-prefixed strings of a fixed capacity: an assignment keeps only what fits, and strings
// compare byte by byte as unsigned values with a prefix smaller than the longer string.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

template <std::size_t Capacity>
struct FixedString {
    static_assert(Capacity <= 255, "the length is one byte");
    uint8_t length = 0;
    char text[Capacity] = {};

    FixedString() = default;
    FixedString(std::string_view s) { Assign(s); }  // NOLINT: implicit like a string assignment

    void Assign(std::string_view s) {
        length = static_cast<uint8_t>(s.size() < Capacity ? s.size() : Capacity);
        if (length) std::memcpy(text, s.data(), length);
    }
    FixedString& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    bool Append(char c) {
        if (length >= Capacity) return false;
        text[length++] = c;
        return true;
    }
    void Clear() { length = 0; }
    bool Empty() const { return length == 0; }
    std::size_t Size() const { return length; }
    std::string_view View() const { return std::string_view(text, length); }
    operator std::string_view() const { return View(); }  // NOLINT
    uint8_t operator[](std::size_t i) const { return static_cast<uint8_t>(text[i]); }
    static constexpr std::size_t capacity = Capacity;
};

// Byte order of unsigned values; a prefix is smaller than the longer string.
inline bool TextLess(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares as unsigned char
    if (c != 0) return c < 0;
    return a.size() < b.size();
}

template <std::size_t A, std::size_t B>
bool operator==(const FixedString<A>& a, const FixedString<B>& b) {
    return a.View() == b.View();
}

// ASCII letters only: names and file names may hold code page 437 letters, which stay.
inline uint8_t AsciiUpper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// The decimal form of v, '-' first when negative, into out; returns its length (at most 20).
inline int FormatDecimal(int64_t v, char (&out)[20]) {
    char digits[20];
    int n = 0;
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    int length = 0;
    if (v < 0) out[length++] = '-';
    while (n > 0) out[length++] = digits[--n];
    return length;
}

// Two digits of a clock field, 0..99.
inline void PutTwoDigits(char* at, unsigned v) {
    at[0] = static_cast<char>('0' + v / 10 % 10);
    at[1] = static_cast<char>('0' + v % 10);
}
