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
    // Opens the file and checks that it is an Ethernet capture and that the filter compiles.
    // False with a one-line message naming the file and the cause.
    bool Open(const ReplaySourceOptions& options, std::string& error);
    // A capture held in memory (standard input, tests).
    bool OpenMemory(std::vector<uint8_t> bytes, const ReplaySourceOptions& options,
                    std::string& error);
    void Close();

    void BeginRun() override;
    void EndRun() override;
    void NextFrames(FrameBatch& batch) override;
    void SecondStep(SecondReport&) override {}
    LinkProperties Link() const override;
    SourceClock Clock() const override;
    std::string_view Label() const override { return label_; }
    std::string_view Condition() override;
    bool Finished() const override { return finished_; }
    bool NamesFromSystem() const override { return true; }

  private:
    bool Reopen(std::string& error);
    // Reads the next frame into pending_; false at the end or on a failure.
    bool ReadPending();

    ReplaySourceOptions options_;
    std::string label_;
    std::vector<uint8_t> memory_;  // standard input's bytes
    bool fromMemory_ = false;
    CaptureHandle* capture_ = nullptr;

    bool havePending_ = false;
    Frame pending_{};
    int64_t pendingNs_ = 0;  // its timestamp, from the first frame's
    bool started_ = false;   // the first frame's time is known
    int64_t firstNs_ = 0;
    int64_t wallStartNs_ = 0;
    int64_t tick_ = 0;  // capture-time ticks counted so far
    bool finished_ = false;
    bool cutShort_ = false;
    int runs_ = 0;
};

extern ReplaySource TheReplaySource;
