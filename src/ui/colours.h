#pragma once
// What many screens share: the colour scheme, the hexadecimal digits and the screen buffer
// used for rectangle copies.

#include <cstdint>

#include "console/screen.h"

extern bool ColourMode;  // false on a monochrome display

struct ColourSchemeRecord {
    ColourPair WindowFrame;
    ColourPair Highlight;
    ColourPair WindowText;
    ColourPair TitleBar;
    ColourPair KeyLegend;
    ColourPair Heading;
    ColourPair ScreenBody;
};

extern ColourSchemeRecord ColourScheme;
void SetColourScheme();

extern char HexDigits[17];  // "0123456789ABCDEF" once the main menu has started

// A byte as two hexadecimal digits, high half first.
inline void FormatHexByte(char* at, uint8_t byte) {
    at[0] = HexDigits[byte >> 4];
    at[1] = HexDigits[byte & 15];
}

constexpr int ScreenBufferCells = 80 * 43;
extern Cell ScreenBuffer[ScreenBufferCells];
