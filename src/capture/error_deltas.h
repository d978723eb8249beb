#pragma once
// Counters that only the system keeps, turned into what happened since the last look: the
// interface's error counters once a timer second, and the capture's drops since a clear.

#include <cstdint>

#include "capture/capture.h"
#include "capture/interfaces.h"

// The first valid reading is only a baseline. When any counter goes backwards the interface
// was reset or made anew: that reading becomes the baseline and gives nothing, never a huge
// difference. An invalid reading (interface gone) gives nothing and drops the baseline.
struct ErrorDeltaState {
    InterfaceErrorCounters Last;
    bool HaveBaseline;
};
struct ErrorDeltas {
    uint64_t Crc;        // rx_crc_errors
    uint64_t Alignment;  // rx_frame_errors
    uint64_t Fragments;  // rx_length_errors
};
ErrorDeltas TakeErrorDeltas(ErrorDeltaState& state, const InterfaceErrorCounters& now);

// The capture's counts at the last clear; zero (the capture's start) until one.
struct CaptureCountReference {
    uint64_t Received;
    uint64_t Dropped;
};
struct CaptureCounts {
    uint64_t Received;
    uint64_t Dropped;
};
// A clear: counting starts again from this reading. An invalid reading leaves it as it was.
void SetCaptureReference(CaptureCountReference& reference, const CaptureStats& now);
// Zero for an invalid reading.
CaptureCounts CaptureCountsSince(const CaptureCountReference& reference, const CaptureStats& now);
