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
    watch_.Watch(options_.Interface, options_.SysfsRoot);
    failed_ = false;
    drained_ = false;
    totalDrops_ = 0;
    dropReference_ = {};
    clearPending_ = false;
}

void LiveSource::FollowInterface() {
    if (capture_ == nullptr) return;
    if (watch_.State() == InterfaceState::Gone) {
        notice_.Set({});  // whatever was said of an interface of the name went with it
        return;
    }
    std::string why;
    switch (RebindLiveCapture(capture_, why)) {
        case CaptureRebind::Bound:
            // The same capture goes on, its drops with it.
            failed_ = false;
            drained_ = false;
            notice_.Set(why);
            break;
        case CaptureRebind::Refused:
            notice_.Set(why);
            break;
        case CaptureRebind::Unchanged:
            // Still on its interface, yet given up: libpcap's words say why.
            if (failed_) notice_.Set(CaptureErrorText(capture_));
            break;
        case CaptureRebind::Gone:  // sysfs will say so at the next look
            break;
    }
}

void LiveSource::Close() {
    CloseCapture(capture_);
    capture_ = nullptr;
}

void LiveSource::BeginRun() {
    link_ = CapturedLink(watch_.BeginRun(), options_.LinkSpeedMbit);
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
    const ErrorDeltas d = watch_.Step();
    report.CrcErrors = d.Crc;
    report.AlignErrors = d.Alignment;
    report.Fragments = d.Fragments;
    if (Readable()) {
        const CaptureStats stats = ReadCaptureStats(capture_);
        if (stats.Valid) {
            if (clearPending_) SetCaptureReference(dropReference_, stats);
            clearPending_ = false;
            totalDrops_ = stats.Dropped;
            dropsSinceClear_ = CaptureCountsSince(dropReference_, stats).Dropped;
        }
    }
    // Asked every second, not only after the capture failed: an interface deleted and made
    // anew between two requests may leave libpcap none the wiser.
    FollowInterface();
}

void LiveSource::ClearCounts() {
    clearPending_ = !Readable();
    if (!clearPending_) SetCaptureReference(dropReference_, ReadCaptureStats(capture_));
    dropsSinceClear_ = 0;
}

std::string_view LiveSource::StateCondition() {
    if (failed_ || watch_.State() == InterfaceState::Gone) return "link gone";
    if (watch_.State() == InterfaceState::Down) return "link down";
    return {};
}

std::string_view LiveSource::Condition() {
    if (const std::string_view state = StateCondition(); !state.empty()) return state;
    if (dropsSinceClear_ == 0) return {};
    return FormatDrops(dropsSinceClear_, condition_);
}
