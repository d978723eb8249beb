#pragma once
// Live capture from one interface. Each frame is counted through the run's FrameCounter as
// libpcap hands it over; the request waits on the capture's descriptor until frames arrive or the
// next tick is due, so a quiet link costs no CPU. Errors come from the interface's own counters
// once a timer second, never from frames (but for a frame too short for its header, a
// fragment); the capture's drops since the last clear are shown on row 1. An interface that
// goes away ("link gone") is looked for once a second, and captured again when it is back: the
// capture's own socket is bound to it (capture/capture.h), which needs no privilege.

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/capture.h"
#include "capture/error_deltas.h"
#include "capture/interface_watch.h"
#include "capture/interfaces.h"
#include "traffic/engine_source.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"
#include "traffic/source_notice.h"

struct LiveSourceOptions {
    std::string Interface;
    std::string Filter;
    uint32_t BufferKiB = 32768;
    bool Promiscuous = true;
    int64_t LinkSpeedMbit = 0;  // when the interface does not tell its own; 0: 10 Mbit/s
    std::string SysfsRoot = std::string(SysfsNetRoot);
};

class LiveSource final : public FrameSource {
  public:
    // Its requests wait through the waiter: the console's ticks and keys, or a counting thread's.
    explicit LiveSource(SourceWaiter& waiter) : waiter_(waiter) {}
    ~LiveSource() override { Close(); }
    LiveSource(const LiveSource&) = delete;
    LiveSource& operator=(const LiveSource&) = delete;

    // Opens the capture (before the terminal is taken). False with a one-line message and
    // whether the cause was a missing privilege.
    bool Open(const LiveSourceOptions& options, std::string& error);
    // A handle opened elsewhere (tests).
    void Adopt(CaptureHandle* handle, const LiveSourceOptions& options);
    void Close();

    void BeginRun() override;
    void NextFrames(FrameBatch& batch, FrameCounter& counter) override;
    void SecondStep(SecondReport& report) override;
    void ClearCounts() override;
    LinkProperties Link() const override { return link_; }
    std::string_view Label() const override { return options_.Interface; }
    std::string_view Condition() override;
    bool NamesFromSystem() const override { return true; }

    // Frames the capture dropped since it was opened, for the exported counters.
    uint64_t TotalDrops() const override { return totalDrops_; }
    std::string_view StateCondition() override;

    // What the source says beyond row 1: why the interface, back again, cannot be captured.
    const SourceNotice& Notice() const { return notice_; }

  private:
    // One request's frames through libpcap's callback, counted as they come.
    int Dispatch(FrameCounter& counter);
    // The capture follows the interface of its name: bound to it again when it was made anew,
    // with the notice saying why when it cannot be.
    void FollowInterface();
    // Whether the capture's counts can be read: not while its interface is gone, when libpcap
    // would take the missing interface's drop counter for 0 (a clear then takes the first
    // reading after it is back).
    bool Readable() const {
        return capture_ != nullptr && !failed_ && watch_.State() != InterfaceState::Gone;
    }

    SourceWaiter& waiter_;
    LiveSourceOptions options_;
    CaptureHandle* capture_ = nullptr;
    LinkProperties link_{1250000, 24, true};
    InterfaceWatch watch_;
    CaptureCountReference dropReference_{};
    uint64_t dropsSinceClear_ = 0;
    uint64_t totalDrops_ = 0;
    bool failed_ = false;        // the capture gave up (the interface went away)
    bool clearPending_ = false;  // a clear came while it had given up
    bool drained_ = false;       // the last request found the ring empty
    char condition_[16] = {};
    SourceNotice notice_;
};
