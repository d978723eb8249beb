// The metrics file: its exact text, counters that survive every reset of the screen's counts,
// the atomic replacement of the file and the start-up check of its path.

#include "export/metrics.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/error_text.h"
#include "console/files.h"
#include "export/counter_ledger.h"
#include "export/metrics_export.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "names/station_entry.h"
#include "scripted_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "temp_dir.h"
#include "text/error_text.h"
#include "traffic/console_waiter.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"

namespace {

StationAddress Address(uint8_t last, uint8_t fifth = 0) {
    const char bytes[6] = {'\x02', 0, 0, 0, static_cast<char>(fifth), static_cast<char>(last)};
    return StationAddress(std::string_view(bytes, 6));
}

MetricsSnapshot Snapshot(std::string_view source = "synthetic") {
    return MetricsSnapshot{source, NetworkCounts{0, 999, 0, 0, 0, 0}, 0, 0};
}

// The samples of a text by series (name and labels as written).
std::map<std::string, int64_t> Samples(const std::string& text) {
    std::map<std::string, int64_t> samples;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = std::stoll(line.substr(space + 1));
    }
    return samples;
}

std::string StationSeries(std::string_view metric, uint8_t last,
                          std::string_view source = "synthetic") {
    char address[18];
    std::snprintf(address, sizeof address, "02:00:00:00:00:%02x", last);
    return std::string(metric) + "{source=\"" + std::string(source) + "\",address=\"" + address +
           "\"}";
}

// The series that names a station.
std::string InfoSeries(uint8_t last, std::string_view name, std::string_view vendor = "",
                       std::string_view source = "synthetic") {
    std::string series = StationSeries("quorvane_station_info", last, source);
    series.pop_back();
    return series + ",name=\"" + std::string(name) + "\",vendor=\"" + std::string(vendor) + "\"}";
}

// A program's stations, ledger and metrics, fresh for every test.
class Export : public ::testing::Test {
  protected:
    void SetUp() override { ClearFileFailures(); }
    void TearDown() override { ClearFileFailures(); }

    uint16_t AddStation(uint8_t last, std::string_view name, int64_t packets, int64_t bytes) {
        const uint16_t i = stations.InsertStation(Address(last), name, true);
        stations.Table[i].PacketCount = packets;
        stations.Table[i].ByteCount = 999 + bytes;
        return i;
    }
    std::string Format(const MetricsSnapshot& snapshot) {
        std::string text(metrics.FormatMetrics(snapshot, nullptr, 0), '\0');
        metrics.FormatMetrics(snapshot, text.data(), text.size());
        return text;
    }

    Stations stations;
    CounterLedger ledger{stations};
    Metrics metrics{stations, ledger};
};

// --- the text ---------------------------------------------------------------------------------

TEST_F(Export, GoldenText) {
    AddStation(0x0A, "back\\slash", 7, 4200);
    AddStation(0x01, "Server \"A\"", 130, 102000);
    AddStation(0xAB, "M\x81ller \xE1\xB0  ", 3, 180);           // trailing blanks go
    AddStation(0x02, "", 0, 0);                                 // named on the names screen, silent
    ledger.RetireStationCounts(Address(0x05), "Gone", 5, 300);  // deleted after it sent

    const MetricsSnapshot snapshot{
        "lab\"1\"\\\x1B"
        "b",
        NetworkCounts{145, 999 + 106680, 5, 2, 1, 3}, 9, 17};
    EXPECT_EQ(Format(snapshot),
              R"(# HELP quorvane_packets_total Frames counted since Quorvane started.
# TYPE quorvane_packets_total counter
quorvane_packets_total{source="lab\"1\"\\�b"} 145
# HELP quorvane_bytes_total Bytes in the frames counted since Quorvane started.
# TYPE quorvane_bytes_total counter
quorvane_bytes_total{source="lab\"1\"\\�b"} 106680
# HELP quorvane_broadcasts_total Broadcast frames since Quorvane started.
# TYPE quorvane_broadcasts_total counter
quorvane_broadcasts_total{source="lab\"1\"\\�b"} 5
# HELP quorvane_crc_errors_total Frames with a CRC error since Quorvane started.
# TYPE quorvane_crc_errors_total counter
quorvane_crc_errors_total{source="lab\"1\"\\�b"} 2
# HELP quorvane_alignment_errors_total Frames with an alignment error since Quorvane started.
# TYPE quorvane_alignment_errors_total counter
quorvane_alignment_errors_total{source="lab\"1\"\\�b"} 1
# HELP quorvane_fragments_total Fragments (runt frames) since Quorvane started.
# TYPE quorvane_fragments_total counter
quorvane_fragments_total{source="lab\"1\"\\�b"} 3
# HELP quorvane_capture_drops_total Frames the capture dropped since Quorvane started.
# TYPE quorvane_capture_drops_total counter
quorvane_capture_drops_total{source="lab\"1\"\\�b"} 9
# HELP quorvane_stations Stations in the station table.
# TYPE quorvane_stations gauge
quorvane_stations{source="lab\"1\"\\�b"} 4
# HELP quorvane_packets_per_second Frames counted in the last second.
# TYPE quorvane_packets_per_second gauge
quorvane_packets_per_second{source="lab\"1\"\\�b"} 17
# HELP quorvane_station_info The station's name and vendor, 1 for every station with series.
# TYPE quorvane_station_info gauge
quorvane_station_info{source="lab\"1\"\\�b",address="02:00:00:00:00:01",name="Server \"A\"",vendor=""} 1
quorvane_station_info{source="lab\"1\"\\�b",address="02:00:00:00:00:02",name="",vendor=""} 1
quorvane_station_info{source="lab\"1\"\\�b",address="02:00:00:00:00:05",name="Gone",vendor=""} 1
quorvane_station_info{source="lab\"1\"\\�b",address="02:00:00:00:00:0a",name="back\\slash",vendor=""} 1
quorvane_station_info{source="lab\"1\"\\�b",address="02:00:00:00:00:ab",name="Müller ß░",vendor=""} 1
# HELP quorvane_station_packets_total Frames from the station since Quorvane started.
# TYPE quorvane_station_packets_total counter
quorvane_station_packets_total{source="lab\"1\"\\�b",address="02:00:00:00:00:01"} 130
quorvane_station_packets_total{source="lab\"1\"\\�b",address="02:00:00:00:00:02"} 0
quorvane_station_packets_total{source="lab\"1\"\\�b",address="02:00:00:00:00:05"} 5
quorvane_station_packets_total{source="lab\"1\"\\�b",address="02:00:00:00:00:0a"} 7
quorvane_station_packets_total{source="lab\"1\"\\�b",address="02:00:00:00:00:ab"} 3
# HELP quorvane_station_bytes_total Bytes in the frames from the station since Quorvane started.
# TYPE quorvane_station_bytes_total counter
quorvane_station_bytes_total{source="lab\"1\"\\�b",address="02:00:00:00:00:01"} 102000
quorvane_station_bytes_total{source="lab\"1\"\\�b",address="02:00:00:00:00:02"} 0
quorvane_station_bytes_total{source="lab\"1\"\\�b",address="02:00:00:00:00:05"} 300
quorvane_station_bytes_total{source="lab\"1\"\\�b",address="02:00:00:00:00:0a"} 4200
quorvane_station_bytes_total{source="lab\"1\"\\�b",address="02:00:00:00:00:ab"} 180
)");
}

