// Capture-file replay through the real monitor on the headless console: what a file's frames
// count to, the filter, the recorded pace and the capture's own clock, the end of the file, a
// file cut short, a second run, row 1, and the names new stations get.
#include "shell/replay_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_files.h"
#include "console/timer.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "source_fixture.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "temp_dir.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"

using harness::TextAt;
using namespace source_test;

namespace {

// How a test hands its file to the source.
enum class Via { PcapFile, PcapngFile, PcapngMemory };

class Replay : public SourceTest {
  protected:
    void TearDown() override {
        SourceTest::TearDown();
        source.Close();
    }

    // Opens frames as a capture, the way `via` says; the path names the file on row 1.
    void Open(const std::vector<TestFrame>& frames, ReplaySourceOptions options,
              Via via = Via::PcapngMemory, const std::string& name = "replay.pcap") {
        std::string error;
        switch (via) {
            case Via::PcapFile:
                options.Path = dir / name;
                ASSERT_TRUE(harness::WritePcapFile(options.Path, frames));
                ASSERT_TRUE(source.Open(options, error)) << error;
                break;
            case Via::PcapngFile:
                options.Path = dir / name;
                ASSERT_TRUE(harness::WritePcapngFile(options.Path, frames));
                ASSERT_TRUE(source.Open(options, error)) << error;
                break;
            case Via::PcapngMemory:
                if (options.Path.empty()) options.Path = name;
                ASSERT_TRUE(source.OpenMemory(harness::PcapngBytes(frames), options, error))
                    << error;
                break;
        }
    }

    static ReplaySourceOptions TopSpeed() {
        ReplaySourceOptions o;
        o.TopSpeed = true;
        return o;
    }

    const StationRecord* Station(const MacAddress& mac) const {
        const uint16_t i = stations.FindStation(AddressOf(mac));
        return i == 0 ? nullptr : &stations.Table[i];
    }

    harness::TempDir dir;
    ReplaySource source{waiter};
};

// The frames of tests/fixtures/small.pcapng: three stations, one broadcast, one short frame (a
// host's capture, taken before the padding: no error).
const MacAddress A = Mac(0x01), B = Mac(0x02), C = Mac(0x03);

TEST_F(Replay, EveryFrameOfTheFileCountsToItsStation) {
    for (const Via via : {Via::PcapFile, Via::PcapngFile, Via::PcapngMemory}) {
        SCOPED_TRACE(static_cast<int>(via));
        stations.ClearStationTable();
        Open(harness::SmallFixtureFrames(), TopSpeed(), via);
        Begin(source);
        ASSERT_TRUE(RunToEnd());

        ASSERT_EQ(stations.Count, 3);
        const StationRecord* a = Station(A);
        const StationRecord* b = Station(B);
        const StationRecord* c = Station(C);
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(a->PacketCount, 2);
        EXPECT_EQ(a->ByteCount, 999 + 60 + 100);
        EXPECT_EQ(b->PacketCount, 1);
        EXPECT_EQ(b->ByteCount, 999 + 1514);
        EXPECT_EQ(c->PacketCount, 2);
        EXPECT_EQ(c->ByteCount, 999 + 342 + 42);
        // The file's addresses are locally administered.
        EXPECT_EQ(a->Name.View(), "Local-000001");
        EXPECT_EQ(c->Name.View(), "Local-000003");

        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 5);
        EXPECT_EQ(monitor.Totals.ReadTotalBytes(), 999 + 2058);
        EXPECT_EQ(monitor.Totals.Broadcasts, 1);
        EXPECT_EQ(monitor.Totals.Fragments, 0);  // the 42-byte frame is no runt
        EXPECT_EQ(monitor.Totals.CrcErrors + monitor.Totals.AlignErrors, 0);

        EXPECT_EQ(Field(StatusField::Stations), "3");
        EXPECT_EQ(Field(StatusField::Packets), "5");
        EXPECT_EQ(Field(StatusField::Kilobytes), "3");
        EXPECT_EQ(Field(StatusField::Broadcasts), "1");
        EXPECT_EQ(Field(StatusField::Fragments), "0");
        // The grid in the order the stations came, by address.
        EXPECT_EQ(TextAt(1, 2, 19), "020000000001      2");
        EXPECT_EQ(TextAt(1, 3, 19), "020000000002      1");
        EXPECT_EQ(TextAt(1, 4, 19), "020000000003      2");
        End();
    }
}

