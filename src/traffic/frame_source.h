#pragma once
// The seam between the monitor and where frames come from. The monitor asks its source for
// frames and never knows whether they are drawn, captured or read from a file.
//
// A source decides how a request waits: the generator sleeps its pacing delay, a live capture
// waits on its descriptor until frames arrive or the next tick is due, a replay waits for the
// recorded time of its next frame. None waits past the next tick, so keys, clocks and the
// screen stay live.

#include <cstdint>
#include <string_view>

#include "traffic/frame.h"

class FrameCounter;

// Frames handed over by one request. A batch never spans a tick of capture time: the ticks
// it crossed before its first frame are counted first, so the rates come out as recorded.
struct FrameBatch {
    static constexpr int Capacity = 256;
    int Count;
    uint32_t CaptureTicks;  // capture-time ticks that passed before Frames[0]
    Frame Frames[Capacity];
    // A real source says more of each frame, beside Frames when Detailed (apart, so that the
    // generator's frames stay two words): its receiver as a Frame's first word (0 for a group
    // address or none), and its time, Unix nanoseconds.
    bool Detailed;
    uint64_t Receivers[Capacity];
    int64_t TimesNs[Capacity];
};

// What drives the rate timer: the wall clock's ticks, or the capture's own timestamps (a
// replay faster than recorded shows the recorded rates, not the replay speed).
enum class SourceClock : uint8_t { Wall, Capture };

// The fastest link believed, 10 Tbit/s: beyond it, a link's bytes a second would overflow.
constexpr uint32_t MaxLinkSpeedMbit = 10'000'000;

struct LinkProperties {
    int64_t BytesPerSecond;     // the link's capacity, for the utilization bar
    int64_t WireOverheadBytes;  // counted per frame on top of its length (preamble, FCS, gap)
    // A real network's rates are true 64-bit values and the chart's scale follows its peak;
    // the generator keeps the classic 16-bit figures and fixed decades.
    bool TrueRates;
};

// Counts a real source reports once per timer second: the interface's error counters and the
// capture's drops, as deltas.
struct SecondReport {
    uint64_t CrcErrors;
    uint64_t AlignErrors;
    uint64_t Fragments;
};

// How a real source waits: for the monitor pulling it, on the console's ticks (and in the
// tests' virtual time); on a counting thread, on that thread's own clock.
class SourceWaiter {
  public:
    // Until fd (when not -1) is readable, timeoutMs have passed, or something sooner (a tick);
    // true when fd is readable.
    virtual bool WaitForInput(int fd, int timeoutMs) = 0;
    // A steady clock in nanoseconds, for pacing.
    virtual int64_t MonotonicNs() = 0;

  protected:
    ~SourceWaiter() = default;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // A monitor run starts: the generator reseeds, a replay goes back to the file's start.
    virtual void BeginRun() = 0;
    virtual void EndRun() {}
    // Fills the batch, waiting as the source must but never past the next tick. A source whose
    // frames come one by one through a callback (a live capture) may count each through the
    // counter as it comes instead (traffic/frame_counter.h), and hand over an empty batch.
    virtual void NextFrames(FrameBatch& batch, FrameCounter& counter) = 0;
    // Once per timer second, after the rates: the generator draws its next pacing delay, a live
    // capture reads its counters.
    virtual void SecondStep(SecondReport& report) = 0;
    // F7 and the start of a run: counts the source keeps for the screen start again.
    virtual void ClearCounts() {}

    virtual LinkProperties Link() const = 0;
    virtual SourceClock Clock() const { return SourceClock::Wall; }
    // Row 1, columns 1 to 9: the interface or file; empty for the generator.
    virtual std::string_view Label() const { return {}; }
    // Row 1, ending at column 80: drops, the end of a file, a lost interface; empty when there
    // is nothing to say. Valid until the next call.
    virtual std::string_view Condition() { return {}; }
    // What row 1 says apart from drops (a lost interface, a file's end): for a source counted
    // on a thread of its own, whose drops the screen counts from its own clear.
    virtual std::string_view StateCondition() { return Condition(); }
    // A real source's station table is full: frames from stations it has no room for count in
    // the totals only.
    virtual bool TableFull() const { return false; }
    // Frames the capture dropped since it was opened.
    virtual uint64_t TotalDrops() const { return 0; }
    // Every monitor run starts it again from its beginning (a replayed file), even when it is
    // counted on a thread of its own.
    virtual bool RestartsEachRun() const { return false; }
    // No more frames will come (a file's end): the clocks stop.
    virtual bool Finished() const { return false; }
    // A real network's new stations are named from the system's ethers and vendor files.
    virtual bool NamesFromSystem() const { return false; }
    // The generator's frames take the monitor's fast path.
    virtual bool IsSynthetic() const { return false; }
};
