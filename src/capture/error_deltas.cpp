#include "capture/error_deltas.h"

ErrorDeltas TakeErrorDeltas(ErrorDeltaState& state, const InterfaceErrorCounters& now) {
    if (!now.Valid) {
        state.HaveBaseline = false;
        return ErrorDeltas{0, 0, 0};
    }
    const InterfaceErrorCounters last = state.Last;
    const bool had = state.HaveBaseline;
    state.Last = now;
    state.HaveBaseline = true;
    // One counter going back means the interface restarted: the others count from zero
    // too, so no difference against the old readings means anything.
    if (!had || now.Crc < last.Crc || now.Frame < last.Frame || now.Length < last.Length)
        return ErrorDeltas{0, 0, 0};
    return ErrorDeltas{now.Crc - last.Crc, now.Frame - last.Frame, now.Length - last.Length};
}

void SetCaptureReference(CaptureCountReference& reference, const CaptureStats& now) {
    if (!now.Valid) return;
    reference.Received = now.Received;
    reference.Dropped = now.Dropped;
}

CaptureCounts CaptureCountsSince(const CaptureCountReference& reference, const CaptureStats& now) {
    if (!now.Valid) return CaptureCounts{0, 0};
    // The totals never go back; a reference from another capture must not give a huge count.
    return CaptureCounts{now.Received >= reference.Received ? now.Received - reference.Received : 0,
                         now.Dropped >= reference.Dropped ? now.Dropped - reference.Dropped : 0};
}