TEST_F(Replay, AFilterCountsOnlyTheFramesItTakes) {
    for (const Via via : {Via::PcapFile, Via::PcapngMemory}) {
        SCOPED_TRACE(static_cast<int>(via));
        stations.ClearStationTable();
        ReplaySourceOptions o = TopSpeed();
        o.Filter = "ether src 02:00:00:00:00:03";
        Open(harness::SmallFixtureFrames(), o, via);
        Begin(source);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(stations.Count, 1);
        ASSERT_NE(Station(C), nullptr);
        EXPECT_EQ(Station(C)->PacketCount, 2);
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 2);
        EXPECT_EQ(monitor.Totals.ReadTotalBytes(), 999 + 342 + 42);
        EXPECT_EQ(monitor.Totals.Broadcasts, 1);
        End();
    }
}

TEST_F(Replay, AFilterThatDoesNotCompileIsRefusedWithTheFileNamed) {
    const std::vector<uint8_t> bytes = harness::PcapngBytes(harness::SmallFixtureFrames());
    ReplaySourceOptions o;
    o.Path = "-";
    o.Filter = "ether src nonsense nonsense";
    std::string error;
    EXPECT_FALSE(source.OpenMemory(bytes, o, error));
    EXPECT_NE(error.find("nonsense"), std::string::npos) << error;

    o.Path = dir / "small.pcapng";
    ASSERT_TRUE(harness::WritePcapngFile(o.Path, harness::SmallFixtureFrames()));
    error.clear();
    EXPECT_FALSE(source.Open(o, error));
    EXPECT_NE(error.find(o.Path), std::string::npos) << error;
}

TEST_F(Replay, AtSpeedOneTheFramesComeAtTheirRecordedTimes) {
    std::vector<TestFrame> frames;
    AddSpaced(frames, 5, 2, A);  // at 0, 0.5, 1, 1.5 and 2 s
    Open(frames, ReplaySourceOptions{});
    EXPECT_EQ(source.Clock(), SourceClock::Wall);
    Begin(source);

    RunUntilMs(990);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 2);
    RunUntilMs(1490);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 3);
    // No wait goes past the next tick.
    for (const int ms : harness::Delays()) EXPECT_LE(ms, 55);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 5);
    // The last frame came at 2 s, within a tick of its time (and the end's idle wait).
    EXPECT_GE(harness::VirtualMs(), 2000);
    EXPECT_LE(harness::VirtualMs(), 2000 + 55 + 100);
    EXPECT_EQ(Elapsed(), "00:00:02");
}

// 300 frames a second for six seconds of capture time, the last at 5.997 s. Timer seconds are
// 18 ticks, or 19 once in five, and each ends on a second of the capture's own: they hold 300
// frames each.
std::vector<TestFrame> ThreeHundredASecond() {
    std::vector<TestFrame> frames;
    AddSpaced(frames, 1800, 300, A, 100);
    return frames;
}

TEST_F(Replay, AtTopSpeedTheRatesAndTheClockAreTheCapturesOwn) {
    Open(ThreeHundredASecond(), TopSpeed());
    EXPECT_EQ(source.Clock(), SourceClock::Capture);
    Begin(source);
    ASSERT_TRUE(RunToEnd());
    // The whole file took less virtual time than one tick's wait at its end.
    EXPECT_LE(harness::VirtualMs(), 200);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 1800);
    const RateSnapshot rates = monitor.Timer.ReadRates();
    EXPECT_EQ(rates.PacketsPerSecond, 300);  // the fifth second, of 19 ticks
    EXPECT_EQ(rates.PeakPacketsPerSecond, 300);
    EXPECT_EQ(rates.BytesPerSecond, 300 * 100);
    EXPECT_EQ(Field(StatusField::PacketsPerSecond), "300");
    EXPECT_EQ(Field(StatusField::PeakPacketsPerSecond), "300");
    // The sixth second would end at 6 s, after the last frame.
    EXPECT_EQ(Elapsed(), "00:00:05");
}

TEST_F(Replay, FasterThanRecordedTheWaitsShrinkButTheRatesStayAsRecorded) {
    ReplaySourceOptions o;
    o.Speed = 10;
    Open(ThreeHundredASecond(), o);
    EXPECT_EQ(source.Clock(), SourceClock::Capture);
    Begin(source);
    ASSERT_TRUE(RunToEnd());
    EXPECT_GE(harness::VirtualMs(), 599);  // 6 s of capture at ten times
    EXPECT_LE(harness::VirtualMs(), 600 + 55 + 100);
    EXPECT_EQ(monitor.Timer.ReadRates().PacketsPerSecond, 300);
    EXPECT_EQ(monitor.Timer.ReadRates().PeakPacketsPerSecond, 300);
    EXPECT_EQ(Elapsed(), "00:00:05");
}

