// The monitor loop: counting frames and events, new stations, the per-tick and per-second
// work, the error tone and the key commands in both views.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/random.h"
#include "console/timer.h"
#include "harness.h"
#include "menu_state.h"
#include "monitor/monitor.h"
#include "monitor/rate_chart.h"
#include "monitor/rate_timer.h"
#include "monitor_fixture.h"

using harness::AttrAt;
using harness::RowText;
using harness::TextAt;
using namespace monitor_test;

namespace {

TEST_F(MonitorTest, APassWithoutAStationStillCountsItsEvents) {
    Begin();
    Pass(Events(true, true, true, true));
    Pass(Events(true, false, false, false));
    EXPECT_EQ(totals.Broadcasts, 2);
    EXPECT_EQ(totals.Fragments, 1);
    EXPECT_EQ(totals.CrcErrors, 1);
    EXPECT_EQ(totals.AlignErrors, 1);
    EXPECT_EQ(totals.ReadTotalPackets(), 0);
    EXPECT_EQ(totals.ReadTotalBytes(), 999);
    EXPECT_EQ(stations.Count, 0);
    // Nothing is written before the tick.
    EXPECT_EQ(Status(27, 40), "│     0││    0     0││    0     0     0│");
    Tick();
    EXPECT_EQ(Status(27, 40), "│     2││    0     0││    1     1     1│");
    EXPECT_EQ(Status(8, 9), "        0");
}

TEST_F(MonitorTest, TwoFramesInARowFromOneStationDoOneSearch) {
    Begin();
    Pass(FrameFrom(0x40, 100));
    ASSERT_EQ(stations.Count, 1);
    // With the root link cut, a search would miss the station and insert it again.
    const uint16_t root = stations.Table[0].Right;
    stations.Table[0].Right = 0;
    Pass(FrameFrom(0x40, 200));
    stations.Table[0].Right = root;
    EXPECT_EQ(stations.Count, 1);
    EXPECT_EQ(stations.Table[1].PacketCount, 2);
    EXPECT_EQ(stations.Table[1].ByteCount, 999 + 300);

    // A different address is searched for, and the first one found again after it.
    Pass(FrameFrom(0x41));
    Pass(FrameFrom(0x40));
    EXPECT_EQ(stations.Count, 2);
    EXPECT_EQ(stations.Table[1].PacketCount, 3);
    EXPECT_EQ(stations.Table[2].PacketCount, 1);
    EXPECT_EQ(counter.CurrentStation, 1);
    EXPECT_EQ(totals.ReadTotalPackets(), 4);
    EXPECT_EQ(totals.ReadTotalBytes(), 999 + 100 + 200 + 60 + 60);
}

TEST_F(MonitorTest, ANewStationIsNamedCountedAndDrawnAtOnce) {
    Begin();
    Pass(FrameFrom(0x4F));
    const StationRecord& s = stations.Table[1];
    EXPECT_EQ(s.Name.View(), "Name?-00004F");
    EXPECT_TRUE(s.Seen);
    EXPECT_TRUE(s.Changed);
    EXPECT_EQ(s.PacketCount, 1);
    EXPECT_TRUE(grid.NewStationMark);
    // Before any tick: the count and the identifier, but not yet the counter.
    EXPECT_EQ(Status(1, 6), "│   1│");
    EXPECT_EQ(TextAt(1, 2, 19), "804A0000004F       ");
    EXPECT_EQ(AttrAt(1, 2), 0x07);
    Tick();
    EXPECT_EQ(TextAt(1, 2, 19), "804A0000004F      1");
    EXPECT_EQ(AttrAt(19, 2), 0x70);
    EXPECT_FALSE(s.Changed);

    // In name mode the new cell shows the given name; the six digits are the last three bytes.
    Press(harness::Key::F2);
    SyntheticFrame f = FrameFrom(0x07);
    f.Station = StationAddress(std::string_view("\x80\x4A\x12\xAB\xCD\x07", 6));
    Pass(f);
    EXPECT_EQ(stations.Table[2].Name.View(), "Name?-ABCD07");
    EXPECT_EQ(TextAt(1, 3, 12), "Name?-ABCD07");
    EXPECT_EQ(Status(1, 6), "│   2│");
}

TEST_F(MonitorTest, AStationBeyondTheEightiethSlotIsCountedButNotDrawn) {
    for (int i = 1; i <= 80; ++i) Enter(static_cast<uint8_t>(i), "", 0x10);
    Begin();
    std::string rows;
    for (int y = 2; y <= 21; ++y) rows += RowText(y);
    Pass(FrameFrom(0x4F));
    EXPECT_EQ(stations.Count, 81);
    EXPECT_EQ(stations.Table[81].CellX, 0);
    EXPECT_EQ(Status(1, 6), "│  81│");
    std::string after;
    for (int y = 2; y <= 21; ++y) after += RowText(y);
    EXPECT_EQ(after, rows);
    Tick();
    EXPECT_EQ(stations.Table[81].PacketCount, 1);
    EXPECT_TRUE(stations.Table[81].Changed);  // no cell to refresh, so the mark stays
}

TEST_F(MonitorTest, AFrameFromANewStationWhenTheTableIsFullCountsInTheTotalsOnly) {
    for (int i = 0; i < MaxStations; ++i)
        Enter(static_cast<uint8_t>(i & 0xFF), "", 0x20 + (i >> 8));
    ASSERT_EQ(stations.Count, MaxStations);
    Begin();
    const std::string before = harness::Dump();
    Pass(FrameFrom(0x4F, 500));
    Pass(FrameFrom(0x4F, 500));
    EXPECT_EQ(stations.Count, MaxStations);
    EXPECT_EQ(totals.ReadTotalPackets(), 2);
    EXPECT_EQ(totals.ReadTotalBytes(), 999 + 1000);
    EXPECT_FALSE(grid.NewStationMark);
    EXPECT_EQ(counter.CurrentStation, 0);
    EXPECT_EQ(harness::Dump(), before);
    // The tree head is no station and must not count as one.
    EXPECT_EQ(stations.Table[0].PacketCount, 0);
    EXPECT_FALSE(stations.Table[0].Seen);
    EXPECT_FALSE(stations.Table[0].Changed);
    // A station that is in the table still counts as usual.
    SyntheticFrame known = FrameFrom(0x05);
    known.Station = Address(0x05, 0x20);
    Pass(known);
    EXPECT_EQ(counter.CurrentStation, 6);
    EXPECT_EQ(stations.Table[6].PacketCount, 1);
    Tick();
    EXPECT_EQ(Status(1, 26), "│1024││        3        2│");
}

TEST_F(MonitorTest, ErrorsBetweenTwoTicksGiveOneWriteAndOneBuzz) {
    Begin();
    Tick();
    Pass(Events(false, false, true, false));
    Pass(Events(false, false, true, true));
    EXPECT_TRUE(harness::Tones().empty());
    EXPECT_EQ(Status(49, 17), "    0     0     0");

    Tick();
    EXPECT_EQ(Status(49, 17), "    2     1     0");
    ASSERT_EQ(harness::Tones().size(), 1u);
    EXPECT_EQ(harness::Tones()[0].hz, 40);
    EXPECT_TRUE(run.SpeakerOn);

    // The next quiet tick stops the buzz and does not write the errors again.
    screen.WriteAt(49, 23, "xxxxx");
    Tick();
    EXPECT_EQ(Status(49, 5), "xxxxx");
    ASSERT_EQ(harness::Tones().size(), 2u);
    EXPECT_EQ(harness::Tones()[1].hz, 0);
    EXPECT_FALSE(run.SpeakerOn);
    Tick();
    EXPECT_EQ(harness::Tones().size(), 2u);

    // Errors in consecutive ticks keep it sounding.
    Pass(Events(false, true, false, false));
    Tick();
    Pass(Events(false, true, false, false));
    Tick();
    EXPECT_EQ(Status(49, 17), "    2     1     2");
    ASSERT_EQ(harness::Tones().size(), 4u);
    EXPECT_EQ(harness::Tones()[2].hz, 40);
    EXPECT_EQ(harness::Tones()[3].hz, 40);
    EXPECT_TRUE(harness::ToneSounding());
}

TEST_F(MonitorTest, BroadcastsAreWrittenOnTheFirstTickAfterAChange) {
    Begin();
    Pass(Events(true, false, false, false));
    Tick();
    EXPECT_EQ(Status(28, 6), "     1");
    screen.WriteAt(28, 23, "xxxxxx");
    Tick();
    EXPECT_EQ(Status(28, 6), "xxxxxx");
    Pass(Events(true, false, false, false));
    Tick();
    EXPECT_EQ(Status(28, 6), "     2");
    EXPECT_TRUE(harness::Tones().empty());
}

TEST_F(MonitorTest, TheTimerSecondWritesTheRatesTheClockAndStepsTheSource) {
    Begin();
    for (int i = 0; i < 25; ++i) Pass(FrameFrom(0x30));
    harness::FireTicks(17);
    Pass();
    // 17 ticks: not yet a timer second, but the tick's work.
    EXPECT_EQ(Status(36, 11), "    0     0");
    EXPECT_EQ(Status(8, 9), "       25");
    EXPECT_EQ(TheScriptedSource.secondSteps, 0);
    Second();
    EXPECT_EQ(TheScriptedSource.secondSteps, 1);
    EXPECT_EQ(Status(36, 11), "   25    25");
    EXPECT_EQ(TextAt(72, 23, 8), "00:00:01");
    EXPECT_EQ(run.Elapsed.LastTimerSecond, 1);
    for (int i = 0; i < 3; ++i) Pass(FrameFrom(0x30));
    Second();
    EXPECT_EQ(Status(36, 11), "    3    25");
    EXPECT_EQ(TextAt(72, 23, 8), "00:00:02");
}

// The metrics export paces itself by the wall clock from here: a replay whose capture time has
// stopped at the file's end, or races at top speed, must still reach it at every tick.
TEST_F(MonitorTest, TheTickHookRunsAtEveryTickWhateverTheCaptureClockDoes) {
    struct CountingObserver : TickObserver {
        void OnTick(const MonitorRunState&) override { ++calls; }
        int calls = 0;
    } observer;
    monitor.SetTickObserver(&observer);
    TheScriptedSource.clock = SourceClock::Capture;
    TheScriptedSource.finishWhenEmpty = true;
    Begin();
    Pass(FrameFrom(0x30));
    ASSERT_TRUE(run.SourceFinished);
    const int before = observer.calls;
    for (int i = 0; i < 40; ++i) Tick();
    EXPECT_EQ(timer.ReadTimerSeconds(), 0);
    EXPECT_EQ(observer.calls - before, 40);

    // Many capture seconds in one pass: still one call, at the tick.
    TheScriptedSource.Reset();
    TheScriptedSource.clock = SourceClock::Capture;
    Begin();
    TheScriptedSource.captureTicks = 18 * 10;
    Pass(FrameFrom(0x30));
    EXPECT_GE(timer.ReadTimerSeconds(), 9);
    const int atSeconds = observer.calls;
    Tick();
    EXPECT_EQ(observer.calls - atSeconds, 1);
}

TEST_F(MonitorTest, KeysAreReadOnlyAtTicksAndEveryWaitingKeyThen) {
    Begin();
    harness::PushKeys({harness::Key::F5, harness::Key::F5});
    for (int i = 0; i < 50; ++i) Pass(FrameFrom(0x30));
    EXPECT_EQ(harness::PendingKeyCodes(), 4u);
    EXPECT_EQ(grid.Counts, CountMode::Packets);
    Tick();
    EXPECT_EQ(grid.Counts, CountMode::Percent);
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);
}

