// A real network's rates: true 64-bit packets per second on the status line, utilization with
// the wire's overhead of each frame, and a chart whose scale rises with the peak.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_chart.h"
#include "shell/replay_source.h"
#include "source_fixture.h"

using harness::TextAt;
using namespace source_test;

namespace {

const MacAddress A = Mac(0x0A), B = Mac(0x0B);

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class TrueRates : public SourceTest {
  protected:
    void TearDown() override {
        SourceTest::TearDown();
        source.Close();
    }

    // Replays frames at top speed; the chart is shown before the first timer second.
    void Replay(const std::vector<TestFrame>& frames, bool chart, int64_t linkMbit = 0) {
        ReplaySourceOptions o;
        o.Path = "rates.pcapng";
        o.TopSpeed = true;
        o.LinkSpeedMbit = linkMbit;
        std::string error;
        ASSERT_TRUE(source.OpenMemory(harness::PcapngBytes(frames), o, error)) << error;
        Begin(source);
        if (chart) Press(harness::Key::F6);
        ASSERT_EQ(monitor.Run.ChartShown, chart);
        ASSERT_TRUE(RunToEnd());
    }

    ReplaySource source{waiter};
};

// The first two timer seconds of capture time are ticks 0 to 18 and 18 to 36: its first two
// seconds.
constexpr int64_t SecondTwoNs = TickNs(18);
constexpr int64_t SecondThreeNs = TickNs(36);

TEST_F(TrueRates, PacketsPerSecondPastSixteenBitsShowTrue) {
    std::vector<TestFrame> frames;
    AddSpaced(frames, 70000, 71000, A);                     // 0.986 s
    AddSpaced(frames, 120000, 125000, B, 60, SecondTwoNs);  // 0.96 s
    frames.push_back(FrameAt(SecondThreeNs, A));            // ends the second
    Replay(frames, false);
    EXPECT_EQ(monitor.Totals.ReadTotalPackets(), 190001);
    EXPECT_EQ(monitor.Timer.ReadTimerSeconds(), 2);
    // Neither the low 16 bits (4464, 54464) nor capped at 16000.
    EXPECT_EQ(monitor.Timer.ReadRates().PacketsPerSecond, 120000);
    EXPECT_EQ(monitor.Timer.ReadRates().PeakPacketsPerSecond, 120000);
    EXPECT_EQ(monitor.Timer.ReadRates().BytesPerSecond, 120000 * 60);
    EXPECT_EQ(Field(StatusField::PacketsPerSecond), "120k");
    EXPECT_EQ(Field(StatusField::PeakPacketsPerSecond), "120k");
    EXPECT_EQ(Field(StatusField::Packets), "190001");
    EXPECT_EQ(TextAt(36, StatusRow, 11), " 120k  120k");
}

TEST_F(TrueRates, UtilizationCountsTheWiresOverheadOfEveryFrame) {
    // On a 1 Mbit/s link, 500 frames of 101 bytes in a second: 62500 bytes with the 24 of
    // preamble, FCS and gap each, half the link; 50500 without them would show 40 %. (The
    // first second is left quiet: its bytes hold the 999 that a clear starts the total at.)
    std::vector<TestFrame> frames = {FrameAt(0, B)};
    AddSpaced(frames, 500, 510, A, 101, SecondTwoNs);
    frames.push_back(FrameAt(SecondThreeNs, B));
    Replay(frames, true, 1);
    EXPECT_EQ(monitor.Timer.ReadRates().PacketsPerSecond, 500);
    EXPECT_EQ(monitor.Run.Chart.UtilizationPeak, 50);
    EXPECT_EQ(TextAt(21, 18, 51), "▐" + Repeat("█", 24) + "▌" + std::string(25, ' '));
    EXPECT_EQ(UtilizationPercent(50500, monitor.Run.Link, 500), 50);
    EXPECT_EQ(UtilizationPercent(50500, monitor.Run.Link, 0), 40);
}

TEST_F(TrueRates, TheChartsScaleRisesWithThePeak) {
    std::vector<TestFrame> frames;
    AddSpaced(frames, 5000, 5100, A);                     // a second within the classic scale
    AddSpaced(frames, 20000, 21000, B, 60, SecondTwoNs);  // one that outgrows it
    frames.push_back(FrameAt(SecondThreeNs, A));
    Replay(frames, true);
    EXPECT_EQ(monitor.Run.Chart.ScaleDecades, 1);
    EXPECT_EQ(TextAt(3, 3, 8), " 100000├");
    EXPECT_EQ(TextAt(71, 3, 7), "┤100000");
    EXPECT_EQ(TextAt(3, 12, 8), "    100├");
    // The frame was drawn anew for the second that raised it: one column, 20000 a second
    // on the raised scale: 6 log10(2000) = 19.8, so 20 half rows.
    std::string column;
    for (int y = 3; y <= 15; ++y) column += TextAt(70, y, 1);
    EXPECT_EQ(column, "  ▄" + Repeat("█", 9) + "▀");
    EXPECT_EQ(TextAt(69, 15, 1), "─");
}

// The labels of a raised scale, scaled where they outgrow their fields.
TEST_F(TrueRates, RaisedScaleLabelsAreScaled) {
    struct Case {
        bool perSecond;
        int64_t peak;
        int16_t decades;
        const char* left[4];  // rows 12, 9, 6, 3, columns 3 to 9
        const char* right;    // row 3 from column 72
    };
    const Case cases[] = {
        {true, 10000, 0, {"     10", "    100", "   1000", "  10000"}, "10000   "},
        {true, 1488095, 3, {"  10000", " 100000", "1000000", " 10000k"}, "10000000"},
        {true, 1'000'000'000'000, 8, {"  1000M", " 10000M", "100000M", "  1000G"}, "1000000M"},
        {false, 500'000'000, 3, {"1000000", " 10000k", "100000k", "  1000M"}, "1000000k"},
    };
    std::vector<TestFrame> frames = {FrameAt(0, A)};
    Replay(frames, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        monitor.Run.Chart.PerSecond = c.perSecond;
        monitor.Totals.PeakPacketsPerSecond.store(c.perSecond ? c.peak : 0);
        monitor.Run.Chart.PeakMinute = c.perSecond ? 0 : c.peak;
        monitor.DrawChartFrame();
        EXPECT_EQ(monitor.Run.Chart.ScaleDecades, c.decades);
        const int rows[] = {12, 9, 6, 3};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(TextAt(3, rows[i], 7), c.left[i]) << rows[i];
        EXPECT_EQ(TextAt(72, 3, 8), c.right);
    }
}

TEST(ScaleDecades, TheClassicTopOrTheDecadesAboveIt) {
    const struct {
        int64_t peak;
        bool perSecond;
        int16_t decades;
    } cases[] = {
        {0, true, 0},        {1, true, 0},        {10000, true, 0},     {10001, true, 1},
        {100000, true, 1},   {100001, true, 2},   {1488095, true, 3},   {14880952, true, 4},
        {1000000, false, 0}, {1000001, false, 1}, {89280000, false, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleDecadesFor(c.peak, c.perSecond), c.decades)
            << c.peak << (c.perSecond ? " a second" : " a minute");
}

}  // namespace