// A file tells no link speed: --link-speed gives it, else 10 Mbit/s, each frame with its 24
// bytes of preamble, FCS and gap; a speed no link has is not believed.
TEST_F(Replay, TheLinkSpeedIsTheOptionsOrTenMegabits) {
    const struct {
        int64_t mbit;
        int64_t bytesPerSecond;
    } cases[] = {{0, 1'250'000},
                 {1000, 125'000'000},
                 {10'000'000, 1'250'000'000'000},
                 {10'000'001, 1'250'000},
                 {-5, 1'250'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mbit);
        ReplaySourceOptions o = TopSpeed();
        o.LinkSpeedMbit = c.mbit;
        Open(ThreeHundredASecond(), o);
        const LinkProperties link = source.Link();
        EXPECT_EQ(link.BytesPerSecond, c.bytesPerSecond);
        EXPECT_EQ(link.WireOverheadBytes, 24);
        EXPECT_TRUE(link.TrueRates);
    }
}

TEST_F(Replay, AtItsEndTheCountsAndClocksStopAndTheKeysStillWork) {
    for (const ReplaySourceOptions& o : {TopSpeed(), ReplaySourceOptions{}}) {
        SCOPED_TRACE(o.TopSpeed ? "top speed" : "speed 1");
        stations.ClearStationTable();
        std::vector<TestFrame> frames;
        AddSpaced(frames, 30, 10, A);  // three seconds
        Open(frames, o);
        Begin(source);
        EXPECT_EQ(Condition(), "         ");
        ASSERT_TRUE(RunToEnd());
        EXPECT_TRUE(source.Finished());
        EXPECT_EQ(Condition(), " file end");
        EXPECT_EQ(TextAt(73, 1, 8), "file end");

        const std::string elapsed = Elapsed();
        const uint16_t seconds = monitor.Timer.ReadTimerSeconds();
        const int64_t at = harness::VirtualMs();
        RunUntilMs(at + 5000);
        EXPECT_EQ(Elapsed(), elapsed);
        EXPECT_EQ(monitor.Timer.ReadTimerSeconds(), seconds);
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 30);
        // Waiting at the end is sleeping, not spinning.
        EXPECT_LT(harness::Delays().size(), 200u);

        // F7 still clears, the end is still told, and Esc ends the run.
        Press(harness::Key::F7);
        EXPECT_EQ(Field(StatusField::Packets), "0");
        EXPECT_EQ(Elapsed(), "00:00:00");
        EXPECT_EQ(TextAt(73, 1, 8), "file end");
        RunUntilMs(harness::VirtualMs() + 3000);
        EXPECT_EQ(Elapsed(), "00:00:00");
        Press(harness::Key::Esc);
        EXPECT_TRUE(monitor.Run.ExitRequested);
        End();
    }
}

TEST_F(Replay, AFileCutShortCountsWhatItHasAndSaysSo) {
    std::vector<TestFrame> frames;
    AddSpaced(frames, 4, 10, A);
    std::vector<uint8_t> bytes = harness::PcapngBytes(frames);
    // Each enhanced packet block here is 28 + 16 + 4 bytes; the last loses its end.
    bytes.resize(bytes.size() - 10);
    ReplaySourceOptions o = TopSpeed();
    o.Path = "cut.pcapng";
    std::string error;
    ASSERT_TRUE(source.OpenMemory(bytes, o, error)) << error;
    Begin(source);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 3);
    EXPECT_EQ(Condition(), "truncated");

    // A pcap file cut in the middle of a record's bytes, read from disk.
    End();
    stations.ClearStationTable();
    const std::string path = dir / "cut.pcap";
    ASSERT_TRUE(harness::WritePcapFile(path, frames));
    std::string whole = dir.Read("cut.pcap");
    dir.Write("cut.pcap", whole.substr(0, whole.size() - 5));
    o.Path = path;
    ASSERT_TRUE(source.Open(o, error)) << error;
    Begin(source);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 3);
    EXPECT_EQ(Condition(), "truncated");
}

TEST_F(Replay, AFileWithoutFramesEndsAtOnce) {
    for (const Via via : {Via::PcapFile, Via::PcapngMemory}) {
        SCOPED_TRACE(static_cast<int>(via));
        stations.ClearStationTable();
        Open({}, TopSpeed(), via);
        Begin(source);
        ASSERT_TRUE(RunToEnd(3));
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 0);
        EXPECT_EQ(Condition(), " file end");
        EXPECT_EQ(Elapsed(), "00:00:00");
        End();
    }
}

TEST_F(Replay, EveryRunReplaysTheFileFromItsStart) {
    for (const Via via : {Via::PcapFile, Via::PcapngMemory}) {
        SCOPED_TRACE(static_cast<int>(via));
        stations.ClearStationTable();
        Open(harness::SmallFixtureFrames(), TopSpeed(), via);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            Begin(source);
            EXPECT_FALSE(source.Finished());
            EXPECT_EQ(Condition(), "         ");
            ASSERT_TRUE(RunToEnd());
            EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 5);
            EXPECT_EQ(Station(A)->PacketCount, 2);
            EXPECT_EQ(Station(B)->PacketCount, 1);
            EXPECT_EQ(stations.Count, 3);
            Press(harness::Key::Esc);
            End();
        }
    }
}

