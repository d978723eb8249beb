#pragma once
// Drawing the station grid on rows 2 to 21 and its display modes.

#include <cstdint>

extern int16_t IdMode;     // 1 hexadecimal address, 2 name
extern int16_t CountMode;  // 1 packets, 2 kilobytes, 3 percent
// Set by the monitor when it inserts a station; forces one percentage write.
extern bool NewStationMark;

uint16_t StationShare(uint16_t index);
void DrawGridSeparators();
void RedrawGrid();
void RefreshChangedCells();
void DrawNewStationCell(uint16_t index);
void ToggleIdMode();
void CycleCountMode();
