#pragma once
// The screen utility kit: adapter detection, cursor visibility, frames, screen-rectangle
// copies and string clean-up.

#include <cstdint>
#include <span>
#include <string_view>

#include "console/screen.h"
#include "text/text.h"

// True when the display has no colours (a terminal without colours, or NO_COLOR set).
extern bool MonoAdapterPresent;
// Probes once; later calls return at once.
void DetectAdapters();
// Tests probe again after changing the display.
void ResetAdapterDetection();

void SetCursorHidden(bool hidden);
bool IsCursorVisible();

// Draws the border of the rectangle in bg * 16 + fg. Style bits select double lines: bit 0 the
// left side, bit 1 the top, bit 2 the right side, bit 3 the bottom; corners join their sides.
// The cursor keeps its place and visibility, and the text attribute is left at the box's.
void DrawBox(int x1, int y1, int x2, int y2, int style, int fg, int bg);

// Copies a screen rectangle (clamped to the screen) into the buffer, rows one after another
// without gaps, or back from the buffer to the screen. Never goes past the buffer's end.
void CopyScreenRect(int x1, int y1, int x2, int y2, std::span<Cell> buffer, bool toScreen);

// Flag 32: letters a to z become A to Z; everything else stays.
constexpr int CleanUpcase = 32;
FixedString<255> CleanString(std::string_view text, int flags);