TEST_F(Replay, RowOneNamesTheFileInNineColumns) {
    struct Case {
        std::string path;
        const char* shown;  // columns 1 to 10
    };
    const Case cases[] = {
        {"short.pcap", "short.pca "},  // ten characters: cut to nine
        {"/var/tmp/capture.pcapng", "capture.p "},
        {"dir/sub/a.pcap", "a.pcap    "},
        {"dir/sub/", "sub       "},
        {"-", "stdin     "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        stations.ClearStationTable();
        ReplaySourceOptions o = TopSpeed();
        o.Path = c.path;
        Open(harness::SmallFixtureFrames(), o, Via::PcapngMemory);
        Begin(source);
        EXPECT_EQ(TextAt(1, 1, 10), c.shown);
        EXPECT_EQ(TextAt(11, 1, 38), "Ethernet Monitoring Started/Cleared on");
        End();
    }
}

TEST_F(Replay, NewStationsAreNamedFromTheSystemsFiles) {
    ASSERT_EQ(names
                  .LoadVendorText("Registry,Assignment,Organization Name,Organization Address\n"
                                  "MA-L,00000C,\"Cisco Systems, Inc\",San Jose\n")
                  .Entries,
              1);
    ASSERT_EQ(names.LoadEthersText("02:00:00:00:00:07 printer\n").Entries, 1);
    const MacAddress cisco = {0x00, 0x00, 0x0C, 0x07, 0xAC, 0x01};
    const MacAddress unknown = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::vector<TestFrame> frames = {FrameAt(0, cisco), FrameAt(1000, Mac(0x07)),
                                           FrameAt(2000, Mac(0x08)), FrameAt(3000, unknown)};
    // A station the names screen already knows keeps its name.
    stations.InsertStation(AddressOf(Mac(0x08)), "known", false);
    Open(frames, TopSpeed());
    Begin(source);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Station(cisco)->Name.View(), "Cisco-07AC01");
    EXPECT_EQ(Station(Mac(0x07))->Name.View(), "printer");
    EXPECT_EQ(Station(Mac(0x08))->Name.View(), "known");
    EXPECT_EQ(Station(Mac(0x08))->PacketCount, 1);
    EXPECT_EQ(Station(unknown)->Name.View(), "Name?-334455");
    Press(harness::Key::F2);
    EXPECT_EQ(TextAt(1, 2, 19), "known             1");
    EXPECT_EQ(TextAt(1, 3, 19), "Cisco-07AC01      1");
}

