// The frame counter on its own: the three ways a source hands frames over count alike, new
// stations are named and reported once, and the look-up memo never counts a frame into the
// wrong station.
#include "traffic/frame_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "menu_state.h"
#include "monitor_fixture.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/network_totals.h"

using namespace monitor_test;

namespace {

// What the observer heard: each new station with the counts it had at that moment.
struct Report {
    uint16_t index;
    int64_t packets;
    int64_t bytes;
};

struct Recorder : StationObserver {
    explicit Recorder(const Stations& s) : stations(s) {}
    void OnNewStation(uint16_t index) override {
        reports.push_back(
            {index, stations.Table[index].PacketCount, stations.Table[index].ByteCount});
    }
    const Stations& stations;
    std::vector<Report> reports;
};

// The last two are a counting engine's: a batch, or a capture's frames one by one, with each
// frame's receiver and time, counted with the stations' details.
enum class Way { OneByOne, Batch, Direct, DetailedBatch, DirectDetailed };

class FrameCounterTest : public ::testing::Test {
  protected:
    FrameCounterTest() { StartTable(stations); }

    // Counts the frames the given way, as a source would hand them over in one request; a
    // detailed way gives frame i receivers[i] (0 when there are fewer) and time 1000 + i.
    void Count(Way way, const std::vector<Frame>& frames,
               const std::vector<StationAddress>& receivers = {}) {
        const auto receiver = [&](std::size_t i) {
            return i < receivers.size() ? station_keys::AddressWord(receivers[i]) : uint64_t{0};
        };
        if (way == Way::DetailedBatch || way == Way::DirectDetailed)
            counter.SetDetail(detail_.data());
        switch (way) {
            case Way::OneByOne:
                for (const Frame& f : frames) counter.CountFrame(f);
                break;
            case Way::Batch: {
                FrameBatch& batch = *batch_;
                batch.Count = 0;
                for (const Frame& f : frames) batch.Frames[batch.Count++] = f;
                counter.CountBatch(batch);
                break;
            }
            case Way::Direct: {
                DirectCount count = counter.BeginDirectCount();
                for (const Frame& f : frames) {
                    const uint64_t word = f.Station.Empty() ? 0 : frame_keys::FrameKey(f);
                    count.Counter->CountDirect(count, word, f.Length, f.Broadcast);
                }
                counter.EndDirectCount(count);
                break;
            }
            case Way::DetailedBatch: {
                FrameBatch& batch = *batch_;
                batch.Count = 0;
                batch.Detailed = true;
                for (const Frame& f : frames) {
                    batch.Receivers[batch.Count] = receiver(static_cast<std::size_t>(batch.Count));
                    batch.TimesNs[batch.Count] = 1000 + batch.Count;
                    batch.Frames[batch.Count++] = f;
                }
                counter.CountBatch(batch);
                break;
            }
            case Way::DirectDetailed: {
                DirectCount count = counter.BeginDirectCount();
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    const Frame& f = frames[i];
                    const uint64_t word = f.Station.Empty() ? 0 : frame_keys::FrameKey(f);
                    count.Counter->CountDirectDetailed(count, word, receiver(i), f.Length,
                                                       f.Broadcast, 1000 + static_cast<int64_t>(i));
                }
                counter.EndDirectCount(count);
                break;
            }
        }
    }

    std::unique_ptr<Stations> stations_ = std::make_unique<Stations>();
    std::unique_ptr<FrameBatch> batch_ = std::make_unique<FrameBatch>();
    ZeroedArray<StationDetail> detail_{std::size_t{RealStations} + 1};
    Stations& stations = *stations_;
    NetworkTotals totals;
    FrameCounter counter{stations, totals};
    Recorder recorder{stations};
};

Frame Broadcast(uint8_t last, uint16_t length) {
    Frame f = FrameFrom(last, length);
    f.Broadcast = true;
    return f;
}

// Repeats, a return to an earlier sender, a frame without a sender, and two stations that share
// their last byte (so share a memo slot) taking turns.
std::vector<Frame> MixedFrames() {
    Frame other = FrameFrom(0x31, 90);
    other.Station = Address(0x31, 0x07);
    return {FrameFrom(0x31, 60),  FrameFrom(0x31, 70),
            Broadcast(0x32, 100), Events(true, false, false, false),
            FrameFrom(0x31, 80),  other,
            FrameFrom(0x31, 64),  other,
            Broadcast(0x33, 1514)};
}

class EveryWay : public FrameCounterTest, public ::testing::WithParamInterface<Way> {};

