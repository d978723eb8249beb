#pragma once
// Drawing the station grid on rows 2 to 21 and its display modes.

#include <cstdint>

extern int16_t IdMode;     // 1 hexadecimal address, 2 name
extern int16_t CountMode;  // 1 packets, 2 kilobytes, 3 percent
// Set by the monitor when it inserts a station; forces one percentage write.
extern bool NewStationMark;

// The grid draws shares of all packets counted: the caller passes that total in.
uint16_t StationShare(uint16_t index, int64_t totalPackets);
void DrawGridSeparators();
void RedrawGrid(int64_t totalPackets);
void RefreshChangedCells(int64_t totalPackets);
void DrawNewStationCell(uint16_t index);
void ToggleIdMode(int64_t totalPackets);
void CycleCountMode(int64_t totalPackets);