// Capture files as the tools write them, each with what it counts to and what row 1 says: the
// condition at its end, and from column 11 the source's notice (or the heading). Errors come
// only from what the capture says.
TEST_F(Replay, EachCaptureCountsAsItsCaptureSays) {
    using harness::PacketOn;
    using harness::PcapngBlock;
    using harness::PcapngBytesOf;
    using harness::PcapngInterface;
    using harness::PcapRecord;
    using harness::RecordOf;
    using harness::WithFcs;
    using Bytes = std::vector<uint8_t>;
    const MacAddress Everyone = harness::BroadcastMac;
    const std::string heading = "Ethernet Monitoring Started/Cleared on";
    const PcapngInterface ether{};
    // A frame captured whole, up to the snapshot length.
    const auto whole = [](TestFrame f) {
        f.CapturedLength = f.WireLength < 64 ? f.WireLength : 64;
        return f;
    };

    // A host's capture: ARP and STP, short, taken before the padding.
    const std::vector<TestFrame> host = {
        FrameAt(0, A, 42, Everyone), FrameAt(1000, B, 42), FrameAt(2000, C, 60, Mac(0x01, 0x01)),
        FrameAt(3000, C, 60, Mac(0x01, 0x01)), FrameAt(4000, A, 1514)};
    // editcap -s 10 and the like: every frame cut inside its header.
    std::vector<TestFrame> cut;
    for (uint32_t wire : {342u, 60u, 1514u}) {
        TestFrame f = FrameAt(cut.size() * 1000, A, wire, Everyone);
        f.CapturedLength = 10;
        cut.push_back(f);
    }
    TestFrame thirteen = FrameAt(5000, B, 100, Everyone);
    thirteen.CapturedLength = 13;
    TestFrame fourteen = FrameAt(6000, B, 100, Everyone);
    fourteen.CapturedLength = 14;

    // With their FCS: good, bad, and one cut before it (not checked).
    std::vector<PcapRecord> fcs(3, RecordOf(whole(FrameAt(0, A, 60))));
    fcs[0].Data = WithFcs(fcs[0].Data, true);
    fcs[1].Data = WithFcs(fcs[1].Data, false);
    fcs[2] = RecordOf(whole(FrameAt(0, B, 1514, Everyone)));
    for (PcapRecord& r : fcs) r.WireLength += 4;
    std::vector<PcapngBlock> fcsBlocks;
    for (const PcapRecord& r : fcs) fcsBlocks.push_back(PcapngBlock{PcapngBlock::Enhanced, 0, r});

    // pcapng flags: CRC, too short, too long, unaligned, and all three kinds on one frame.
    const std::vector<PcapngBlock> flagged = {
        PacketOn(0, FrameAt(0, A), 1u << 24),
        PacketOn(0, FrameAt(1, A), 1u << 26),
        PacketOn(0, FrameAt(2, B), 1u << 25),
        PacketOn(0, FrameAt(3, B), 1u << 28),
        PacketOn(0, FrameAt(4, C), 1u << 24 | 1u << 25 | 1u << 28),
        PacketOn(0, FrameAt(5, C), 0)};

    // dumpcap on an Ethernet interface and a raw-IP one.
    const std::vector<PcapngBlock> mixed = {
        PacketOn(0, FrameAt(0, A)), PacketOn(1, FrameAt(1, B)), PacketOn(1, FrameAt(2, B)),
        PacketOn(0, FrameAt(3, C, 100)), PacketOn(1, FrameAt(4, B))};

    // Broken files.
    const Bytes two =
        harness::PcapBytesOf({RecordOf(whole(FrameAt(0, A))), RecordOf(whole(FrameAt(1, B)))});
    Bytes huge = two;
    const uint32_t all = 0xFFFFFFFF;
    std::memcpy(huge.data() + 24 + 16 + 60 + 8, &all, 4);
    Bytes cutShort(two.begin(), two.end() - 20);
    Bytes undefined =
        PcapngBytesOf({ether}, {PacketOn(0, FrameAt(0, A)), PacketOn(3, FrameAt(1, B))});

    struct Case {
        const char* what;
        Bytes bytes;
        int64_t packets, bytesCounted, stations, broadcasts, crc, align, fragments;
        const char* condition;           // columns 72 to 80
        std::string notice;              // from column 11: the notice, else the heading
        std::vector<std::string> after;  // standard error's lines at the end
    };
    const Case cases[] = {
        {"a host's short frames are frames",
         harness::PcapngBytes(host),
         5,
         42 + 42 + 60 + 60 + 1514,
         3,
         1,
         0,
         0,
         0,
         " file end",
         heading,
         {}},
        {"cut to ten bytes: totals and fragments, no station, no broadcast",
         harness::PcapngBytes(cut),
         3,
         342 + 60 + 1514,
         0,
         0,
         0,
         0,
         3,
         " file end",
         heading,
         {}},
        {"thirteen bytes are too few, fourteen enough",
         harness::PcapngBytes({thirteen, fourteen}),
         2,
         200,
         1,
         1,
         0,
         0,
         1,
         " file end",
         heading,
         {}},
        {"pcap with its FCS",
         harness::PcapBytesOf(fcs, harness::LinkTypeWithFcs),
         3,
         60 + 60 + 1514,
         2,
         1,
         1,
         0,
         0,
         " file end",
         heading,
         {}},
        {"pcapng with if_fcslen",
         PcapngBytesOf({PcapngInterface{1, 0, 4}}, fcsBlocks),
         3,
         60 + 60 + 1514,
         2,
         1,
         1,
         0,
         0,
         " file end",
         heading,
         {}},
        {"the same bytes, no FCS said",
         harness::PcapBytesOf(fcs),
         3,
         64 + 64 + 1518,
         2,
         1,
         0,
         0,
         0,
         " file end",
         heading,
         {}},
        {"pcapng flags",
         PcapngBytesOf({ether}, flagged),
         6,
         360,
         3,
         0,
         2,
         2,
         3,
         " file end",
         heading,
         {}},
        {"Ethernet and raw IP",
         PcapngBytesOf({ether, PcapngInterface{101, 64, -1}}, mixed),
         2,
         160,
         2,
         0,
         0,
         0,
         0,
         " file end",
         "3 frames left out: not Ethernet (link type 101)",
         {"quorvane: t.pcapng: 3 frames left out, on 1 interface that is not Ethernet (link type "
          "101)"}},
        {"a captured length of 0xFFFFFFFF",
         huge,
         1,
         60,
         1,
         0,
         0,
         0,
         0,
         " read err",
         // Cut at a blank where the room ends.
         "invalid packet capture length 4294967295, bigger than       ",
         {"quorvane: t.pcapng: invalid packet capture length 4294967295, bigger than snaplen of "
          "64"}},
        {"a packet on an interface never described",
         undefined,
         1,
         60,
         1,
         0,
         0,
         0,
         0,
         " read err",
         "a packet arrived on interface 3, but there's no Interface   ",
         {"quorvane: t.pcapng: a packet arrived on interface 3, but there's no Interface "
          "Description Block for that interface"}},
        {"a file that ends inside its last record",
         cutShort,
         1,
         60,
         1,
         0,
         0,
         0,
         0,
         "truncated",
         "the file is cut short (truncated dump file; tried to read 60",  // a blank next
         {"quorvane: t.pcapng: the file is cut short (truncated dump file; tried to read 60 "
          "captured bytes, only got 40)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stations.ClearStationTable();
        ReplaySourceOptions o = TopSpeed();
        o.Path = "t.pcapng";
        std::string error;
        ASSERT_TRUE(source.OpenMemory(c.bytes, o, error)) << error;
        monitor.SetSourceNotice(&source.Notice());
        Begin(source);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), c.packets);
        EXPECT_EQ(monitor.Totals.ReadTotalBytes() - 999, c.bytesCounted);
        EXPECT_EQ(stations.Count, c.stations);
        EXPECT_EQ(monitor.Totals.Broadcasts, c.broadcasts);
        EXPECT_EQ(monitor.Totals.CrcErrors, c.crc);
        EXPECT_EQ(monitor.Totals.AlignErrors, c.align);
        EXPECT_EQ(monitor.Totals.Fragments, c.fragments);
        EXPECT_EQ(Field(StatusField::Packets), std::to_string(c.packets));
        EXPECT_EQ(Field(StatusField::Fragments), std::to_string(c.fragments));
        EXPECT_EQ(Condition(), c.condition);
        EXPECT_EQ(TextAt(11, 1, static_cast<int>(c.notice.size())), c.notice);
        EXPECT_EQ(source.MessagesAfterExit(), c.after);
        End();
    }
    monitor.SetSourceNotice(nullptr);
}

