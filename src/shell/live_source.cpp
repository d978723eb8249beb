#include "shell/live_source.h"

#include <cstddef>
#include <cstring>

#include "console/timer.h"
#include "shell/capture_mapping.h"
#include "text/scaled_number.h"
#include "text/text.h"

namespace {

// The request waits at most this long: a tick comes sooner, and ends the wait.
constexpr int WaitMs = 60;

// Frames counted in one request at most: all that a full ring block holds several times over,
// yet a few hundred microseconds, so a request never runs long past a tick.
constexpr int FramesPerRequest = 4096;

// libpcap's callback: the frame is counted as it comes, through the counter its count names.
void CountLiveFrame(unsigned char* user, const pcap_pkthdr* header, const unsigned char* bytes) {
    const FrameLengths lengths = FrameLengthsOf(header);
    const FrameHeaderWords h = MapFrameHeader(bytes, lengths.Captured);
    DirectCount& count = *reinterpret_cast<DirectCount*>(user);
    const uint32_t length = lengths.Wire > lengths.Captured ? lengths.Wire : lengths.Captured;
    if (h.Station == 0) [[unlikely]] {
        // Too short for a header: in the totals, and a fragment, but no station's.
        ++count.Packets;
        count.Bytes += length;
        Frame fragment{};
        fragment.Fragment = true;
        count.Counter->CountFrameErrors(fragment);
        return;
    }
    count.Counter->CountDirect(count, h.Station, length, h.Broadcast);
}

// A counting engine's: the frame's receiver and its time too.
struct DetailedCount {
    DirectCount Count;
    int32_t FractionScale;
};

void CountLiveFrameDetailed(unsigned char* user, const pcap_pkthdr* header,
                            const unsigned char* bytes) {
    DetailedCount& detailed = *reinterpret_cast<DetailedCount*>(user);
    const FrameLengths lengths = FrameLengthsOf(header);
    const FrameHeaderWords h = MapFrameHeader(bytes, lengths.Captured);
    if (h.Station == 0) [[unlikely]]
        return CountLiveFrame(reinterpret_cast<unsigned char*>(&detailed.Count), header, bytes);
    const uint32_t length = lengths.Wire > lengths.Captured ? lengths.Wire : lengths.Captured;
    detailed.Count.Counter->CountDirectDetailed(
        detailed.Count, h.Station, ReceiverWord(bytes, lengths.Captured), length, h.Broadcast,
        FrameTimeNsOf(header, detailed.FractionScale));
}

// The cause of a failure, without the interface's name that row 1 shows already.
std::string_view CauseOf(std::string_view message, std::string_view interface) {
    if (message.size() > interface.size() + 2 && message.substr(0, interface.size()) == interface &&
        message.substr(interface.size(), 2) == ": ")
        return message.substr(interface.size() + 2);
    return message;
}

}  // namespace

int LiveSource::Dispatch(FrameCounter& counter) {
    if (counter.KeepsDetail()) {
        DetailedCount detailed{counter.BeginDirectCount(), CaptureFractionScale(capture_)};
        const int n = DispatchFrames(capture_, FramesPerRequest, CountLiveFrameDetailed,
                                     reinterpret_cast<unsigned char*>(&detailed));
        counter.EndDirectCount(detailed.Count);
        return n;
    }
    DirectCount count = counter.BeginDirectCount();
    const int n = DispatchFrames(capture_, FramesPerRequest, CountLiveFrame,
                                 reinterpret_cast<unsigned char*>(&count));
    counter.EndDirectCount(count);
    return n;
}

bool LiveSource::Open(const LiveSourceOptions& options, std::string& error) {
    Close();
    LiveCaptureOptions o;
    o.Interface = options.Interface;
    o.Filter = options.Filter;
    o.BufferKiB = options.BufferKiB;
    o.Promiscuous = options.Promiscuous;
    CaptureOpenResult r = OpenLiveCapture(o);
    if (r.Handle == nullptr) {
        error = r.Message;
        return false;
    }
    if (CaptureLinkType(r.Handle) != LinkTypeEthernet) {
        error = options.Interface + ": not an Ethernet interface";
        CloseCapture(r.Handle);
        return false;
    }
    Adopt(r.Handle, options);
    return true;
}

void LiveSource::Adopt(CaptureHandle* handle, const LiveSourceOptions& options) {
    capture_ = handle;
    options_ = options;
    failed_ = false;
    drained_ = false;
    totalDrops_ = 0;
    dropsBefore_ = 0;
    clearedDropsBefore_ = 0;
    dropReference_ = {};
}

