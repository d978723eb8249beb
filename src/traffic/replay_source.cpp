#include "traffic/replay_source.h"

#include <utility>

#include "console/timer.h"
#include "traffic/capture_mapping.h"

ReplaySource TheReplaySource;

namespace {

constexpr int IdleWaitMs = 100;  // after the end: only the screen and keys to serve
// A long pause in the capture is handed over a timer second at a time, so that the screen and
// the keys are served between its seconds.
constexpr int64_t MaxTicksPerBatch = 19;
// As far from the epoch as a pcap file's 32-bit seconds reach. A pcapng file can say more; its
// times are held there, so that nanoseconds between two frames never overflow.
constexpr int64_t MaxSeconds = int64_t{1} << 32;
// The most a paced wait is put off, in nanoseconds: centuries, and well inside 64 bits.
constexpr double MaxPaceNs = 4e18;

std::string BaseName(std::string_view path) {
    if (path == "-") return "stdin";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool ReplaySource::Open(const ReplaySourceOptions& options, std::string& error) {
    Close();
    options_ = options;
    label_ = BaseName(options.Path);
    fromMemory_ = false;
    runs_ = 0;
    return Reopen(error);
}

bool ReplaySource::OpenMemory(std::vector<uint8_t> bytes, const ReplaySourceOptions& options,
                              std::string& error) {
    Close();
    options_ = options;
    label_ = BaseName(options.Path);
    memory_ = std::move(bytes);
    fromMemory_ = true;
    runs_ = 0;
    return Reopen(error);
}

bool ReplaySource::Reopen(std::string& error) {
    CloseCapture(capture_);
    capture_ = nullptr;
    // Bytes held in memory are standard input's, or a test's: the filter applies all the same.
    CaptureOpenResult r =
        fromMemory_ ? OpenCaptureMemory(memory_.data(), memory_.size(), options_.Filter,
                                        options_.Path == "-" ? "standard input" : options_.Path)
                    : OpenCaptureFile(options_.Path, options_.Filter);
    if (r.Handle == nullptr) {
        error = r.Message;
        return false;
    }
    if (CaptureLinkType(r.Handle) != LinkTypeEthernet) {
        error = options_.Path + ": not an Ethernet capture";
        CloseCapture(r.Handle);
        return false;
    }
    capture_ = r.Handle;
    return true;
}

void ReplaySource::Close() {
    CloseCapture(capture_);
    capture_ = nullptr;
}

LinkProperties ReplaySource::Link() const {
    const int64_t option = options_.LinkSpeedMbit;
    const int64_t mbit = option > 0 && option <= 10'000'000 ? option : 10;  // at most 10 Tbit/s
    return {mbit * 125000, 24, true};
}

SourceClock ReplaySource::Clock() const {
    return options_.TopSpeed || options_.Speed != 1.0 ? SourceClock::Capture : SourceClock::Wall;
}

void ReplaySource::BeginRun() {
    // The file was opened and checked before the screen was taken; later runs start it again.
    if (runs_++ > 0 || capture_ == nullptr) {
        std::string error;
        if (!Reopen(error)) capture_ = nullptr;
    }
    havePending_ = false;
    started_ = false;
    finished_ = capture_ == nullptr;
    cutShort_ = false;
    tick_ = 0;
}

void ReplaySource::EndRun() {}

bool ReplaySource::ReadPending() {
    CapturedPacket p;
    const int r = NextPacket(capture_, p);
    if (r != 1) {
        if (r == CaptureFailed) cutShort_ = true;
        finished_ = true;
        return false;
    }
    const int64_t seconds = p.Seconds > MaxSeconds    ? MaxSeconds
                            : p.Seconds < -MaxSeconds ? -MaxSeconds
                                                      : p.Seconds;
    const int64_t ns = seconds * 1'000'000'000 + p.Nanoseconds;
    if (!started_) {
        started_ = true;
        firstNs_ = ns;
        wallStartNs_ = MonotonicNs();
    }
    // A timestamp before the first one's (a merged or clock-stepped file) counts as the first.
    pendingNs_ = ns > firstNs_ ? ns - firstNs_ : 0;
    pending_ = MapCapturedFrame(p, true);
    havePending_ = true;
    return true;
}

void ReplaySource::NextFrames(FrameBatch& batch) {
    batch.Count = 0;
    batch.CaptureTicks = 0;
    if (finished_) {
        WaitForTickOrInput(-1, IdleWaitMs);
        return;
    }
    const bool captureClock = Clock() == SourceClock::Capture;
    const bool paced = !options_.TopSpeed;
    while (batch.Count < FrameBatch::Capacity) {
        if (!havePending_ && !ReadPending()) return;
        if (paced) {
            const double offset = static_cast<double>(pendingNs_) / options_.Speed;
            const int64_t due =
                wallStartNs_ + static_cast<int64_t>(offset < MaxPaceNs ? offset : MaxPaceNs);
            const int64_t now = MonotonicNs();
            if (now < due) {
                if (batch.Count > 0) return;
                const int64_t ms = (due - now + 999'999) / 1'000'000;
                WaitForTickOrInput(-1, ms < 55 ? static_cast<int>(ms) : 55);
                return;
            }
        }
        if (captureClock) {
            // A batch stays within one tick of capture time, and the ticks before it come first.
            const int64_t tick = pendingNs_ / TickPeriodNs;
            if (tick > tick_) {
                if (batch.Count > 0) return;
                const int64_t crossed = tick - tick_;
                batch.CaptureTicks =
                    static_cast<uint32_t>(crossed < MaxTicksPerBatch ? crossed : MaxTicksPerBatch);
                tick_ += batch.CaptureTicks;
                if (tick > tick_) return;  // the rest of the pause with the next requests
            }
        }
        batch.Frames[batch.Count++] = pending_;
        havePending_ = false;
    }
}

std::string_view ReplaySource::Condition() {
    if (cutShort_) return "truncated";
    if (finished_) return "file end";
    return {};
}
