// The kernel counting source through the monitor, without the kernel: a reader of the test's
// own stands for the program's maps (as they stand after a read, summed over the CPUs), and a
// fake statistics folder for the interface's state.
#include "shell/kernel_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/kernel_counter.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "source_fixture.h"
#include "temp_dir.h"

using namespace source_test;

namespace {

constexpr const char* Iface = "eth-kern";

// The maps as the test sets them: counts since the program was loaded, never lowered.
class FakeMaps final : public KernelCountsReader {
  public:
    bool ReadTotals(KernelTotals& out) override {
        ++reads;
        if (broken) return false;
        out = totals;
        return true;
    }
    int ReadStations(const KernelStation*& out) override {
        ++stationReads;
        out = stations.data();
        return static_cast<int>(stations.size());
    }

    // frames more from the station numbered last, of size bytes each; into the totals too.
    void Count(uint8_t last, uint64_t frames, uint64_t size, bool broadcast = false) {
        const MacAddress mac = Mac(last);
        uint8_t address[6];
        for (int i = 0; i < 6; ++i) address[i] = mac[static_cast<std::size_t>(i)];
        const uint64_t key = KernelAddressKey(address);
        bool found = false;
        for (KernelStation& s : stations) {
            if (s.Key != key) continue;
            s.Counts.Packets += frames;
            s.Counts.Bytes += frames * size;
            found = true;
        }
        if (!found) stations.push_back({key, {frames, frames * size}});
        totals.Packets += frames;
        totals.Bytes += frames * size;
        if (broadcast) totals.Broadcasts += frames;
    }
    // Frames the map had no room for: in the totals only.
    void Untracked(uint64_t frames, uint64_t size) {
        totals.Packets += frames;
        totals.Bytes += frames * size;
        totals.UntrackedPackets += frames;
        totals.UntrackedBytes += frames * size;
    }

    std::vector<KernelStation> stations;
    KernelTotals totals;
    bool broken = false;
    int reads = 0;
    int stationReads = 0;
};

class Kernel : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        Put("operstate", "up\n");
        options.Interface = Iface;
        options.SysfsRoot = sysfs.Path().string();
    }

    void Put(const std::string& leaf, const std::string& text) {
        const std::filesystem::path file = sysfs.Path() / Iface / leaf;
        std::filesystem::create_directories(file.parent_path());
        sysfs.Write(std::string(Iface) + "/" + leaf, text);
    }

    void BeginKernel() {
        source.Adopt(maps, options);
        Begin(source);
    }
    // Passes until the source has read the totals once more.
    void ReadOnce() {
        const int before = maps.reads;
        for (int i = 0; i < 100 && maps.reads == before; ++i) monitor.MonitorPass();
        ASSERT_GT(maps.reads, before);
    }
    // Passes until it has read the stations once more, and the totals after them.
    void ReadStationsOnce() {
        const int before = maps.stationReads;
        for (int i = 0; i < 100 && maps.stationReads == before; ++i) monitor.MonitorPass();
        ASSERT_GT(maps.stationReads, before);
    }

    int64_t PacketsOf(uint8_t last) {
        const uint16_t index = stations.FindStation(AddressOf(Mac(last)));
        return index == 0 ? -1 : stations.Table[index].PacketCount;
    }

    harness::TempDir sysfs;
    KernelSourceOptions options;
    FakeMaps maps;
    KernelSource source{waiter};
};

TEST_F(Kernel, WhatIsNewAtEachReadIsCountedOnce) {
    // Counted after the program was attached, before the run: the run's, as a capture's ring
    // holds its frames until the first request.
    maps.Count(1, 10, 64);
    BeginKernel();
    ReadStationsOnce();
    EXPECT_EQ(PacketsOf(1), 10);
    EXPECT_EQ(monitor.Totals.ReadTotals().packets, 10);

    // Reads with nothing new change nothing.
    ReadOnce();
    ReadOnce();
    EXPECT_EQ(PacketsOf(1), 10);

    maps.Count(1, 5, 64);
    maps.Count(2, 25, 64, true);
    maps.Count(10, 7, 1514);
    ReadStationsOnce();
    EXPECT_EQ(PacketsOf(1), 15);
    EXPECT_EQ(PacketsOf(2), 25);
    EXPECT_EQ(PacketsOf(10), 7);
    EXPECT_EQ(stations.Count, 3);
    const TotalsSnapshot t = monitor.Totals.ReadTotals();
    EXPECT_EQ(t.packets, 47);
    // A run's bytes start at 999 (a started kilobyte).
    EXPECT_EQ(t.bytes, 999 + 40 * 64 + 7 * 1514);
    EXPECT_EQ(monitor.Totals.Broadcasts, 25);
}

TEST_F(Kernel, UntrackedFramesCountInTheTotalsOnly) {
    BeginKernel();
    maps.Count(1, 4, 100);
    maps.Untracked(6, 200);
    ReadStationsOnce();
    EXPECT_EQ(stations.Count, 1);
    EXPECT_EQ(PacketsOf(1), 4);
    EXPECT_EQ(monitor.Totals.ReadTotals().packets, 10);
    EXPECT_EQ(monitor.Totals.ReadTotals().bytes, 999 + 400 + 1200);
    EXPECT_EQ(source.Untracked(), 6u);
}

TEST_F(Kernel, TheStationsAreReadAtMostOnceATickAndOnlyWhenFramesCame) {
    BeginKernel();
    // An idle link: the totals are read, the stations never.
    RunUntilMs(500);
    EXPECT_GE(maps.reads, 20);
    EXPECT_EQ(maps.stationReads, 0);
    // Frames all the time: the totals at every read, the stations about once a tick.
    const int64_t from = harness::VirtualMs();
    const int readsBefore = maps.reads;
    while (harness::VirtualMs() < from + 1000) {
        maps.Count(1, 1, 64);
        monitor.MonitorPass();
    }
    const int stationReads = maps.stationReads;
    EXPECT_GE(maps.reads - readsBefore, 45);
    EXPECT_GE(stationReads, 16);
    EXPECT_LE(stationReads, 19);
    // The totals go up at every read; the station catches up at its next read.
    EXPECT_EQ(monitor.Totals.ReadTotals().packets, static_cast<int64_t>(maps.totals.Packets));
    ReadStationsOnce();
    EXPECT_EQ(PacketsOf(1), static_cast<int64_t>(maps.totals.Packets));
}

TEST_F(Kernel, RowOneSaysKernUnlessTheLinkHasSomethingToSay) {
    BeginKernel();
    RunOneSecond();
    EXPECT_EQ(Condition(), "     kern");
    Put("operstate", "down\n");
    RunOneSecond();
    EXPECT_EQ(Condition(), "link down");
    Put("operstate", "up\n");
    RunOneSecond();
    EXPECT_EQ(Condition(), "     kern");
    // Maps that cannot be read any more: the counting is over, as for a lost interface.
    maps.broken = true;
    ReadOnce();
    RunOneSecond();
    EXPECT_EQ(Condition(), "link gone");
    const int reads = maps.reads;
    RunOneSecond();
    EXPECT_EQ(maps.reads, reads);  // not asked again
}

TEST_F(Kernel, RowOneNamesTheInterface) {
    BeginKernel();
    RunOneSecond();
    EXPECT_EQ(harness::TextAt(1, 1, 9), "eth-kern ");
}

}  // namespace
