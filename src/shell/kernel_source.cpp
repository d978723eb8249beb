#include "shell/kernel_source.h"

#include <chrono>

#include "shell/capture_mapping.h"

namespace {

constexpr int64_t NsPerMs = 1'000'000;

}  // namespace

bool KernelSource::Open(const KernelSourceOptions& options, std::string& error, bool& permission) {
    Close();
    KernelCounterOptions o;
    o.Interface = options.Interface;
    o.MaxStations = RealStations;  // as many as the table takes: more would go unseen
    o.Attach = options.Attach;
    if (!counter_.Open(o, error, permission)) {
        // A kernel before TCX (6.6): generic XDP, which also dies with its descriptor.
        if (permission || options.Attach != KernelAttach::Tc) return false;
        o.Attach = KernelAttach::Xdp;
        std::string xdpError;
        if (!counter_.Open(o, xdpError, permission)) return false;
    }
    Adopt(counter_, options);
    options_.Attach = o.Attach;
    return true;
}

void KernelSource::Adopt(KernelCountsReader& reader, const KernelSourceOptions& options) {
    reader_ = &reader;
    options_ = options;
    watch_.Watch(options_.Interface, options_.SysfsRoot);
    detached_ = false;
    notice_.Set({});
    failed_ = false;
    untracked_ = 0;
    packetsAtStationRead_ = 0;
    nextStationReadNs_ = 0;
    deltas_ = KernelDeltas(RealStations);
}

void KernelSource::Close() {
    counter_.Close();
    reader_ = nullptr;
}

void KernelSource::BeginRun() {
    // Errors counted before the run are not the run's; frames counted since the program was
    // attached are (as a capture's ring holds them until the first request).
    link_ = CapturedLink(watch_.BeginRun(), options_.LinkSpeedMbit);
}

void KernelSource::NextFrames(FrameBatch& batch, FrameCounter& counter) {
    batch.Count = 0;
    batch.CaptureTicks = 0;
    const int64_t before = waiter_.MonotonicNs();
    waiter_.WaitForInput(-1, ReadMs);
    if (reader_ == nullptr || failed_) return;
    // Woken early (the engine stopping): everything, so that the last frames count too.
    const bool woken = waiter_.MonotonicNs() - before < (ReadMs - 2) * NsPerMs;
    HandOver(counter, woken);
}

void KernelSource::HandOver(FrameCounter& counter, bool everything) {
    KernelTotals totals;
    if (!reader_->ReadTotals(totals)) {
        failed_ = true;
        return;
    }
    // The stations after the totals: a frame counted between the two reads is in its station
    // and not yet in the totals until the next read, never the other way round.
    const int64_t now = waiter_.MonotonicNs();
    const bool moved = totals.Packets != packetsAtStationRead_;
    if (moved && (everything || now >= nextStationReadNs_)) {
        if (!HandOverStations(counter)) {
            failed_ = true;
            return;
        }
        packetsAtStationRead_ = totals.Packets;
        const int64_t cost = waiter_.MonotonicNs() - now;
        const int64_t interval = cost * StationReadShare > StationReadMs * NsPerMs
                                     ? cost * StationReadShare
                                     : StationReadMs * NsPerMs;
        nextStationReadNs_ = now + interval;
    }
    const KernelTotals d = deltas_.TakeTotals(totals);
    counter.CountBroadcasts(static_cast<int64_t>(d.Broadcasts));
    counter.CountTotals(static_cast<int64_t>(d.Packets), static_cast<int64_t>(d.Bytes));
    untracked_ += d.UntrackedPackets;
    counter.UntrackedPackets += static_cast<int64_t>(d.UntrackedPackets);
    counter.UntrackedBytes += static_cast<int64_t>(d.UntrackedBytes);
}

bool KernelSource::HandOverStations(FrameCounter& counter) {
    const KernelStation* stations = nullptr;
    const int n = reader_->ReadStations(stations);
    if (n < 0) return false;
    // The kernel keeps no times: a station was seen when a read first or last found it moved.
    const int64_t seenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    for (int i = 0; i < n; ++i) {
        const KernelCounts d = deltas_.TakeStation(stations[i]);
        if (d.Packets == 0 && d.ReceivedPackets == 0) continue;
        StationAddress address;
        address.length = 6;
        uint8_t bytes[6];
        KernelKeyAddress(stations[i].Key, bytes);
        for (int k = 0; k < 6; ++k) address.text[k] = static_cast<char>(bytes[k]);
        if (d.Packets != 0) {
            counter.CountStationCounts(address, static_cast<int64_t>(d.Packets),
                                       static_cast<int64_t>(d.Bytes));
            counter.SeeStation(address, seenNs);
        }
        // After its own counts: the first read of a station adds it to the table first.
        counter.CountReceivedCounts(address, static_cast<int64_t>(d.ReceivedPackets),
                                    static_cast<int64_t>(d.ReceivedBytes));
    }
    return true;
}

void KernelSource::SecondStep(SecondReport& report) {
    const ErrorDeltas d = watch_.Step();
    report.CrcErrors = d.Crc;
    report.AlignErrors = d.Alignment;
    report.Fragments = d.Fragments;
    if (!counter_.IsOpen()) return;  // counts from elsewhere, on no interface
    if (watch_.State() == InterfaceState::Gone) {
        detached_ = true;
        return;
    }
    // Every second, not only after it was seen gone: an interface deleted and made anew
    // within a second is another interface all the same.
    std::string why;
    bool permission = false;
    switch (counter_.FollowInterface(why, permission)) {
        case KernelCounter::Follow::Attached:
        case KernelCounter::Follow::Unchanged:
            detached_ = false;
            notice_.Set({});
            break;
        case KernelCounter::Follow::Refused:
            detached_ = true;
            notice_.Set(why);
            break;
        case KernelCounter::Follow::Gone:
            detached_ = true;
            break;
    }
}

std::string_view KernelSource::StateCondition() {
    if (failed_ || detached_ || watch_.State() == InterfaceState::Gone) return "link gone";
    if (watch_.State() == InterfaceState::Down) return "link down";
    return KernelLabel;
}