TEST_F(Export, NameLabels) {
    struct Case {
        std::string_view cp437;
        std::string_view label;
    } cases[] = {
        {"", ""},
        {"    ", ""},
        {"  x  ", "  x"},
        {std::string_view("x\0\0", 3), "x"},  // 0 and 255 show as blanks too
        {"x\xFF", "x"},
        {"\x01\x0A\x7F", "☺◙⌂"},  // control codes are their glyphs: no raw line end
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\"\"\"\"\"\"\"\"\"\"\"\"", "\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\"\\\""},
        {"\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB", "████████████"},
        {"\x80\xE0\xE3\xF8", "Çαπ°"},
    };
    for (const Case& c : cases) {
        stations.ClearStationTable();
        AddStation(1, c.cp437, 1, 1);
        const auto samples = Samples(Format(Snapshot()));
        EXPECT_EQ(samples.count(InfoSeries(1, c.label)), 1u)
            << "name " << testing::PrintToString(std::string(c.cp437)) << "\n"
            << Format(Snapshot());
    }
}

TEST_F(Export, SourceLabels) {
    const std::string longAscii(300, 'a');
    const std::string longQuotes(150, '"');
    const std::string longGlyphs = [] {
        std::string s;
        for (int i = 0; i < 70; ++i) s += "\xE2\x96\x91";  // ░, 3 bytes each
        return s;
    }();
    struct Case {
        std::string source;
        std::string label;
    } cases[] = {
        {"eth0", "eth0"},
        {"", ""},
        // Control characters, like the bytes that are no UTF-8, are U+FFFD: an escape sequence
        // from a file's name reaches nobody who shows the label.
        {"a\nb",
         "a\xEF\xBF\xBD"
         "b"},
        {"\x1B]0;PWN\x07\x1B[2J", "\xEF\xBF\xBD]0;PWN\xEF\xBF\xBD\xEF\xBF\xBD[2J"},
        {"\xC2\x9B"
         "2J",
         "\xEF\xBF\xBD"
         "2J"},  // C1's CSI
        {"\"q\"", "\\\"q\\\""},
        {"c:\\x", "c:\\\\x"},
        {"caf\xC3\xA9.pcap", "caf\xC3\xA9.pcap"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"x\xFFy", "x\xEF\xBF\xBDy"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short at the end
        {std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b"},
        {"\r\t\x7F", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {longAscii, std::string(MetricsSourceCapacity, 'a')},
        {longQuotes,
         [] {
             std::string s;
             for (std::size_t i = 0; i < MetricsSourceCapacity / 2; ++i) s += "\\\"";
             return s;
         }()},
        {longGlyphs, longGlyphs.substr(0, MetricsSourceCapacity)},  // whole characters only
    };
    for (const Case& c : cases) {
        const auto samples = Samples(Format(Snapshot(c.source)));
        EXPECT_EQ(samples.count("quorvane_packets_total{source=\"" + c.label + "\"}"), 1u)
            << testing::PrintToString(c.source) << "\n"
            << samples.begin()->first;
    }
}

TEST_F(Export, ShortBufferGetsWhatFitsAndTheLengthNeeded) {
    AddStation(1, "S1", 4, 400);
    const std::string full = Format(Snapshot());
    for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{100}, full.size() - 1,
                                 full.size(), full.size() + 10}) {
        std::vector<char> buffer(capacity + 16, '~');
        EXPECT_EQ(metrics.FormatMetrics(Snapshot(), buffer.data(), capacity), full.size())
            << capacity;
        const std::size_t kept = std::min(capacity, full.size());
        EXPECT_EQ(std::string(buffer.data(), kept), full.substr(0, kept)) << capacity;
        for (std::size_t i = kept; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '~')
                << "written past the text at " << i << ", capacity " << capacity;
    }
}

// The largest text the generator's way can make: every ledger entry, a full table, the
// longest labels and values. No line is cut short.
TEST_F(Export, LargestTextComesOutWhole) {
    const std::string name(12, '"');  // two bytes each once escaped
    for (int i = 0; i < LedgerCapacity; ++i)
        ledger.RetireStationCounts(Address(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)),
                                   name, INT64_MAX, INT64_MAX);
    ledger.RetireStationCounts(Address(0, 0xF0), name, 1, 1);  // no room: the other bucket
    for (int i = 0; i < MaxStations; ++i) {
        const uint16_t s = stations.InsertStation(
            Address(static_cast<uint8_t>(i), static_cast<uint8_t>(0x80 + (i >> 8))),
            "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB", true);
        stations.Table[s].PacketCount = INT64_MAX;
        stations.Table[s].ByteCount = INT64_MAX;
    }
    const std::string source(300, '\xFF');
    MetricsSnapshot snapshot{source,
                             NetworkCounts{INT64_MAX, INT64_MAX, INT64_MAX, 65535, 65535, 65535},
                             INT64_MAX, 65535};
    const std::string text = Format(snapshot);
    const auto samples = Samples(text);
    EXPECT_EQ(samples.size(), 11u + 3u * (LedgerCapacity + MaxStations));
    // Every sample line came out whole, value included.
    int largest = 0;
    for (const auto& [series, value] : samples) largest += value == INT64_MAX;
    EXPECT_EQ(largest, 3 + 2 * LedgerCapacity + MaxStations);
    // The endpoint's way, into a string that held a longer text before, gives the same.
    auto record = std::make_unique<MetricsRecord>();
    metrics.GatherRecord(snapshot, *record);
    std::string viaString = text + text;
    FormatMetricsRecord(*record, viaString);
    EXPECT_EQ(viaString, text);
}

