#include "console/screen_kit.h"

#include <algorithm>

#include "console/backend.h"

bool MonoAdapterPresent = false;

namespace {
bool g_detected = false;
}

void DetectAdapters() {
    if (g_detected) return;
    MonoAdapterPresent = Backend().Monochrome();
    g_detected = true;
}

void ResetAdapterDetection() {
    g_detected = false;
}

void SetCursorHidden(bool hidden) {
    SetCursorVisible(!hidden);
}
bool IsCursorVisible() {
    return CursorVisible();
}

void DrawBox(int x1, int y1, int x2, int y2, int style, int fg, int bg) {
    const bool wasVisible = IsCursorVisible();
    SetCursorHidden(true);
    const bool left = style & 1, top = style & 2, right = style & 4, bottom = style & 8;
    const uint8_t attr = static_cast<uint8_t>((bg & 0x0F) << 4 | (fg & 0x0F));
    const uint8_t horizontalTop = top ? 205 : 196;
    const uint8_t horizontalBottom = bottom ? 205 : 196;
    const uint8_t verticalLeft = left ? 186 : 179;
    const uint8_t verticalRight = right ? 186 : 179;
    // Corner codes by (vertical double, horizontal double).
    const uint8_t topLeft = left ? (top ? 201 : 214) : (top ? 213 : 218);
    const uint8_t topRight = right ? (top ? 187 : 183) : (top ? 184 : 191);
    const uint8_t bottomLeft = left ? (bottom ? 200 : 211) : (bottom ? 212 : 192);
    const uint8_t bottomRight = right ? (bottom ? 188 : 189) : (bottom ? 190 : 217);

    for (int x = x1 + 1; x < x2; ++x) {
        WriteCell(x, y1, {horizontalTop, attr});
        WriteCell(x, y2, {horizontalBottom, attr});
    }
    for (int y = y1 + 1; y < y2; ++y) {
        WriteCell(x1, y, {verticalLeft, attr});
        WriteCell(x2, y, {verticalRight, attr});
    }
    WriteCell(x1, y1, {topLeft, attr});
    WriteCell(x2, y1, {topRight, attr});
    WriteCell(x1, y2, {bottomLeft, attr});
    WriteCell(x2, y2, {bottomRight, attr});

    SetTextAttr(attr);
    SetCursorHidden(!wasVisible);
}

void CopyScreenRect(int x1, int y1, int x2, int y2, std::span<Cell> buffer, bool toScreen) {
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, ScreenColumns);
    y2 = std::min(y2, ScreenRows);
    if (x1 > x2 || y1 > y2) return;
    std::size_t i = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x, ++i) {
            if (i >= buffer.size()) return;
            if (toScreen) {
                WriteCell(x, y, buffer[i]);
            } else {
                buffer[i] = ReadCell(x, y);
            }
        }
    }
}

FixedString<255> CleanString(std::string_view text, int flags) {
    FixedString<255> out(text);
    if (flags & CleanUpcase) {
        for (uint8_t i = 0; i < out.length; ++i) {
            out.text[i] = static_cast<char>(AsciiUpper(static_cast<uint8_t>(out.text[i])));
        }
    }
    return out;
}