TEST_P(EveryWay, CountsStationsTotalsAndBroadcastsAlike) {
    counter.BeginRun(nullptr, &recorder);
    Count(GetParam(), MixedFrames());

    ASSERT_EQ(stations.Count, 4);
    struct Expected {
        StationAddress address;
        int64_t packets, bytes;
    };
    const Expected expected[] = {
        {Address(0x31), 4, 60 + 70 + 80 + 64},
        {Address(0x32), 1, 100},
        {Address(0x31, 0x07), 2, 180},
        {Address(0x33), 1, 1514},
    };
    for (uint16_t i = 1; i <= 4; ++i) {
        const Expected& e = expected[i - 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(stations.Table[i].Address, e.address);
        EXPECT_EQ(stations.Table[i].PacketCount, e.packets);
        EXPECT_EQ(stations.Table[i].ByteCount, 999 + e.bytes);  // a new station's started kilobyte
        EXPECT_TRUE(stations.Table[i].Seen);
        EXPECT_TRUE(stations.Table[i].Changed);
        EXPECT_EQ(stations.Table[i].Name.View(), PlaceholderName(e.address).View());
    }
    const TotalsSnapshot t = totals.ReadTotals();
    EXPECT_EQ(t.packets, 8);
    EXPECT_EQ(t.bytes, 60 + 70 + 100 + 80 + 90 + 64 + 90 + 1514);
    EXPECT_EQ(totals.Broadcasts, 3);
    EXPECT_TRUE(counter.BroadcastsChanged);
    EXPECT_FALSE(counter.ErrorsChanged);
    // The sender last looked up is kept for the next request.
    EXPECT_EQ(counter.CurrentStation, 4);
    EXPECT_EQ(counter.PreviousKey, frame_keys::FrameKey(FrameFrom(0x33)));

    // Each new station is reported once, right after the frame that added it is counted into
    // it, and in the order they came.
    ASSERT_EQ(recorder.reports.size(), 4u);
    const Report reports[] = {
        {1, 1, 999 + 60}, {2, 1, 999 + 100}, {3, 1, 999 + 90}, {4, 1, 999 + 1514}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.reports[i].index, reports[i].index) << i;
        EXPECT_EQ(recorder.reports[i].packets, reports[i].packets) << i;
        EXPECT_EQ(recorder.reports[i].bytes, reports[i].bytes) << i;
    }
    EXPECT_EQ(counter.NewStation, 0);
}

TEST_P(EveryWay, AFullTableCountsNewSendersInTheTotalsOnly) {
    for (int i = 0; i < MaxStations; ++i)
        stations.InsertStation(
            Address(static_cast<uint8_t>(i), static_cast<uint8_t>(0x20 + (i >> 8))), "", false);
    counter.BeginRun(nullptr, &recorder);
    Frame known = FrameFrom(0x05);
    known.Station = Address(0x05, 0x20);
    Count(GetParam(), {FrameFrom(0x4F, 500), FrameFrom(0x4F, 500), known, FrameFrom(0x4F, 100)});

    EXPECT_EQ(stations.Count, MaxStations);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(totals.ReadTotalPackets(), 4);
    EXPECT_EQ(totals.ReadTotalBytes(), 500 + 500 + 60 + 100);
    EXPECT_EQ(stations.Table[6].PacketCount, 1);
    // The tree head is no station.
    EXPECT_EQ(stations.Table[0].PacketCount, 0);
    EXPECT_FALSE(stations.Table[0].Seen);
    EXPECT_EQ(counter.CurrentStation, 0);
    // The frames of the sender the table had no room for, counted apart.
    EXPECT_EQ(counter.UntrackedPackets, 3);
    EXPECT_EQ(counter.UntrackedBytes, 500 + 500 + 100);
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWay,
                         ::testing::Values(Way::OneByOne, Way::Batch, Way::Direct,
                                           Way::DetailedBatch, Way::DirectDetailed));

class Detailed : public FrameCounterTest, public ::testing::WithParamInterface<Way> {};

// Received: a unicast frame counts for its receiver when the receiver is a station by then
// (never inserted for it), also when the sender's own frame just made it one, and when its
// memo slot is another station's. Seen: the times of a station's first and last frames.
TEST_P(Detailed, ReceiversInTheTableCountAndSendersAreSeen) {
    counter.BeginRun(nullptr, nullptr);
    const StationAddress a = Address(0x41), b = Address(0x42), twin = Address(0x41, 0x07);
    Frame fromTwin = FrameFrom(0x41, 90);
    fromTwin.Station = twin;
    Count(GetParam(),
          {FrameFrom(0x41, 100), FrameFrom(0x41, 110), FrameFrom(0x42, 120), FrameFrom(0x41, 130),
           fromTwin, FrameFrom(0x42, 140), FrameFrom(0x42, 150), Events(true, false, false, false)},
          {b, b, a, b, a, twin, twin, a});
    ASSERT_EQ(stations.Count, 3);
    struct Want {
        int64_t received, receivedBytes, firstNs, lastNs;
    } wants[] = {
        {2, 120 + 90, 1000, 1003},   // a: from b, and from its twin
        {1, 130, 1002, 1006},        // b: not before it sent itself
        {2, 140 + 150, 1004, 1004},  // the twin, sharing a's memo slot
    };
    for (uint16_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const Want& w = wants[i - 1];
        EXPECT_EQ(detail_[i].ReceivedPackets, w.received);
        EXPECT_EQ(detail_[i].ReceivedBytes, w.receivedBytes);
        EXPECT_EQ(detail_[i].FirstSeenNs, w.firstNs);
        EXPECT_EQ(detail_[i].LastSeenNs, w.lastNs);
    }
    // Sent counts as every way counts them.
    EXPECT_EQ(stations.Table[1].PacketCount, 3);
    EXPECT_EQ(stations.Table[2].PacketCount, 3);
    EXPECT_EQ(totals.ReadTotalPackets(), 7);
}

