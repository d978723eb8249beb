#pragma once
// The counting engine of a real source (a live capture, a replayed file): from the moment the
// source is opened to the end of the program it takes the source's frames on a thread of its
// own, the only one that touches the source, and counts them into a table and totals of its
// own, whatever screen is shown. A slow terminal, a prompt or a file dialog never holds it up.
//
// The hand-over. The capture thread publishes what it has counted (every station's address and
// monotonic packet and byte counts, the totals, the row-1 state, the marks of capture time)
// at most every PublishMs and at the end, into one buffer under a mutex held only for the copy;
// the main thread takes a copy of it at each tick (TakeView), on any screen, and works out what
// is new since it last looked. Nothing is allocated after Start; the per-frame path is the
// same FrameCounter as the monitor's, on the engine's own table.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "console/thread_wait.h"
#include "stations/station_table.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"
#include "traffic/network_totals.h"

// One station as the engine counts it: since the source was opened, never lowered.
struct EngineStation {
    StationAddress Address;
    int64_t Packets;  // sent
    int64_t Bytes;
    // Unicast frames addressed to the station.
    int64_t ReceivedPackets = 0;
    int64_t ReceivedBytes = 0;
    // When a frame from the station was first and last counted: Unix time in nanoseconds, the
    // capture's own for a replay; 0 when not known.
    int64_t FirstSeenNs = 0;
    int64_t LastSeenNs = 0;
};

// The totals since the source was opened, never lowered.
struct EngineTotals {
    int64_t Packets = 0;  // frames with a station (what the status line counts)
    int64_t Bytes = 0;
    int64_t Broadcasts = 0;
    int64_t CrcErrors = 0;  // the interface's own counters, or a file's frame flags
    int64_t AlignErrors = 0;
    int64_t Fragments = 0;
    uint64_t Drops = 0;  // the capture's
    // Frames (and their bytes) from stations the full table had no room for: in Packets and
    // Bytes too, never in a station's counts.
    int64_t UntrackedPackets = 0;
    int64_t UntrackedBytes = 0;
};

// A point in capture time (a replay faster than recorded): Ticks ticks of capture time passed,
// then the totals stood at Packets and Bytes, before the frames after it.
struct CaptureMark {
    uint32_t Ticks;
    int64_t Packets;
    int64_t Bytes;
};

// What the engine has counted, as last published. About 3.7 MB, its stations on the heap; a
// copy (TakeView) copies only the StationCount that are there.
struct EngineView {
    static constexpr int MarkCapacity = 512;
    uint32_t Publishes = 0;     // how many publishes this view follows (0: none yet)
    uint16_t StationCount = 0;  // Stations[1 .. StationCount], in the order first seen
    // The most the engine's table takes: it is full when StationCount reaches it.
    uint16_t StationLimit = 0;
    ZeroedArray<EngineStation> Stations{std::size_t{RealStations} + 1};
    EngineTotals Totals;
    char Condition[16] = {};  // the source's state apart from drops (link down, file end)
    uint8_t ConditionLength = 0;
    bool Finished = false;  // the source said no more frames will come, and all are counted
    // The marks of capture time since the last TakeView, in order.
    int MarkCount = 0;
    CaptureMark Marks[MarkCapacity] = {};

    std::string_view ConditionText() const { return {Condition, ConditionLength}; }
};

// How the engine's source waits: on the engine thread's own clock, woken to stop.
class EngineWaiter final : public SourceWaiter {
  public:
    bool WaitForInput(int fd, int timeoutMs) override { return wait_.WaitForInput(fd, timeoutMs); }
    int64_t MonotonicNs() override { return ThreadWait::MonotonicNs(); }
    ThreadWait& Wait() { return wait_; }

  private:
    ThreadWait wait_;
};

class CountingEngine {
  public:
    static constexpr int PublishMs = 20;

    // The source must wait through waiter (its own requests then wait on the engine's thread).
    CountingEngine(FrameSource& source, EngineWaiter& waiter);
    ~CountingEngine() { Stop(); }
    CountingEngine(const CountingEngine&) = delete;
    CountingEngine& operator=(const CountingEngine&) = delete;

    // Begins the source's one run and starts the capture thread. What the source says of its
    // link and clock is read here, once.
    void Start();
    // Ends the capture thread; what it counted last is published first. Safe to call twice.
    void Stop();
    bool Started() const { return thread_.joinable(); }
    // The source's run begins again (a replayed file from its start); the counts go on.
    void Restart();
    bool RestartsEachRun() const { return source_.RestartsEachRun(); }

    // A copy of what was published last, into a view that only ever took this engine's. With
    // marks, the marks of capture time are moved out (each is taken once: by the screens);
    // without, they stay. From any thread but the capture thread.
    void TakeView(EngineView& view, bool withMarks = true);

    // Whether the last publish was of the source's end: a look that copies nothing.
    bool PublishedFinished() const { return publishedFinished_.load(std::memory_order_acquire); }

    LinkProperties Link() const { return link_; }
    SourceClock Clock() const { return clock_; }
    std::string_view Label() const { return source_.Label(); }

  private:
    void Run();
    void CountRequest();
    void StepSecond();
    void Publish();

    FrameSource& source_;
    EngineWaiter& waiter_;
    LinkProperties link_{};
    SourceClock clock_ = SourceClock::Wall;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    // Owner: the capture thread (and Start, before it runs). No guard.
    Stations table_{RealStations};
    ZeroedArray<StationDetail> detail_{std::size_t{RealStations} + 1};
    NetworkTotals totals_;
    FrameCounter counter_{table_, totals_};
    FrameBatch batch_{};
    EngineTotals errors_;  // the error and drop counts of the source's second reports
    int64_t nextSecondNs_ = 0;
    int64_t nextPublishNs_ = 0;
    int markCount_ = 0;  // marks not yet published
    CaptureMark marks_[EngineView::MarkCapacity] = {};
    bool finished_ = false;

    // Shared with the readers; guard: mutex_, held only to copy in or out.
    std::mutex mutex_;
    EngineView published_;
    std::atomic<bool> publishedFinished_{false};
};
