#pragma once
// One monitor run: counts a source's frames into the totals and the grid until Esc.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "monitor/monitor_state.h"
#include "monitor/rate_timer.h"
#include "stations/station_table.h"
#include "traffic/frame_source.h"
#include "traffic/synthetic_source.h"

// Entry, passes until ExitRequested, exit.
void RunMonitor(FrameSource& source);

// The run in pieces, so that it can be driven one pass at a time.
void BeginMonitorRun(FrameSource& source);
// One request to the run's source and the work that follows it.
void MonitorPass();
void EndMonitorRun();

// The steps of a pass after its frames are counted.
void DoSecondWork(MonitorRunState& run);  // when TimerSeconds has moved on from LastTimerSecond
void DoTickWork(MonitorRunState& run);    // when TickFlag was set
// A station the last frame added: in grid view its cell is drawn at once.
void ShowNewStation(MonitorRunState& run);

// Reads one key and carries it out; the loop calls it only when a key is waiting.
void HandleMonitorKey(MonitorRunState& run);
// F6 from the chart: the grid, its separators and its key legend again.
void RestoreGridView();

// Counting one frame: the per-frame path, always inline (left to itself, link-time
// optimisation sometimes made it a call with a large frame, half as fast again).
[[gnu::always_inline]] inline void CountFrame(MonitorRunState& run, const Frame& frame);
// The frame's error flags (rare).
void CountFrameErrors(MonitorRunState& run, const Frame& frame);
// The station of an address, given as its key (below), by the tree, inserted and named when it
// is new (0 when the table is full), and remembered in the memo below.
uint16_t LookUpStation(MonitorRunState& run, uint64_t key);

namespace monitor_detail {
// The address's length byte and its six bytes as one word: one load, and a compare in a
// register. (Copying the seven-byte address and comparing it again on the next pass went
// through overlapping stores and loads that stall forwarding.) The frame's eighth byte is
// padding, masked off.
constexpr uint64_t KeyMask = 0x00FFFFFFFFFFFFFFull;
static_assert(offsetof(Frame, Station) == 0 && sizeof(Frame) >= 8);
inline uint64_t FrameKey(const Frame& frame) {
    uint64_t v;
    std::memcpy(&v, &frame, 8);
    return v & KeyMask;
}
inline uint64_t RecordKey(const StationRecord& record) {
    uint64_t v;
    std::memcpy(&v, &record, 8);  // the name's length byte follows the address
    return v & KeyMask;
}

// By last address byte: the record last found for it, or 0. The generator's stations differ
// only in their last byte, and a real network's senders take turns, so the tree search would
// run for most frames; a hit is checked against a live record, so it gives what the search
// would.
extern uint16_t LookupMemo[256];
inline uint8_t MemoSlot(uint64_t key) {
    static_assert(std::endian::native == std::endian::little);  // as FrameKey's mask
    return static_cast<uint8_t>(key >> 48);                     // the address's last byte
}

// The memo's hit inline, the search and the insertion out of line.
inline uint16_t StationOf(MonitorRunState& run, uint64_t key) {
    const uint16_t memo = LookupMemo[MemoSlot(key)];
    if (memo != 0 && memo <= StationCount && RecordKey(StationTable[memo]) == key) return memo;
    return LookUpStation(run, key);
}

inline void CountBroadcast(MonitorRunState& run) {
    ++NetworkTotals.Broadcasts;
    run.BroadcastsChanged = true;
}

// A frame's share of its station, by the key of a station that is not empty. previousKey and
// current are the run's PreviousKey and CurrentStation, which a batch keeps in registers.
[[gnu::always_inline]] inline void CountStationFrame(MonitorRunState& run, uint64_t& previousKey,
                                                     uint16_t& current, uint64_t key,
                                                     uint32_t length) {
    // The same station sending again is the common case: no search then.
    if (key != previousKey) {
        previousKey = key;
        current = StationOf(run, key);
    }
    if (current == 0) return;  // a full table: the frame counts in the totals only
    StationRecord& station = StationTable[current];
    station.Seen = true;
    station.Changed = true;
    ++station.PacketCount;
    station.ByteCount += length;
}
}  // namespace monitor_detail

// The frame's events and its station, but not the totals: true when it has a station, whose
// packet and bytes the caller counts into the totals (a batch's all at once).
[[gnu::always_inline]] inline bool CountFrameApartFromTotals(MonitorRunState& run,
                                                             uint64_t& previousKey,
                                                             uint16_t& current,
                                                             const Frame& frame) {
    if (frame.Broadcast) monitor_detail::CountBroadcast(run);
    if (frame.Fragment | frame.CrcError | frame.AlignError) [[unlikely]]
        CountFrameErrors(run, frame);
    if (frame.Station.Empty()) return false;
    monitor_detail::CountStationFrame(run, previousKey, current, monitor_detail::FrameKey(frame),
                                      frame.Length);
    return true;
}

[[gnu::always_inline]] inline void CountFrame(MonitorRunState& run, const Frame& frame) {
    if (CountFrameApartFromTotals(run, run.PreviousKey, run.CurrentStation, frame))
        CountFrameInTotals(frame.Length);
}

// Frames counted one by one as a capture's callback hands them over, while the frame's bytes
// are still in the cache: a source whose frames come that way counts them straight into the
// run instead of storing each in the batch for the loop to load again (at line rate that
// store and load cost as much as the counting). Begin, count, end within one request.
struct alignas(32) DirectCount {
    uint64_t PreviousKey;
    int64_t Packets;
    int64_t Bytes;
    uint16_t Current;
};
inline DirectCount BeginDirectCount() {
    return {MonitorRun.PreviousKey, 0, 0, MonitorRun.CurrentStation};
}
// A captured frame with no error flags (a live capture leaves errors to the interface's
// counters), given as the words of its header: station is a Frame's first word, 0 for a frame
// too short to hold a source address. Kept out of a Frame in memory: its narrow fields read
// back from a whole-word store would stall every frame.
[[gnu::always_inline]] inline void CountDirect(DirectCount& count, uint64_t station,
                                               uint32_t length, bool broadcast) {
    if (broadcast) monitor_detail::CountBroadcast(MonitorRun);
    if (station == 0) return;
    monitor_detail::CountStationFrame(MonitorRun, count.PreviousKey, count.Current,
                                      station & monitor_detail::KeyMask, length);
    ++count.Packets;
    count.Bytes += length;
    if (MonitorRun.NewStation != 0) [[unlikely]]
        ShowNewStation(MonitorRun);
}
inline void EndDirectCount(const DirectCount& count) {
    MonitorRun.PreviousKey = count.PreviousKey;
    MonitorRun.CurrentStation = count.Current;
    if (count.Packets != 0) CountFramesInTotals(count.Packets, count.Bytes);
}

// The generator's pass, without a batch: its frame stays in registers.
inline void SyntheticPass(MonitorRunState& run, SyntheticSource& source) {
    CountFrame(run, source.Next());
    if (run.NewStation != 0) [[unlikely]]
        ShowNewStation(run);
    if (ReadTimerSeconds() != run.Elapsed.LastTimerSecond) DoSecondWork(run);
    if (TestAndClearTickFlag()) DoTickWork(run);
}
