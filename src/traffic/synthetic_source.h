#pragma once
// The generator as a frame source: one frame a request, after the pacing delay.

#include "console/console.h"
#include "traffic/frame_source.h"
#include "traffic/traffic_generator.h"

class SyntheticSource final : public FrameSource {
  public:
    explicit SyntheticSource(Console& con) : Generator(con) {}

    void BeginRun() override { Generator.ReseedTrafficGenerator(); }
    void NextFrames(FrameBatch& batch, FrameCounter& counter) override;
    void SecondStep(SecondReport&) override { Generator.RedrawPacingDelay(); }
    // 10 Mbit/s, frame bytes only.
    LinkProperties Link() const override { return {1250000, 0, false}; }
    bool IsSynthetic() const override { return true; }

    // The monitor's fast path calls this directly: no batch, the frame in registers.
    Frame Next() { return Generator.NextFrame(); }

    TrafficGenerator Generator;
};
