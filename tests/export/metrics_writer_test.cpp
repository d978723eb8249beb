// The metrics writer's thread: a write that blocks holds up neither the keys nor the counting;
// a write that fails (a FIFO whose reader went away, an I/O error) is told on row 1 and the
// mark goes with the next good write; the last write before a signal ends the program, and at
// the end, are bounded; under ThreadSanitizer, the hand-over of the records.

#include "export/metrics_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/files.h"
#include "console/signal_end.h"
#include "export/counter_ledger.h"
#include "export/metrics.h"
#include "export/metrics_export.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "scripted_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "temp_dir.h"
#include "text/error_text.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls a condition for up to ms of real time.
template <typename Condition>
bool Within(int ms, Condition condition) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Where a target's writes wait until the test opens it; they answer with the codes the test
// queued (FileOk once they run out). It keeps the packet total of every record written, and
// outlives the target, which the writer owns (and may keep past its own end).
class Gate {
  public:
    int16_t Write(const MetricsRecord& record) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++started_;
        // Bounded, so that a test that forgets the gate ends all the same.
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        written_.push_back(record.Network.Packets);
        int16_t code = FileOk;
        if (!codes_.empty()) {
            code = codes_.front();
            codes_.pop_front();
        }
        return code;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Answer(int16_t code) {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
    }
    int Started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    std::vector<int64_t> Written() {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }
    void TargetGone() {
        std::lock_guard<std::mutex> lock(mutex_);
        targetGone_ = true;
    }
    bool IsTargetGone() {
        std::lock_guard<std::mutex> lock(mutex_);
        return targetGone_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int started_ = 0;
    std::deque<int16_t> codes_;
    std::vector<int64_t> written_;
    bool targetGone_ = false;
};

class GateTarget final : public MetricsTarget {
  public:
    explicit GateTarget(Gate& gate) : gate_(gate) {}
    ~GateTarget() override { gate_.TargetGone(); }
    int16_t Write(const MetricsRecord& record) override { return gate_.Write(record); }

  private:
    Gate& gate_;
};

// A record whose packet total is n, handed over.
void PublishPackets(MetricsWriter& writer, int64_t n) {
    MetricsRecord& r = *writer.BeginRecord();
    r.Network.Packets = n;
    writer.Publish();
}

StationAddress Address(uint8_t last) {
    const char bytes[6] = {'\x02', 0, 0, 0, 0, static_cast<char>(last)};
    return StationAddress(std::string_view(bytes, 6));
}

// The program's export on a monitor run of a scripted source, the writer's thread running.
class MetricsWriterAtTicks : public ::testing::Test {
  protected:
    void StartExport(std::unique_ptr<MetricsTarget> target) {
        metricsExport = std::make_unique<MetricsExport>(ui.con, metrics, dir / "quorvane.prom",
                                                        std::move(target));
        metricsExport->SetSource("eth0");
        metricsExport->Attach(monitor);
        metricsExport->Start();
        monitor.SetCounterResets(&ledger);
        monitor.BeginMonitorRun(source);
    }
    void TearDown() override {
        if (metricsExport != nullptr) monitor.EndMonitorRun();
    }
    // A second of the run: a frame from station 1 and a tick's work.
    void Second() {
        ui.con.DelayMs(1000);
        Frame f{};
        f.Station = Address(1);
        f.Length = 100;
        source.Push(f);
        harness::FireTicks(1);
        monitor.MonitorPass();
    }
    std::string Notice() { return harness::TextAt(11, 1, 38); }
    static std::string Told(int16_t code) {
        const std::string text = "metrics: " + std::string(ErrorText(code));
        return text + std::string(38 - text.size(), ' ');
    }
    uint32_t Writes() { return metricsExport->WriteStatus().Writes; }

    const Ui& ui = harness::TheUi();
    Stations stations;
    CounterLedger ledger{stations};
    Metrics metrics{stations, ledger};
    GridView grid{ui.screen, ui.ColourScheme, stations};
    Monitor monitor{ui.con, ui, stations, grid, nullptr};
    ScriptedSource source;
    harness::TempDir dir;
    Gate gate;  // before the export, which it outlives
    std::unique_ptr<MetricsExport> metricsExport;
    const std::string heading = "Ethernet Monitoring Started/Cleared on";
};

TEST_F(MetricsWriterAtTicks, KeysAndCountingGoOnWhileAWriteBlocks) {
    Gate& target = gate;
    target.Close();
    StartExport(std::make_unique<GateTarget>(gate));
    Second();  // the first write is due at once, and blocks
    ASSERT_TRUE(Within(5000, [&] { return target.Started() == 1; }));

    // A minute of ticks, a write due every five seconds, and F7 on the way: none waits.
    const auto start = Clock::now();
    for (int s = 0; s < 60; ++s) {
        if (s == 30) harness::PushKey(harness::Key::F7);
        Second();
    }
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(harness::PendingKeyCodes(), 0u) << "F7 was not taken";
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 29) << "the counting since F7";
    EXPECT_EQ(target.Started(), 1);
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(Notice(), heading);

