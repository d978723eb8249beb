#pragma once
// Replay of a capture file (pcap or pcapng). At speed 1 the frames come at their recorded
// times and the wall clock's ticks drive the rates. Faster, the capture's own timestamps drive
// them: one tick for every 54.9 ms of capture time crossed, so the rates, the chart and the
// elapsed clock show the recorded network and not the replay's speed. Every run replays the
// file from its start; at its end the counting and the clocks stop.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"

struct ReplaySourceOptions {
    std::string Path;  // "-": standard input, read whole before the screen is taken
    std::string Filter;
    double Speed = 1.0;
    bool TopSpeed = false;
    int64_t LinkSpeedMbit = 0;  // 0: 10 Mbit/s
};

class ReplaySource final : public FrameSource {
  public:
    // Its requests wait through the waiter: the console's clock and ticks, or a counting thread's.
    explicit ReplaySource(SourceWaiter& waiter) : waiter_(waiter) {}
    ~ReplaySource() override { Close(); }
    ReplaySource(const ReplaySource&) = delete;
    ReplaySource& operator=(const ReplaySource&) = delete;

    // Opens the file and checks that it is an Ethernet capture and that the filter compiles.
    // False with a one-line message naming the file and the cause.
    bool Open(const ReplaySourceOptions& options, std::string& error);
    // A capture held in memory (standard input, tests).
    bool OpenMemory(std::vector<uint8_t> bytes, const ReplaySourceOptions& options,
                    std::string& error);
    void Close();

    void BeginRun() override;
    void NextFrames(FrameBatch& batch, FrameCounter& counter) override;
    void SecondStep(SecondReport&) override {}
    LinkProperties Link() const override;
    SourceClock Clock() const override;
    std::string_view Label() const override { return label_; }
    std::string_view Condition() override;
    bool Finished() const override { return finished_; }
    bool RestartsEachRun() const override { return true; }
    bool NamesFromSystem() const override { return true; }

  private:
    bool Reopen(std::string& error);
    // The capture's batch callback: one frame mapped into readInto_, its time into readNs_.
    static void Take(void* user, const CapturedPacket& packet);
    // Whether the frame of capture time ns (from the first frame's) goes in this batch, which
    // holds inBatch frames so far. The first of a batch may bring the ticks crossed before it;
    // at speed, the first not yet due waits for its time, though never past the next tick.
    bool Admit(int64_t ns, FrameBatch& batch, int inBatch);

    SourceWaiter& waiter_;
    ReplaySourceOptions options_;
    std::string label_;
    std::vector<uint8_t> memory_;  // standard input's bytes
    bool fromMemory_ = false;
    CaptureHandle* capture_ = nullptr;

    // Frames read but not yet handed over, and their times.
    Frame stage_[FrameBatch::Capacity] = {};
    int64_t stageNs_[FrameBatch::Capacity] = {};
    int stageNext_ = 0;  // the first not yet handed over
    int stageCount_ = 0;
    // Where the capture's callback puts frames, and their times.
    Frame* readInto_ = nullptr;
    int64_t readNs_[FrameBatch::Capacity] = {};
    int readCount_ = 0;
    bool readEnded_ = false;   // the capture said it has no more
    bool readFailed_ = false;  // ... because it failed (a file cut short)
    bool captureClock_ = false;
    int64_t nextTickNs_ = 0;  // where the tick after tick_ begins
    bool started_ = false;    // the first frame's time is known
    int64_t firstNs_ = 0;
    int64_t wallStartNs_ = 0;
    int64_t tick_ = 0;  // capture-time ticks counted so far
    bool finished_ = false;
    bool cutShort_ = false;
    int runs_ = 0;
};
