// The counting engine of a real source: it counts on a thread of its own from the start,
// whatever the screens do, and a monitor run, fed from it, starts from what it had counted at
// the run's entry.
#include "traffic/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "monitor_fixture.h"
#include "traffic/console_waiter.h"
#include "traffic/engine_source.h"

namespace {

using monitor_test::Address;
using monitor_test::FrameFrom;

// A real source's stand-in: frames a test feeds from its own thread while the engine takes
// them on the capture thread. A frame may bring ticks of capture time before it.
class FeedSource final : public FrameSource {
  public:
    explicit FeedSource(SourceWaiter& waiter) : wait_(waiter) {}

    void Push(const Frame& frame, uint32_t ticksBefore = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({frame, ticksBefore});
    }
    void PushMany(uint8_t last, int count, uint16_t length = 100) {
        for (int i = 0; i < count; ++i) Push(FrameFrom(last, length));
    }
    void FinishWhenEmpty() { finishWhenEmpty_ = true; }

    void BeginRun() override { ++begins; }
    void NextFrames(FrameBatch& batch, FrameCounter&) override {
        batch.Count = 0;
        batch.CaptureTicks = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (!queue_.empty() && batch.Count < FrameBatch::Capacity) {
                const Fed& next = queue_.front();
                if (next.ticksBefore != 0) {
                    if (batch.Count > 0) break;  // a batch's ticks come before its frames
                    batch.CaptureTicks = next.ticksBefore;
                }
                batch.Frames[batch.Count++] = next.frame;
                queue_.pop_front();
            }
            if (queue_.empty() && finishWhenEmpty_) finished_ = true;
        }
        if (batch.Count == 0) wait_.WaitForInput(-1, 2);
    }
    void SecondStep(SecondReport& report) override {
        report.CrcErrors = crcErrorsPerSecond.load();
        ++secondSteps;
    }
    LinkProperties Link() const override { return {125'000'000, 24, true}; }
    SourceClock Clock() const override { return clock; }
    std::string_view Label() const override { return "feed"; }
    std::string_view StateCondition() override { return linkDown ? "link down" : ""; }
    uint64_t TotalDrops() const override { return drops.load(); }
    bool Finished() const override { return finished_.load(); }
    bool NamesFromSystem() const override { return true; }

    std::atomic<int> begins{0};
    std::atomic<int> secondSteps{0};
    std::atomic<uint64_t> drops{0};
    std::atomic<uint64_t> crcErrorsPerSecond{0};
    std::atomic<bool> linkDown{false};
    SourceClock clock = SourceClock::Wall;

  private:
    struct Fed {
        Frame frame;
        uint32_t ticksBefore;
    };
    SourceWaiter& wait_;
    std::mutex mutex_;
    std::deque<Fed> queue_;
    std::atomic<bool> finishWhenEmpty_{false};
    std::atomic<bool> finished_{false};
};