    // Let go, the writes asked for meanwhile come to one, of the newest record.
    target.Open();
    ASSERT_TRUE(Within(5000, [&] { return Writes() == 2; }));
    const std::vector<int64_t> written = target.Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[1], 61) << "since the start, F7 notwithstanding";
}

// EIO from the disk, and the cause that comes after it, each told in turn; then a good write.
TEST_F(MetricsWriterAtTicks, EachCauseIsToldUntilAGoodWrite) {
    Gate& target = gate;
    target.Answer(FileResultFromErrno(EIO, FileDirection::Writing));
    target.Answer(FileResultFromErrno(EPIPE, FileDirection::Writing));
    target.Answer(FileResultFromErrno(ENOSPC, FileDirection::Writing));
    StartExport(std::make_unique<GateTarget>(gate));
    const int16_t told[] = {DeviceWriteFault, DeviceWriteFault, DiskFull};
    for (uint32_t n = 1; n <= 3; ++n) {
        Second();
        ASSERT_TRUE(Within(5000, [&] { return Writes() == n; }));
        Second();
        EXPECT_EQ(Notice(), Told(told[n - 1])) << n;
        for (int s = 0; s < 4; ++s) Second();
    }
    Second();
    ASSERT_TRUE(Within(5000, [&] { return Writes() == 4; }));
    Second();
    EXPECT_EQ(Notice(), heading);
}

// --- the last writes ---------------------------------------------------------------------

// A signal's handler asks for the last write and waits for it: the newest whole record, even
// while the owner is caught filling the next one; a stuck write makes it wait no longer than
// its bound, and a later request is answered as before.
TEST(MetricsWriterLastWrite, TheSignalWriteIsOfTheNewestWholeRecordAndBounded) {
    Gate target;
    MetricsWriter writer(std::make_unique<GateTarget>(target));
    EXPECT_TRUE(AwaitWorkBeforeSignalEnd(100)) << "no writer registered: nothing to wait for";
    writer.Start();

    EXPECT_TRUE(AwaitWorkBeforeSignalEnd(1000)) << "nothing handed over yet: no write";
    EXPECT_TRUE(target.Written().empty());
    PublishPackets(writer, 1);
    EXPECT_TRUE(AwaitWorkBeforeSignalEnd(1000));
    EXPECT_EQ(target.Written(), std::vector<int64_t>{1});

    PublishPackets(writer, 2);
    writer.BeginRecord()->Network.Packets = 3;  // caught half-way: never written
    EXPECT_TRUE(AwaitWorkBeforeSignalEnd(1000));
    EXPECT_EQ(target.Written(), (std::vector<int64_t>{1, 2}));
    writer.Publish();

    target.Close();
    const auto start = Clock::now();
    EXPECT_FALSE(AwaitWorkBeforeSignalEnd(200));
    EXPECT_LT(MsSince(start), 1000);
    target.Open();
    ASSERT_TRUE(Within(5000, [&] { return writer.Status().Writes == 3; }));
    EXPECT_TRUE(AwaitWorkBeforeSignalEnd(1000)) << "the late answer is not taken for this one";
    EXPECT_EQ(target.Written(), (std::vector<int64_t>{1, 2, 3, 3}));

    int16_t code = FileFailed;
    EXPECT_TRUE(writer.Finish(1000, code));
    EXPECT_EQ(code, FileOk);
    EXPECT_TRUE(AwaitWorkBeforeSignalEnd(100)) << "the writer ended: nothing to wait for";
}

TEST(MetricsWriterLastWrite, FinishWritesTheNewestAndIsBoundedWhenStuck) {
    {
        Gate target;
        target.Answer(FileOk);
        target.Answer(DiskFull);
        MetricsWriter writer(std::make_unique<GateTarget>(target));
        writer.Start();
        PublishPackets(writer, 5);
        writer.RequestWrite();
        ASSERT_TRUE(Within(5000, [&] { return writer.Status().Writes == 1; }));
        PublishPackets(writer, 6);
        int16_t code = FileOk;
        EXPECT_TRUE(writer.Finish(1000, code));
        EXPECT_EQ(code, DiskFull);
        EXPECT_EQ(target.Written(), (std::vector<int64_t>{5, 6}));
    }
    // A last write that never finishes: the end waits its bound and no more; the thread,
    // left to itself, still ends once the write does.
    Gate target;
    target.Close();
    auto writer = std::make_unique<MetricsWriter>(std::make_unique<GateTarget>(target));
    writer->Start();
    PublishPackets(*writer, 7);
    const auto start = Clock::now();
    int16_t code = FileFailed;
    EXPECT_FALSE(writer->Finish(200, code));
    EXPECT_LT(MsSince(start), 1000);
    writer.reset();  // the target lives on with the thread
    EXPECT_FALSE(target.IsTargetGone());
    target.Open();
    EXPECT_TRUE(Within(5000, [&] { return target.IsTargetGone(); }));
    EXPECT_EQ(target.Written(), std::vector<int64_t>{7});
}