// A held key or a paste queues thousands of keys: one tick takes them all, and an Esc among
// them ends the run there, leaving the rest unread.
TEST_F(MonitorTest, AFloodOfKeysIsTakenInOneTickUpToEsc) {
    Begin();
    for (uint8_t b = 0x30; b < 0x38; ++b) Pass(FrameFrom(b));
    for (int i = 0; i < 2500; ++i) harness::PushKeys({harness::Key::Down, harness::Key::Up});
    harness::PushKey(harness::Key::Esc);
    harness::PushKey(harness::Key::F5);
    Tick();
    EXPECT_TRUE(run.ExitRequested);
    EXPECT_EQ(harness::PendingKeyCodes(), 2u);  // the F5 after the Esc
    EXPECT_EQ(grid.Counts, CountMode::Packets);
}

TEST_F(MonitorTest, TheScreenIsPresentedAtMostOncePerTick) {
    harness::ScriptRandom({20, 3});  // 35 draws of active bytes
    generator.InitTrafficGenerator();
    BeginSynthetic(7);
    int ticks = 0, passes = 0;
    const int stationsBefore = stations.Count;
    const int presentsBefore = harness::PresentCount();
    harness::ClearDelays();
    for (; passes < 20000; ++passes) {
        generator.PacingDelayMs = 3;  // every pass waits, and so would present a dirty screen
        monitor.MonitorPass();
        if (passes % 40 == 39) {
            harness::FireTicks(1);
            ++ticks;
        }
    }
    const int presents = harness::PresentCount() - presentsBefore;
    const int newStations = stations.Count - stationsBefore;
    EXPECT_GT(newStations, 0);
    EXPECT_GT(totals.ReadTotalPackets(), 1000);
    EXPECT_EQ(harness::Delays().size(), 20000u);
    EXPECT_GT(presents, ticks / 2);
    // A new station's cell is the only write between ticks.
    EXPECT_LE(presents, ticks + newStations);
}

