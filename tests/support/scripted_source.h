#pragma once
// A frame source for the monitor tests: hands over the frames a test queued, reports what a
// test set for the timer second, and counts what the monitor asked of it.

#include <deque>
#include <string>
#include <string_view>

#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"

class ScriptedSource final : public FrameSource {
  public:
    // A fresh source that looks like the generator to the monitor: 10 Mbit/s, classic rates.
    void Reset() { *this = ScriptedSource(); }

    void Push(const Frame& frame) { frames.push_back(frame); }

    void BeginRun() override { ++beginRuns; }
    void EndRun() override { ++endRuns; }
    void NextFrames(FrameBatch& batch, FrameCounter&) override {
        ++requests;
        batch.CaptureTicks = captureTicks;
        captureTicks = 0;
        batch.Count = 0;
        while (!frames.empty() && batch.Count < perRequest && batch.Count < FrameBatch::Capacity) {
            batch.Frames[batch.Count++] = frames.front();
            frames.pop_front();
        }
        if (frames.empty() && finishWhenEmpty) finished = true;
    }
    void SecondStep(SecondReport& r) override {
        ++secondSteps;
        r = report;
        report = {};
    }
    void ClearCounts() override { ++clears; }
    LinkProperties Link() const override { return link; }
    SourceClock Clock() const override { return clock; }
    std::string_view Label() const override { return label; }
    std::string_view Condition() override { return condition; }
    bool Finished() const override { return finished; }
    bool NamesFromSystem() const override { return systemNames; }

    std::deque<Frame> frames;
    int perRequest = 1;
    uint32_t captureTicks = 0;  // handed with the next batch
    SecondReport report{};      // handed at the next timer second
    LinkProperties link{1250000, 0, false};
    SourceClock clock = SourceClock::Wall;
    std::string label;
    std::string condition;
    bool finished = false;
    bool finishWhenEmpty = false;
    bool systemNames = false;

    int beginRuns = 0, endRuns = 0, requests = 0, secondSteps = 0, clears = 0;
};

extern ScriptedSource TheScriptedSource;
