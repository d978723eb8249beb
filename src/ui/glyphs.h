/*
 * Gives names to single character codes, so drawing code can pass a byte to calls such as PutChar
 * without bare numbers; the values depend on the code page 437 character set, not on ASCII or
 * Unicode.
 */
#pragma once
// The code page 437 characters the screens draw with, by name.

#include <cstdint>

namespace glyph {

// Lines, single and double.
constexpr uint8_t Horizontal = 196;        // ─
constexpr uint8_t Vertical = 179;          // │
constexpr uint8_t DoubleHorizontal = 205;  // ═
constexpr uint8_t DoubleVertical = 186;    // ║

// Corners and tees.
constexpr uint8_t BottomLeft = 192;               // └
constexpr uint8_t BottomRight = 217;              // ┘
constexpr uint8_t LeftTee = 195;                  // ├
constexpr uint8_t RightTee = 180;                 // ┤
// Named for the way its branch points; LeftTee and RightTee are named for the frame side they sit
// on.
constexpr uint8_t UpTee = 193;                    // ┴
constexpr uint8_t Cross = 197;                    // ┼
constexpr uint8_t DoubleLeftTee = 204;            // ╠
constexpr uint8_t DoubleRightTee = 185;           // ╣
constexpr uint8_t DoubleTopLeft = 201;            // ╔
constexpr uint8_t DoubleTopRight = 187;           // ╗
constexpr uint8_t DoubleBottomLeft = 200;         // ╚
constexpr uint8_t DoubleBottomRight = 188;        // ╝
constexpr uint8_t SingleTopLeft = 218;            // ┌
constexpr uint8_t SingleTopRight = 191;           // ┐
// DoubleSide corners join a double vertical to a single horizontal.
constexpr uint8_t DoubleSideTopLeft = 214;        // ╓
constexpr uint8_t DoubleSideTopRight = 183;       // ╖
constexpr uint8_t DoubleSideBottomLeft = 211;     // ╙
constexpr uint8_t DoubleSideBottomRight = 189;    // ╜
// These are the reverse: double horizontal, single vertical.
constexpr uint8_t DoubleTopSingleLeft = 213;      // ╒
constexpr uint8_t DoubleTopSingleRight = 184;     // ╕
constexpr uint8_t DoubleBottomSingleLeft = 212;   // ╘
constexpr uint8_t DoubleBottomSingleRight = 190;  // ╛

// Shades and blocks.
constexpr uint8_t LightShade = 176;  // ░
constexpr uint8_t FullBlock = 219;   // █
constexpr uint8_t LowerHalf = 220;   // ▄
constexpr uint8_t UpperHalf = 223;   // ▀
constexpr uint8_t LeftHalf = 221;    // ▌
constexpr uint8_t RightHalf = 222;   // ▐

// Arrows.
constexpr uint8_t ArrowUp = 24;       // ↑
// The arrow codes lie below 32, among ASCII's control characters, so they must be written as
// glyphs, not as control output.
constexpr uint8_t ArrowDown = 25;     // ↓
constexpr uint8_t TriangleUp = 30;    // ▲
constexpr uint8_t TriangleDown = 31;  // ▼

}  // namespace glyph