// The plain character of a code acts like the extended key of that code, in both views.
class PlainCodes : public ::testing::TestWithParam<std::tuple<uint8_t, bool>> {};

// A run over 100 stations with these codes typed at one tick, as a text of everything it
// leaves: the screen, the modes and the display order.
std::string Scene(const std::vector<uint8_t>& codes, bool chart) {
    harness::Start();
    MonitorWorld w;
    Monitor& monitor = w.monitor;
    for (int i = 100; i >= 1; --i)
        w.stations.InsertStation(Address(static_cast<uint8_t>(i)), "", false);
    TheScriptedSource.Reset();
    monitor.BeginMonitorRun(TheScriptedSource);
    const auto pass = [&](const SyntheticFrame& frame) {
        TheScriptedSource.Push(frame);
        monitor.MonitorPass();
    };
    for (int i = 1; i <= 100; ++i)
        for (int k = 0; k < i % 7; ++k) pass(FrameFrom(static_cast<uint8_t>(i)));
    if (chart) harness::PushKey(harness::Key::F6);
    harness::FireTicks(1);
    pass({});
    for (uint8_t c : codes) harness::PushCodes({c});
    harness::FireTicks(1);
    pass({});
    const MonitorRunState& run = monitor.Run;
    std::string state = harness::Dump();
    state += " id " + std::to_string(static_cast<int>(w.grid.Ids)) + " count " +
             std::to_string(static_cast<int>(w.grid.Counts)) + " last " +
             std::to_string(w.stations.LastSlot) + " chart " + std::to_string(run.ChartShown) +
             " perSecond " + std::to_string(run.Chart.PerSecond) + " exit " +
             std::to_string(run.ExitRequested) + " packets " +
             std::to_string(monitor.Totals.ReadTotalPackets()) + " minute " +
             std::to_string(run.Chart.MinuteBase) + " order";
    for (int i = 1; i <= 100; ++i) state += " " + std::to_string(w.stations.Table[i].DisplayOrder);
    return state;
}

