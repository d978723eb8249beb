#pragma once
// One frame as the monitor counts it, from whatever source: the generator or a real network.

#include <cstdint>

#include "stations/station_table.h"

// Two aligned words, so that a source can hand it back in registers.
struct alignas(8) Frame {
    StationAddress Station;  // the sender; empty when a pass yields no frame, only events
    // The length on the wire without the preamble and gap (the generator's 60..1059). 32 bits:
    // a capture's offloaded frames can be longer than 64 KiB.
    uint32_t Length;
    bool Broadcast;
    bool Fragment;
    bool CrcError;
    bool AlignError;
};

// The generator's frames are frames like any other.
using SyntheticFrame = Frame;