TEST_F(Export, SumsStopAtTheLargestCount) {
    ledger.RetireStationCounts(Address(1), "S1", INT64_MAX - 1, INT64_MAX);
    AddStation(1, "S1", 5, 5);
    ledger.RetireNetworkTotals(NetworkCounts{INT64_MAX, INT64_MAX, 1, 0, 0, 0});
    MetricsSnapshot snapshot = Snapshot();
    snapshot.Network.TotalPackets = 2;
    const auto samples = Samples(Format(snapshot));
    EXPECT_EQ(samples.at(StationSeries("quorvane_station_packets_total", 1)), INT64_MAX);
    EXPECT_EQ(samples.at(StationSeries("quorvane_station_bytes_total", 1)), INT64_MAX);
    EXPECT_EQ(samples.at("quorvane_packets_total{source=\"synthetic\"}"), INT64_MAX);
}

// --- counters since the start ----------------------------------------------------------------

// The monitor and the names screen's station entry over the fixture's stations, with the
// ledger told of their resets as the program tells it.
class ExportAcrossResets : public Export {
  protected:
    ExportAcrossResets() { monitor.SetCounterResets(&ledger); }

    MetricsSnapshot MonitorSnapshot() {
        const NetworkTotals& n = monitor.Totals;
        const TotalsSnapshot t = n.ReadTotals();
        return MetricsSnapshot{"synthetic",
                               NetworkCounts{t.packets, t.bytes, n.Broadcasts, n.CrcErrors,
                                             n.AlignErrors, n.Fragments},
                               0, monitor.Timer.ReadRates().PacketsPerSecond};
    }
    // The resets as the program makes them; each retires its counts into the ledger first.
    void ClearCounters() { monitor.ClearMonitorCounters(); }  // F7
    void NewRun() { monitor.BeginMonitorRun(source); }

    const Ui& ui = harness::TheUi();
    GridView grid{ui.screen, ui.ColourScheme, stations};
    Monitor monitor{ui.con, ui, stations, grid, nullptr};
    StationEntry entry{ui, stations, ledger};
    ScriptedSource source;
};

enum class Step { Frames, F7, NextRun, Delete, Empty, Rename };

struct StepCase {
    Step step;
    uint8_t station;  // Frames: the sender (0: none, events only); Delete, Rename: which one
    int count;
    uint16_t length;
};

struct Expected {
    std::map<uint8_t, std::pair<int64_t, int64_t>> stations;  // packets, bytes
    int64_t packets = 0, bytes = 0, broadcasts = 0, crc = 0;
};

