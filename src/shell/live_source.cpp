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
    count.Counter->CountDirect(count, h.Station,
                               lengths.Wire > lengths.Captured ? lengths.Wire : lengths.Captured,
                               h.Broadcast);
}

}  // namespace

int LiveSource::Dispatch(FrameCounter& counter) {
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
    dropReference_ = {};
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
            totalDrops_ = stats.Dropped;
            dropsSinceClear_ = CaptureCountsSince(dropReference_, stats).Dropped;
        }
    }
    state_ = ReadInterfaceState(options_.Interface, options_.SysfsRoot);
}

void LiveSource::ClearCounts() {
    if (capture_ != nullptr && !failed_)
        SetCaptureReference(dropReference_, ReadCaptureStats(capture_));
    dropsSinceClear_ = 0;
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
