#include "shell/replay_source.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "monitor/rate_timer.h"
#include "shell/capture_mapping.h"

namespace {

constexpr int IdleWaitMs = 100;  // after the end: only the screen and keys to serve
// A stream with nothing for now is waited on this long at most: the next tick comes first.
constexpr int StreamWaitMs = 55;
// A stream that says nothing for this long is waiting, as row 1 tells.
constexpr int64_t StreamIdleNs = 1'000'000'000;
// A long pause in the capture is handed over in parts of this many ticks (a year of capture
// time, more or less); the monitor counts their seconds without working each.
constexpr int64_t MaxTicksPerBatch = int64_t{1} << 29;
// As far from the epoch as a pcap file's 32-bit seconds reach. A pcapng file can say more; its
// times are held there, so that nanoseconds between two frames never overflow.
constexpr int64_t MaxSeconds = int64_t{1} << 32;
// The most a paced wait is put off, in nanoseconds: centuries, and well inside 64 bits.
constexpr double MaxPaceNs = 4e18;
// The notice of frames left out changes at most this often while they go on.
constexpr int64_t SkippedNoticeNs = 200'000'000;

std::string BaseName(std::string_view path) {
    if (path == "-") return "stdin";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file as the capture's messages name it.
std::string SourceName(const std::string& path) {
    return path == "-" ? std::string("standard input") : PrintableText(path);
}

// A message without the file's name before it: row 1 names the file already.
std::string_view CauseOf(std::string_view message, const std::string& source) {
    if (message.size() > source.size() + 2 && message.substr(0, source.size()) == source &&
        message.substr(source.size(), 2) == ": ")
        return message.substr(source.size() + 2);
    return message;
}

std::string NotEthernet(const std::string& source, int linkType) {
    return source + ": not an Ethernet capture (link type " + std::to_string(linkType) + ")";
}

// "113", "113, 276" ...
int LinkTypeList(const CaptureSkipped& s, char* out, std::size_t size) {
    int n = 0;
    for (int i = 0; i < s.LinkTypeCount && n >= 0 && static_cast<std::size_t>(n) < size; ++i)
        n += std::snprintf(out + n, size - static_cast<std::size_t>(n), i == 0 ? "%d" : ", %d",
                           s.LinkTypes[i]);
    return n;
}

}  // namespace

bool ReplaySource::Open(const ReplaySourceOptions& options, std::string& error) {
    Close();
    options_ = options;
    label_ = BaseName(options.Path);
    fromMemory_ = false;
    runs_ = 0;
    if (!Reopen(error)) return false;
    stream_ = CaptureIsStream(capture_);
    return true;
}

bool ReplaySource::OpenMemory(std::vector<uint8_t> bytes, const ReplaySourceOptions& options,
                              std::string& error) {
    Close();
    options_ = options;
    label_ = BaseName(options.Path);
    memory_ = std::move(bytes);
    fromMemory_ = true;
    runs_ = 0;
    stream_ = false;
    return Reopen(error);
}

bool ReplaySource::Reopen(std::string& error) {
    CloseCapture(capture_);
    capture_ = nullptr;
    // Bytes held in memory are a test's: the filter applies all the same.
    CaptureOpenResult r =
        fromMemory_ ? OpenCaptureMemory(memory_.data(), memory_.size(), options_.Filter,
                                        options_.Path == "-" ? "standard input" : options_.Path)
                    : OpenCaptureFile(options_.Path, options_.Filter);
    if (r.Handle == nullptr) {
        error = r.Message;
        return false;
    }
    const int linkType = CaptureLinkType(r.Handle);
    if (linkType >= 0 && linkType != LinkTypeEthernet) {
        error = NotEthernet(SourceName(options_.Path), linkType);
        CloseCapture(r.Handle);
        return false;
    }
    headerKnown_ = linkType >= 0;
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
    const bool later = runs_++ > 0;
    // The run's own capture time starts at its first frame.
    started_ = false;
    tick_ = 0;
    nextTickNs_ = CaptureTickStartNs(1);
    shortPackets_ = shortBytes_ = 0;
    // A stream goes on from where it is; a file is opened again and read from its start.
    if (stream_ && later) return;
    std::string error;
    if (later || capture_ == nullptr) {
        if (!Reopen(error)) capture_ = nullptr;
    }
    stageNext_ = stageCount_ = 0;
    readEnded_ = readFailed_ = false;
    finished_ = cutShort_ = failed_ = false;
    idleSinceNs_ = -1;
    failure_.clear();
    skippedShown_ = 0;
    skippedShownNs_ = 0;
    skipped_ = {};
    notice_.Set({});
    if (capture_ == nullptr) Fail(error.empty() ? SourceName(options_.Path) + ": not open" : error);
}

void ReplaySource::Fail(std::string message) {
    finished_ = true;
    failed_ = true;
    failure_ = std::move(message);
    notice_.Set(CauseOf(failure_, SourceName(options_.Path)));
}

void ReplaySource::Finish() {
    finished_ = true;
    NoteSkipped(true);
    if (!readFailed_) return;
    cutShort_ = CaptureCutShort(capture_);
    failed_ = !cutShort_;
    failure_ = std::string(CaptureErrorText(capture_));
    notice_.Set(CauseOf(failure_, SourceName(options_.Path)));
}

void ReplaySource::NoteSkipped(bool now) {
    if (capture_ == nullptr) return;
    skipped_ = CaptureSkippedFrames(capture_);
    if (skipped_.Frames == skippedShown_) return;
    const int64_t t = waiter_.MonotonicNs();
    if (!now && t - skippedShownNs_ < SkippedNoticeNs) return;
    skippedShown_ = skipped_.Frames;
    skippedShownNs_ = t;
    if (failed_ || cutShort_) return;  // the failure is what row 1 tells
    char types[48];
    LinkTypeList(skipped_, types, sizeof types);
    char text[SourceNotice::Capacity];
    std::snprintf(text, sizeof text, "%" PRIu64 " frame%s left out: not Ethernet (link type%s %s)",
                  skipped_.Frames, skipped_.Frames == 1 ? "" : "s",
                  skipped_.LinkTypeCount > 1 ? "s" : "", types);
    notice_.Set(text);
}

std::vector<std::string> ReplaySource::MessagesAfterExit() const {
    std::vector<std::string> lines;
    if (!failure_.empty()) lines.push_back("quorvane: " + failure_);
    if (skipped_.Frames > 0) {
        char types[48];
        LinkTypeList(skipped_, types, sizeof types);
        char text[200];
        std::snprintf(text, sizeof text,
                      ": %" PRIu64
                      " frame%s left out, on %u interface%s that %s not Ethernet "
                      "(link type%s %s)",
                      skipped_.Frames, skipped_.Frames == 1 ? "" : "s", skipped_.Interfaces,
                      skipped_.Interfaces == 1 ? "" : "s", skipped_.Interfaces == 1 ? "is" : "are",
                      skipped_.LinkTypeCount > 1 ? "s" : "", types);
        lines.push_back("quorvane: " + SourceName(options_.Path) + text);
    }
    return lines;
}

void ReplaySource::Take(void* user, const CapturedPacket& p) {
    ReplaySource& self = *static_cast<ReplaySource*>(user);
    const int64_t seconds = p.Seconds > MaxSeconds    ? MaxSeconds
                            : p.Seconds < -MaxSeconds ? -MaxSeconds
                                                      : p.Seconds;
    const int i = self.readCount_++;
    self.readNs_[i] = seconds * 1'000'000'000 + p.Nanoseconds;
    MapCapturedFrame(p, self.readInto_[i]);
    self.readReceivers_[i] = ReceiverWord(p.Data, p.CapturedLength);
}

bool ReplaySource::Admit(int64_t at, FrameBatch& batch, int inBatch) {
    if (!started_) [[unlikely]] {
        started_ = true;
        firstNs_ = at;
        wallStartNs_ = waiter_.MonotonicNs();
    }
    // A timestamp before the first one's (a merged or clock-stepped file) counts as the first.
    const int64_t ns = at > firstNs_ ? at - firstNs_ : 0;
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
        const int64_t tick = CaptureTicksAt(ns);
        const int64_t crossed = tick - tick_;
        batch.CaptureTicks =
            static_cast<uint32_t>(crossed < MaxTicksPerBatch ? crossed : MaxTicksPerBatch);
        tick_ += batch.CaptureTicks;
        nextTickNs_ = CaptureTickStartNs(tick_ + 1);
        if (tick > tick_) return false;  // the rest of the pause with the next requests
    }
    return true;
}