TEST_F(ExportAcrossResets, CountersNeverGoDownAcrossResets) {
    const StepCase steps[] = {
        {Step::Frames, 1, 5, 100},  {Step::Frames, 2, 3, 60},  {Step::F7, 0, 0, 0},
        {Step::Frames, 1, 2, 1000}, {Step::F7, 0, 0, 0},       {Step::F7, 0, 0, 0},
        {Step::Frames, 3, 4, 64},   {Step::NextRun, 0, 0, 0},  {Step::Frames, 2, 1, 500},
        {Step::Delete, 2, 0, 0},    {Step::Frames, 1, 1, 70},  {Step::Frames, 2, 6, 80},
        {Step::Rename, 1, 0, 0},    {Step::Frames, 1, 1, 90},  {Step::Frames, 0, 7, 0},
        {Step::Empty, 0, 0, 0},     {Step::Frames, 4, 2, 200}, {Step::Frames, 3, 1, 300},
        {Step::F7, 0, 0, 0},        {Step::NextRun, 0, 0, 0},  {Step::Frames, 1, 1, 1059},
    };
    NewRun();
    Expected want;
    std::map<uint8_t, std::string> names;
    std::map<std::string, int64_t> before;
    int n = 0;
    for (const StepCase& s : steps) {
        ++n;
        switch (s.step) {
            case Step::Frames:
                for (int i = 0; i < s.count; ++i) {
                    SyntheticFrame f{};
                    f.Broadcast = i % 2 == 0;
                    f.CrcError = s.station == 0;
                    if (s.station != 0) {
                        f.Station = Address(s.station);
                        f.Length = s.length;
                    }
                    source.Push(f);
                    monitor.MonitorPass();
                }
                if (s.station != 0) {
                    want.stations[s.station].first += s.count;
                    want.stations[s.station].second += int64_t{s.count} * s.length;
                    want.packets += s.count;
                    want.bytes += int64_t{s.count} * s.length;
                } else {
                    want.crc += s.count;
                }
                want.broadcasts += (s.count + 1) / 2;
                break;
            case Step::F7:
                ClearCounters();
                break;
            case Step::NextRun:
                monitor.EndMonitorRun();
                NewRun();
                break;
            case Step::Delete:
            case Step::Empty:
                monitor.EndMonitorRun();  // to the names screen
                if (s.step == Step::Delete) {
                    harness::PushText("y");
                    entry.DeleteStation(stations.FindStation(Address(s.station)));
                } else {
                    entry.ClearAllStations();
                }
                NewRun();
                break;
            case Step::Rename:
                stations.Table[stations.FindStation(Address(s.station))].Name = "Renamed";
                break;
        }
        const auto now = Samples(Format(MonitorSnapshot()));
        // A counter is keyed by address alone: a rename, a delete or an emptied table ends none.
        for (const auto& [series, value] : before) {
            if (series.find("_total{") == std::string::npos) continue;  // gauges may fall
            const auto it = now.find(series);
            ASSERT_NE(it, now.end()) << "step " << n << ": " << series << " vanished";
            EXPECT_GE(it->second, value) << "step " << n << ": " << series << " went down";
        }
        EXPECT_EQ(now.at("quorvane_packets_total{source=\"synthetic\"}"), want.packets) << n;
        EXPECT_EQ(now.at("quorvane_bytes_total{source=\"synthetic\"}"), want.bytes) << n;
        EXPECT_EQ(now.at("quorvane_broadcasts_total{source=\"synthetic\"}"), want.broadcasts) << n;
        EXPECT_EQ(now.at("quorvane_crc_errors_total{source=\"synthetic\"}"), want.crc) << n;
        for (const auto& [last, counts] : want.stations) {
            // A station gone from the table shows the name it had last.
            if (const uint16_t live = stations.FindStation(Address(last)))
                names[last] = std::string(stations.Table[live].Name.View());
            const std::string& name = names[last];
            EXPECT_EQ(now.count(InfoSeries(last, name)), 1u)
                << "step " << n << " station " << int{last};
            EXPECT_EQ(now.count(StationSeries("quorvane_station_packets_total", last)), 1u)
                << "step " << n << " station " << int{last};
            EXPECT_EQ(now.at(StationSeries("quorvane_station_packets_total", last)), counts.first)
                << "step " << n << " station " << int{last};
            EXPECT_EQ(now.at(StationSeries("quorvane_station_bytes_total", last)), counts.second)
                << "step " << n << " station " << int{last};
        }
        before = now;
    }
    monitor.EndMonitorRun();
}

// The exported error counters run on across the screen's clears.
TEST_F(Export, ErrorCountersRunOnAcrossClears) {
    struct Case {
        bool clear;     // retired and cleared rather than counted
        uint32_t more;  // errors counted before this write
        int64_t exported;
    } cases[] = {
        {false, 30000, 30000}, {false, 30000, 60000},  {false, 30000, 90000},
        {true, 0, 90000},      {false, 65535, 155535}, {false, 2, 155537},
    };
    NetworkCounts screen{0, 999, 0, 0, 0, 0};
    for (const Case& c : cases) {
        if (c.clear) {
            ledger.RetireNetworkTotals(screen);
            screen = NetworkCounts{0, 999, 0, 0, 0, 0};
        }
        screen.CrcErrors += c.more;
        screen.AlignErrors += c.more;
        screen.Fragments += c.more;
        const auto now = Samples(Format(MetricsSnapshot{"synthetic", screen, 0, 0}));
        EXPECT_EQ(now.at("quorvane_crc_errors_total{source=\"synthetic\"}"), c.exported);
        EXPECT_EQ(now.at("quorvane_alignment_errors_total{source=\"synthetic\"}"), c.exported);
        EXPECT_EQ(now.at("quorvane_fragments_total{source=\"synthetic\"}"), c.exported);
    }
}

TEST_F(Export, CaptureDropsAddUpAcrossReopenedCaptures) {
    auto drops = [this](int64_t current) {
        return Samples(
                   Format(MetricsSnapshot{"eth0", NetworkCounts{0, 999, 0, 0, 0, 0}, current, 0}))
            .at("quorvane_capture_drops_total{source=\"eth0\"}");
    };
    EXPECT_EQ(drops(0), 0);
    EXPECT_EQ(drops(40), 40);
    ledger.RetireCaptureDrops(40);  // the capture is opened again
    EXPECT_EQ(drops(0), 40);
    EXPECT_EQ(drops(7), 47);
}

// A reset whose hook was missed flattens a network counter until it climbs back; it never
// shows a drop.
TEST_F(Export, ResetWithoutItsHookNeverLowersATotal) {
    auto packets = [this](int64_t screen) {
        return Samples(Format(MetricsSnapshot{"synthetic", NetworkCounts{screen, 999, 0, 0, 0, 0},
                                              0, 0}))
            .at("quorvane_packets_total{source=\"synthetic\"}");
    };
    EXPECT_EQ(packets(500), 500);
    EXPECT_EQ(packets(0), 500);
    EXPECT_EQ(packets(300), 500);
    EXPECT_EQ(packets(501), 501);
}

