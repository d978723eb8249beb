// The monitor screen's set-up, its status line and the clear.
#include "monitor/monitor_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "monitor_fixture.h"
#include "stations/counter_resets.h"

using harness::AttrAt;
using harness::CharAt;
using harness::RowText;
using harness::TextAt;
using namespace monitor_test;

namespace {

const std::string BoxTops =
    "┌Stns┐┌──Packets───Kbytes┐┌Bdcast┐┌──PPS──Peak┐┌──CRC─Align─Frgmt┐┌MU┐┌─Elasped┐";
// The values sit in fixed columns that other tests read by number: packets in 8 to 16, kilobytes
// in 17 to 25, broadcasts in 28 to 33, the three errors in 49 to 65 and the elapsed time in 72 to
// 79.
const std::string FreshValues =
    "│   0││        0        0││     0││    0     0││    0     0     0││  ││00:00:00│";
const std::string BoxBottoms =
    "└────┘└──────────────────┘└──────┘└───────────┘└─────────────────┘└──┘└────────┘";
// An ASCII row: the text and blanks to column 80.
std::string Padded(std::string text) {
    // The size counts bytes, so a box-drawing character, three bytes in UTF-8, would leave the row
    // short of 80 columns.
    text.resize(80, ' ');
    return text;
}

// The year is written as years since 1900, so 2026 appears as 126.
const std::string FreshTitle =
    Padded("          Ethernet Monitoring Started/Cleared on 12/22/126 at 10:30:00");
const std::string GridLegendRow =
    "       F2-Stn ID  F3-Sort Stn  F4-Sort Cnt  F5-Cnt/Kb/%  F6-Pkt/Sky  F7-Clr     ";

class SetUpScreen : public MonitorTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The parameter is the colour flag, needed here because the fixture builds its Ui in the
    // constructor, before the test body runs.
    SetUpScreen() : MonitorTest(GetParam()) {}
};

TEST_P(SetUpScreen, FrameStatusLineAndStateOfAFreshRun) {
    // What a previous run may have left behind.
    grid.Counts = CountMode::Percent;
    // Each flag gets the opposite of its fresh value, so the checks after Begin fail if the set-up
    // leaves one alone.
    run.ExitRequested = true;
    run.ChartShown = true;
    run.Chart.PerSecond = false;
    counter.BroadcastsChanged = counter.ErrorsChanged = grid.NewStationMark = true;
    run.Elapsed.MinuteElapsed = true;

    Begin();

    EXPECT_EQ(RowText(1), FreshTitle);
    EXPECT_EQ(RowText(22), BoxTops);
    EXPECT_EQ(RowText(23), FreshValues);
    EXPECT_EQ(RowText(24), BoxBottoms);
    EXPECT_EQ(RowText(25), GridLegendRow);
    for (int y = 2; y <= 21; ++y) {
        // Code 179 is the vertical bar of code page 437. Bars in columns 20, 40, 60 and 80 over 20
        // rows make 80 cells of 19 characters, all blank while the table is empty.
        for (int x = 1; x <= 80; ++x) {
            EXPECT_EQ(CharAt(x, y), x % 20 == 0 ? 179 : ' ') << x << "," << y;
            EXPECT_EQ(AttrAt(x, y), Attr(ColourScheme.ScreenBody)) << x << "," << y;
        }
    }

    const uint8_t heading = Attr(ColourScheme.Heading), body = Attr(ColourScheme.ScreenBody);
    for (int x = 1; x <= 80; ++x) {
        EXPECT_EQ(AttrAt(x, 1), Attr(ColourScheme.TitleBar)) << x;
        EXPECT_EQ(AttrAt(x, 22), heading) << x;  // borders and labels alike
        EXPECT_EQ(AttrAt(x, 24), heading) << x;
        EXPECT_EQ(AttrAt(x, 25), Attr(ColourScheme.KeyLegend)) << x;
        // Only the bars take the heading colour on the value row; the values and the blanks around
        // them take the body colour.
        const bool border = CharAt(x, 23) == 179;
        EXPECT_EQ(AttrAt(x, 23), border ? heading : body) << x;
    }

    EXPECT_FALSE(screen.IsCursorVisible());
    EXPECT_EQ(grid.Counts, CountMode::Packets);
    EXPECT_FALSE(run.ExitRequested);
    EXPECT_FALSE(run.ChartShown);
    EXPECT_TRUE(run.Chart.PerSecond);
    EXPECT_FALSE(counter.BroadcastsChanged);
    EXPECT_FALSE(counter.ErrorsChanged);
    EXPECT_FALSE(grid.NewStationMark);
    EXPECT_FALSE(run.Elapsed.MinuteElapsed);
    EXPECT_EQ(timer.ReadTimerSeconds(), 0);
    EXPECT_EQ(run.Elapsed.LastTimerSecond, 0);
    // The length is passed explicitly so that the comparison doesn't depend on a terminator after
    // the eight characters.
    EXPECT_EQ(std::string(run.Clock.Text, 8), "00:00:00");
    EXPECT_EQ(totals.ReadTotalBytes(), 999);
    // Slot 0 is the tree head and no station, so 0 means that no frame has been assigned to a
    // station yet.
    EXPECT_EQ(counter.CurrentStation, 0);
    EXPECT_EQ(counter.PreviousKey, 0u);
    EXPECT_NE(con.ticks.CurrentTickHandler().handler, nullptr);
}

