// A real source's stations as the counting engine keeps them: what each received as well as
// sent, when each was first and last seen (a replay's own times), and a table of 65 535 that,
// once full, counts the frames of the stations it has no room for in the totals alone, and
// says so on row 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_files.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "shell/replay_source.h"
#include "source_fixture.h"
#include "stations/station_table.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"

namespace {

using harness::BroadcastMac;
using harness::MacAddress;
using harness::TestFrame;
using source_test::AddressOf;
using source_test::Epoch;
using source_test::Field;
using source_test::FrameAt;
using source_test::Mac;

constexpr int64_t EpochNs = Epoch * 1'000'000'000;

// A replay counted by the engine at top speed, as the program counts one.
class RealSource : public source_test::SourceTest {
  protected:
    ~RealSource() override { engine.Stop(); }

    void Replay(const std::vector<TestFrame>& frames) {
        ReplaySourceOptions o;
        o.Path = "real.pcapng";
        o.TopSpeed = true;
        std::string error;
        ASSERT_TRUE(replay.OpenMemory(harness::PcapngBytes(frames), o, error)) << error;
        engine.Start();
        for (int i = 0; i < 3000; ++i) {
            engine.TakeView(*view, false);
            if (view->Finished) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the replay did not finish";
    }

    // The engine's station of an address, or nullptr.
    const EngineStation* Station(const MacAddress& mac) const {
        const StationAddress a = AddressOf(mac);
        for (uint32_t i = 1; i <= view->StationCount; ++i)
            if (view->Stations[i].Address == a) return &view->Stations[i];
        return nullptr;
    }

    EngineWaiter engineWaiter;
    ReplaySource replay{engineWaiter};
    CountingEngine engine{replay, engineWaiter};
    std::unique_ptr<EngineView> view = std::make_unique<EngineView>();
};

// A station's own address, from a number up to 2^24.
MacAddress Numbered(uint32_t n) {
    return {0x02,
            0x00,
            0x00,
            static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}

TEST_F(RealSource, UnicastFramesCountForTheirReceiverInTheTableWithTheCapturesTimes) {
    const MacAddress a = Mac(1), b = Mac(2), c = Mac(3), d = Mac(4);
    const MacAddress multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    Replay({
        FrameAt(1000, a, 100, b),
        FrameAt(2000, b, 200, a),  // b was no station when a first sent to it
        FrameAt(2500, a, 120, b),
        FrameAt(3000, a, 60, BroadcastMac),  // to everyone: no one station received it
        FrameAt(4000, c, 70, multicast),     // likewise to a group
        FrameAt(5000, a, 80, d),             // d is no station yet: nothing to count it in
        FrameAt(6000, d, 90, a),
        FrameAt(1'500'000'000, a, 110, d),
    });
    ASSERT_EQ(view->StationCount, 4);
    EXPECT_EQ(view->StationLimit, RealStations);
    struct Want {
        MacAddress mac;
        int64_t sent, sentBytes, received, receivedBytes, firstNs, lastNs;
    } wants[] = {
        {a, 5, 100 + 120 + 60 + 80 + 110, 2, 200 + 90, 1000, 1'500'000'000},
        {b, 1, 200, 1, 120, 2000, 2000},
        {c, 1, 70, 0, 0, 4000, 4000},
        {d, 1, 90, 1, 110, 6000, 6000},
    };
    for (const Want& w : wants) {
        const EngineStation* s = Station(w.mac);
        ASSERT_NE(s, nullptr);
        const int last = w.mac[5];
        EXPECT_EQ(s->Packets, w.sent) << last;
        EXPECT_EQ(s->Bytes, w.sentBytes) << last;
        EXPECT_EQ(s->ReceivedPackets, w.received) << last;
        EXPECT_EQ(s->ReceivedBytes, w.receivedBytes) << last;
        EXPECT_EQ(s->FirstSeenNs, EpochNs + w.firstNs) << last;
        EXPECT_EQ(s->LastSeenNs, EpochNs + w.lastNs) << last;
    }
    EXPECT_EQ(view->Totals.Packets, 8);
    EXPECT_EQ(view->Totals.UntrackedPackets, 0);
}

// 70 000 stations: the first 65 535 fill the table; the rest, and their bytes, are in the totals
// and counted apart; a station in the table still counts (and receives) after it filled. The
// screen's table takes as many; row 1 says "full" beside the file's end, and Stns is scaled.
TEST_F(RealSource, AFullTableCountsTheRestAsUntrackedAndRowOneSaysFull) {
    constexpr uint32_t Senders = 70'000;
    std::vector<TestFrame> frames;
    frames.reserve(Senders + 1);
    for (uint32_t n = 1; n <= Senders; ++n)
        frames.push_back(FrameAt(int64_t{n} * 1000, Numbered(n), 60, BroadcastMac));
    frames.push_back(FrameAt(int64_t{Senders + 1} * 1000, Numbered(1), 100, Numbered(2)));
    Replay(frames);

    EXPECT_EQ(view->StationCount, RealStations);
    EXPECT_EQ(view->StationLimit, RealStations);
    EXPECT_EQ(view->Totals.Packets, Senders + 1);
    EXPECT_EQ(view->Totals.UntrackedPackets, Senders - RealStations);
    EXPECT_EQ(view->Totals.UntrackedBytes, int64_t{Senders - RealStations} * 60);
    EXPECT_EQ(view->Stations[1].Packets, 2);
    EXPECT_EQ(view->Stations[2].ReceivedPackets, 1);
    EXPECT_EQ(view->Stations[2].ReceivedBytes, 100);
    EXPECT_EQ(view->Stations[RealStations].Address, AddressOf(Numbered(RealStations)));
    EXPECT_EQ(Station(Numbered(RealStations + 1)), nullptr);

    stations.Limit = RealStations;
    EngineSource counted(engine, waiter);
    EXPECT_FALSE(counted.TableFull());  // nothing taken from the engine yet
    Begin(counted);
    for (int i = 0; i < 2000 && !monitor.Run.SourceFinished; ++i) monitor.MonitorPass();
    ASSERT_TRUE(monitor.Run.SourceFinished);
    monitor.MonitorPass();
    EXPECT_TRUE(counted.TableFull());
    EXPECT_EQ(stations.Count, RealStations);
    EXPECT_EQ(Field(StatusField::Stations), "65k");
    EXPECT_EQ(Field(StatusField::Packets), "70001");
    // The file's end keeps its place at the right end; "full" comes before it, and the date
    // gives way, a blank between them.
    EXPECT_EQ(harness::TextAt(67, 1, 14), " full file end");
    EXPECT_EQ(harness::TextAt(11, 1, 38), "Ethernet Monitoring Started/Cleared on");
    // The date stays, the time that no longer fits goes whole.
    const std::string date = harness::TextAt(49, 1, 18);
    const std::size_t end = date.find_last_not_of(' ');
    EXPECT_EQ(date.find_first_not_of(" 0123456789/"), std::string::npos) << date;
    EXPECT_EQ(std::count(date.begin(), date.end(), '/'), 2) << date;
    EXPECT_TRUE(end != std::string::npos && date[end] != '/') << date;
    End();
}

}  // namespace