bool LiveSource::Recapture() {
    LiveCaptureOptions o;
    o.Interface = options_.Interface;
    o.Filter = options_.Filter;
    o.BufferKiB = options_.BufferKiB;
    o.Promiscuous = options_.Promiscuous;
    CaptureOpenResult r = OpenLiveCapture(o);
    if (r.Handle == nullptr) {
        notice_.Set(CauseOf(r.Message, options_.Interface));
        return false;
    }
    if (CaptureLinkType(r.Handle) != LinkTypeEthernet) {
        CloseCapture(r.Handle);
        notice_.Set("not an Ethernet interface any more");
        return false;
    }
    // The drops go on from the old capture's.
    dropsBefore_ = totalDrops_;
    clearedDropsBefore_ = dropsSinceClear_;
    dropReference_ = {};
    CloseCapture(capture_);
    capture_ = r.Handle;
    failed_ = false;
    drained_ = false;
    notice_.Set({});
    return true;
}

void LiveSource::Close() {
    CloseCapture(capture_);
    capture_ = nullptr;
}

void LiveSource::BeginRun() {
    link_ = CapturedLink(ReadLinkSpeedMbit(options_.Interface, options_.SysfsRoot),
                         options_.LinkSpeedMbit);
    // Errors counted before the run are not the run's.
    errors_ = {};
    TakeErrorDeltas(errors_, ReadInterfaceErrors(options_.Interface, options_.SysfsRoot));
    state_ = ReadInterfaceState(options_.Interface, options_.SysfsRoot);
}

void LiveSource::NextFrames(FrameBatch& batch, FrameCounter& counter) {
    batch.Count = 0;
    batch.CaptureTicks = 0;
    if (capture_ == nullptr || failed_) {
        waiter_.WaitForInput(-1, WaitMs);
        return;
    }
    // A request that took less than it could found the ring empty: this one waits before it
    // asks (libpcap would only look, and find it empty). The kernel hands a part-filled block
    // over on its own timer only, so dispatch after the wait whether or not it said so.
    int n = drained_ ? 0 : Dispatch(counter);
    if (n == 0) {
        waiter_.WaitForInput(CaptureSelectableFd(capture_), WaitMs);
        n = Dispatch(counter);
    }
    drained_ = n < FramesPerRequest;
    if (n == CaptureFailed) failed_ = true;  // the frames it handed over still count
}

void LiveSource::SecondStep(SecondReport& report) {
    const ErrorDeltas d =
        TakeErrorDeltas(errors_, ReadInterfaceErrors(options_.Interface, options_.SysfsRoot));
    report.CrcErrors = d.Crc;
    report.AlignErrors = d.Alignment;
    report.Fragments = d.Fragments;
    if (capture_ != nullptr && !failed_) {
        const CaptureStats stats = ReadCaptureStats(capture_);
        if (stats.Valid) {
            totalDrops_ = dropsBefore_ + stats.Dropped;
            dropsSinceClear_ =
                clearedDropsBefore_ + CaptureCountsSince(dropReference_, stats).Dropped;
        }
    }
    state_ = ReadInterfaceState(options_.Interface, options_.SysfsRoot);
    // An interface that went away and is there again (made anew under its name, with a new
    // index that the old capture is not bound to) is captured from afresh.
    // (It may have come back before the capture said anything: once seen gone, it is new.)
    if (state_ == InterfaceState::Gone) {
        goneSeen_ = true;
    } else if (capture_ != nullptr && (failed_ || goneSeen_) && Recapture()) {
        goneSeen_ = false;
        state_ = ReadInterfaceState(options_.Interface, options_.SysfsRoot);
    }
}

void LiveSource::ClearCounts() {
    if (capture_ != nullptr && !failed_)
        SetCaptureReference(dropReference_, ReadCaptureStats(capture_));
    dropsSinceClear_ = 0;
    clearedDropsBefore_ = 0;
}

std::string_view LiveSource::StateCondition() {
    if (failed_ || state_ == InterfaceState::Gone) return "link gone";
    if (state_ == InterfaceState::Down) return "link down";
    return {};
}

std::string_view LiveSource::Condition() {
    if (const std::string_view state = StateCondition(); !state.empty()) return state;
    if (dropsSinceClear_ == 0) return {};
    return FormatDrops(dropsSinceClear_, condition_);
}