TEST_P(PlainCodes, ActLikeTheExtendedKey) {
    const auto [code, chart] = GetParam();
    const std::string extended = Scene({0, code}, chart);
    const std::string plain = Scene({code}, chart);
    EXPECT_EQ(plain, extended);
}

INSTANTIATE_TEST_SUITE_P(AllCommandCodes, PlainCodes,
                         ::testing::Combine(::testing::Values(27, 60, 61, 62, 63, 64, 65, 66, 72,
                                                              73, 80, 81),
                                            ::testing::Bool()));

TEST(IgnoredKeys, ChangeNothingInTheirView) {
    struct Case {
        bool chart;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {false, {'B'}},   {false, {0, 66}}, {false, {'x'}},  {false, {0, 59}}, {false, {0, 67}},
        {false, {0, 75}}, {false, {0, 77}}, {false, {13}},   {true, {0, 60}},  {true, {0, 61}},
        {true, {0, 62}},  {true, {0, 63}},  {true, {0, 72}}, {true, {0, 73}},  {true, {0, 80}},
        {true, {0, 81}},  {true, {'<'}},    {true, {'Q'}},   {true, {0, 59}},  {true, {' '}},
    };
    for (const Case& c : cases) {
        const std::string untouched = Scene({}, c.chart);
        EXPECT_EQ(Scene(c.codes, c.chart), untouched)
            << (c.chart ? "chart, code " : "grid, code ") << int(c.codes.back());
    }
}

