#pragma once
// Live counting in the kernel: the counting program on the interface's ingress counts every
// frame in per-CPU maps (capture/kernel_counter.h), and this source reads them on the
// counting engine's thread, at most every ReadMs, handing over what is new since the last
// read through the run's FrameCounter: each station's packets and bytes, the broadcasts, the
// totals (untracked frames, whose station found the map full, in the totals only). No frame
// comes to user space, so there is nothing to drop. Errors come from the interface's own
// counters once a timer second, as for a live capture; row 1 says "kern" when nothing else
// is to be said. An interface that goes away takes the program's link with it; one made anew
// under its name is counted again, the program (loaded once, with the privileges) attached to
// it through a new link. Where the kernel refuses that without the privileges given up, row 1
// stays "link gone" and the notice says why.

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/interface_watch.h"
#include "capture/interfaces.h"
#include "capture/kernel_counter.h"
#include "stations/station_table.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"
#include "traffic/source_notice.h"

struct KernelSourceOptions {
    std::string Interface;
    int64_t LinkSpeedMbit = 0;  // when the interface does not tell its own; 0: 10 Mbit/s
    KernelAttach Attach = KernelAttach::Tc;
    std::string SysfsRoot = std::string(SysfsNetRoot);
};

class KernelSource final : public FrameSource {
  public:
    // The totals as often as the engine publishes: the rates of each second come out as even
    // as a capture's, where one read a tick would put 18 or 19 reads into a second. They are
    // one value a CPU, a few microseconds to read.
    static constexpr int ReadMs = 20;
    // The stations at most once a tick, and only when the totals moved since: every station's
    // share on every possible CPU is read, about 0.7 us a station with 15 CPUs, so an idle
    // link costs nothing and a busy one about 1 % of a CPU at 1024 stations. A read that costs
    // more than a twentieth of its interval stretches the interval (a map far larger than
    // the table, on a machine of many CPUs).
    static constexpr int StationReadMs = 55;
    static constexpr int StationReadShare = 20;
    // What row 1 shows when the link is well.
    static constexpr std::string_view KernelLabel = "kern";

    // Its requests wait through the waiter (a counting engine's thread).
    explicit KernelSource(SourceWaiter& waiter) : waiter_(waiter) {}
    KernelSource(const KernelSource&) = delete;
    KernelSource& operator=(const KernelSource&) = delete;

    // Loads and attaches the counting program (before the terminal is taken). False with a
    // one-line message and whether the cause was a missing privilege.
    bool Open(const KernelSourceOptions& options, std::string& error, bool& permission);
    // Counts from elsewhere (tests).
    void Adopt(KernelCountsReader& reader, const KernelSourceOptions& options);
    void Close();
    bool IsOpen() const { return reader_ != nullptr; }

    void BeginRun() override;
    void NextFrames(FrameBatch& batch, FrameCounter& counter) override;
    void SecondStep(SecondReport& report) override;
    LinkProperties Link() const override { return link_; }
    std::string_view Label() const override { return options_.Interface; }
    std::string_view Condition() override { return StateCondition(); }
    std::string_view StateCondition() override;
    bool NamesFromSystem() const override { return true; }

    // Frames whose station found the map full, since the program was loaded.
    uint64_t Untracked() const { return untracked_; }
    KernelAttach Attached() const { return options_.Attach; }
    // What the source says beyond row 1: why an interface that is back is not counted.
    const SourceNotice& Notice() const { return notice_; }

  private:
    // What is new in the totals since the last read and, when due (or everything), in the
    // stations, through the counter.
    void HandOver(FrameCounter& counter, bool everything);
    bool HandOverStations(FrameCounter& counter);

    SourceWaiter& waiter_;
    KernelSourceOptions options_;
    KernelCounter counter_;
    KernelCountsReader* reader_ = nullptr;
    KernelDeltas deltas_{RealStations};
    LinkProperties link_{1250000, 24, true};
    InterfaceWatch watch_;
    bool detached_ = false;  // the program is on no interface of its name
    SourceNotice notice_;
    bool failed_ = false;  // the maps could not be read
    uint64_t untracked_ = 0;
    uint64_t packetsAtStationRead_ = 0;  // the totals' packets when the stations were last read
    int64_t nextStationReadNs_ = 0;
};
