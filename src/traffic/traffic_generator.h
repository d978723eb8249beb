#pragma once
// The system's only source of frames: a skewed stream from a fixed set of at most 35 stations.

#include <cstdint>

#include "stations/station_table.h"

struct SyntheticFrame {
    StationAddress Station;  // empty when the pass yields no frame
    uint16_t Length;         // 60..1059, only with a station
    bool Broadcast;
    bool Fragment;
    bool CrcError;
    bool AlignError;
};

void InitTrafficGenerator();
void ReseedTrafficGenerator();
SyntheticFrame NextFrame();
void RedrawPacingDelay();

extern int16_t PacingDelayMs;