bool ReplaySource::StreamHeaderReady() {
    if (headerKnown_) return true;
    const int ready = CaptureReady(capture_);
    if (ready == 0) {
        if (idleSinceNs_ < 0) idleSinceNs_ = waiter_.MonotonicNs();
        waiter_.WaitForInput(CaptureSelectableFd(capture_), StreamWaitMs);
        return false;
    }
    if (ready < 0) {
        Fail(std::string(CaptureErrorText(capture_)));
        return false;
    }
    const int linkType = CaptureLinkType(capture_);
    if (linkType != LinkTypeEthernet) {
        Fail(NotEthernet(SourceName(options_.Path), linkType));
        return false;
    }
    headerKnown_ = true;
    return true;
}

void ReplaySource::NextFrames(FrameBatch& batch, FrameCounter& counter) {
    batch.Count = 0;
    batch.CaptureTicks = 0;
    batch.Detailed = true;
    // The last batch's frames without a station, now that its ticks are counted.
    if (shortPackets_ != 0) {
        counter.CountTotals(shortPackets_, shortBytes_);
        shortPackets_ = shortBytes_ = 0;
    }
    if (finished_) {
        waiter_.WaitForInput(-1, IdleWaitMs);
        return;
    }
    if (!StreamHeaderReady()) return;
    captureClock_ = Clock() == SourceClock::Capture;
    const auto done = [&] {
        // Frames too short for a station: in the totals too (the batch counts their fragment
        // only), and after the capture ticks the batch brings.
        int64_t packets = 0, bytes = 0;
        for (int i = 0; i < batch.Count; ++i) {
            if (!batch.Frames[i].Station.Empty()) [[likely]]
                continue;
            ++packets;
            bytes += batch.Frames[i].Length;
        }
        if (packets == 0) return;
        if (batch.CaptureTicks == 0) {
            counter.CountTotals(packets, bytes);
        } else {
            shortPackets_ += packets;
            shortBytes_ += bytes;
        }
    };
    // Frames read before that were not due yet, or past the batch's tick.
    while (stageNext_ < stageCount_) {
        if (!Admit(stageNs_[stageNext_], batch, batch.Count)) return done();
        batch.Receivers[batch.Count] = stageReceivers_[stageNext_];
        batch.TimesNs[batch.Count] = stageNs_[stageNext_];
        batch.Frames[batch.Count++] = stage_[stageNext_++];
        if (batch.Count == FrameBatch::Capacity) return done();
    }
    if (readEnded_) {
        if (batch.Count == 0) Finish();
        return done();
    }
    // The rest is read straight into the batch, and as much of it kept as the clock allows;
    // the frames beyond wait in the stage.
    readInto_ = batch.Frames + batch.Count;
    readReceivers_ = batch.Receivers + batch.Count;
    readCount_ = 0;
    const int r = DispatchPackets(capture_, FrameBatch::Capacity - batch.Count, Take, this);
    if (r < 0) {
        // The frames handed over before a failure count all the same.
        readEnded_ = true;
        readFailed_ = r == CaptureFailed;
    }
    const int read = readCount_;
    if (stream_) {
        if (read > 0 || r < 0) {
            idleSinceNs_ = -1;
        } else if (idleSinceNs_ < 0) {
            idleSinceNs_ = waiter_.MonotonicNs();
        }
    }
    int kept = 0;
    while (kept < read && Admit(readNs_[kept], batch, batch.Count + kept)) ++kept;
    std::memcpy(batch.TimesNs + batch.Count, readNs_,
                sizeof(int64_t) * static_cast<std::size_t>(kept));
    batch.Count += kept;
    for (int i = kept; i < read; ++i) {
        stage_[i - kept] = readInto_[i];
        stageReceivers_[i - kept] = readReceivers_[i];
        stageNs_[i - kept] = readNs_[i];
    }
    stageNext_ = 0;
    stageCount_ = read - kept;
    NoteSkipped(false);
    if (batch.Count == 0 && stageCount_ == 0) {
        if (readEnded_) {
            Finish();
        } else if (r == 0) {
            // A stream with nothing yet: it is waited on, never past the next tick.
            waiter_.WaitForInput(CaptureSelectableFd(capture_), StreamWaitMs);
        }
    }
    done();
}

std::string_view ReplaySource::Condition() {
    if (cutShort_) return "truncated";
    if (failed_) return "read err";
    if (finished_) return "file end";
    if (stream_ && (!headerKnown_ ||
                    (idleSinceNs_ >= 0 && waiter_.MonotonicNs() - idleSinceNs_ >= StreamIdleNs)))
        return "waiting";
    return {};
}
