// The series a real source's record writes, line by line: counters keyed by address alone, the
// names and vendors in the info series, what each station received, when it came and went,
// the frames of stations the full table had no room for, the link's gauge and the cap on the
// stations with series of their own.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/counter_ledger.h"
#include "export/metrics.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/engine.h"

namespace {

// Bytes two and three are fixed, so a first byte of 0x00 gives the prefix 00:1B:21 that the
// fixture's vendor text lists. A first byte of 0x02 sets the locally administered bit and matches
// no vendor there.
StationAddress Address(uint8_t first, uint8_t last) {
    const char bytes[6] = {static_cast<char>(first), 0x1B, 0x21, 0, 0, static_cast<char>(last)};
    return StationAddress(std::string_view(bytes, 6));
}

// How many stations a view has room for, index 0 included, whether they are an array or a
// list made to the real sources' size.
template <typename View>
std::size_t Room(const View& view) {
    // The requires test is settled when the template is instantiated, and the branch not taken is
    // discarded, so this compiles for a Stations member that std::size cannot measure. Such a view
    // is taken to have RealStations + 1 places.
    if constexpr (requires { std::size(view.Stations); }) {
        return std::size(view.Stations);
    } else {
        return std::size_t{RealStations} + 1;
    }
}

// Splits the text into lines without their newlines. The last line must end with a newline too,
// because each step starts one past the newline just found. Empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A record gathered from an engine's view made by hand: the fields as the engine fills them.
class EngineSeries : public ::testing::Test {
  protected:
    EngineSeries() {
        // The one listed prefix is the one Address makes with a first byte of 0x00. Its "Intel
        // Corporate" comes out as the vendor "Intel" and in default names such as "Intel-000002".
        names.LoadVendorText(
            "Registry,Assignment,Organization Name,Organization Address\n"
            "MA-L,001B21,Intel Corporate,Malaysia\n");
        // Comes out as the quorvane_station_limit gauge.
        view->StationLimit = 4;
    }

    // Counts up before it stores, so the first station lands at index 1 and index 0 stays unused.
    // The returned reference lets a test set the received counts and times afterwards. The view's
    // Totals are left alone, so a test that checks them sets them itself.
    EngineStation& Add(uint8_t first, uint8_t last, int64_t packets, int64_t bytes) {
        EngineStation& s = view->Stations[++view->StationCount];
        s = EngineStation{};
        s.Address = Address(first, last);
        s.Packets = packets;
        s.Bytes = bytes;
        return s;
    }
    // The stations the engine found, joined to the screens' table as the ticks join them.
    void Join() {
        // FindStation gives 0 for an address the table lacks. Stations already there are skipped,
        // so joining again neither adds them twice nor overwrites a name a test has changed.
        for (uint16_t i = 1; i <= view->StationCount; ++i)
            if (stations.FindStation(view->Stations[i].Address) == 0)
                stations.InsertStation(view->Stations[i].Address,
                                       names.NameForNewStation(view->Stations[i].Address).View(),
                                       true);
    }
    // Gathers afresh on every call, so changes to the view, the names or the settings show in the
    // next text. The same Metrics object serves all calls in a test, which is how cap members
    // carry over from one text to the next.
    std::vector<std::string> Text() {
        metrics.GatherEngineRecord("eth0", *view, 3, &names, *record);
        std::string text;
        FormatMetricsRecord(*record, text);
        return Lines(text);
    }
    // The sample lines of a text: no HELP or TYPE.
    static std::vector<std::string> Samples(const std::vector<std::string>& lines) {
        // HELP and TYPE lines are the ones that start with '#'; what remains keeps its order, so
        // two results can be compared index by index.
        std::vector<std::string> samples;
        for (const std::string& line : lines)
            if (line.rfind('#', 0) != 0) samples.push_back(line);
        return samples;
    }