TEST_F(Export, FullLedgerKeepsTheEarliestAndFoldsTheRestIntoOther) {
    for (int i = 0; i < LedgerCapacity; ++i)
        ledger.RetireStationCounts(Address(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)),
                                   "S", 1, 10);
    ledger.RetireStationCounts(Address(0, 0x20), "Late", 3, 30);
    ledger.RetireStationCounts(Address(1, 0x20), "Later", 4, 40);
    ledger.RetireStationCounts(Address(0, 0), "S", 2, 20);  // an early one still adds up
    EXPECT_EQ(ledger.EntryCount(), LedgerCapacity);
    EXPECT_EQ(ledger.FindLedgerEntry(0x020000002000ull), nullptr);

    const auto samples = Samples(Format(Snapshot()));
    EXPECT_EQ(samples.at(StationSeries("quorvane_station_packets_total", 0)), 3);
    EXPECT_EQ(samples.at("quorvane_other_stations_packets_total{source=\"synthetic\"}"), 7);
    EXPECT_EQ(samples.at("quorvane_other_stations_bytes_total{source=\"synthetic\"}"), 70);
    int64_t sum = 0;
    for (const auto& [series, value] : samples)
        if (series.rfind("quorvane_station_packets_total", 0) == 0 ||
            series.rfind("quorvane_other_stations_packets_total", 0) == 0)
            sum += value;
    EXPECT_EQ(sum, LedgerCapacity + 2 + 7);
}

TEST_F(Export, AnAddressInTheTableTwiceIsOneSeries) {
    AddStation(1, "First", 2, 20);
    AddStation(1, "Twin", 3, 30);  // InsertStation leaves the search to its callers
    const auto samples = Samples(Format(Snapshot()));
    EXPECT_EQ(samples.at(StationSeries("quorvane_station_packets_total", 1)), 5);
    EXPECT_EQ(samples.at(StationSeries("quorvane_station_bytes_total", 1)), 50);
    EXPECT_EQ(samples.at(InfoSeries(1, "First")), 1);
    EXPECT_EQ(samples.size(), 9u + 3u);
}

TEST_F(Export, NothingIsKeptForSilentStations) {
    ledger.RetireStationCounts(Address(1), "Idle", 0, 0);
    ledger.RetireStationCounts(Address(2), "Bad", -5, -5);
    ledger.RetireStationCounts(StationAddress("short"), "Short", 5, 5);
    EXPECT_EQ(ledger.EntryCount(), 0);
}

// --- the file --------------------------------------------------------------------------------

TEST_F(Export, WriteReplacesTheFileWhole) {
    harness::TempDir dir;
    const std::string path = dir / "quorvane.prom";
    dir.Write("quorvane.prom", "old\n");
    AddStation(1, "S1", 4, 400);
    ASSERT_EQ(metrics.WriteMetricsFile(path, Snapshot()), FileOk);
    EXPECT_EQ(dir.Read("quorvane.prom"), Format(Snapshot()));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"quorvane.prom"});

    // Larger than the file layer's buffer, so that it is written in several pieces.
    for (uint8_t i = 2; i < 200; ++i) AddStation(i, "Station", i, i * 100);
    ASSERT_EQ(metrics.WriteMetricsFile(path, Snapshot()), FileOk);
    const std::string text = dir.Read("quorvane.prom");
    EXPECT_GT(text.size(), 3u * FileBufferSize);
    EXPECT_EQ(text, Format(Snapshot()));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"quorvane.prom"});
}

// A large file goes out in writes of a mebibyte or so, past the file layer's buffer: one
// failing midway leaves the last good file too.
TEST(ExportLarge, AFailedLargeWriteKeepsTheLastGoodFile) {
    auto record = std::make_unique<MetricsRecord>();
    record->Engine = true;
    record->Stations.resize(20000);
    record->StationCount = 20000;
    for (uint32_t i = 0; i < record->StationCount; ++i) {
        MetricsStation& s = record->Stations[i];
        s = MetricsStation{};
        s.Address = 0x020000000000ull + i;
        s.Packets = i;
        s.Name = "Station";
    }
    harness::TempDir dir;
    const std::string path = dir / "quorvane.prom";
    OutputFile file;
    ASSERT_EQ(WriteMetricsRecord(file, path, *record), FileOk);
    const std::string good = dir.Read("quorvane.prom");
    ASSERT_GT(good.size(), 4u << 20);
    for (const int skip : {0, 2}) {
        record->Stations[1].Packets += 1000;
        InjectFileFailure(FileStep::Write, ENOSPC, skip);
        EXPECT_EQ(WriteMetricsRecord(file, path, *record), DiskFull) << skip;
        EXPECT_EQ(dir.Read("quorvane.prom"), good) << skip;
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"quorvane.prom"}) << skip;
        ClearFileFailures();
    }
    ASSERT_EQ(WriteMetricsRecord(file, path, *record), FileOk);
    std::string text;
    FormatMetricsRecord(*record, text);
    EXPECT_EQ(dir.Read("quorvane.prom"), text);
}

TEST_F(Export, FailedWriteKeepsTheLastGoodFile) {
    struct Case {
        FileStep step;
        int err;
        int skip;
        int16_t code;
    } cases[] = {
        {FileStep::Create, EACCES, 0, FileAccessDenied},
        {FileStep::Create, EROFS, 0, DiskWriteProtected},
        {FileStep::Write, ENOSPC, 0, DiskFull},  // the first piece
        {FileStep::Write, ENOSPC, 2, DiskFull},  // midway
        {FileStep::Write, EIO, 0, DeviceWriteFault},
        {FileStep::Sync, EIO, 0, DeviceWriteFault},
        {FileStep::Close, EDQUOT, 0, DiskFull},
        {FileStep::Rename, EACCES, 0, FileAccessDenied},
        {FileStep::Rename, EXDEV, 0, FileFailed},
    };
    for (uint8_t i = 1; i < 100; ++i) AddStation(i, "Station", i, i * 100);
    harness::TempDir dir;
    const std::string path = dir / "quorvane.prom";
    ASSERT_EQ(metrics.WriteMetricsFile(path, Snapshot()), FileOk);
    const std::string good = dir.Read("quorvane.prom");
    ASSERT_GT(good.size(), 4u * FileBufferSize);

    for (const Case& c : cases) {
        stations.Table[1].PacketCount += 1000;  // so that a new file would differ
        InjectFileFailure(c.step, c.err, c.skip);
        EXPECT_EQ(metrics.WriteMetricsFile(path, Snapshot()), c.code)
            << static_cast<int>(c.step) << " " << c.err;
        EXPECT_EQ(dir.Read("quorvane.prom"), good) << static_cast<int>(c.step) << " " << c.err;
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"quorvane.prom"})
            << static_cast<int>(c.step) << " " << c.err;
        ClearFileFailures();
    }
    // The next write, with nothing failing, brings the file up to date.
    ASSERT_EQ(metrics.WriteMetricsFile(path, Snapshot()), FileOk);
    EXPECT_EQ(dir.Read("quorvane.prom"), Format(Snapshot()));
    EXPECT_NE(dir.Read("quorvane.prom"), good);
}