// Polls what the engine published until it holds (real time: the engine runs on its thread).
bool WaitFor(CountingEngine& engine, const std::function<bool(const EngineView&)>& holds) {
    static EngineView view;  // large; the tests run one at a time
    view = EngineView{};
    for (int i = 0; i < 500; ++i) {
        engine.TakeView(view, false);
        if (holds(view)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool Counted(CountingEngine& engine, int64_t packets) {
    return WaitFor(engine, [packets](const EngineView& v) { return v.Totals.Packets == packets; });
}

class Engine : public monitor_test::MonitorTest {
  protected:
    ~Engine() override { engine.Stop(); }

    EngineWaiter engineWaiter;
    FeedSource feed{engineWaiter};
    CountingEngine engine{feed, engineWaiter};
    ConsoleWaiter consoleWaiter{con};
    EngineSource source{engine, consoleWaiter};
};

TEST_F(Engine, CountsEveryFrameFromItsStartInTheOrderStationsCame) {
    feed.PushMany(7, 30);
    Frame broadcast = FrameFrom(3, 60);
    broadcast.Broadcast = true;
    feed.Push(broadcast);
    feed.PushMany(5, 12, 200);
    engine.Start();
    ASSERT_TRUE(Counted(engine, 43));
    EngineView view;
    engine.TakeView(view);
    EXPECT_EQ(feed.begins.load(), 1);
    ASSERT_EQ(view.StationCount, 3);
    EXPECT_EQ(view.Stations[1].Address, Address(7));
    EXPECT_EQ(view.Stations[1].Packets, 30);
    EXPECT_EQ(view.Stations[1].Bytes, 3000);
    EXPECT_EQ(view.Stations[2].Address, Address(3));
    EXPECT_EQ(view.Stations[3].Packets, 12);
    EXPECT_EQ(view.Stations[3].Bytes, 2400);
    EXPECT_EQ(view.Totals.Bytes, 3000 + 60 + 2400);
    EXPECT_EQ(view.Totals.Broadcasts, 1);
    EXPECT_FALSE(view.Finished);
}

TEST_F(Engine, AFinishedSourceIsPublishedWhole) {
    feed.PushMany(1, 1000);
    feed.FinishWhenEmpty();
    engine.Start();
    ASSERT_TRUE(WaitFor(engine, [](const EngineView& v) { return v.Finished; }));
    EngineView view;
    engine.TakeView(view);
    EXPECT_EQ(view.Totals.Packets, 1000);
    source.BeginRun();
    EXPECT_TRUE(source.Finished());
}

// Stations that came while another screen was shown join the table with no counts; the run
// counts only what comes after its entry, in its totals, its stations and its first second.
TEST_F(Engine, ARunStartsFromWhatWasCountedAtItsEntry) {
    feed.PushMany(1, 500);  // at the menu, before the run
    feed.PushMany(2, 300);
    engine.Start();
    ASSERT_TRUE(Counted(engine, 800));
    EXPECT_TRUE(source.JoinNewStations(stations, nullptr));
    EXPECT_FALSE(source.JoinNewStations(stations, nullptr)) << "each station joins once";
    ASSERT_EQ(stations.Count, 2);
    EXPECT_EQ(stations.Table[1].PacketCount, 0);

    monitor.BeginMonitorRun(source);
    Second();
    EXPECT_EQ(totals.ReadTotalPackets(), 0);
    EXPECT_EQ(timer.ReadRates().PeakPacketsPerSecond, 0) << "no burst of what came before";

    feed.PushMany(2, 40);
    feed.PushMany(9, 2);
    ASSERT_TRUE(Counted(engine, 842));
    Second();
    EXPECT_EQ(totals.ReadTotalPackets(), 42);
    ASSERT_EQ(stations.Count, 3);
    EXPECT_EQ(stations.Table[1].PacketCount, 0);
    EXPECT_EQ(stations.Table[2].PacketCount, 40);
    EXPECT_EQ(stations.Table[3].Address, Address(9));
    EXPECT_EQ(stations.Table[3].PacketCount, 2);
    Second();
    EXPECT_EQ(timer.ReadRates().PeakPacketsPerSecond, 42);
    monitor.EndMonitorRun();
}

TEST_F(Engine, DropsOnRowOneCountFromTheScreensClear) {
    feed.drops = 7;
    engine.Start();
    ASSERT_TRUE(WaitFor(engine, [](const EngineView& v) { return v.Totals.Drops == 7; }));
    monitor.BeginMonitorRun(source);
    EXPECT_EQ(source.Condition(), "");
    feed.drops = 10;
    ASSERT_TRUE(WaitFor(engine, [](const EngineView& v) { return v.Totals.Drops == 10; }));
    Second();
    EXPECT_EQ(source.Condition(), "drop 3");
    Press(harness::Key::F7);
    EXPECT_EQ(source.Condition(), "");
    feed.linkDown = true;
    ASSERT_TRUE(WaitFor(engine, [](const EngineView& v) { return v.ConditionLength != 0; }));
    Second();
    EXPECT_EQ(source.Condition(), "link down");
    monitor.EndMonitorRun();
}

TEST_F(Engine, TheInterfacesErrorsReachTheRunAtItsTimerSeconds) {
    feed.crcErrorsPerSecond = 2;
    engine.Start();
    ASSERT_TRUE(WaitFor(engine, [](const EngineView& v) { return v.Totals.CrcErrors >= 2; }));
    monitor.BeginMonitorRun(source);
    const int64_t before = totals.CrcErrors;
    ASSERT_TRUE(WaitFor(engine, [](const EngineView& v) { return v.Totals.CrcErrors >= 6; }));
    Second();
    EXPECT_GE(totals.CrcErrors - before, 2) << "errors after the entry";
    monitor.EndMonitorRun();
}

// Capture time: the frames up to each mark, then its ticks, in order; the stations at the end.
TEST_F(Engine, CaptureTimeMarksSplitTheTotalsAsRecorded) {
    feed.clock = SourceClock::Capture;
    engine.Start();
    Stations table;
    NetworkTotals counted;
    FrameCounter handOver(table, counted);
    handOver.BeginRun(nullptr, nullptr);
    source.BeginRun();

    feed.PushMany(1, 5);
    feed.Push(FrameFrom(2), 3);  // 3 ticks, then this frame
    feed.PushMany(2, 6);
    feed.Push(FrameFrom(3), 2);
    feed.PushMany(3, 3);
    ASSERT_TRUE(Counted(engine, 16));
    // The marks published so far are the run's: the view that takes them is the source's own.
    FrameBatch batch{};
    source.NextFrames(batch, handOver);
    EXPECT_EQ(batch.CaptureTicks, 0u);
    EXPECT_EQ(counted.ReadTotalPackets(), 5);
    source.NextFrames(batch, handOver);
    EXPECT_EQ(batch.CaptureTicks, 3u);
    EXPECT_EQ(counted.ReadTotalPackets(), 12);
    source.NextFrames(batch, handOver);
    EXPECT_EQ(batch.CaptureTicks, 2u);
    EXPECT_EQ(counted.ReadTotalPackets(), 16);
    ASSERT_EQ(table.Count, 3);
    EXPECT_EQ(table.Table[2].PacketCount, 7);
}

TEST_F(Engine, AFullTableTakesNoMoreAndADeletedStationDoesNotComeBackUnasked) {
    feed.PushMany(1, 1);
    feed.PushMany(2, 1);
    engine.Start();
    ASSERT_TRUE(Counted(engine, 2));
    for (int k = 1; k <= MaxStations; ++k) {
        const char b[6] = {'\x02', 0, 0, static_cast<char>(k >> 8), static_cast<char>(k), 1};
        if (stations.Count < MaxStations)
            stations.InsertStation(StationAddress(std::string_view(b, 6)), "", false);
    }
    ASSERT_EQ(stations.Count, MaxStations);
    EXPECT_FALSE(source.JoinNewStations(stations, nullptr));

    StartTable(stations);  // the names screen emptied the table
    EXPECT_FALSE(source.JoinNewStations(stations, nullptr));
    EXPECT_EQ(stations.Count, 0) << "no new station came since";
    feed.PushMany(3, 1);
    ASSERT_TRUE(Counted(engine, 3));
    EXPECT_TRUE(source.JoinNewStations(stations, nullptr));
    ASSERT_EQ(stations.Count, 1);
    EXPECT_EQ(stations.Table[1].Address, Address(3));
    EXPECT_EQ(stations.Table[1].Name.View().substr(0, 6), "Name?-");
}

// The capture thread counts while the main thread takes views and joins stations, as the
// screens do at every tick (for ThreadSanitizer).
TEST_F(Engine, ConcurrencyTheScreensReadWhileTheEngineCounts) {
    engine.Start();
    std::thread feeder([this] {
        for (int round = 0; round < 200; ++round)
            for (uint8_t s = 1; s <= 50; ++s) feed.Push(FrameFrom(s));
    });
    EngineView view;
    for (int i = 0; i < 300; ++i) {
        engine.TakeView(view);
        source.JoinNewStations(stations, nullptr);
    }
    feeder.join();
    ASSERT_TRUE(Counted(engine, 200 * 50));
    source.JoinNewStations(stations, nullptr);
    EXPECT_EQ(stations.Count, 50);
    engine.Stop();
    EXPECT_TRUE(engine.Started() == false);
}

}  // namespace