INSTANTIATE_TEST_SUITE_P(ColourAndMonochrome, SetUpScreen, ::testing::Bool());

TEST_F(MonitorTest, SetUpShowsTheStationsAlreadyInTheTable) {
    Enter(0x31, "alpha");
    Enter(0x32);
    Enter(0x33);
    // The run's start must zero the packets and keep the bytes, so both get values that show the
    // difference.
    stations.Table[2].PacketCount = 7;
    stations.Table[2].ByteCount = 5999;
    // The identifier mode survives the start of a run, whereas the count mode goes back to
    // packets.
    grid.Ids = IdMode::Name;
    Begin();

    EXPECT_EQ(Status(1, 6), "│   3│");
    // Entered by hand, so not seen yet: the dash, in the station's cell.
    EXPECT_EQ(TextAt(1, 2, 19), "alpha             -");
    // Slot n is drawn on row n + 1, so this is the third station. It has no name, and name mode
    // leaves its identifier blank.
    EXPECT_EQ(TextAt(1, 4, 19), "                  -");
    EXPECT_EQ(stations.Table[2].PacketCount, 0);
    EXPECT_EQ(stations.Table[2].ByteCount, 5999);
    EXPECT_EQ(grid.Ids, IdMode::Name);
}

TEST_F(MonitorTest, OneFrameOfSixtyBytesAfterAClearShowsOneKilobyte) {
    Begin();
    // Totals start at 999 bytes so that whole division by 1000 rounds up: 999 + 60 = 1059 gives 1,
    // where 60 alone would give 0.
    Pass(FrameFrom(0x4F, 60));
    Tick();
    EXPECT_EQ(Status(8, 18), "        1        1");
    EXPECT_EQ(TextAt(1, 2, 19), "804A0000004F      1");

    harness::PushKey(harness::Key::F7);
    Tick();
    EXPECT_EQ(totals.ReadTotalPackets(), 0);
    EXPECT_EQ(totals.ReadTotalBytes(), 999);
    EXPECT_EQ(Status(8, 18), "        0        0");
    // The station has been seen, so its cleared counter reads 0 and not the dash of a station
    // entered by hand.
    EXPECT_EQ(TextAt(1, 2, 19), "804A0000004F      0");
    Pass(FrameFrom(0x4F, 60));
    Tick();
    EXPECT_EQ(Status(8, 18), "        1        1");
}

TEST_F(MonitorTest, AClearInKilobyteModeKeepsTheStationsKilobytes) {
    Begin();
    // The station and the totals both reach 999 + 20 * 1000 = 20999 bytes, which shows as 20.
    for (int i = 0; i < 20; ++i) Pass(FrameFrom(0x30, 1000));
    harness::PushKey(harness::Key::F5);
    Tick();
    ASSERT_EQ(grid.Counts, CountMode::Kilobytes);
    EXPECT_EQ(TextAt(1, 2, 19), "804A00000030    20K");
    EXPECT_EQ(Status(17, 9), "       20");

    harness::PushKey(harness::Key::F7);
    Tick();
    // The clear puts only the network's bytes back to 999; the station still holds 20999.
    EXPECT_EQ(TextAt(1, 2, 19), "804A00000030    20K");
    EXPECT_EQ(Status(17, 9), "        0");
    EXPECT_EQ(grid.Counts, CountMode::Kilobytes);
}