// --- under ThreadSanitizer ------------------------------------------------------------------

// The owner hands over records as fast as it can, asking for writes now and then, while a
// third thread asks for the signal's write: every record written is whole (its fields agree)
// and none is older than one written before it; the last write holds the last record.
// The endpoint reads beside the writer: each takes the newest whole record; a gathering never
// touches one either holds, and a tick with both buffers held goes without one.
TEST(MetricsWriterEndpoint, TwoReadersNeverMeetTheGathering) {
    Gate gate;
    MetricsWriter writer(std::make_unique<GateTarget>(gate));
    writer.Start();
    int64_t read = -1;
    const auto endpointRead = [&writer, &read] {
        return writer.ReadNewest([&read](const MetricsRecord& r) { read = r.Network.Packets; });
    };
    EXPECT_FALSE(endpointRead()) << "nothing handed over yet";
    EXPECT_EQ(read, -1);
    PublishPackets(writer, 1);
    ASSERT_TRUE(endpointRead());
    EXPECT_EQ(read, 1);

    // The writer stuck in a write of record 2; the endpoint reads the newest all the same.
    gate.Close();
    PublishPackets(writer, 2);
    writer.RequestWrite();
    ASSERT_TRUE(Within(5000, [&gate] { return gate.Started() == 1; }));
    PublishPackets(writer, 3);
    ASSERT_TRUE(endpointRead());
    EXPECT_EQ(read, 3);
    // While the endpoint holds 3 and the writer 2, there is no buffer to gather into; once the
    // endpoint is done, there is, and what it gathers is the next newest.
    bool missed = false;
    ASSERT_TRUE(writer.ReadNewest([&](const MetricsRecord& r) {
        EXPECT_EQ(r.Network.Packets, 3);
        missed = writer.BeginRecord() == nullptr;
    }));
    EXPECT_TRUE(missed);
    PublishPackets(writer, 4);
    ASSERT_TRUE(endpointRead());
    EXPECT_EQ(read, 4);
    gate.Open();
    int16_t code = FileFailed;
    EXPECT_TRUE(writer.Finish(5000, code));
    EXPECT_EQ(gate.Written(), (std::vector<int64_t>{2, 4}));
}

TEST(MetricsWriterConcurrency, RecordsAreWrittenWholeAndInOrder) {
    class CheckingTarget final : public MetricsTarget {
      public:
        int16_t Write(const MetricsRecord& r) override {
            const int64_t n = r.Network.Packets;
            bool whole = r.Network.Bytes == 3 * n && r.StationGauge == n % 1000 &&
                         r.StationCount == static_cast<uint32_t>(n % 7);
            for (uint32_t i = 0; i < r.StationCount; ++i)
                whole = whole && r.Stations[i].Packets == n;
            if (!whole) torn.fetch_add(1);
            if (n < last.load()) backwards.fetch_add(1);
            last.store(n);
            writes.fetch_add(1);
            return FileOk;
        }
        std::atomic<int64_t> last{0};
        std::atomic<int> torn{0};
        std::atomic<int> backwards{0};
        std::atomic<int> writes{0};
    };
    auto owned = std::make_unique<CheckingTarget>();
    CheckingTarget& target = *owned;
    MetricsWriter writer(std::move(owned));
    writer.Start();
    std::atomic<bool> done{false};
    std::thread signals([&] {
        while (!done.load()) {
            AwaitWorkBeforeSignalEnd(1000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr int64_t Records = 20000;
    for (int64_t n = 1; n <= Records; ++n) {
        MetricsRecord& r = *writer.BeginRecord();
        r.Network.Packets = n;
        r.Network.Bytes = 3 * n;
        r.StationGauge = n % 1000;
        r.StationCount = static_cast<uint32_t>(n % 7);
        for (uint32_t i = 0; i < r.StationCount; ++i) r.Stations[i].Packets = n;
        writer.Publish();
        if (n % 50 == 0) writer.RequestWrite();
    }
    done.store(true);
    signals.join();
    int16_t code = FileFailed;
    ASSERT_TRUE(writer.Finish(5000, code));
    EXPECT_EQ(target.torn.load(), 0);
    EXPECT_EQ(target.backwards.load(), 0);
    EXPECT_EQ(target.last.load(), Records);
    EXPECT_GT(target.writes.load(), 1);
}

}  // namespace
