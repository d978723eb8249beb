#pragma once
// Counting frames into the stations and the network totals: the per-frame path of every
// source, always inline (left to itself, link-time optimisation sometimes made it a call with
// a large frame, half as fast again). A source hands its frames over in a batch, or counts them
// one by one through this as they come (a capture's callback).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stations/station_table.h"
#include "traffic/frame.h"
#include "traffic/frame_source.h"
#include "traffic/network_totals.h"

class SystemNames;

// Told of each station the counting added, right after the frame that added it: the monitor
// draws its cell at once. Called once a new station, never per frame.
class StationObserver {
  public:
    virtual void OnNewStation(uint16_t index) = 0;

  protected:
    ~StationObserver() = default;
};

namespace frame_keys {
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
inline uint8_t MemoSlot(uint64_t key) {
    static_assert(std::endian::native == std::endian::little);  // as FrameKey's mask
    return static_cast<uint8_t>(key >> 48);                     // the address's last byte
}
}  // namespace frame_keys

// What a counting engine keeps of a station beside its record (the record's cache line is
// full): unicast frames addressed to it, and when it was first and last seen sending, Unix
// nanoseconds (0: not yet).
struct StationDetail {
    int64_t ReceivedPackets;
    int64_t ReceivedBytes;
    int64_t FirstSeenNs;
    int64_t LastSeenNs;
};

class FrameCounter;

// Frames counted one by one as a capture's callback hands them over, while the frame's bytes
// are still in the cache: a source whose frames come that way counts them straight into the
// run instead of storing each in the batch for the loop to load again (at line rate that
// store and load cost as much as the counting). Begin, count, end within one request; the
// callback's one user pointer can be this, as it names its counter.
struct alignas(64) DirectCount {
    FrameCounter* Counter;
    uint64_t PreviousKey;
    int64_t Packets;
    int64_t Bytes;
    uint16_t Current;
    // The receiver last looked up, for CountDirectDetailed.
    uint16_t Receiver;
    uint64_t ReceiverKey;
};

// Owned by the monitor, used on the loop's thread only (its counts reach other threads through
// the totals' own guards).
class FrameCounter {
  public:
    FrameCounter(Stations& stations, NetworkTotals& totals)
        : stations_(stations), totals_(totals) {}
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // A run starts: nothing remembered (the names screen may have emptied and refilled the
    // table since the last run). New stations are named from names when it is given (a real
    // network's source), else by PlaceholderName; the observer hears of each.
    void BeginRun(const SystemNames* names, StationObserver* observer);

    // One frame, its totals too.
    [[gnu::always_inline]] inline void CountFrame(const Frame& frame);
    // A batch's frames, their totals at once; a detailed batch's receivers and times too, where
    // the counter keeps details.
    inline void CountBatch(const FrameBatch& batch);
    // Where a counting engine keeps its stations' details (RealStations + 1 of them), from now
    // on; nullptr for none (the screens' own counting).
    void SetDetail(StationDetail* detail) { detail_ = detail; }
    bool KeepsDetail() const { return detail_ != nullptr; }
    // The frame's events and its station, but not the totals: true when it has a station,
    // whose packet and bytes the caller counts into the totals (a batch's all at once).
    // previousKey and current are PreviousKey and CurrentStation, kept in registers by a loop.
    [[gnu::always_inline]] inline bool CountFrameApartFromTotals(uint64_t& previousKey,
                                                                 uint16_t& current,
                                                                 const Frame& frame);

    DirectCount BeginDirectCount() { return {this, PreviousKey, 0, 0, CurrentStation, 0, 0}; }
    // A captured frame with no error flags (a live capture leaves errors to the interface's
    // counters), given as the words of its header: station is a Frame's first word, 0 for a
    // frame too short to hold a source address. Kept out of a Frame in memory: its narrow
    // fields read back from a whole-word store would stall every frame.
    [[gnu::always_inline]] inline void CountDirect(DirectCount& count, uint64_t station,
                                                   uint32_t length, bool broadcast);
    // As CountDirect, and where the counter keeps details (KeepsDetail), the frame's receiver
    // (a Frame's first word, 0 for a group address) and its time.
    [[gnu::always_inline]] inline void CountDirectDetailed(DirectCount& count, uint64_t station,
                                                           uint64_t receiver, uint32_t length,
                                                           bool broadcast, int64_t timeNs);
    inline void EndDirectCount(const DirectCount& count);

