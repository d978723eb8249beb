/*
 * Holds the less frequent steps of counting: starting a run, error flags, adding and reporting a
 * station, and merging counts made elsewhere. Addresses are turned into the one-word keys that the
 * inline per-frame path uses, so both paths share the memo and the index. An insertion leaves its
 * index in NewStation until ReportNewStation clears it and tells the observer.
 */
#include "traffic/frame_counter.h"

#include <cstring>

#include "stations/system_names.h"

// PreviousKey must go back to 0: a frame whose key equals it is counted into CurrentStation with
// no check against the table, which may have been refilled. The untracked counts and the detail
// pointer carry over.
void FrameCounter::BeginRun(const SystemNames* names, StationObserver* observer) {
    names_ = names;
    observer_ = observer;
    BroadcastsChanged = false;
    ErrorsChanged = false;
    NewStation = 0;
    PreviousKey = 0;
    CurrentStation = 0;
    receiverKey_ = 0;
    receiver_ = 0;
    std::memset(memo_, 0, sizeof memo_);
}

void FrameCounter::CountFrameErrors(const Frame& frame) {
    if (frame.Fragment) ++totals_.Fragments;
    if (frame.CrcError) ++totals_.CrcErrors;
    if (frame.AlignError) ++totals_.AlignErrors;
    ErrorsChanged = true;
}

uint16_t FrameCounter::AddNewStation(const StationAddress& address) {
    const uint16_t index = InsertNewStation(stations_, address, names_);
    if (index != 0) NewStation = index;
    return index;
}

namespace {

// The key is the address's length byte and its six bytes, in order.
StationAddress AddressOfKey(uint64_t key) {
    unsigned char bytes[sizeof key];
    std::memcpy(bytes, &key, sizeof key);
    StationAddress address;
    address.length = bytes[0];
    std::memcpy(address.text, bytes + 1, sizeof address.text);
    return address;
}

// The zeroed eighth byte makes this equal FrameKey for the same address.
uint64_t KeyOfAddress(const StationAddress& address) {
    unsigned char bytesOfKey[8] = {};
    bytesOfKey[0] = address.length;
    std::memcpy(bytesOfKey + 1, address.text, sizeof address.text);
    uint64_t key;
    std::memcpy(&key, bytesOfKey, sizeof key);
    return key & frame_keys::KeyMask;
}

}  // namespace

uint16_t FrameCounter::AddStationOfKey(uint64_t key) {
    // 0 for a full table: the frame counts in the totals only.
    const uint16_t index = AddNewStation(AddressOfKey(key));
    // With a full table this stores 0, which MemoHit takes as no hit, so the key is searched again
    // next time.
    memo_[frame_keys::MemoSlot(key)] = index;
    return index;
}

void FrameCounter::ReportNewStation() {
    const uint16_t index = NewStation;
    NewStation = 0;
    if (observer_ != nullptr) observer_->OnNewStation(index);
}

void FrameCounter::CountStationCounts(const StationAddress& address, int64_t packets,
                                      int64_t bytes) {
    const uint16_t index = StationOf(KeyOfAddress(address));
    if (index != 0) {
        StationRecord& station = stations_.Table[index];
        station.Seen = true;
        station.Changed = true;
        station.PacketCount += packets;
        station.ByteCount += bytes;
    } else {
        UntrackedPackets += packets;
        UntrackedBytes += bytes;
    }
    // Reported last, so the observer finds the counts already in the record.
    if (NewStation != 0) ReportNewStation();
}

void FrameCounter::CountReceivedCounts(const StationAddress& address, int64_t packets,
                                       int64_t bytes) {
    if (detail_ == nullptr || packets == 0) return;
    const uint16_t index = FindReceiver(KeyOfAddress(address));
    if (index == 0) return;
    detail_[index].ReceivedPackets += packets;
    detail_[index].ReceivedBytes += bytes;
}

void FrameCounter::SeeStation(const StationAddress& address, int64_t timeNs) {
    if (detail_ == nullptr) return;
    const uint16_t index = FindReceiver(KeyOfAddress(address));
    if (index == 0) return;
    StationDetail& d = detail_[index];
    // Calls with times 500 and then 900 leave 500 as first and 900 as last.
    if (d.FirstSeenNs == 0) d.FirstSeenNs = timeNs;
    d.LastSeenNs = timeNs;
}