    SystemNames names;
    Stations stations;
    // Built from stations, and metrics below from both, so these three must stay declared in this
    // order.
    CounterLedger ledger{stations};
    Metrics metrics{stations, ledger};
    std::unique_ptr<EngineView> view = std::make_unique<EngineView>();
    std::unique_ptr<MetricsRecord> record = std::make_unique<MetricsRecord>();
};

TEST_F(EngineSeries, EveryFamilyLineByLine) {
    // Without this the text has no quorvane_link_up family, as the end of this test checks.
    metrics.SetLinkGauge(true);
    EngineStation& intel = Add(0x00, 0x02, 40, 4000);
    intel.ReceivedPackets = 7;
    intel.ReceivedBytes = 700;
    // The nanoseconds are written as seconds with three decimals, so this value appears as
    // 1766000000.123.
    intel.FirstSeenNs = 1'766'000'000'123'456'789;
    intel.LastSeenNs = 1'766'000'060'000'000'000;
    EngineStation& local = Add(0x02, 0x01, 5, 300);  // locally administered: no vendor
    local.FirstSeenNs = 1'766'000'001'000'000'000;
    local.LastSeenNs = 1'766'000'001'000'000'000;
    Add(0x02, 0x09, 1, 60);  // no time known: no seen series
    EngineTotals& t = view->Totals;
    // The totals cover tracked and untracked frames alike: 40 + 5 + 1 = 46 frames from the three
    // stations plus 11 untracked make the 57 expected below, and 4360 + 990 bytes make 5350.
    t.Packets = 46 + 11;
    t.Bytes = 4360 + 990;
    t.UntrackedPackets = 11;
    t.UntrackedBytes = 990;
    t.Drops = 2;
    Join();
    // Must follow Join, which puts the station in the table. The quotes in the name check label
    // escaping: each comes out with a backslash before it. The info series takes its name from
    // this table, not from the engine's view.
    stations.Table[stations.FindStation(Address(0x02, 0x01))].Name = "build \"srv\"";

    // The order is part of what is checked: HELP and TYPE come before a family's samples, and the
    // samples of a station family run by address. Counters at zero are still written, while a
    // station with no times is left out of the two seen families.
    const std::vector<std::string> expected = {
        "# HELP quorvane_packets_total Frames counted since Quorvane started.",
        "# TYPE quorvane_packets_total counter",
        "quorvane_packets_total{source=\"eth0\"} 57",
        "# HELP quorvane_bytes_total Bytes in the frames counted since Quorvane started.",
        "# TYPE quorvane_bytes_total counter",
        "quorvane_bytes_total{source=\"eth0\"} 5350",
        "# HELP quorvane_broadcasts_total Broadcast frames since Quorvane started.",
        "# TYPE quorvane_broadcasts_total counter",
        "quorvane_broadcasts_total{source=\"eth0\"} 0",
        "# HELP quorvane_crc_errors_total Frames with a CRC error since Quorvane started.",
        "# TYPE quorvane_crc_errors_total counter",
        "quorvane_crc_errors_total{source=\"eth0\"} 0",
        "# HELP quorvane_alignment_errors_total Frames with an alignment error since Quorvane "
        "started.",
        "# TYPE quorvane_alignment_errors_total counter",
        "quorvane_alignment_errors_total{source=\"eth0\"} 0",
        "# HELP quorvane_fragments_total Fragments (runt frames) since Quorvane started.",
        "# TYPE quorvane_fragments_total counter",
        "quorvane_fragments_total{source=\"eth0\"} 0",
        "# HELP quorvane_capture_drops_total Frames the capture dropped since Quorvane started.",
        "# TYPE quorvane_capture_drops_total counter",
        "quorvane_capture_drops_total{source=\"eth0\"} 2",
        "# HELP quorvane_untracked_packets_total Frames from stations the full station table had "
        "no room for.",
        "# TYPE quorvane_untracked_packets_total counter",
        "quorvane_untracked_packets_total{source=\"eth0\"} 11",
        "# HELP quorvane_untracked_bytes_total Bytes in the frames from stations the full station "
        "table had no room for.",
        "# TYPE quorvane_untracked_bytes_total counter",
        "quorvane_untracked_bytes_total{source=\"eth0\"} 990",
        "# HELP quorvane_stations Stations in the station table.",
        "# TYPE quorvane_stations gauge",
        "quorvane_stations{source=\"eth0\"} 3",
        "# HELP quorvane_station_limit The most stations the station table holds.",
        "# TYPE quorvane_station_limit gauge",
        "quorvane_station_limit{source=\"eth0\"} 4",
        "# HELP quorvane_packets_per_second Frames counted in the last second.",
        "# TYPE quorvane_packets_per_second gauge",
        "quorvane_packets_per_second{source=\"eth0\"} 3",
        "# HELP quorvane_link_up 1 while the interface's link is up, else 0.",
        "# TYPE quorvane_link_up gauge",
        "quorvane_link_up{source=\"eth0\"} 1",
        "# HELP quorvane_station_info The station's name and vendor, 1 for every station with "
        "series.",
        "# TYPE quorvane_station_info gauge",
        "quorvane_station_info{source=\"eth0\",address=\"00:1b:21:00:00:02\","
        "name=\"Intel-000002\",vendor=\"Intel\"} 1",
        "quorvane_station_info{source=\"eth0\",address=\"02:1b:21:00:00:01\","
        "name=\"build \\\"srv\\\"\",vendor=\"\"} 1",
        "quorvane_station_info{source=\"eth0\",address=\"02:1b:21:00:00:09\","
        "name=\"Local-000009\",vendor=\"\"} 1",
        "# HELP quorvane_station_packets_total Frames from the station since Quorvane started.",
        "# TYPE quorvane_station_packets_total counter",
        "quorvane_station_packets_total{source=\"eth0\",address=\"00:1b:21:00:00:02\"} 40",
        "quorvane_station_packets_total{source=\"eth0\",address=\"02:1b:21:00:00:01\"} 5",
        "quorvane_station_packets_total{source=\"eth0\",address=\"02:1b:21:00:00:09\"} 1",
        "# HELP quorvane_station_bytes_total Bytes in the frames from the station since Quorvane "
        "started.",
        "# TYPE quorvane_station_bytes_total counter",
        "quorvane_station_bytes_total{source=\"eth0\",address=\"00:1b:21:00:00:02\"} 4000",
        "quorvane_station_bytes_total{source=\"eth0\",address=\"02:1b:21:00:00:01\"} 300",
        "quorvane_station_bytes_total{source=\"eth0\",address=\"02:1b:21:00:00:09\"} 60",
        "# HELP quorvane_station_received_packets_total Unicast frames to the station since "
        "Quorvane started.",
        "# TYPE quorvane_station_received_packets_total counter",
        "quorvane_station_received_packets_total{source=\"eth0\",address=\"00:1b:21:00:00:02\"} 7",
        "quorvane_station_received_packets_total{source=\"eth0\",address=\"02:1b:21:00:00:01\"} 0",
        "quorvane_station_received_packets_total{source=\"eth0\",address=\"02:1b:21:00:00:09\"} 0",
        "# HELP quorvane_station_received_bytes_total Bytes in the unicast frames to the station "
        "since Quorvane started.",
        "# TYPE quorvane_station_received_bytes_total counter",
        "quorvane_station_received_bytes_total{source=\"eth0\",address=\"00:1b:21:00:00:02\"} 700",
        "quorvane_station_received_bytes_total{source=\"eth0\",address=\"02:1b:21:00:00:01\"} 0",
        "quorvane_station_received_bytes_total{source=\"eth0\",address=\"02:1b:21:00:00:09\"} 0",
        "# HELP quorvane_station_first_seen_timestamp_seconds When the station's first frame was "
        "counted (Unix time; a replay's own).",
        "# TYPE quorvane_station_first_seen_timestamp_seconds gauge",
        "quorvane_station_first_seen_timestamp_seconds{source=\"eth0\",address=\"00:1b:21:00:00:"
        "02\"} 1766000000.123",
        "quorvane_station_first_seen_timestamp_seconds{source=\"eth0\",address=\"02:1b:21:00:00:"
        "01\"} 1766000001.000",
        "# HELP quorvane_station_last_seen_timestamp_seconds When the station's last frame was "
        "counted (Unix time; a replay's own).",
        "# TYPE quorvane_station_last_seen_timestamp_seconds gauge",
        "quorvane_station_last_seen_timestamp_seconds{source=\"eth0\",address=\"00:1b:21:00:00:"
        "02\"} 1766000060.000",
        "quorvane_station_last_seen_timestamp_seconds{source=\"eth0\",address=\"02:1b:21:00:00:"
        "01\"} 1766000001.000",
    };
    const std::vector<std::string> lines = Text();
    // Stops the test when the counts differ, so the loop below cannot index past the end of the
    // shorter list.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;

    // The link's gauge follows the source's condition.
    for (const std::string_view condition : {"link down", "link gone", "kern"}) {
        // The text is copied without a terminating zero, so the length set on the next line must
        // go with it; "kern" would otherwise be read with the tail of the longer condition before
        // it.
        condition.copy(view->Condition, sizeof view->Condition);
        view->ConditionLength = static_cast<uint8_t>(condition.size());
        const std::vector<std::string> now = Text();
        // A condition that does not speak of the link leaves the gauge at 1; "link down" and "link
        // gone" both turn it to 0.
        const bool up = condition == "kern";
        // Counts whole lines, so it requires exactly one sample with the right value, not merely
        // that one is present.
        EXPECT_EQ(std::count(now.begin(), now.end(),
                             std::string("quorvane_link_up{source=\"eth0\"} ") + (up ? "1" : "0")),
                  1)
            << condition;
    }
    // Not a live interface: no gauge at all.
    metrics.SetLinkGauge(false);
    for (const std::string& line : Text()) EXPECT_EQ(line.find("quorvane_link_up"), line.npos);
}

// A rename on the names screen changes the info series and nothing else: every counter's
// series goes on.
TEST_F(EngineSeries, ARenameChangesOnlyTheInfoLine) {
    // A received count above zero gives the comparison a received series with a value to lose,
    // besides the sent counts.
    Add(0x00, 0x02, 40, 4000).ReceivedPackets = 3;
    Add(0x02, 0x01, 5, 300);
    Join();
    const std::vector<std::string> before = Samples(Text());
    stations.Table[stations.FindStation(Address(0x00, 0x02))].Name = "build-srv";
    const std::vector<std::string> after = Samples(Text());
    // With equal sizes and a fixed order, the same index means the same series in both texts, so
    // the loop below can pair them up.
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::pair<std::string, std::string>> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed.emplace_back(before[i], after[i]);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first,
              "quorvane_station_info{source=\"eth0\",address=\"00:1b:21:00:00:02\","
              "name=\"Intel-000002\",vendor=\"Intel\"} 1");
    // The vendor stays "Intel" after the rename because it follows from the address, not from the
    // name.
    EXPECT_EQ(changed[0].second,
              "quorvane_station_info{source=\"eth0\",address=\"00:1b:21:00:00:02\","
              "name=\"build-srv\",vendor=\"Intel\"} 1");
}

