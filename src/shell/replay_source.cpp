#include "shell/replay_source.h"

#include <utility>

#include "console/timer.h"
#include "shell/capture_mapping.h"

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
    return CapturedLink(options_.LinkSpeedMbit);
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
    stageNext_ = stageCount_ = 0;
    readEnded_ = readFailed_ = false;
    started_ = false;
    finished_ = capture_ == nullptr;
    cutShort_ = false;
    tick_ = 0;
    nextTickNs_ = TickPeriodNs;
}

void ReplaySource::Take(void* user, const CapturedPacket& p) {
    ReplaySource& self = *static_cast<ReplaySource*>(user);
    const int64_t seconds = p.Seconds > MaxSeconds    ? MaxSeconds
                            : p.Seconds < -MaxSeconds ? -MaxSeconds
                                                      : p.Seconds;
    const int64_t ns = seconds * 1'000'000'000 + p.Nanoseconds;
    if (!self.started_) [[unlikely]] {
        self.started_ = true;
        self.firstNs_ = ns;
        self.wallStartNs_ = self.waiter_.MonotonicNs();
    }
    const int i = self.readCount_++;
    // A timestamp before the first one's (a merged or clock-stepped file) counts as the first.
    self.readNs_[i] = ns > self.firstNs_ ? ns - self.firstNs_ : 0;
    MapCapturedFrame(p, true, self.readInto_[i]);
}

bool ReplaySource::Admit(int64_t ns, FrameBatch& batch, int inBatch) {
    if (!options_.TopSpeed) {
        const double offset = static_cast<double>(ns) / options_.Speed;
        const int64_t due =
            wallStartNs_ + static_cast<int64_t>(offset < MaxPaceNs ? offset : MaxPaceNs);
        const int64_t now = waiter_.MonotonicNs();
        if (now < due) {
            if (inBatch == 0) {
                const int64_t ms = (due - now + 999'999) / 1'000'000;
                waiter_.WaitForInput(-1, ms < 55 ? static_cast<int>(ms) : 55);
            }
            return false;
        }
    }
    // A batch stays within one tick of capture time, and the ticks before it come first.
    if (captureClock_ && ns >= nextTickNs_) {
        if (inBatch > 0) return false;
        const int64_t tick = ns / TickPeriodNs;
        const int64_t crossed = tick - tick_;
        batch.CaptureTicks =
            static_cast<uint32_t>(crossed < MaxTicksPerBatch ? crossed : MaxTicksPerBatch);
        tick_ += batch.CaptureTicks;
        nextTickNs_ = (tick_ + 1) * TickPeriodNs;
        if (tick > tick_) return false;  // the rest of the pause with the next requests
    }
    return true;
}

void ReplaySource::NextFrames(FrameBatch& batch, FrameCounter&) {
    batch.Count = 0;
    batch.CaptureTicks = 0;
    if (finished_) {
        waiter_.WaitForInput(-1, IdleWaitMs);
        return;
    }
    captureClock_ = Clock() == SourceClock::Capture;
    // Frames read before that were not due yet, or past the batch's tick.
    while (stageNext_ < stageCount_) {
        if (!Admit(stageNs_[stageNext_], batch, batch.Count)) return;
        batch.Frames[batch.Count++] = stage_[stageNext_++];
        if (batch.Count == FrameBatch::Capacity) return;
    }
    if (readEnded_) {
        if (batch.Count == 0) {
            finished_ = true;
            cutShort_ = readFailed_;
        }
        return;
    }
    // The rest is read straight into the batch, and as much of it kept as the clock allows;
    // the frames beyond wait in the stage.
    readInto_ = batch.Frames + batch.Count;
    readCount_ = 0;
    const int r = DispatchPackets(capture_, FrameBatch::Capacity - batch.Count, Take, this);
    if (r < 0) {
        // The frames handed over before a failure count all the same.
        readEnded_ = true;
        readFailed_ = r == CaptureFailed;
    }
    const int read = readCount_;
    int kept = 0;
    while (kept < read && Admit(readNs_[kept], batch, batch.Count + kept)) ++kept;
    batch.Count += kept;
    for (int i = kept; i < read; ++i) {
        stage_[i - kept] = readInto_[i];
        stageNs_[i - kept] = readNs_[i];
    }
    stageNext_ = 0;
    stageCount_ = read - kept;
    if (batch.Count == 0 && stageCount_ == 0 && readEnded_) {
        finished_ = true;
        cutShort_ = readFailed_;
    }
}

std::string_view ReplaySource::Condition() {
    if (cutShort_) return "truncated";
    if (finished_) return "file end";
    return {};
}
