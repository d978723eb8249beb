#include "traffic/engine_source.h"

#include <cstring>

#include "stations/system_names.h"
#include "text/scaled_number.h"

namespace {

// How long a request waits for the next tick when it has nothing to hand over.
constexpr int WaitMs = 60;

}  // namespace

std::string_view FormatDrops(uint64_t drops, char (&out)[16]) {
    // Four digits alone, or three and the unit: "drop 1000k" would not fit row 1's nine columns.
    const ScaledNumber n = ScaleUnsigned(drops, 4);
    std::memcpy(out, "drop ", 5);
    std::memcpy(out + 5, n.text, n.length);
    return std::string_view(out, 5 + std::size_t{n.length});
}

void EngineSource::BeginRun() {
    // A replayed file plays again from its start for every run.
    if (engine_.RestartsEachRun()) engine_.Restart();
    // Everything counted so far is before the run.
    Refresh();
    handed_ = view_.Totals;
    reported_ = view_.Totals;
    dropsAtClear_ = view_.Totals.Drops;
    for (uint32_t i = 1; i <= view_.StationCount; ++i) {
        handedPackets_[i] = view_.Stations[i].Packets;
        handedBytes_[i] = view_.Stations[i].Bytes;
    }
    // Capture time that passed before the entry is not the run's either.
    nextMark_ = view_.MarkCount;
    pendingTicks_ = 0;
}

void EngineSource::NextFrames(FrameBatch& batch, FrameCounter& counter) {
    batch.Count = 0;
    batch.CaptureTicks = 0;
    if (nextMark_ >= view_.MarkCount && pendingTicks_ == 0) {
        // Nothing left of the last view: the next one at the next tick.
        wait_.WaitForInput(-1, WaitMs);
        Refresh();
        nextMark_ = 0;
    }
    batch.CaptureTicks = pendingTicks_;
    pendingTicks_ = 0;
    if (nextMark_ < view_.MarkCount) {
        // The frames up to a mark of capture time, then its ticks with the next request: the
        // rates of each capture second come out as recorded.
        const CaptureMark& mark = view_.Marks[nextMark_++];
        counter.CountTotals(mark.Packets - handed_.Packets, mark.Bytes - handed_.Bytes);
        handed_.Packets = mark.Packets;
        handed_.Bytes = mark.Bytes;
        pendingTicks_ = mark.Ticks;
        return;
    }
    HandOver(counter);
}

void EngineSource::HandOver(FrameCounter& counter) {
    for (uint32_t i = 1; i <= view_.StationCount; ++i) {
        const EngineStation& s = view_.Stations[i];
        const int64_t packets = s.Packets - handedPackets_[i];
        if (packets == 0) continue;
        counter.CountStationCounts(s.Address, packets, s.Bytes - handedBytes_[i]);
        handedPackets_[i] = s.Packets;
        handedBytes_[i] = s.Bytes;
    }
    if (view_.StationCount > joined_) joined_ = view_.StationCount;
    counter.CountBroadcasts(view_.Totals.Broadcasts - handed_.Broadcasts);
    counter.CountTotals(view_.Totals.Packets - handed_.Packets, view_.Totals.Bytes - handed_.Bytes);
    handed_.Packets = view_.Totals.Packets;
    handed_.Bytes = view_.Totals.Bytes;
    handed_.Broadcasts = view_.Totals.Broadcasts;
}

void EngineSource::SecondStep(SecondReport& report) {
    const EngineTotals& t = view_.Totals;
    report.CrcErrors = static_cast<uint64_t>(t.CrcErrors - reported_.CrcErrors);
    report.AlignErrors = static_cast<uint64_t>(t.AlignErrors - reported_.AlignErrors);
    report.Fragments = static_cast<uint64_t>(t.Fragments - reported_.Fragments);
    reported_ = t;
}

void EngineSource::ClearCounts() {
    dropsAtClear_ = view_.Totals.Drops;
}

std::string_view EngineSource::Condition() {
    if (view_.ConditionLength != 0) {
        std::memcpy(condition_, view_.Condition, view_.ConditionLength);
        return std::string_view(condition_, view_.ConditionLength);
    }
    const uint64_t drops = view_.Totals.Drops - dropsAtClear_;
    if (drops == 0) return {};
    return FormatDrops(drops, condition_);
}

bool EngineSource::Finished() const {
    return view_.Finished && nextMark_ >= view_.MarkCount && pendingTicks_ == 0 &&
           handed_.Packets == view_.Totals.Packets;
}

bool EngineSource::JoinNewStations(Stations& stations, const SystemNames* names) {
    engine_.TakeView(view_, false);
    bool joined = false;
    for (uint32_t i = joined_ + 1; i <= view_.StationCount; ++i) {
        const StationAddress& address = view_.Stations[i].Address;
        if (stations.FindStation(address) != 0) continue;
        if (InsertNewStation(stations, address, names) == 0) break;  // a full table takes no more
        joined = true;
    }
    joined_ = view_.StationCount;
    return joined;
}