// --metrics-stations: the first N stations the engine found keep series of their own for
// good; the rest, and every later one, are summed as the other stations.
TEST_F(EngineSeries, TheCapKeepsTheFirstStationsSeen) {
    // Set before the first text is gathered, since the members are chosen as records are gathered.
    metrics.SetStationCap(2);
    // The addresses are out of order on purpose for the check: the members are 30 and 10, the
    // first two in the engine's list, yet their lines come out sorted, 10 before 30. The third
    // station alone makes up the other sum, 30 frames and 3000 bytes.
    Add(0x02, 0x30, 10, 1000);
    Add(0x02, 0x10, 20, 2000);
    Add(0x02, 0x20, 30, 3000);  // lower than the first one's address, still not a member
    Join();
    // This address sorts below all three others, so choosing members by the table's order would
    // let it take a place. No line may appear for it.
    stations.InsertStation(Address(0x02, 0x05), "Added", true);  // the engine never saw it
    const auto series = [this] {
        std::vector<std::string> kept;
        // Keeps the per-station packet counters and both sums of the other stations. The
        // "received" test is needed because the received counter's name also contains
        // "packets_total", and the prefix test drops the whole source's counters.
        for (const std::string& line : Samples(Text()))
            if (line.find("packets_total") != line.npos && line.find("received") == line.npos &&
                line.rfind("quorvane_station_", 0) == 0)
                kept.push_back(line);
            else if (line.rfind("quorvane_other_stations_", 0) == 0)
                kept.push_back(line);
        return kept;
    };
    EXPECT_EQ(series(), (std::vector<std::string>{
                            "quorvane_station_packets_total{source=\"eth0\",address=\"02:1b:21:00:"
                            "00:10\"} 20",
                            "quorvane_station_packets_total{source=\"eth0\",address=\"02:1b:21:00:"
                            "00:30\"} 10",
                            "quorvane_other_stations_packets_total{source=\"eth0\"} 30",
                            "quorvane_other_stations_bytes_total{source=\"eth0\"} 3000",
                        }));

    // More frames, and a new station: the members stay, the other sum only grows.
    view->Stations[3].Packets = 31;
    view->Stations[3].Bytes = 3100;
    // The newcomer has the lowest address and still goes into the sum: 31 + 4 = 35 frames and 3100
    // + 400 = 3500 bytes. It is not joined to the table, so the sum must come from the engine's
    // view.
    Add(0x02, 0x01, 4, 400);
    EXPECT_EQ(series(), (std::vector<std::string>{
                            "quorvane_station_packets_total{source=\"eth0\",address=\"02:1b:21:00:"
                            "00:10\"} 20",
                            "quorvane_station_packets_total{source=\"eth0\",address=\"02:1b:21:00:"
                            "00:30\"} 10",
                            "quorvane_other_stations_packets_total{source=\"eth0\"} 35",
                            "quorvane_other_stations_bytes_total{source=\"eth0\"} 3500",
                        }));
    // Two info lines: the members'.
    int info = 0;
    // The opening brace limits the match to samples, and HELP and TYPE lines start with '#'. Each
    // match adds 1, as a bool converts to an int.
    for (const std::string& line : Text()) info += line.rfind("quorvane_station_info{", 0) == 0;
    EXPECT_EQ(info, 2);
}

