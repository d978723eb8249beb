// Live capture's own counts through the monitor, without a capture and without privileges: a
// fake statistics folder gives the interface's error counters, speed and state.
#include "shell/live_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "source_fixture.h"
#include "temp_dir.h"

using harness::TextAt;
using namespace source_test;

namespace {

constexpr const char* Iface = "eth-test";

class Live : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        Put("operstate", "up\n");
        PutErrors(0, 0, 0);
        options.Interface = Iface;
        options.SysfsRoot = sysfs.Path().string();
    }

    void Put(const std::string& leaf, const std::string& text) {
        const std::filesystem::path file = sysfs.Path() / Iface / leaf;
        std::filesystem::create_directories(file.parent_path());
        sysfs.Write(std::string(Iface) + "/" + leaf, text);
    }
    void PutErrors(uint64_t crc, uint64_t frame, uint64_t length) {
        Put("statistics/rx_crc_errors", std::to_string(crc) + "\n");
        Put("statistics/rx_frame_errors", std::to_string(frame) + "\n");
        Put("statistics/rx_length_errors", std::to_string(length) + "\n");
    }

    void BeginLive() {
        source.Adopt(nullptr, options);
        Begin(source);
    }

    std::string Errors() const {
        return Field(StatusField::CrcErrors) + " " + Field(StatusField::AlignErrors) + " " +
               Field(StatusField::Fragments);
    }

    harness::TempDir sysfs;
    LiveSourceOptions options;
    LiveSource source{waiter};
};

TEST_F(Live, TheInterfacesErrorCountsSinceTheRunStartedShowAndBuzz) {
    PutErrors(5, 6, 7);  // before the run: not the run's
    BeginLive();
    RunOneSecond();
    EXPECT_EQ(Errors(), "0 0 0");
    EXPECT_TRUE(harness::Tones().empty());

    PutErrors(8, 6, 10);
    RunOneSecond();
    EXPECT_EQ(monitor.Totals.CrcErrors, 3);
    EXPECT_EQ(monitor.Totals.AlignErrors, 0);
    EXPECT_EQ(monitor.Totals.Fragments, 3);
    EXPECT_EQ(Errors(), "3 0 3");
    ASSERT_EQ(harness::Tones().size(), 1u);
    EXPECT_EQ(harness::Tones()[0].hz, 40);
    // One tick's buzz: the next tick without errors stops it.
    for (int i = 0; i < 3; ++i) monitor.MonitorPass();
    EXPECT_FALSE(harness::ToneSounding());

    // A counter that goes back (the driver was reloaded) starts a new baseline, never a burst.
    PutErrors(1, 1, 1);
    RunOneSecond();
    EXPECT_EQ(Errors(), "3 0 3");
    PutErrors(2, 4, 1);
    RunOneSecond();
    EXPECT_EQ(Errors(), "4 3 3");

    // Unreadable counters give nothing, and the next readable ones are a baseline again.
    std::filesystem::remove(sysfs.Path() / Iface / "statistics/rx_frame_errors");
    RunOneSecond();
    PutErrors(9, 9, 9);
    RunOneSecond();
    RunOneSecond();
    EXPECT_EQ(Errors(), "4 3 3");

    // F7 clears the counts; the interface's go on from where they were.
    Press(harness::Key::F7);
    EXPECT_EQ(Errors(), "0 0 0");
    PutErrors(10, 9, 9);
    RunOneSecond();
    EXPECT_EQ(Errors(), "1 0 0");
}