// As the program runs a replay: counted on the engine's thread, shown from what it published.
// A file too short for a timer second of its own still shows its frames' errors by its end.
TEST_F(Replay, ThroughTheCountingEngineTheCapturesErrorsShowByItsEnd) {
    std::vector<TestFrame> frames;
    for (uint32_t wire : {342u, 60u, 1514u, 42u}) {
        TestFrame f = FrameAt(frames.size() * 1000, A, wire, harness::BroadcastMac);
        f.CapturedLength = 10;  // editcap -s 10
        frames.push_back(f);
    }
    frames.push_back(FrameAt(9000, B, 42));
    EngineWaiter engineWaiter;
    ReplaySource replay(engineWaiter);
    std::string error;
    ASSERT_TRUE(replay.OpenMemory(harness::PcapngBytes(frames), TopSpeed(), error)) << error;
    CountingEngine engine(replay, engineWaiter);
    EngineSource counted(engine, waiter);
    engine.Start();
    Begin(counted);
    for (int i = 0; i < 2000 && !monitor.Run.SourceFinished; ++i) {
        monitor.MonitorPass();
        if (!counted.View().Finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(monitor.Run.SourceFinished);
    monitor.MonitorPass();
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 5);
    EXPECT_EQ(monitor.Totals.ReadTotalBytes() - 999, 342 + 60 + 1514 + 42 + 42);
    EXPECT_EQ(monitor.Totals.Fragments, 4);
    EXPECT_EQ(monitor.Totals.Broadcasts, 0);
    EXPECT_EQ(Field(StatusField::Fragments), "4");
    EXPECT_EQ(stations.Count, 1);
    EXPECT_EQ(Condition(), " file end");
    End();
    engine.Stop();
}

// A stream (here a FIFO) is read as its writer writes: nothing held up while it has nothing,
// "waiting" while it says nothing for a second (or has no writer yet), its end once the writer
// has gone. A new run goes on from where it is.
TEST_F(Replay, AFifoIsCountedAsItIsWritten) {
    const std::string path = dir / "capture.fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ReplaySourceOptions o = TopSpeed();
    o.Path = path;
    std::string error;
    ASSERT_TRUE(source.Open(o, error)) << error;  // no writer yet: opened all the same
    EXPECT_FALSE(source.RestartsEachRun());
    Begin(source);
    RunUntilMs(harness::VirtualMs() + 300);
    EXPECT_EQ(Condition(), "  waiting");
    EXPECT_EQ(TextAt(1, 1, 10), "capture.f ");
    // The keys work while it waits, and no wait is longer than a tick.
    for (const int ms : harness::Delays()) EXPECT_LE(ms, 55);
    Press(harness::Key::F6);
    EXPECT_TRUE(monitor.Run.ChartShown);
    Press(harness::Key::F6);
    EXPECT_FALSE(monitor.Run.ChartShown);

    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::vector<uint8_t> bytes = harness::PcapngBytes(harness::SmallFixtureFrames());
    const auto write = [&](std::size_t from, std::size_t to) {
        ASSERT_EQ(::write(writer, bytes.data() + from, to - from), static_cast<ssize_t>(to - from));
    };
    // The headers and two frames and a half.
    const std::size_t firstBlock = 28 + 32;
    const std::size_t blocks[] = {28 + 60 + 4, 28 + 64 + 4, 28 + 64 + 4};
    const std::size_t twoAndAHalf = firstBlock + blocks[0] + blocks[1] + blocks[2] / 2;
    write(0, twoAndAHalf);
    RunUntilMs(harness::VirtualMs() + 200);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 2);
    EXPECT_EQ(Condition(), "         ");
    RunUntilMs(harness::VirtualMs() + 1200);
    EXPECT_EQ(Condition(), "  waiting");
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 2);
    write(twoAndAHalf, bytes.size());
    RunUntilMs(harness::VirtualMs() + 200);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 5);
    EXPECT_EQ(Condition(), "         ");
    close(writer);
    ASSERT_TRUE(RunToEnd(2000));
    EXPECT_EQ(Condition(), " file end");
    EXPECT_EQ(stations.Count, 3);
    End();

    // Not replayed: the stream is over.
    Begin(source);
    EXPECT_TRUE(source.Finished());
    ASSERT_TRUE(RunToEnd(10));
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 0);
    EXPECT_EQ(Condition(), " file end");
}

