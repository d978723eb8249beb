#pragma once
// Which station has which of the 80 grid slots: the display order, its sorts, and scrolling.

#include <cstdint>

void SortByAddress();
void SortByName();
void SortByPacketCount();
void LayoutGrid();
// Redraws the grid, whose shares are of totalPackets.
void ScrollGrid(bool up, uint16_t step, int64_t totalPackets);
