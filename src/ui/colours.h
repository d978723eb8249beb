#pragma once
// What many screens share: the colour scheme and the hexadecimal digits.

#include <cstdint>

#include "console/screen.h"

struct ColourSchemeRecord {
    ColourPair WindowFrame;
    ColourPair Highlight;
    ColourPair WindowText;
    ColourPair TitleBar;
    ColourPair KeyLegend;
    ColourPair Heading;
    ColourPair ScreenBody;
};

// The scheme for a colour display (colourMode true) or a monochrome one.
ColourSchemeRecord SetColourScheme(bool colourMode);

inline constexpr char HexDigits[17] = "0123456789ABCDEF";
// A byte as two hexadecimal digits, high half first.
inline void FormatHexByte(char* at, uint8_t byte) {
    at[0] = HexDigits[byte >> 4];
    at[1] = HexDigits[byte & 15];
}

// Cells for rectangle copies of the screen: 80 columns by 43 rows.
constexpr int ScreenBufferCells = 80 * 43;