// A value too long for its field is written in thousands, millions or billions, so that no
// field runs into the next one; the kilobytes keep a blank after the packets.
TEST_F(MonitorTest, StatusValuesThatOutgrowTheirFieldsAreScaled) {
    struct Case {
        int64_t packets, bytes, broadcasts, crc;
        const char* row;     // columns 7..34
        const char* errors;  // columns 48..66
    };
    // Scaling drops digits without rounding and takes the first unit that fits. 123456789012
    // broadcasts have six columns: 123456789k and 123456M are too long, so 123G is written. For
    // kilobytes the suffix scales the kilobyte figure: 999999999999 bytes are 999999999 kilobytes,
    // whose nine digits would touch the packets, hence 999999k.
    const Case cases[] = {
        {123456789, 99999999999, 999999, 99999, "│123456789 99999999││999999│",
         "│99999     0     0│"},
        {1234567890, 999999999999, 1000000, 100000, "│ 1234567k  999999k││ 1000k│",
         "│ 100k     0     0│"},
        {9223372036854775807, 9223372036854775807, 123456789012, 1234567890,
         "│ 9223372T 9223372G││  123G│", "│1234M     0     0│"},
    };
    for (const Case& c : cases) {
        Begin();
        totals.TotalPackets = c.packets;
        totals.TotalBytes = c.bytes;
        totals.Broadcasts = c.broadcasts;
        totals.CrcErrors = c.crc;
        // The totals are set behind the counter's back, and a tick writes broadcasts and errors
        // only when these flags report a change.
        counter.BroadcastsChanged = counter.ErrorsChanged = true;
        Tick();
        EXPECT_EQ(Status(7, 28), c.row);
        EXPECT_EQ(Status(48, 19), c.errors);
        monitor.EndMonitorRun();
    }
    Begin();
    // A scaled value is on the screen before the clear, so a leftover digit or suffix would show
    // in the last check.
    totals.TotalPackets = 1234567890;
    Tick();
    harness::PushKey(harness::Key::F7);
    Tick();
    EXPECT_EQ(Status(7, 20), "│        0        0│");
}

TEST_F(MonitorTest, TheClearResetsCountsAndElapsedTimeButNotTheTimer) {
    Begin();
    for (int i = 0; i < 3; ++i) Second();
    Pass(FrameFrom(0x30));
    Pass(Events(true, true, true, true));
    Second();
    ASSERT_EQ(TextAt(72, 23, 8), "00:00:04");
    ASSERT_EQ(timer.ReadTimerSeconds(), 4);

    // A new date and time shows that the title takes the moment of the clear, not that of the
    // run's start.
    harness::SetDateTime({2026, 12, 23, 9, 5, 7});
    harness::PushKey(harness::Key::F7);
    Tick();
    EXPECT_EQ(RowText(23),
              "│   1││        0        0││     0││    0     0││    0     0     0││  ││00:00:00│");
    EXPECT_EQ(timer.ReadTimerSeconds(), 4);
    // Elapsed time is measured from this mark. At the next timer second, 5 - 4 = 1, so the clock
    // restarts at 1 although the timer runs on.
    EXPECT_EQ(run.Elapsed.LastTimerSecond, 4);
    // Only the date changes on the title line, and the shorter date leaves nothing behind.
    EXPECT_EQ(RowText(1),
              Padded("          Ethernet Monitoring Started/Cleared on 12/23/126 at 9:05:07"));
    Second();
    EXPECT_EQ(TextAt(72, 23, 8), "00:00:01");
}

// The exported counters since the start keep what a clear throws away: they are told before
// the clear, with the counts as they stood.
struct RecordingResets : CounterResets {
    explicit RecordingResets(const Stations& s) : stations(s) {}
    void RetireStationPackets() override {
        // The count is read during the call, so the text shows whether the station was still
        // untouched at that moment.
        events.push_back("stations " + std::to_string(stations.Table[1].PacketCount));
    }
    // No clear is expected to make this call; if one did, the extra entry would break the
    // comparison of the event lists.
    void RetireStationTable() override { events.push_back("table"); }
    void RetireNetworkTotals(const NetworkCounts& n) override {
        events.push_back("network " + std::to_string(n.TotalPackets) + " " +
                         std::to_string(n.TotalBytes) + " " + std::to_string(n.Broadcasts) + " " +
                         std::to_string(n.CrcErrors) + " " + std::to_string(n.AlignErrors) + " " +
                         std::to_string(n.Fragments));
    }
    const Stations& stations;
    std::vector<std::string> events;
};

TEST_F(MonitorTest, EveryClearRetiresTheCountsItIsAboutToReset) {
    RecordingResets resets(stations);
    monitor.SetCounterResets(&resets);
    Enter(0x31);
    stations.Table[1].PacketCount = 5;
    Begin();
    // Starting a run also clears, so the 5 packets are reported first. The network's bytes are
    // still 0 here, as the 999 is set by that first clear.
    const std::vector<std::string> atStart = {"stations 5", "network 0 0 0 0 0 0"};
    EXPECT_EQ(resets.events, atStart);
    EXPECT_EQ(stations.Table[1].PacketCount, 0);

    Pass(FrameFrom(0x31, 100));
    Pass(FrameFrom(0x31, 200));
    Pass(Events(true, true, true, false));
    // Dropping the entries from the start leaves only those that F7 causes.
    resets.events.clear();
    Press(harness::Key::F7);
    // The bytes are 999 + 100 + 200 = 1299, so the starting 999 is included in what is reported.
    // The last four figures are broadcasts, CRC errors, align errors and fragments.
    const std::vector<std::string> atClear = {"stations 2", "network 2 1299 1 1 0 1"};
    EXPECT_EQ(resets.events, atClear);
    EXPECT_EQ(totals.ReadTotalPackets(), 0);
    EXPECT_EQ(totals.Broadcasts, 0);
}

}  // namespace
