#pragma once
// The name assignment screen: the names list and its command loop.

#include <cstdint>

void RunNameAssignment();
void DrawNameList(int16_t x, int16_t y, int16_t rows, int16_t count, int16_t selection,
                  int16_t& first);