INSTANTIATE_TEST_SUITE_P(Ways, Detailed,
                         ::testing::Values(Way::DetailedBatch, Way::DirectDetailed));

TEST_F(FrameCounterTest, ErrorFlagsCountWithoutAStation) {
    counter.BeginRun(nullptr, nullptr);
    Frame f = FrameFrom(0x31);
    f.CrcError = f.Fragment = true;
    counter.CountFrame(f);
    counter.CountFrame(Events(false, false, false, true));
    EXPECT_EQ(totals.CrcErrors, 1);
    EXPECT_EQ(totals.Fragments, 1);
    EXPECT_EQ(totals.AlignErrors, 1);
    EXPECT_TRUE(counter.ErrorsChanged);
    EXPECT_EQ(totals.ReadTotalPackets(), 1);
    EXPECT_EQ(stations.Table[1].PacketCount, 1);
}

// A real network's source hands the system's names over; the generator's stations get the
// placeholder even where the system has a name.
TEST_F(FrameCounterTest, NewStationsAreNamedFromTheSystemOnlyWhenGivenIt) {
    SystemNames names;
    names.LoadEthersText("80:4a:00:00:00:31 gateway\n");
    counter.BeginRun(&names, nullptr);
    counter.CountFrame(FrameFrom(0x31));
    counter.CountFrame(FrameFrom(0x32));
    EXPECT_EQ(stations.Table[1].Name.View(), "gateway");
    EXPECT_EQ(stations.Table[2].Name.View(), names.NameForNewStation(Address(0x32)).View());

    stations.ClearStationTable();
    counter.BeginRun(nullptr, nullptr);
    counter.CountFrame(FrameFrom(0x31));
    EXPECT_EQ(stations.Table[1].Name.View(), "Name?-000031");
}

// A run starts afresh: after the table was emptied and refilled, the sender last looked up and
// the memo of the earlier run must not count a frame into the station now at that index.
TEST_F(FrameCounterTest, ANewRunForgetsTheStationsOfTheLastOne) {
    counter.BeginRun(nullptr, nullptr);
    counter.CountFrame(FrameFrom(0x31));
    counter.CountFrame(FrameFrom(0x32));
    stations.ClearStationTable();
    stations.InsertStation(Address(0x32, 0x09), "other", false);  // index 1, memo slot 0x32
    stations.InsertStation(Address(0x31, 0x09), "other2", false);
    counter.BeginRun(nullptr, nullptr);
    EXPECT_EQ(counter.PreviousKey, 0u);
    EXPECT_EQ(counter.CurrentStation, 0);
    counter.CountFrame(FrameFrom(0x32));
    counter.CountFrame(FrameFrom(0x31));
    ASSERT_EQ(stations.Count, 4);
    EXPECT_EQ(stations.Table[1].PacketCount, 0);
    EXPECT_EQ(stations.Table[2].PacketCount, 0);
    EXPECT_EQ(stations.Table[3].Address, Address(0x32));
    EXPECT_EQ(stations.Table[3].PacketCount, 1);
    EXPECT_EQ(stations.Table[4].Address, Address(0x31));
    EXPECT_EQ(stations.Table[4].PacketCount, 1);
}

}  // namespace

// Counts a source counted elsewhere (the kernel's): a station's sent counts add or insert it,
// received counts go only to a station in the table, and it is seen when it moved.
TEST_F(FrameCounterTest, CountsHandedOverKeepTheirDetails) {
    counter.SetDetail(detail_.data());
    counter.BeginRun(nullptr, nullptr);
    counter.CountReceivedCounts(Address(0x51), 4, 400);  // not a station yet: nothing
    counter.CountStationCounts(Address(0x51), 2, 128);
    counter.SeeStation(Address(0x51), 5000);
    counter.CountReceivedCounts(Address(0x51), 3, 300);
    counter.SeeStation(Address(0x51), 7000);
    counter.CountReceivedCounts(Address(0x52), 1, 60);  // never sent: never inserted
    ASSERT_EQ(stations.Count, 1);
    EXPECT_EQ(stations.Table[1].PacketCount, 2);
    EXPECT_EQ(detail_[1].ReceivedPackets, 3);
    EXPECT_EQ(detail_[1].ReceivedBytes, 300);
    EXPECT_EQ(detail_[1].FirstSeenNs, 5000);
    EXPECT_EQ(detail_[1].LastSeenNs, 7000);
    EXPECT_EQ(counter.UntrackedPackets, 0);
}