    // Counts that a source counted elsewhere and hands over (a counting engine's): a
    // station's packets and bytes, the station found, or added and named, as a frame's would
    // be; broadcasts; the totals.
    void CountStationCounts(const StationAddress& address, int64_t packets, int64_t bytes);
    // A station's received counts counted elsewhere (the kernel's), for a station already in
    // the table; and the time it was seen move, where the counter keeps details.
    void CountReceivedCounts(const StationAddress& address, int64_t packets, int64_t bytes);
    void SeeStation(const StationAddress& address, int64_t timeNs);
    void CountBroadcasts(int64_t count) {
        if (count == 0) return;
        totals_.Broadcasts += count;
        BroadcastsChanged = true;
    }
    void CountTotals(int64_t packets, int64_t bytes) {
        totals_.CountFramesInTotals(packets, bytes);
    }

    // The frame's error flags (rare).
    void CountFrameErrors(const Frame& frame);
    // A key neither the memo nor the index holds: its station inserted and named (0 when the
    // table is full), and remembered in the memo.
    uint16_t AddStationOfKey(uint64_t key);

    // What the tick's work shows and clears. Owner: the loop's thread.
    bool BroadcastsChanged = false;
    bool ErrorsChanged = false;
    uint16_t NewStation = 0;      // the station the last frame added, until it is shown
    uint64_t PreviousKey = 0;     // FrameKey of the address last looked up; 0 for none
    uint16_t CurrentStation = 0;  // its record, 0 when it has none
    // Frames, and their bytes, whose station the full table had no room for (in the totals).
    // Owner: the counting thread.
    int64_t UntrackedPackets = 0;
    int64_t UntrackedBytes = 0;

  private:
    // The record the memo holds for this key, checked against the live table; 0 for none.
    uint16_t MemoHit(uint64_t key) const {
        const uint16_t memo = memo_[frame_keys::MemoSlot(key)];
        return memo != 0 && memo <= stations_.Count &&
                       frame_keys::RecordKey(stations_.Table[memo]) == key
                   ? memo
                   : 0;
    }
    // The memo's hit and the index's search inline, the insertion out of line.
    uint16_t StationOf(uint64_t key) {
        if (const uint16_t hit = MemoHit(key); hit != 0) return hit;
        if (const uint16_t found = stations_.FindWord(key); found != 0)
            return memo_[frame_keys::MemoSlot(key)] = found;
        return AddStationOfKey(key);
    }
    void CountBroadcast() {
        ++totals_.Broadcasts;
        BroadcastsChanged = true;
    }
    [[gnu::always_inline]] void CountStationFrame(uint64_t& previousKey, uint16_t& current,
                                                  uint64_t key, uint32_t length) {
        // The same station sending again is the common case: no search then.
        if (key != previousKey) {
            previousKey = key;
            current = StationOf(key);
        }
        if (current == 0) [[unlikely]] {
            // A full table: the frame counts in the totals only.
            ++UntrackedPackets;
            UntrackedBytes += length;
            return;
        }
        StationRecord& station = stations_.Table[current];
        station.Seen = true;
        station.Changed = true;
        ++station.PacketCount;
        station.ByteCount += length;
    }
    // The station of a receiver, as its key, without inserting: the memo's hit, else the
    // index's search (0: not in the table).
    uint16_t FindReceiver(uint64_t key) const {
        const uint16_t hit = MemoHit(key);
        return hit != 0 ? hit : stations_.FindWord(key);
    }
    [[gnu::always_inline]] void CountReceiver(uint64_t& receiverKey, uint16_t& receiver,
                                              uint64_t key, uint32_t length) {
        if (key == 0) return;
        if (key != receiverKey) {
            receiverKey = key;
            receiver = FindReceiver(key);
        }
        if (receiver == 0) return;
        StationDetail& d = detail_[receiver];
        ++d.ReceivedPackets;
        d.ReceivedBytes += length;
    }
    inline void CountDetailedBatch(const FrameBatch& batch);
    // Out of line and rare: the station the last frame added goes to the observer.
    void ReportNewStation();
    // The same where the counter keeps details: the station's first time too, and the receiver
    // looked up anew, since one found nowhere may be this station.
    void ReportNewDetailedStation(int64_t timeNs, uint64_t& receiverKey) {
        detail_[NewStation].FirstSeenNs = timeNs;
        receiverKey = 0;
        ReportNewStation();
    }
    uint16_t AddNewStation(const StationAddress& address);