// The generator's stations under a cap: the members are the first gathered, and stay members
// across a clear of the table (their counts then come from the ledger).
TEST(GeneratorSeries, TheCapKeepsTheFirstStationsGathered) {
    // Works on the station table directly, with no engine view: the counts are set in its rows and
    // FormatMetrics reads them from there and from the ledger.
    Stations stations;
    CounterLedger ledger{stations};
    Metrics metrics{stations, ledger};
    metrics.SetStationCap(1);
    const auto add = [&stations](uint8_t last, int64_t packets) {
        // InsertStation returns the row's index, through which the counts are set. Rows are
        // changed in place, so the next text shows them.
        const uint16_t i = stations.InsertStation(Address(0x02, last), "S", true);
        stations.Table[i].PacketCount = packets;
        stations.Table[i].ByteCount = 999 + 10 * packets;
    };
    const auto text = [&metrics] {
        // The first call, with no buffer, only returns the length needed; the second fills a
        // string of that size. Nothing may change between the two, or the length would no longer
        // fit the text.
        std::string out(metrics.FormatMetrics(MetricsSnapshot{"synthetic", {}, 0, 0}, nullptr, 0),
                        '\0');
        metrics.FormatMetrics(MetricsSnapshot{"synthetic", {}, 0, 0}, out.data(), out.size());
        return out;
    };
    add(0x09, 4);
    // The text is thrown away; the call matters because it gathers station 09 and so makes it the
    // one member. Station 01 sorts lower but arrives after the place is taken.
    text();
    add(0x01, 6);
    std::string now = text();
    EXPECT_NE(now.find("quorvane_station_packets_total{source=\"synthetic\",address=\"02:1b:21:"
                       "00:00:09\"} 4\n"),
              now.npos)
        << now;
    EXPECT_EQ(now.find("address=\"02:1b:21:00:00:01\""), now.npos) << now;
    EXPECT_NE(now.find("quorvane_other_stations_packets_total{source=\"synthetic\"} 6\n"), now.npos)
        << now;
    // The ledger must take over the counts before the table is cleared, because clearing removes
    // the rows that hold them. In the other order station 09 would lose its 4 frames and the other
    // sum its 6.
    ledger.RetireStationTable();
    stations.ClearStationTable();
    add(0x01, 1);
    now = text();
    // Station 09 is no longer in the table, so its 4 comes from the ledger alone. The other sum
    // joins both sources: 6 retired frames plus 1 from the new row make 7.
    EXPECT_NE(now.find("address=\"02:1b:21:00:00:09\"} 4\n"), now.npos) << now;
    EXPECT_NE(now.find("quorvane_other_stations_packets_total{source=\"synthetic\"} 7\n"), now.npos)
        << now;
    // None of a real source's families.
    EXPECT_EQ(now.find("received"), now.npos);
    // The generator's text leaves these families out entirely, so even their HELP and TYPE lines
    // must be missing; hence the search runs over the whole text.
    EXPECT_EQ(now.find("untracked"), now.npos);
    EXPECT_EQ(now.find("seen_timestamp"), now.npos);
}