class KeysInGridView : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        Begin();
        // Address order 31 32 33, name order a b c = 32 33 31, packet order 31 32 33.
        for (uint8_t b : {0x33, 0x31, 0x32}) Pass(FrameFrom(b));
        for (uint8_t b : {0x31, 0x32, 0x31}) Pass(FrameFrom(b));
        stations.Table[1].Name = "b";
        stations.Table[2].Name = "c";
        stations.Table[3].Name = "a";
        Tick();
    }
    static std::string Cell(int slot) { return TextAt(1, slot + 1, 19); }
    // An identifier padded to 12 and a counter right-aligned in 7.
    static std::string Shows(std::string id, std::string counter) {
        id.resize(12, ' ');
        return id + std::string(7 - counter.size(), ' ') + counter;
    }
};

TEST_F(KeysInGridView, ModesAndSorts) {
    EXPECT_EQ(Cell(1), Shows("804A00000033", "1"));
    Press(harness::Key::F3);
    EXPECT_EQ(Cell(1), Shows("804A00000031", "3"));
    EXPECT_EQ(Cell(2), Shows("804A00000032", "2"));
    EXPECT_EQ(Cell(3), Shows("804A00000033", "1"));
    Press(harness::Key::F2);
    EXPECT_EQ(grid.Ids, IdMode::Name);
    EXPECT_EQ(Cell(1), Shows("c", "3"));
    Press(harness::Key::F3);  // by name now
    EXPECT_EQ(Cell(1), Shows("a", "2"));
    EXPECT_EQ(Cell(2), Shows("b", "1"));
    EXPECT_EQ(Cell(3), Shows("c", "3"));
    Press(harness::Key::F4);
    EXPECT_EQ(Cell(1), Shows("c", "3"));
    EXPECT_EQ(Cell(2), Shows("a", "2"));
    EXPECT_EQ(Cell(3), Shows("b", "1"));
    Press(harness::Key::F5);
    EXPECT_EQ(Cell(1), Shows("c", "1K"));
    Press(harness::Key::F5);
    EXPECT_EQ(Cell(1), Shows("c", "50%"));
    EXPECT_EQ(Cell(3), Shows("b", "16%"));
    Press(harness::Key::F5);
    Press(harness::Key::F2);
    EXPECT_EQ(grid.Counts, CountMode::Packets);
    EXPECT_EQ(grid.Ids, IdMode::Address);
    EXPECT_EQ(Cell(1), Shows("804A00000031", "3"));
}

TEST_F(MonitorTest, ArrowsScrollTheGrid) {
    for (int i = 1; i <= 100; ++i) Enter(static_cast<uint8_t>(i));
    Begin();
    const std::pair<harness::Key, int> steps[] = {
        {harness::Key::PgUp, 80},  {harness::Key::Up, 80},    {harness::Key::Down, 81},
        {harness::Key::PgDn, 100}, {harness::Key::Down, 100}, {harness::Key::Up, 99},
        {harness::Key::PgUp, 80},
    };
    for (const auto& [key, lastSlot] : steps) {
        Press(key);
        EXPECT_EQ(stations.LastSlot, lastSlot);
        // Slot 1 shows display position 1 + the offset, here the station of that last byte.
        const int first = 1 + (100 - lastSlot);
        char id[13];
        std::snprintf(id, sizeof id, "804A000000%02X", first);
        EXPECT_EQ(TextAt(1, 2, 12), id) << "stations.LastSlot " << lastSlot;
    }
}

TEST_F(MonitorTest, AtSignSwitchesToTheChartAndF6BringsTheGridBack) {
    Enter(0x31, "one");
    Begin();
    Pass(FrameFrom(0x31));
    Tick();
    const std::string gridScreen = harness::Dump();

    Code('@');
    EXPECT_TRUE(run.ChartShown);
    EXPECT_EQ(TextAt(32, 16, 18), "Packets per Second");
    EXPECT_EQ(TextAt(50, 25, 30), "F6-Pkt/Sky  F7-Clr  F8-Sec/Min");
    Code('B');  // F8 in the chart
    EXPECT_FALSE(run.Chart.PerSecond);

    Press(harness::Key::F6);
    EXPECT_FALSE(run.ChartShown);
    EXPECT_EQ(harness::Dump(), gridScreen);
    EXPECT_EQ(screen.TextAttr(), 0x70);
    // The chart mode stays for the next time the chart is shown.
    Press(harness::Key::F6);
    EXPECT_EQ(TextAt(32, 16, 18), "Packets per Minute");
}

