#pragma once
// A number in a field of few columns: written whole where it fits, else in thousands (k),
// millions (M), billions (G) and on through T, P and E, cut rather than rounded, at the first
// unit that lets it fit with its letter. A field too narrow even for E gets the E form anyway.

#include <cstdint>
#include <string_view>

struct ScaledNumber {
    char text[20];
    uint8_t length;
    std::string_view View() const { return std::string_view(text, length); }
};

// The decimal text of value in at most room characters, '-' first when negative.
ScaledNumber ScaleNumber(int64_t value, int room);
// The same for an unsigned value, which may pass INT64_MAX.
ScaledNumber ScaleUnsigned(uint64_t value, int room);