// Absent, or a regular file (through a link that may be followed); anything else is named.
TEST_F(Export, CheckMetricsPath) {
    harness::TempDir dir;
    dir.Write("old.prom", "kept\n");
    dir.Write("plain", "x");
    std::filesystem::create_directory(dir.Path() / "sub");
    ASSERT_EQ(mkfifo((dir / "fifo.prom").c_str(), 0600), 0);
    std::filesystem::create_symlink("old.prom", dir.Path() / "link.prom");
    std::filesystem::create_symlink("fifo.prom", dir.Path() / "to-fifo.prom");
    std::filesystem::create_symlink("sub", dir.Path() / "to-sub.prom");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = dir / "sock.prom";
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::set<std::string> entries{"old.prom",  "plain",        "sub",         "fifo.prom",
                                        "link.prom", "to-fifo.prom", "to-sub.prom", "sock.prom"};
    struct Case {
        std::string path;
        int16_t code;
    } cases[] = {
        {dir / "new.prom", FileOk},
        {dir / "old.prom", FileOk},
        {dir / "link.prom", FileOk},
        {dir / "sub/deeper.prom", FileOk},
        {dir / "missing/quorvane.prom", PathNotFound},
        {dir / "plain/quorvane.prom", PathNotFound},  // a file where a folder should be
        {dir / "sub", FileIsDirectory},
        {dir / "sub/", FileIsDirectory},
        {dir / "to-sub.prom", FileIsDirectory},
        {dir / "fifo.prom", FileIsFifo},
        {dir / "to-fifo.prom", FileIsFifo},
        {dir / "sock.prom", FileIsSocket},
        {"/dev/null", FileIsDevice},
        {"/dev/zero", FileIsDevice},
        {"", FileNotFound},
        {std::string(FilePathCapacity + 1, 'x'), FileFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metrics.CheckMetricsPath(c.path), c.code) << c.path.substr(0, 80);
        EXPECT_EQ(dir.Entries(), entries) << c.path.substr(0, 80);
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "sub")) << c.path.substr(0, 80);
        EXPECT_EQ(dir.Read("old.prom"), "kept\n");
    }
    // A folder that takes no new file (root passes permission bits, so the refusal is
    // injected as the system would give it).
    InjectFileFailure(FileStep::Create, EACCES);
    EXPECT_EQ(metrics.CheckMetricsPath(dir / "new.prom"), FileAccessDenied);
    InjectFileFailure(FileStep::Create, EROFS);
    EXPECT_EQ(metrics.CheckMetricsPath(dir / "new.prom"), DiskWriteProtected);
    EXPECT_EQ(dir.Entries(), entries);
    close(sock);
    // The command line says which, where the error table could not.
    EXPECT_EQ(FileErrorText(FileIsFifo), "a FIFO, not a regular file");
    EXPECT_EQ(FileErrorText(FileIsDirectory), "a directory, not a regular file");
    EXPECT_EQ(FileErrorText(FileIsSocket), "a socket, not a regular file");
    EXPECT_EQ(FileErrorText(FileIsDevice), "a device, not a regular file");
    EXPECT_EQ(FileErrorText(FileAccessDenied), "File access denied");
}

// The path comes from the command line: its bytes are the system's own, used as they are (not
// code page 437 text, as a name typed on the names screen is).
TEST_F(Export, ThePathIsTheSystemsOwnBytes) {
    harness::TempDir dir;
    const std::string cafe = dir / "caf\xC3\xA9 \x1B[2J\xFF.prom";
    ASSERT_EQ(metrics.CheckMetricsPath(cafe), FileOk);
    ASSERT_EQ(metrics.WriteMetricsFile(cafe, Snapshot()), FileOk);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"caf\xC3\xA9 \x1B[2J\xFF.prom"});
}

// A FIFO or a device put where the file was while the program runs is not written to either.
TEST_F(Export, WritesRefuseWhatIsNotARegularFile) {
    harness::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "q.prom").c_str(), 0600), 0);
    EXPECT_EQ(metrics.WriteMetricsFile(dir / "q.prom", Snapshot()), FileIsFifo);
    EXPECT_EQ(metrics.WriteMetricsFile("/dev/full", Snapshot()), FileIsDevice);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"q.prom"});
}

// --- a real source's counts, from its engine ---------------------------------------------