TEST_F(MonitorTest, CellsChangedUnderTheChartShowAfterItsClosed) {
    Begin();
    Pass(FrameFrom(0x31));
    Tick();
    Press(harness::Key::F6);
    for (int i = 0; i < 4; ++i) Pass(FrameFrom(0x31));
    Pass(FrameFrom(0x32));
    Tick();
    EXPECT_TRUE(stations.Table[1].Changed);
    EXPECT_EQ(Status(1, 16), "│   2││        6");
    Press(harness::Key::F6);
    EXPECT_EQ(TextAt(1, 2, 19), "804A00000031      5");
    EXPECT_EQ(TextAt(1, 3, 19), "804A00000032      1");
}

int g_outsideTicks = 0;
void OutsideHandler(void*) {
    ++g_outsideTicks;
}

TEST_F(MonitorTest, EscEndsTheRunInEitherViewAndPutsTheTickHandlerBack) {
    for (const bool chart : {false, true}) {
        harness::ScriptRandom(std::vector<uint32_t>(100000, 1));  // paced 1 ms, no frames
        generator.InitTrafficGenerator();
        generator.PacingDelayMs = 1;
        harness::SetAutoTicks(true);
        const TickBinding previous = con.ticks.AttachTickHandler(OutsideHandler, &g_outsideTicks);
        if (chart) harness::PushKey(harness::Key::F6);
        harness::PushKey(harness::Key::Esc);
        monitor.RunMonitor(synthetic);
        EXPECT_EQ(con.ticks.CurrentTickHandler().handler, &OutsideHandler);
        EXPECT_EQ(con.ticks.CurrentTickHandler().context, &g_outsideTicks);
        EXPECT_EQ(harness::PendingKeyCodes(), 0u);
        EXPECT_TRUE(run.ExitRequested);
        EXPECT_EQ(run.ChartShown, chart);
        EXPECT_FALSE(screen.IsCursorVisible());
        const int before = g_outsideTicks;
        harness::FireTicks(1);
        EXPECT_EQ(g_outsideTicks, before + 1);
        con.ticks.DetachTickHandler(previous);
    }
}

TEST_F(MonitorTest, NoBuzzOutlivesTheRun) {
    Begin();
    Pass(Events(false, false, true, false));
    harness::PushKey(harness::Key::Esc);
    Tick();
    ASSERT_TRUE(run.ExitRequested);
    ASSERT_TRUE(harness::ToneSounding());
    monitor.EndMonitorRun();
    EXPECT_FALSE(harness::ToneSounding());
    EXPECT_FALSE(run.SpeakerOn);
    ASSERT_EQ(harness::Tones().size(), 2u);
    EXPECT_EQ(harness::Tones()[1].hz, 0);
    EXPECT_EQ(con.ticks.CurrentTickHandler().handler, nullptr);
}

TEST_F(MonitorTest, ANewRunKeepsTheStationsAndStartsTheTotalsAgain) {
    Begin();
    for (uint8_t b : {0x31, 0x32, 0x31}) Pass(FrameFrom(b, 100));
    Press(harness::Key::F5);
    Press(harness::Key::Esc);
    monitor.EndMonitorRun();

    Begin();
    EXPECT_EQ(stations.Count, 2);
    EXPECT_EQ(grid.Counts, CountMode::Packets);
    EXPECT_EQ(totals.ReadTotalPackets(), 0);
    EXPECT_EQ(stations.Table[1].PacketCount, 0);
    EXPECT_EQ(stations.Table[1].ByteCount, 999 + 200);
    EXPECT_EQ(Status(1, 16), "│   2││        0");
    EXPECT_EQ(TextAt(1, 2, 19), "804A00000031      0");
    // The address last looked up is forgotten, so the first frame searches again.
    EXPECT_EQ(counter.PreviousKey, 0u);
    Pass(FrameFrom(0x31));
    EXPECT_EQ(stations.Table[1].PacketCount, 1);
    EXPECT_EQ(stations.Count, 2);
}