// A stream that never says what it is: waiting, then, once it does, refused on row 1.
TEST_F(Replay, AStreamsHeaderIsCheckedWhenItComes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* notice;
    };
    const std::string text = "this is a text file, not a capture\n";
    const Case cases[] = {
        {"not a capture", std::vector<uint8_t>(text.begin(), text.end()),
         "not a capture file (unknown file format)"},
        {"another link type",
         [] {
             harness::TempDir d;
             std::vector<TestFrame> f = {FrameAt(0, A)};
             EXPECT_TRUE(
                 harness::WritePcapFile(d / "sll.pcap", f, harness::TimestampUnit::Nano, 113));
             const std::string b = d.Read("sll.pcap");
             return std::vector<uint8_t>(b.begin(), b.end());
         }(),
         "not an Ethernet capture (link type 113)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ReplaySourceOptions o = TopSpeed();
        o.Path = "/dev/fd/" + std::to_string(fds[0]);
        std::string error;
        ASSERT_TRUE(source.Open(o, error)) << error;
        close(fds[0]);
        monitor.SetSourceNotice(&source.Notice());
        Begin(source);
        RunUntilMs(harness::VirtualMs() + 200);
        EXPECT_EQ(Condition(), "  waiting");
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        ASSERT_TRUE(RunToEnd(2000));
        EXPECT_EQ(Condition(), " read err");
        EXPECT_EQ(TextAt(11, 1, static_cast<int>(std::strlen(c.notice))), c.notice);
        close(fds[1]);
        End();
        source.Close();
    }
    monitor.SetSourceNotice(nullptr);
}

// Each run opens the file again: one replaced between runs is the new one, one gone is told on
// row 1 (and its notice goes once it is back).
TEST_F(Replay, EveryRunOpensTheFileAgain) {
    ReplaySourceOptions o = TopSpeed();
    o.Path = dir / "again.pcap";
    const std::vector<TestFrame> five = harness::SmallFixtureFrames();
    const std::vector<TestFrame> two = {FrameAt(0, Mac(0x31)), FrameAt(1, Mac(0x32))};
    ASSERT_TRUE(harness::WritePcapFile(o.Path, five));
    std::string error;
    ASSERT_TRUE(source.Open(o, error)) << error;
    monitor.SetSourceNotice(&source.Notice());
    const std::string heading = "Ethernet Monitoring Started/Cleared on";
    struct Step {
        const char* what;
        const std::vector<TestFrame>* file;  // null: no file
        int64_t packets;
        const char* condition;
        std::string notice;
    };
    const Step steps[] = {
        {"the file", &five, 5, " file end", heading},
        {"replaced", &two, 2, " file end", heading},
        {"deleted", nullptr, 0, " read err", "No such file or directory"},
        {"back again", &five, 5, " file end", heading},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        stations.ClearStationTable();
        if (step.file == nullptr) {
            std::filesystem::remove(o.Path);
        } else {
            ASSERT_TRUE(harness::WritePcapFile(o.Path, *step.file));
        }
        Begin(source);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), step.packets);
        EXPECT_EQ(Condition(), step.condition);
        EXPECT_EQ(TextAt(11, 1, static_cast<int>(step.notice.size())), step.notice);
        Press(harness::Key::Esc);
        End();
    }
    monitor.SetSourceNotice(nullptr);
}

}  // namespace

