#pragma once
// Replay of a capture file (pcap or pcapng). At speed 1 the frames come at their recorded
// times and the wall clock's ticks drive the rates. Faster, the capture's own timestamps drive
// them: its ticks, 18 or 19 to each of its seconds, so the rates, the chart and the elapsed
// clock show the recorded network and not the replay's speed. Every run reopens the file and
// replays it from its start; at its end the counting and the clocks stop.
//
// A pipe, a FIFO or standard input is a stream: read as it comes, with the screen and the keys
// served while it has nothing; "waiting" on row 1 while it has not said anything for a second
// (or a FIFO has no writer yet). A stream is not replayed again: a new run goes on from where
// it is.
//
// Row 1 says why a replay ended: "file end", "truncated" (the file ends inside a record) or
// "read err"; libpcap's own words for the failure, and the frames of interfaces that are not
// Ethernet left out of a pcapng file, go to the source's notice.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"
#include "traffic/source_notice.h"

struct ReplaySourceOptions {
    std::string Path;  // "-": standard input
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
    // False with a one-line message naming the file and the cause. A stream's header may come
    // later: it is checked then.
    bool Open(const ReplaySourceOptions& options, std::string& error);
    // A capture held in memory (tests).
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
    bool RestartsEachRun() const override { return !stream_; }
    bool NamesFromSystem() const override { return true; }

    // What the source says beyond row 1 (written on the thread the source runs on).
    const SourceNotice& Notice() const { return notice_; }
    // Lines for standard error once the program ends (each starting "quorvane: "): why the
    // last run ended early, and the frames it left out.
    std::vector<std::string> MessagesAfterExit() const;

  private:
    bool Reopen(std::string& error);
    // The capture's batch callback: one frame mapped into readInto_, its receiver into
    // readReceivers_, its time into readNs_.
    static void Take(void* user, const CapturedPacket& packet);
    // Whether the frame of capture time ns goes in this batch, which holds inBatch frames so
    // far. The first of a batch may bring the ticks crossed before it; at speed, the first not
    // yet due waits for its time, though never past the next tick.
    bool Admit(int64_t ns, FrameBatch& batch, int inBatch);
    // A stream's header has come and is an Ethernet capture's: true; false while it has not,
    // or when it failed (the replay is then over).
    bool StreamHeaderReady();
    // The replay stops short: the file cannot be read on, or was not there to reopen.
    void Fail(std::string message);
    void Finish();
    void NoteSkipped(bool now);

    SourceWaiter& waiter_;
    ReplaySourceOptions options_;
    std::string label_;
    std::vector<uint8_t> memory_;  // a test's bytes
    bool fromMemory_ = false;
    bool stream_ = false;
    CaptureHandle* capture_ = nullptr;
    bool headerKnown_ = false;

    // Frames read but not yet handed over, their receivers and their times.
    Frame stage_[FrameBatch::Capacity] = {};
    uint64_t stageReceivers_[FrameBatch::Capacity] = {};
    int64_t stageNs_[FrameBatch::Capacity] = {};
    int stageNext_ = 0;  // the first not yet handed over
    int stageCount_ = 0;
    // Where the capture's callback puts frames, their receivers, and their times.
    Frame* readInto_ = nullptr;
    uint64_t* readReceivers_ = nullptr;
    int64_t readNs_[FrameBatch::Capacity] = {};
    int readCount_ = 0;
    bool readEnded_ = false;   // the capture said it has no more
    bool readFailed_ = false;  // ... because it failed
    bool captureClock_ = false;
    int64_t nextTickNs_ = 0;  // where the tick after tick_ begins
    bool started_ = false;    // the first frame's time is known
    int64_t firstNs_ = 0;
    int64_t wallStartNs_ = 0;
    int64_t tick_ = 0;  // capture-time ticks counted so far
    // Frames too short for a station, not yet in the totals: they go in after the capture
    // ticks of the batch they came in.
    int64_t shortPackets_ = 0;
    int64_t shortBytes_ = 0;
    bool finished_ = false;
    bool cutShort_ = false;
    bool failed_ = false;
    int64_t idleSinceNs_ = -1;  // a stream: when it last had nothing; -1 while frames come
    int runs_ = 0;

    SourceNotice notice_;
    std::string failure_;  // the last run's, whole, for standard error
    uint64_t skippedShown_ = 0;
    int64_t skippedShownNs_ = 0;
    CaptureSkipped skipped_{};
};