// The engine's counts since the source was opened, whatever the table holds: names from the
// table, else the ledger's (a station deleted on the names screen), else those the station
// would get on joining; a station named by hand that never sent is written with no counts.
TEST_F(ExportAcrossResets, AnEngineRecordHasTheEngineCountsAndTheTableNames) {
    ScriptedSource sent;
    const auto frame = [](uint8_t station, uint32_t length, bool broadcast) {
        Frame f{};
        f.Station = Address(station);
        f.Length = length;
        f.Broadcast = broadcast;
        return f;
    };
    sent.Push(frame(0x0A, 100, true));
    sent.Push(frame(0x0A, 100, false));
    for (int i = 0; i < 3; ++i) sent.Push(frame(0x0B, 60, false));
    sent.Push(frame(0x0C, 1000, false));
    sent.perRequest = 2;
    sent.finishWhenEmpty = true;
    EngineWaiter waiter;
    CountingEngine engine(sent, waiter);
    engine.Start();
    auto view = std::make_unique<EngineView>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.TakeView(*view, false);
    } while (!view->Finished && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(view->Finished);

    SystemNames names;
    names.LoadEthersText("02:00:00:00:00:0a alpha\n");
    auto record = std::make_unique<MetricsRecord>();
    auto text = [&] {
        std::string out(FormatMetricsRecord(*record, nullptr, 0), '\0');
        FormatMetricsRecord(*record, out.data(), out.size());
        return Samples(out);
    };
    const std::string s =
        "quorvane_station_packets_total{source=\"eth0\",address=\"02:00:00:00:00:";
    const std::string b = "quorvane_station_bytes_total{source=\"eth0\",address=\"02:00:00:00:00:";

    // Before any station joined the table.
    metrics.GatherEngineRecord("eth0", *view, 17, &names, *record);
    auto samples = text();

    EXPECT_EQ(samples.at("quorvane_packets_total{source=\"eth0\"}"), 6);
    EXPECT_EQ(samples.at("quorvane_bytes_total{source=\"eth0\"}"), 1380);
    EXPECT_EQ(samples.at("quorvane_broadcasts_total{source=\"eth0\"}"), 1);
    EXPECT_EQ(samples.at("quorvane_stations{source=\"eth0\"}"), 0);
    EXPECT_EQ(samples.at("quorvane_packets_per_second{source=\"eth0\"}"), 17);
    EXPECT_EQ(samples.at(s + "0a\"}"), 2);
    EXPECT_EQ(samples.at(b + "0a\"}"), 200);
    EXPECT_EQ(samples.at(s + "0b\"}"), 3);
    EXPECT_EQ(samples.at(b + "0b\"}"), 180);
    EXPECT_EQ(samples.at(s + "0c\"}"), 1);
    EXPECT_EQ(samples.at(b + "0c\"}"), 1000);
    EXPECT_EQ(samples.at(InfoSeries(0x0A, "alpha", "", "eth0")), 1);
    EXPECT_EQ(samples.at(InfoSeries(0x0B, "Local-00000B", "", "eth0")), 1);
    EXPECT_EQ(samples.at(InfoSeries(0x0C, "Local-00000C", "", "eth0")), 1);
    // The engine's own series: nothing received, no times known, nothing untracked.
    EXPECT_EQ(samples.at(StationSeries("quorvane_station_received_packets_total", 0x0B, "eth0")),
              0);
    EXPECT_EQ(samples.at("quorvane_untracked_packets_total{source=\"eth0\"}"), 0);
    EXPECT_EQ(samples.at("quorvane_station_limit{source=\"eth0\"}"), RealStations);
    EXPECT_EQ(samples.size(), 12u + 5u * 3u);

    // Joined, then renamed, deleted and added on the names screen. The one deleted had counts
    // on the screen (as a monitor run leaves them), so the ledger keeps its name; one deleted
    // without has the name it would get on joining again.
    ConsoleWaiter screens(ui.con);
    EngineSource joined(engine, screens);
    ASSERT_TRUE(joined.JoinNewStations(stations, &names));
    stations.Table[stations.FindStation(Address(0x0B))].Name = "Bravo";
    const uint16_t charlie = stations.FindStation(Address(0x0C));
    stations.Table[charlie].Name = "Charlie";
    stations.Table[charlie].PacketCount = 1;
    harness::PushText("y");
    entry.DeleteStation(charlie);
    ASSERT_EQ(stations.FindStation(Address(0x0C)), 0);
    stations.Table[stations.FindStation(Address(0x0A))].Name = "Renamed";
    harness::PushText("y");
    entry.DeleteStation(stations.FindStation(Address(0x0A)));
    stations.InsertStation(Address(0x0D), "Delta", true);
    metrics.GatherEngineRecord("eth0", joined.View(), 17, &names, *record);
    samples = text();
    EXPECT_EQ(samples.at("quorvane_packets_total{source=\"eth0\"}"), 6);
    EXPECT_EQ(samples.at("quorvane_stations{source=\"eth0\"}"), 2);
    EXPECT_EQ(samples.at(s + "0a\"}"), 2);
    EXPECT_EQ(samples.at(s + "0b\"}"), 3);
    EXPECT_EQ(samples.at(b + "0b\"}"), 180);
    EXPECT_EQ(samples.at(s + "0c\"}"), 1) << "the engine still has it";
    EXPECT_EQ(samples.at(b + "0c\"}"), 1000);
    EXPECT_EQ(samples.at(s + "0d\"}"), 0);
    EXPECT_EQ(samples.at(b + "0d\"}"), 0);
    EXPECT_EQ(samples.at(InfoSeries(0x0A, "alpha", "", "eth0")), 1);
    EXPECT_EQ(samples.at(InfoSeries(0x0B, "Bravo", "", "eth0")), 1);
    EXPECT_EQ(samples.at(InfoSeries(0x0C, "Charlie", "", "eth0")), 1);
    EXPECT_EQ(samples.at(InfoSeries(0x0D, "Delta", "", "eth0")), 1);
    EXPECT_EQ(samples.size(), 12u + 5u * 4u);
}

// --- the export at the monitor's ticks ------------------------------------------------------

