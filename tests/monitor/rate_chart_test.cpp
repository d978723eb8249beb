// The chart view: its frame, the columns of the packet-rate chart and the utilization bar.
#include "monitor/rate_chart.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/rate_timer.h"
#include "monitor_fixture.h"
#include "text/utf8.h"
#include "traffic/synthetic_source.h"

using harness::AttrAt;
using harness::RowText;
using harness::TextAt;
using namespace monitor_test;

namespace {

// An 80-column row of blanks with these texts (UTF-8) placed at their columns.
std::string Row(std::initializer_list<std::pair<int, std::u32string_view>> parts) {
    // One char32_t stands for one screen column, so a frame character that takes three bytes in
    // UTF-8 still fills one cell; the row is encoded once it is complete. Columns count from 1,
    // and a text running past column 80 would lengthen the row and fail the comparison.
    std::u32string row(80, U' ');
    for (const auto& [x, text] : parts)
        row.replace(static_cast<std::size_t>(x - 1), text.size(), text);
    std::string out;
    for (char32_t c : row) AppendUtf8(out, c);
    return out;
}

// Screen column x from row 3 down to the base line, row 15.
std::string ChartColumn(int x) {
    // Read from top to bottom, so in the expected strings the base line is the last character and
    // a column grows from the right end to the left.
    std::string out;
    for (int y = 3; y <= 15; ++y) out += TextAt(x, y, 1);
    return out;
}

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string ScaleRow =
    "       Network      ├┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┼┴┴┴┴┤         ";
const std::string PercentRow =
    "       Utilization  0%  10%  20%  30%  40%  50%  60%  70%  80%  90% 100%        ";
const std::string ChartLegendRow = Row({{50, U"F6-Pkt/Sky  F7-Clr  F8-Sec/Min"}});

class ChartTest : public MonitorTest {
  protected:
    // The base fixture comes first, then a run that has begun, then F6 to bring up the chart, so a
    // test starts with an empty per-second chart at 10:30:00.
    void SetUp() override {
        MonitorTest::SetUp();
        Begin();
        Press(harness::Key::F6);
        ASSERT_TRUE(run.ChartShown);
    }
};

TEST_F(ChartTest, FramePerSecond) {
    EXPECT_EQ(RowText(2), Row({}));
    EXPECT_EQ(RowText(3), Row({{3, U"  10000├"}, {71, U"┤10000"}}));
    EXPECT_EQ(RowText(4), Row({{10, U"├"}, {71, U"┤"}}));
    EXPECT_EQ(RowText(5), Row({{10, U"├"}, {71, U"┤"}}));
    EXPECT_EQ(RowText(6), Row({{3, U"   1000├"}, {71, U"┤1000"}}));
    EXPECT_EQ(RowText(9), Row({{3, U"    100├"}, {71, U"┤100"}}));
    EXPECT_EQ(RowText(12), Row({{3, U"     10├"}, {71, U"┤10"}}));
    EXPECT_EQ(RowText(14), Row({{10, U"├"}, {71, U"┤"}}));
    EXPECT_EQ(RowText(15), Row({{10, U"└"}, {11, std::u32string(60, U'─')}, {71, U"┘"}}));
    EXPECT_EQ(RowText(16), Row({{32, U"Packets per Second"}, {71, U"↑10:30:00"}}));
    EXPECT_EQ(RowText(17), Row({}));
    EXPECT_EQ(RowText(18), Row({}));
    EXPECT_EQ(RowText(19), ScaleRow);
    EXPECT_EQ(RowText(20), PercentRow);
    EXPECT_EQ(RowText(21), Row({}));
    EXPECT_EQ(RowText(25), ChartLegendRow);
    for (int x = 1; x <= 80; ++x) {
        EXPECT_EQ(AttrAt(x, 25), Attr(ColourScheme.KeyLegend)) << x;
        for (int y = 2; y <= 21; ++y) EXPECT_EQ(AttrAt(x, y), 0x70) << x << "," << y;
    }
    // The status line is not part of the chart view.
    EXPECT_EQ(Status(1, 6), "│   0│");
    EXPECT_EQ(TextAt(1, 22, 6), "┌Stns┐");
}

TEST_F(ChartTest, FramePerMinute) {
    Press(harness::Key::F8);
    EXPECT_FALSE(run.Chart.PerSecond);
    EXPECT_EQ(RowText(3), Row({{3, U"1000000├"}, {71, U"┤1000000"}}));
    EXPECT_EQ(RowText(6), Row({{3, U" 100000├"}, {71, U"┤100000"}}));
    EXPECT_EQ(RowText(9), Row({{3, U"  10000├"}, {71, U"┤10000"}}));
    EXPECT_EQ(RowText(12), Row({{3, U"   1000├"}, {71, U"┤1000"}}));
    EXPECT_EQ(RowText(16), Row({{32, U"Packets per Minute"}, {71, U"↑10:30:00"}}));
    Press(harness::Key::F8);
    EXPECT_TRUE(run.Chart.PerSecond);
    EXPECT_EQ(RowText(16), Row({{32, U"Packets per Second"}, {71, U"↑10:30:00"}}));
}

struct ColumnCase {
    int64_t count;
    bool perSecond;
    const char* column;  // rows 3..15
};

class ChartColumns : public ChartTest, public ::testing::WithParamInterface<ColumnCase> {};

// The lowest half block is the upper half of the base line; full cells follow, and a ▄ on top if
// one half is left over. Per second a factor of ten is worth six half blocks: 10 gives 6, which is
// ▀, two full cells and ▄, and 2 gives 1.8, drawn as 2. Per minute it is worth four, so 1000 gives
// 12. The height stops at 25, which 50000000 gets instead of 31. Counts of 0 and 1 leave the line
// bare.
TEST_P(ChartColumns, HeightFromTheLogarithmInHalfBlocks) {
    const ColumnCase& c = GetParam();
    run.Chart.PerSecond = c.perSecond;
    if (c.perSecond) {
        totals.PacketsPerSecond = static_cast<uint16_t>(c.count);
    } else {
        // Per minute the count is the growth of the total since MinuteBase. The base of 500 proves
        // the subtraction: without it 100 packets would be drawn as 600. MinuteElapsed must be set
        // as well, since no column is added before a minute is carried.
        totals.TotalPackets = 500 + c.count;
        run.Chart.MinuteBase = 500;
        run.Elapsed.MinuteElapsed = true;
    }
    monitor.UpdateChart();
    EXPECT_EQ(ChartColumn(70), c.column);
    // A new column enters at 70 and pushes the older ones left, so 69 holds an empty one, and the
    // right scale at 71 must not move along.
    EXPECT_EQ(ChartColumn(69), "            ─");
    EXPECT_EQ(ChartColumn(71), "┤┤┤┤┤┤┤┤┤┤┤┤┘");
    EXPECT_EQ(AttrAt(70, 9), 0x70);
}

INSTANTIATE_TEST_SUITE_P(Rates, ChartColumns,
                         ::testing::Values(ColumnCase{0, true, "            ─"},
                                           ColumnCase{1, true, "            ─"},
                                           ColumnCase{2, true, "           ▄▀"},
                                           ColumnCase{10, true, "         ▄██▀"},
                                           ColumnCase{16000, true, "████████████▀"},
                                           ColumnCase{0, false, "            ─"},
                                           ColumnCase{100, false, "        ▄███▀"},
                                           ColumnCase{1000, false, "      ▄█████▀"},
                                           ColumnCase{1000000, false, "▄███████████▀"},
                                           ColumnCase{50000000, false, "████████████▀"}));

TEST_F(ChartTest, SixtyOneUpdatesScrollTheFirstColumnOut) {
    totals.PacketsPerSecond = 16000;
    monitor.UpdateChart();
    totals.PacketsPerSecond = 0;
    // With the update before, these make 60, the number of columns from 11 to 70, so the tall
    // column is now at 11, the last place where it can be seen. A per-second update also moves the
    // clock on by one second, hence 10:31:00.
    for (int i = 0; i < 59; ++i) monitor.UpdateChart();
    EXPECT_EQ(ChartColumn(11), "████████████▀");
    EXPECT_EQ(ChartColumn(12), "            ─");
    EXPECT_EQ(std::string(run.Clock.Text, 8), "10:31:00");
    EXPECT_EQ(TextAt(71, 16, 9), "↑10:31:00");

    monitor.UpdateChart();
    for (int x = 11; x <= 70; ++x) EXPECT_EQ(ChartColumn(x), "            ─") << x;
    EXPECT_EQ(ChartColumn(10), "├├├├├├├├├├├├└");
    EXPECT_EQ(TextAt(3, 3, 8), "  10000├");
    EXPECT_EQ(TextAt(71, 3, 6), "┤10000");
    EXPECT_EQ(ChartColumn(71), "┤┤┤┤┤┤┤┤┤┤┤┤┘");
}

TEST_F(ChartTest, TheLoopAddsAColumnEverySecondFromTheCountedFrames) {
    for (int i = 0; i < 10; ++i) Pass(FrameFrom(0x30));
    Second();
    EXPECT_EQ(totals.PacketsPerSecond, 10);
    EXPECT_EQ(ChartColumn(70), "         ▄██▀");
    EXPECT_EQ(TextAt(71, 16, 9), "↑10:30:01");
    EXPECT_EQ(Status(36, 11), "   10    10");
    // A second without frames still adds a column, an empty one, so the time axis stays even and
    // the column for 10 packets moves to 69.
    Second();
    EXPECT_EQ(ChartColumn(69), "         ▄██▀");
    EXPECT_EQ(ChartColumn(70), "            ─");
    EXPECT_EQ(Status(36, 11), "    0    10");
    // Stations still come in while the chart is shown, but get no cell drawn.
    Pass(FrameFrom(0x31));
    EXPECT_EQ(Status(2, 4), "   2");
    EXPECT_EQ(TextAt(1, 3, 12), "    10000├  ");
}

TEST(Utilization, NearestPercentOfTenMegabitsAtMostNinetyEight) {
    const std::pair<int64_t, int> cases[] = {
        {0, 0},        {-5, 0},       {6249, 0},     {6250, 1},      {12500, 1},
        {18749, 1},    {18750, 2},    {25000, 2},    {462500, 37},   {625000, 50},
        {1225000, 98}, {1237499, 98}, {1250000, 98}, {99999999, 98},
    };
    // At ten megabits 100 % is 1250000 bytes a second and one percent 12500, so the result steps
    // at the half percents: 6249 gives 0 and 6250 gives 1. A negative rate counts as 0, and from
    // 98 % on the result stands still.
    const SyntheticSource synthetic(harness::TheConsole());
    for (const auto& [bytes, percent] : cases)
        EXPECT_EQ(UtilizationPercent(bytes, synthetic.Link()), percent) << bytes;
}

struct BarCase {
    int64_t bytesPerSecond;
    std::string bar;  // columns 21..71
};

class UtilizationBar : public ChartTest, public ::testing::WithParamInterface<BarCase> {};

// One half block stands for one percent, starting with the right half of column 21. So 50 % is ▐,
// 24 full cells and ▌, or 1 + 48 + 1 halves. An odd percentage is drawn as the next even one,
// which makes 1 % and 2 % look alike. The longest bar, 98 %, ends in column 70 and leaves 71
// blank.
TEST_P(UtilizationBar, BlocksFromTheMiddleOfTheZeroTick) {
    totals.BytesPerSecond = GetParam().bytesPerSecond;
    monitor.UpdateChart();
    EXPECT_EQ(TextAt(21, 18, 51), GetParam().bar);
    EXPECT_EQ(TextAt(72, 18, 9), "         ");
}

INSTANTIATE_TEST_SUITE_P(Rates, UtilizationBar,
                         ::testing::Values(BarCase{0, std::string(51, ' ')},
                                           BarCase{625000, "▐" + Repeat("█", 24) + "▌" +
                                                               std::string(25, ' ')},
                                           BarCase{1250000, "▐" + Repeat("█", 48) + "▌" + " "},
                                           BarCase{12500, "▐▌" + std::string(49, ' ')},
                                           BarCase{25000, "▐▌" + std::string(49, ' ')}));

TEST_F(ChartTest, ThePeakMarkerStaysUntilTheBarCoversIt) {
    totals.BytesPerSecond = 462500;  // 37 %
    monitor.UpdateChart();
    EXPECT_EQ(run.Chart.UtilizationPeak, 37);
    EXPECT_EQ(TextAt(21, 18, 51), "▐" + Repeat("█", 18) + "▌" + std::string(31, ' '));

    totals.BytesPerSecond = 125000;  // 10 %
    monitor.UpdateChart();
    EXPECT_EQ(run.Chart.UtilizationPeak, 37);
    // The marker stands where the peak's bar ended: 37 % is drawn as 38 halves, whose last ▌ is in
    // column 40, and ▼ follows 6 bar cells and 13 blanks, at 21 + 19 = 40. A bar of 38 % ends in
    // that same cell and so hides it.
    EXPECT_EQ(TextAt(21, 18, 51),
              "▐" + Repeat("█", 4) + "▌" + std::string(13, ' ') + "▼" + std::string(31, ' '));

    totals.BytesPerSecond = 0;
    monitor.UpdateChart();
    EXPECT_EQ(TextAt(21, 18, 51), std::string(19, ' ') + "▼" + std::string(31, ' '));

    totals.BytesPerSecond = 475000;  // 38 %
    monitor.UpdateChart();
    EXPECT_EQ(run.Chart.UtilizationPeak, 38);
    EXPECT_EQ(TextAt(21, 18, 51), "▐" + Repeat("█", 18) + "▌" + std::string(31, ' '));

    // A new frame starts a new peak.
    Press(harness::Key::F8);
    EXPECT_EQ(run.Chart.UtilizationPeak, 0);
    EXPECT_EQ(TextAt(21, 18, 51), std::string(51, ' '));
}

TEST_F(ChartTest, AClearEmptiesTheChartAndItsPeak) {
    for (int i = 0; i < 100; ++i) Pass(FrameFrom(0x30, 1000));
    Second();
    ASSERT_EQ(ChartColumn(70), "      ▄█████▀");
    ASSERT_EQ(run.Chart.UtilizationPeak, 8);
    Press(harness::Key::F7);
    EXPECT_EQ(ChartColumn(70), "            ─");
    EXPECT_EQ(run.Chart.UtilizationPeak, 0);
    EXPECT_EQ(run.Chart.MinuteBase, 0);
    EXPECT_EQ(RowText(18), Row({}));
    EXPECT_EQ(RowText(25), ChartLegendRow);
    EXPECT_TRUE(run.ChartShown);
    EXPECT_EQ(Status(8, 9), "        0");
}

TEST_F(ChartTest, PerMinuteAColumnOnlyWhenAMinuteIsCarried) {
    for (int i = 0; i < 7; ++i) Pass(FrameFrom(0x30));
    Press(harness::Key::F8);
    // Switching to minutes takes the current total as the base, so the 7 frames counted earlier
    // stay out of the first minute's column.
    EXPECT_EQ(run.Chart.MinuteBase, 7);

    for (int i = 0; i < 100; ++i) Pass(FrameFrom(0x30));
    for (int s = 1; s <= 60; ++s) Second();
    // Seconds go by without columns; the clock beside the arrow keeps the time of the frame.
    EXPECT_TRUE(run.Elapsed.MinuteElapsed);
    EXPECT_EQ(ChartColumn(70), "            ─");
    EXPECT_EQ(TextAt(71, 16, 9), "↑10:30:00");

    Second();  // the first second after the carry adds the minute's column
    EXPECT_EQ(ChartColumn(70), "        ▄███▀");
    EXPECT_EQ(TextAt(71, 16, 9), "↑10:31:01");
    EXPECT_FALSE(run.Elapsed.MinuteElapsed);
    // The base moves up to the total at the time of the column, 7 + 100, so the next minute is
    // measured from here.
    EXPECT_EQ(run.Chart.MinuteBase, 107);

    // No new column until the next minute is carried.
    Second();
    EXPECT_EQ(ChartColumn(69), "            ─");
    EXPECT_EQ(ChartColumn(70), "        ▄███▀");
    EXPECT_EQ(TextAt(71, 16, 9), "↑10:31:01");
}

// Leaving the chart keeps the unit, the base and the carried minute. The flag set at the 60th
// second waits through 15 more under the grid, and the first second after the return turns it into
// one column for 1000 packets, 12 half blocks high.
TEST_F(ChartTest, AMinuteCarriedUnderTheGridCountsAllPacketsSinceTheBase) {
    Press(harness::Key::F8);
    Press(harness::Key::F6);
    ASSERT_FALSE(run.ChartShown);
    for (int i = 0; i < 1000; ++i) Pass(FrameFrom(0x30));
    for (int s = 1; s <= 75; ++s) Second();
    ASSERT_TRUE(run.Elapsed.MinuteElapsed);

    Press(harness::Key::F6);
    ASSERT_FALSE(run.Chart.PerSecond);
    Second();
    EXPECT_EQ(ChartColumn(70), "      ▄█████▀");
    EXPECT_FALSE(run.Elapsed.MinuteElapsed);
}

}  // namespace