// A record of a table the size of a real source's: every station's lines come out whole.
TEST_F(EngineSeries, AFullRealTableIsWrittenWhole) {
    // Room counts the unused index 0, so holding RealStations stations takes one place more than
    // that. With fewer, the loop below would write past the end of the view.
    if (Room(*view) <= RealStations) GTEST_SKIP() << "the engine's view holds fewer";
    view->StationLimit = RealStations;
    for (uint32_t i = 0; i < RealStations; ++i) {
        EngineStation& s = view->Stations[++view->StationCount];
        // The last two bytes carry the index, high byte first, so every station gets an address of
        // its own: 258 gives 01 and 02.
        const char bytes[6] = {0x02, 0, 0, 0, static_cast<char>(i >> 8), static_cast<char>(i)};
        s = EngineStation{};
        s.Address = StationAddress(std::string_view(bytes, 6));
        // INT64_MAX has 19 digits, the longest a positive count can be, so the packet lines are as
        // long as their value can make them.
        s.Packets = INT64_MAX;
        s.Bytes = 1;
        // Both times must be set, or the two seen families would have no lines and the count below
        // would fall short.
        s.FirstSeenNs = s.LastSeenNs = 1'766'000'000'000'000'000;
    }
    std::size_t series = 0;
    for (const std::string& line : Samples(Text()))
        series +=
            line.rfind("quorvane_station_", 0) == 0 && line.rfind("quorvane_station_limit", 0) != 0;
    // Seven lines for each station: info, packets, bytes, received packets, received bytes, first
    // seen and last seen. The received counts are zero here and are still written.
    EXPECT_EQ(series, 7u * RealStations);
}

}  // namespace