namespace {

// A pause in the capture costs what the screen shows of it, not its length: its seconds are
// counted, and only as many drawn as the chart and the clock can show. The clock then says
// the capture's own time exactly: timer seconds end on its seconds.
TEST_F(Replay, APauseTakesTheTimeOfItsFramesAndTheClockTellsItExactly) {
    constexpr int64_t Hour = 3600'000'000'000;
    struct Case {
        const char* what;
        int64_t pauseNs;
        const char* elapsed;
    };
    const Case cases[] = {
        {"a second", 1'000'000'000, "00:00:01"},
        {"just short of a minute", 59'999'999'999, "00:00:59"},
        {"an hour", Hour, "01:00:00"},
        {"an hour and a bit", Hour + 17'400'000'000, "01:00:17"},
        {"a day", 24 * Hour, "24:00:00"},
        {"four days, past the clock's 99 hours", 96 * Hour + 61'000'000'000, "96:01:01"},
        {"ten years, the clock round many times", 87660 * Hour + 5'000'000'000, "60:00:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stations.ClearStationTable();
        const std::vector<TestFrame> frames = {FrameAt(0, A), FrameAt(400'000'000, B),
                                               FrameAt(c.pauseNs, A)};
        Open(frames, TopSpeed());
        Begin(source);
        harness::ClearDelays();
        int passes = 0;
        while (!monitor.Run.SourceFinished && passes < 1000) {
            monitor.MonitorPass();
            ++passes;
        }
        ASSERT_TRUE(monitor.Run.SourceFinished);
        EXPECT_LT(passes, 200);
        monitor.MonitorPass();
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 3);
        EXPECT_EQ(Elapsed(), c.elapsed);
        // The first second's two frames, then nothing: the last frame opened a second of its
        // own, not yet over.
        EXPECT_EQ(monitor.Timer.ReadRates().PeakPacketsPerSecond, 2);
        EXPECT_EQ(monitor.Timer.ReadRates().PacketsPerSecond, c.pauseNs < 2'000'000'000 ? 2 : 0);
        End();
    }
}

// The chart shows the end of a long pause as it would have drawn it second by second: empty
// columns, and the time of day under it moved on by the pause.
TEST_F(Replay, TheChartAfterALongPauseIsAllItsEmptySeconds) {
    std::vector<TestFrame> frames;
    AddSpaced(frames, 100, 100, A);                      // the first second: 100 frames
    frames.push_back(FrameAt(2 * 3600'000'000'000, A));  // two hours on
    Open(frames, TopSpeed());
    Begin(source);
    Press(harness::Key::F6);
    ASSERT_TRUE(monitor.Run.ChartShown);
    const std::string clock = TextAt(72, 16, 8);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Elapsed(), "02:00:00");
    // Every column of the chart is an empty second's: the base line only.
    for (int x = 11; x <= 70; ++x) EXPECT_EQ(TextAt(x, 15, 1), "─") << x;
    // Two hours later by the chart's clock (it started at the wall clock's time).
    const int h = std::stoi(clock.substr(0, 2)), m = std::stoi(clock.substr(3, 2));
    const int s = std::stoi(clock.substr(6, 2));
    char later[32];
    std::snprintf(later, sizeof later, "%02d:%02d:%02d", (h + 2) % 24, m, s);
    EXPECT_EQ(TextAt(72, 16, 8), later);
}

// A clock stepped centuries on (or a file that says so) neither overflows the arithmetic of
// its times nor holds the monitor up, at any speed.
TEST_F(Replay, TimestampsFarFromTheFirstAreSafe) {
    const std::vector<TestFrame> frames = {
        FrameAt(0, A),
        {18'000'000'000, 999'999'999, Peer, B, 60, 14},  // near the end of pcapng's 64 bits
        {0, 0, Peer, C, 60, 14},                         // before the first: counts as it
    };
    for (const double speed : {0.0, 1.0, 0.001, 1000000.0}) {
        SCOPED_TRACE(speed);
        stations.ClearStationTable();
        ReplaySourceOptions o;
        o.TopSpeed = speed == 0.0;
        o.Speed = o.TopSpeed ? 1.0 : speed;
        Open(frames, o);
        Begin(source);
        for (int i = 0; i < 200; ++i) monitor.MonitorPass();
        // At top speed the centuries are counted, not waited through.
        EXPECT_EQ(monitor.Totals.ReadTotalPackets(), o.TopSpeed ? 3 : 1);
        Press(harness::Key::Esc);
        EXPECT_TRUE(monitor.Run.ExitRequested);
        End();
    }
}

}  // namespace