TEST_F(MonitorTest, ARunAfterTheTableWasRebuiltFindsEachStationAgain) {
    Begin();
    Pass(FrameFrom(0x31));
    Pass(FrameFrom(0x32));
    monitor.EndMonitorRun();

    // As the names screen's deletion does: empty the table, enter stations again.
    stations.ClearStationTable();
    Enter(0x33, "three");
    Begin();
    Pass(FrameFrom(0x32));
    Pass(FrameFrom(0x31));
    Pass(FrameFrom(0x33));
    Pass(FrameFrom(0x32));
    ASSERT_EQ(stations.Count, 3);
    EXPECT_EQ(stations.Table[1].Name.View(), "three");
    EXPECT_EQ(stations.Table[1].PacketCount, 1);
    EXPECT_TRUE(stations.Table[1].Seen);
    EXPECT_EQ(stations.Table[2].Address, Address(0x32));
    EXPECT_EQ(stations.Table[2].PacketCount, 2);
    EXPECT_EQ(stations.Table[3].Address, Address(0x31));
    EXPECT_EQ(stations.Table[3].Name.View(), "Name?-000031");
    EXPECT_EQ(stations.Table[3].PacketCount, 1);
}

// The loop against the real tick thread: no frame may be lost between the loop's counting and
// the handler's timer seconds.
using MonitorConcurrency = MonitorTest;

TEST_F(MonitorConcurrency, CountingAgainstTheTickThread) {
    generator.InitTrafficGenerator();
    con.ticks.EnableTickThread(true, 1'000'000);  // 1 ms ticks: a timer second every 18 ms
    monitor.BeginMonitorRun(synthetic);
    generator.PacingDelayMs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    int64_t passes = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 1000; ++i) monitor.MonitorPass();
        passes += 1000;
        generator.PacingDelayMs = 0;
        harness::ClearDelays();
    }
    const uint16_t seconds = timer.ReadTimerSeconds();
    monitor.EndMonitorRun();
    con.ticks.EnableTickThread(false);

    EXPECT_GT(seconds, 5);
    EXPECT_GE(run.Elapsed.Minutes * 60 + run.Elapsed.Seconds + 1, seconds);
    int64_t packets = 0, bytes = 0;
    for (uint32_t i = 1; i <= stations.Count; ++i) {
        packets += stations.Table[i].PacketCount;
        bytes += stations.Table[i].ByteCount - 999;
    }
    EXPECT_GT(packets, 0);
    EXPECT_LE(packets, passes);
    EXPECT_EQ(totals.ReadTotalPackets(), packets);
    EXPECT_EQ(totals.ReadTotalBytes(), 999 + bytes);
    EXPECT_LE(totals.PeakPacketsPerSecond.load(), 16000);
}

// What OnKey says it did, per view: Exit for Esc, Yes for a key of the table in a view it acts
// in, No for the rest (the loop goes on either way).
TEST_F(MonitorTest, OnKeySaysWhetherTheKeyActedInItsView) {
    using H = Monitor::Handled;
    struct Case {
        Key key;
        H grid, chart;
    };
    const Case cases[] = {
        {Key::Plain(KeyEsc), H::Exit, H::Exit},
        {Key::ExtendedKey(KeyEsc), H::Exit, H::Exit},
        {Key::ExtendedKey(ScanF2), H::Yes, H::No},
        {Key::Plain('<'), H::Yes, H::No},
        {Key::ExtendedKey(ScanF5), H::Yes, H::No},
        {Key::ExtendedKey(ScanF7), H::Yes, H::Yes},
        {Key::ExtendedKey(ScanF8), H::No, H::Yes},
        {Key::Plain('B'), H::No, H::Yes},
        {Key::ExtendedKey(ScanPgDn), H::Yes, H::No},
        {Key::ExtendedKey(ScanF1), H::No, H::No},
        {Key::Plain('x'), H::No, H::No},
        {Key::Plain(KeyEnter), H::No, H::No},
    };
    for (const Case& c : cases) {
        for (const bool chart : {false, true}) {
            Begin();
            if (chart) Press(harness::Key::F6);
            ASSERT_EQ(run.ChartShown, chart);
            SCOPED_TRACE(std::to_string(c.key.Code) + "/" + std::to_string(c.key.Scan) +
                         (chart ? " in the chart" : " in the grid"));
            EXPECT_EQ(monitor.OnKey(c.key), chart ? c.chart : c.grid);
            EXPECT_EQ(run.ExitRequested, (chart ? c.chart : c.grid) == H::Exit);
            monitor.EndMonitorRun();
        }
    }
}

}  // namespace