TEST_F(Live, TheLinkSpeedComesFromTheInterfaceThenTheOptionThenTenMegabits) {
    struct Case {
        const char* speedFile;  // null: none
        int64_t option;
        int64_t bytesPerSecond;
    };
    const Case cases[] = {
        {"1000\n", 0, 125'000'000},
        {"10000\n", 100, 1'250'000'000},  // the interface's own wins
        {"-1\n", 100, 12'500'000},        // virtio: unknown
        {nullptr, 2500, 312'500'000},
        {nullptr, 0, 1'250'000},
        {"0\n", 0, 1'250'000},
        // Beyond any link: not believed, rather than overflowing.
        {"9223372036854775807\n", 0, 1'250'000},
        {"73786976294\n", 40, 5'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedFile ? c.speedFile : "(none)");
        std::filesystem::remove(sysfs.Path() / Iface / "speed");
        if (c.speedFile != nullptr) Put("speed", c.speedFile);
        options.LinkSpeedMbit = c.option;
        BeginLive();
        EXPECT_EQ(monitor.Run.Link.BytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(monitor.Run.Link.WireOverheadBytes, 24);
        EXPECT_TRUE(monitor.Run.Link.TrueRates);
        EXPECT_TRUE(monitor.Timer.TrueRates.load());
        End();
    }
}

TEST_F(Live, RowOneTellsALinkThatIsDownOrGone) {
    options.Interface = "enp0s31f6x";  // cut to nine columns
    std::filesystem::rename(sysfs.Path() / Iface, sysfs.Path() / options.Interface);
    BeginLive();
    EXPECT_EQ(TextAt(1, 1, 10), "enp0s31f6 ");
    RunOneSecond();
    EXPECT_EQ(Condition(), "         ");

    sysfs.Write(options.Interface + "/operstate", "down\n");
    RunOneSecond();
    EXPECT_EQ(Condition(), "link down");
    sysfs.Write(options.Interface + "/operstate", "lowerlayerdown\n");
    RunOneSecond();
    EXPECT_EQ(Condition(), "link down");
    sysfs.Write(options.Interface + "/operstate", "up\n");
    RunOneSecond();
    EXPECT_EQ(Condition(), "         ");

    std::filesystem::remove_all(sysfs.Path() / options.Interface);
    RunOneSecond();
    EXPECT_EQ(Condition(), "link gone");
    // Its counters are gone too: no errors, and the clocks go on.
    EXPECT_EQ(Errors(), "0 0 0");
    const uint16_t seconds = monitor.Timer.ReadTimerSeconds();
    RunOneSecond();
    EXPECT_EQ(monitor.Timer.ReadTimerSeconds(), seconds + 1);
    Press(harness::Key::Esc);
    EXPECT_TRUE(monitor.Run.ExitRequested);
}

TEST_F(Live, WithoutFramesARequestWaitsForTheTickNotLonger) {
    BeginLive();
    harness::ClearDelays();
    for (int i = 0; i < 50; ++i) monitor.MonitorPass();
    for (const int ms : harness::Delays()) EXPECT_LE(ms, 60);
    EXPECT_GE(harness::Delays().size(), 50u);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 0);
}

// The frames a capture hands over are counted as they come, through several requests: each
// sender's packets and bytes (the wire length, or the captured one when a broken record says
// less), the broadcasts, and for a frame too short for its header, the totals and a fragment
// only. A full table leaves the rest to the totals. Checked against counts made here from the
// frames themselves.
TEST_F(Live, CapturedFramesCountIntoTheirStationsAndTheTotals) {
    std::vector<TestFrame> frames;
    for (int i = 0; i < 10000; ++i) {
        const MacAddress sender = Mac(static_cast<uint8_t>(1 + i % 7));
        frames.push_back(FrameAt(i, sender, 60 + static_cast<uint32_t>(i % 900),
                                 i % 5 == 0 ? harness::BroadcastMac : Peer));
    }
    frames.push_back({Epoch, 0, harness::BroadcastMac, Mac(1), 11, 11});   // no header
    frames.push_back({Epoch, 0, harness::BroadcastMac, Mac(1), 342, 13});  // cut inside it
    frames.push_back({Epoch, 0, Peer, Mac(2), 40, 64});  // wire less than captured
    frames.push_back(FrameAt(20000, Mac(0x20)));         // a station at the very end
    // Beyond the table: counted in the totals only.
    for (int i = 0; i < MaxStations; ++i)
        frames.push_back(FrameAt(30000 + i, Mac(static_cast<uint8_t>(i), 0x0A + (i >> 8) * 4)));

    struct Expected {
        int64_t packets = 0, bytes = 0;
    };
    std::map<MacAddress, Expected> perStation;
    int64_t packets = 0, bytes = 0, broadcasts = 0, fragments = 0;
    for (const TestFrame& f : frames) {
        const uint32_t length = std::max(f.WireLength, f.CapturedLength);
        ++packets;
        bytes += length;
        if (f.CapturedLength < 14) {
            ++fragments;
            continue;
        }
        if (f.Destination == harness::BroadcastMac) ++broadcasts;
        Expected& e = perStation[f.Source];
        ++e.packets;
        e.bytes += length;
    }

    const std::vector<uint8_t> file = harness::PcapngBytes(frames);
    const CaptureOpenResult r = OpenCaptureMemory(file.data(), file.size());
    ASSERT_NE(r.Handle, nullptr) << r.Message;
    source.Adopt(r.Handle, options);
    Begin(source);
    for (int i = 0; i < 50; ++i) monitor.MonitorPass();

    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), packets);
    EXPECT_EQ(monitor.Totals.ReadTotalBytes() - 999,
              bytes);  // a clear leaves 999: a started kilobyte counts
    EXPECT_EQ(monitor.Totals.Broadcasts, broadcasts);
    EXPECT_EQ(monitor.Totals.Fragments, fragments);
    EXPECT_EQ(fragments, 2);
    ASSERT_EQ(stations.Count, MaxStations);
    int counted = 0;
    for (const auto& [mac, e] : perStation) {
        const uint16_t index = stations.FindStation(AddressOf(mac));
        if (index == 0) continue;
        ++counted;
        EXPECT_EQ(stations.Table[index].PacketCount, e.packets) << index;
        EXPECT_EQ(stations.Table[index].ByteCount - 999, e.bytes) << index;  // likewise
    }
    EXPECT_EQ(counted, MaxStations);
    EXPECT_NE(stations.FindStation(AddressOf(Mac(0x20))), 0);
    EXPECT_EQ(Field(StatusField::Stations), std::to_string(MaxStations));
    source.Close();
}

TEST(FormatDrops, FourCharactersAtMost) {
    const struct {
        uint64_t drops;
        const char* text;
    } cases[] = {
        {0, "drop 0"},
        {7, "drop 7"},
        {9999, "drop 9999"},
        {10000, "drop 10k"},
        {10999, "drop 10k"},
        {999999, "drop 999k"},
        {1000000, "drop 1M"},
        {1999999, "drop 1M"},
        {9999999, "drop 9M"},
        {10000000, "drop 10M"},
        {999999999, "drop 999M"},
        {1000000000, "drop 1G"},
        {UINT64_MAX, "drop 18E"},
    };
    for (const auto& c : cases) {
        char out[16];
        EXPECT_EQ(FormatDrops(c.drops, out), std::string_view(c.text)) << c.drops;
    }
}

}  // namespace