// The export as the shell wires it: the monitor's tick observer, reading its totals. Its writer
// thread is not started, so each write is made at the tick that asks for it (the writer's own
// tests are in metrics_writer_test.cpp).
class MetricsAtTicks : public ExportAcrossResets {
  protected:
    MetricsAtTicks() {
        metricsExport.SetSource("eth0");
        metricsExport.Attach(monitor);
    }
    void Wait(int ms) { ui.con.DelayMs(ms); }  // the headless console's clock moves on
    // One tick's work of a running monitor, as the tick thread would bring it.
    void Tick() {
        harness::FireTicks(1);
        monitor.MonitorPass();
    }
    std::string Written() {
        return std::filesystem::exists(dir.Path() / "quorvane.prom") ? dir.Read("quorvane.prom")
                                                                     : "";
    }
    std::string Notice() { return harness::TextAt(11, 1, 38); }
    static std::string Padded(std::string_view text) {
        return std::string(text) + std::string(38 - text.size(), ' ');
    }

    harness::TempDir dir;
    MetricsExport metricsExport{ui.con, metrics, dir / "quorvane.prom"};
};

TEST_F(MetricsAtTicks, WrittenAtTheFirstTickThenEveryFiveSeconds) {
    NewRun();
    AddStation(1, "S1", 0, 0);
    SyntheticFrame f{};
    f.Station = Address(1);
    f.Length = 100;
    for (int i = 0; i < 3; ++i) source.Push(f);
    Tick();
    const std::string first = Written();
    ASSERT_FALSE(first.empty()) << "the first tick writes";
    const auto samples = Samples(first);
    EXPECT_EQ(samples.at("quorvane_packets_total{source=\"eth0\"}"), 1);
    EXPECT_EQ(samples.at("quorvane_bytes_total{source=\"eth0\"}"), 100);
    MetricsSnapshot now = MonitorSnapshot();
    now.Source = "eth0";
    EXPECT_EQ(first, Format(now));

    // The frames counted since are in the next write only, five seconds after the last.
    Tick();
    Tick();
    Wait(4999);
    Tick();
    EXPECT_EQ(Written(), first);
    Wait(1);
    Tick();
    EXPECT_EQ(Samples(Written()).at("quorvane_packets_total{source=\"eth0\"}"), 3);

    // The write at the program's end, whenever it comes, holds what was counted till then.
    source.Push(f);
    monitor.MonitorPass();
    monitor.EndMonitorRun();
    int16_t code = FileFailed;
    EXPECT_TRUE(metricsExport.Finish(1000, code));
    EXPECT_EQ(code, FileOk);
    EXPECT_EQ(Samples(Written()).at("quorvane_packets_total{source=\"eth0\"}"), 4);
}

// Row 1 says what the last write met, in every run while it holds, until a write succeeds.
TEST_F(MetricsAtTicks, AFailureShowsOnRowOneUntilAWriteSucceeds) {
    NewRun();
    const std::string heading = Notice();
    ASSERT_EQ(heading, Padded("Ethernet Monitoring Started/Cleared on"));
    InjectFileFailure(FileStep::Create, ENOSPC);
    Tick();
    EXPECT_EQ(Notice(), Padded("metrics: " + std::string(ErrorText(DiskFull))));
    EXPECT_EQ(Written(), "");

    // Another cause replaces it.
    Wait(5000);
    InjectFileFailure(FileStep::Write, EIO);
    Tick();
    EXPECT_EQ(Notice(), Padded("metrics: " + std::string(ErrorText(DeviceWriteFault))));
    EXPECT_EQ(Written(), "");

    // A new run starts on its heading, and is told at its first tick, no write due.
    monitor.EndMonitorRun();
    NewRun();
    EXPECT_EQ(Notice(), heading);
    Tick();
    EXPECT_EQ(Notice(), Padded("metrics: " + std::string(ErrorText(DeviceWriteFault))));

    // The next good write brings the heading back, and the file.
    Wait(5000);
    Tick();
    EXPECT_EQ(Notice(), heading);
    EXPECT_NE(Written(), "");
    Wait(5000);
    Tick();
    EXPECT_EQ(Notice(), heading);

    // A failure after the recovery is told again.
    Wait(5000);
    InjectFileFailure(FileStep::Rename, EACCES);
    Tick();
    EXPECT_EQ(Notice(), Padded("metrics: " + std::string(ErrorText(FileAccessDenied))));
    monitor.EndMonitorRun();
}

TEST(MetricsSchedule, PacesWritesFiveSecondsApart) {
    struct Case {
        int64_t nowMs;
        bool due;
    } cases[] = {
        {100000, true},  // the first call
        {100000, false}, {104999, false}, {105000, true},
        {105001, false}, {112000, true},  // late: the interval counts from this write
        {116999, false}, {117000, true},  {90000, true},  // the clock went back
        {94999, false},  {95000, true},
    };
    MetricsSchedule schedule;
    for (const Case& c : cases) EXPECT_EQ(schedule.Due(c.nowMs), c.due) << c.nowMs;
}

// A gathering of 10 ms waits 490 ms before the next; one too short to measure waits for
// nothing; a write's or the end's gathering (made whatever the pace) sets the pace too.
TEST(GatherPace, GathersAtMostAFiftiethOfTheTime) {
    constexpr int64_t Ms = 1'000'000;
    GatherPace pace;
    EXPECT_TRUE(pace.Due(1000 * Ms));  // the first call
    pace.Gathered(1000 * Ms, 1010 * Ms);
    struct Case {
        int64_t nowMs;
        bool due;
    } cases[] = {{1010, false}, {1499, false}, {1500, true}, {1005, true}};  // last: clock back
    for (const Case& c : cases) EXPECT_EQ(pace.Due(c.nowMs * Ms), c.due) << c.nowMs;
    pace.Gathered(1500 * Ms, 1500 * Ms);
    EXPECT_TRUE(pace.Due(1500 * Ms));
    pace.Gathered(1600 * Ms, 1602 * Ms);
    EXPECT_FALSE(pace.Due(1699 * Ms));
    EXPECT_TRUE(pace.Due(1700 * Ms));
}

}  // namespace
