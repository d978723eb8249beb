#pragma once
// The generator as a frame source: one frame a request, after the pacing delay.

#include "traffic/frame_source.h"
#include "traffic/traffic_generator.h"

class SyntheticSource final : public FrameSource {
  public:
    void BeginRun() override { ReseedTrafficGenerator(); }
    void NextFrames(FrameBatch& batch) override {
        batch.CaptureTicks = 0;
        batch.Frames[0] = NextFrame();
        batch.Count = 1;
    }
    void SecondStep(SecondReport&) override { RedrawPacingDelay(); }
    // 10 Mbit/s, frame bytes only.
    LinkProperties Link() const override { return {1250000, 0, false}; }
    bool IsSynthetic() const override { return true; }

    // The monitor's fast path calls this directly: no batch, the frame in registers.
    Frame Next() { return NextFrame(); }
};

extern SyntheticSource TheSyntheticSource;