    Stations& stations_;
    NetworkTotals& totals_;
    const SystemNames* names_ = nullptr;
    StationObserver* observer_ = nullptr;
    StationDetail* detail_ = nullptr;
    // The receiver last looked up by a detailed batch: a frame's first word, and its record.
    uint64_t receiverKey_ = 0;
    uint16_t receiver_ = 0;
    // By last address byte: the record last found for it, or 0. The generator's stations
    // differ only in their last byte, and a real network's senders take turns, so the tree
    // search would run for most frames; a hit is checked against a live record, so it gives
    // what the search would.
    uint16_t memo_[256] = {};
};

inline bool FrameCounter::CountFrameApartFromTotals(uint64_t& previousKey, uint16_t& current,
                                                    const Frame& frame) {
    if (frame.Broadcast) CountBroadcast();
    if (frame.Fragment | frame.CrcError | frame.AlignError) [[unlikely]]
        CountFrameErrors(frame);
    if (frame.Station.Empty()) return false;
    CountStationFrame(previousKey, current, frame_keys::FrameKey(frame), frame.Length);
    return true;
}

inline void FrameCounter::CountFrame(const Frame& frame) {
    if (CountFrameApartFromTotals(PreviousKey, CurrentStation, frame))
        totals_.CountFrameInTotals(frame.Length);
    if (NewStation != 0) [[unlikely]]
        ReportNewStation();
}

inline void FrameCounter::CountBatch(const FrameBatch& batch) {
    if (batch.Detailed && detail_ != nullptr) return CountDetailedBatch(batch);
    int64_t packets = 0, bytes = 0;
    uint64_t previousKey = PreviousKey;
    uint16_t current = CurrentStation;
    for (int i = 0; i < batch.Count; ++i) {
        const Frame& frame = batch.Frames[i];
        if (CountFrameApartFromTotals(previousKey, current, frame)) {
            ++packets;
            bytes += frame.Length;
        }
        if (NewStation != 0) [[unlikely]]
            ReportNewStation();
    }
    PreviousKey = previousKey;
    CurrentStation = current;
    totals_.CountFramesInTotals(packets, bytes);
}

inline void FrameCounter::CountDetailedBatch(const FrameBatch& batch) {
    int64_t packets = 0, bytes = 0;
    uint64_t previousKey = PreviousKey;
    uint16_t current = CurrentStation;
    uint64_t receiverKey = receiverKey_;
    uint16_t receiver = receiver_;
    for (int i = 0; i < batch.Count; ++i) {
        const Frame& frame = batch.Frames[i];
        const int64_t at = batch.TimesNs[i];
        if (CountFrameApartFromTotals(previousKey, current, frame)) {
            ++packets;
            bytes += frame.Length;
            if (current != 0) detail_[current].LastSeenNs = at;
            CountReceiver(receiverKey, receiver, batch.Receivers[i], frame.Length);
        }
        if (NewStation != 0) [[unlikely]]
            ReportNewDetailedStation(at, receiverKey);
    }
    PreviousKey = previousKey;
    CurrentStation = current;
    receiverKey_ = receiverKey;
    receiver_ = receiver;
    totals_.CountFramesInTotals(packets, bytes);
}

inline void FrameCounter::CountDirect(DirectCount& count, uint64_t station, uint32_t length,
                                      bool broadcast) {
    if (broadcast) CountBroadcast();
    if (station == 0) return;
    CountStationFrame(count.PreviousKey, count.Current, station & frame_keys::KeyMask, length);
    ++count.Packets;
    count.Bytes += length;
    if (NewStation != 0) [[unlikely]]
        ReportNewStation();
}

inline void FrameCounter::CountDirectDetailed(DirectCount& count, uint64_t station,
                                              uint64_t receiver, uint32_t length, bool broadcast,
                                              int64_t timeNs) {
    if (broadcast) CountBroadcast();
    if (station == 0) return;
    CountStationFrame(count.PreviousKey, count.Current, station & frame_keys::KeyMask, length);
    ++count.Packets;
    count.Bytes += length;
    if (count.Current != 0) detail_[count.Current].LastSeenNs = timeNs;
    if (NewStation != 0) [[unlikely]]
        ReportNewDetailedStation(timeNs, count.ReceiverKey);
    CountReceiver(count.ReceiverKey, count.Receiver, receiver, length);
}

inline void FrameCounter::EndDirectCount(const DirectCount& count) {
    PreviousKey = count.PreviousKey;
    CurrentStation = count.Current;
    if (count.Packets != 0) totals_.CountFramesInTotals(count.Packets, count.Bytes);
}
