#include "traffic/traffic_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "console/console.h"
#include "console/random.h"
#include "harness.h"
#include "stations/station_table.h"
#include "traffic/frame_counter.h"
#include "traffic/network_totals.h"
#include "traffic/synthetic_source.h"

namespace {

// Spread start-up draws: i * 7 mod 50 for the i-th draw.
std::vector<uint32_t> SpreadDraws(int count) {
    std::vector<uint32_t> d;
    for (int i = 0; i < count; ++i) d.push_back(static_cast<uint32_t>(i * 7 % 50));
    return d;
}

// Start-up with these draws (ActiveDraws, the centre k, the last bytes less 30); the draws
// after them are `then`, and after those the engine of the seeded test console.
void InitWith(TrafficGenerator& generator, int activeDraws, uint32_t k,
              const std::vector<uint32_t>& byteDraws, const std::vector<uint32_t>& then = {}) {
    std::vector<uint32_t> script = {static_cast<uint32_t>(activeDraws - 15), k};
    script.insert(script.end(), byteDraws.begin(), byteDraws.end());
    script.insert(script.end(), then.begin(), then.end());
    harness::ScriptRandom(script);
    generator.InitTrafficGenerator();
}

int LastByte(const SyntheticFrame& f) {
    return f.Station.Empty() ? -1 : f.Station[5];
}

constexpr uint32_t Sentinel = 54321;  // the draw after a pass, to see that the pass took no more

// A generator on the test console, whose random source a test may script or seed.
class TrafficGeneratorTest : public ::testing::Test {
  protected:
    void InitWith(int activeDraws, uint32_t k, const std::vector<uint32_t>& byteDraws,
                  const std::vector<uint32_t>& then = {}) {
        ::InitWith(gen, activeDraws, k, byteDraws, then);
    }
    uint32_t Random(uint32_t n) { return con.random.Random(n); }
    const TrafficShape& shape() const { return gen.Shape(); }

    // A pass as the draws of the random source itself would make it, one Random call at a
    // time.
    SyntheticFrame ReferencePass() {
        SyntheticFrame f{};
        uint8_t b = gen.StationByte();
        if (!shape().ActiveLastBytes[b]) b = gen.StationByte();
        f.Broadcast = Random(400) == 0;
        f.Fragment = Random(10000) == 0;
        f.CrcError = Random(50000) == 0;
        f.AlignError = Random(50000) == 0;
        if (shape().ActiveLastBytes[b]) {
            f.Station = std::string_view("\x80\x4A\x00\x00\x00", 5);
            f.Station.Append(static_cast<char>(b));
            f.Length = static_cast<uint16_t>(Random(1000) + 60);
        }
        return f;
    }

    Console& con = harness::TheConsole();
    TrafficGenerator gen{con};
};

TEST_F(TrafficGeneratorTest, BeforeStartUpNoStationSends) {
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(gen.NextFrame().Station.Empty()) << "pass " << i;
    EXPECT_EQ(gen.Shape().ActiveDraws, 15);
    EXPECT_EQ(gen.PacingDelayMs, 0);
}

TEST_F(TrafficGeneratorTest, StartUpDrawsFixTheShape) {
    gen.PacingDelayMs = 17;
    InitWith(20, 5, {0, 49, 0, 12, 12, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 49});
    EXPECT_EQ(shape().ActiveDraws, 20);
    EXPECT_NEAR(shape().CentreValue, 0.90, 1e-12);
    EXPECT_NEAR(shape().DecayRate, -13.0434783, 1e-6);
    EXPECT_NEAR(shape().SpreadDivisor, 1.9999957, 1e-6);
    EXPECT_EQ(gen.PacingDelayMs, 0);
    std::set<int> active;
    for (int b = 0; b < 256; ++b)
        if (shape().ActiveLastBytes[b]) active.insert(b);
    EXPECT_EQ(active, (std::set<int>{30, 33, 42, 79}));  // equal draws fall together

    // The widest shape: 35 draws, the exponent's rate at its mildest.
    InitWith(35, 34, SpreadDraws(35));
    EXPECT_EQ(shape().ActiveDraws, 35);
    EXPECT_NEAR(shape().CentreValue, 1.19, 1e-12);
    EXPECT_NEAR(shape().DecayRate, -7.8947368, 1e-6);
}

TEST_F(TrafficGeneratorTest, CandidateBytesAtChosenDraws) {
    struct Case {
        int activeDraws;
        uint32_t k, u, s;
        int byte;
    };
    // clang-format off
    const Case cases[] = {
        {15, 0, 0, 0, 85},    // u = 0 gives the centre itself,
        {15, 0, 0, 1, 85},    // and so does its negative twin
        {21, 20, 0, 0, 5},    // centre 1.05: x = 0.05
        {20, 15, 0, 0, 100},  // x exactly 1.00 stays
        {20, 15, 0, 1, 100},
        {15, 4, 15, 0, 0},    // x = 1.0006 wraps to 0
        {15, 11, 5, 0, 100},  // x = 0.99998 does not
        {35, 34, 50, 1, 3},   // the negative side wraps too
        {15, 0, 1, 0, 86},  {15, 0, 1, 1, 84},    {15, 0, 10, 0, 93},  {15, 0, 10, 1, 77},
        {15, 0, 999, 0, 35}, {15, 0, 999, 1, 35}, {35, 0, 10, 0, 89},  {35, 0, 10, 1, 81},
        {35, 34, 50, 0, 35}, {35, 34, 999, 1, 69}, {20, 5, 3, 0, 92},  {20, 5, 3, 1, 88},
        {25, 12, 20, 0, 7},  {25, 12, 20, 1, 87},  {16, 0, 93, 0, 23}, {16, 0, 93, 1, 47},
    };
    // clang-format on
    for (const Case& c : cases) {
        InitWith(c.activeDraws, c.k, SpreadDraws(c.activeDraws), {c.u, c.s, Sentinel});
        EXPECT_EQ(gen.StationByte(), c.byte)
            << "ActiveDraws " << c.activeDraws << " k " << c.k << " u " << c.u << " s " << c.s;
        EXPECT_EQ(Random(100000), Sentinel);
    }
}

TEST_F(TrafficGeneratorTest, OnePassDrawsInOrder) {
    // Only byte 39 is active; the centre is 0.89, so u = 999 gives 39, u = 0 gives 89 and
    // u = 15 gives 0.
    struct Case {
        const char* what;
        std::vector<uint32_t> draws;
        int lastByte;  // -1: no station
        bool broadcast, fragment, crc, align;
        int length;
    };
    const Case cases[] = {
        {"first candidate active", {999, 0, 1, 1, 1, 1, 7}, 39, false, false, false, false, 67},
        {"second try succeeds",
         {0, 0, 999, 1, 0, 1, 1, 1, 999},
         39,
         true,
         false,
         false,
         false,
         1059},
        {"byte 0 twice: no station, flags still drawn",
         {15, 0, 15, 0, 1, 0, 0, 0},
         -1,
         false,
         true,
         true,
         true,
         0},
        {"inactive, then byte 0", {0, 1, 15, 0, 0, 0, 1, 0}, -1, true, true, false, true, 0},
        {"first of the length range", {999, 1, 1, 1, 1, 1, 0}, 39, false, false, false, false, 60},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> then = c.draws;
        then.push_back(Sentinel);
        InitWith(15, 4, std::vector<uint32_t>(15, 9), then);
        const SyntheticFrame f = gen.NextFrame();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LastByte(f), c.lastByte);
        if (c.lastByte >= 0) {
            EXPECT_EQ(f.Station.View(), std::string_view("\x80\x4A\x00\x00\x00\x27", 6));
            EXPECT_EQ(f.Length, c.length);
        }
        EXPECT_EQ(f.Broadcast, c.broadcast);
        EXPECT_EQ(f.Fragment, c.fragment);
        EXPECT_EQ(f.CrcError, c.crc);
        EXPECT_EQ(f.AlignError, c.align);
        EXPECT_EQ(Random(100000), Sentinel) << "the pass took a different number of draws";
    }
}

bool SameFrame(const SyntheticFrame& a, const SyntheticFrame& b) {
    return a.Station == b.Station && (a.Station.Empty() || a.Length == b.Length) &&
           a.Broadcast == b.Broadcast && a.Fragment == b.Fragment && a.CrcError == b.CrcError &&
           a.AlignError == b.AlignError;
}

TEST_F(TrafficGeneratorTest, UnscriptedPassesTakeTheSourcesDrawsInOrder) {
    // The flat-out path keeps the engine in registers for a pass; it must draw exactly what
    // Random would, and leave the source where Random would have left it.
    InitWith(22, 3, SpreadDraws(22));
    for (int delay : {0, 7}) {
        gen.PacingDelayMs = static_cast<int16_t>(delay);
        con.random.SeedRandom(99);
        std::vector<SyntheticFrame> frames;
        for (int i = 0; i < 2000; ++i) frames.push_back(gen.NextFrame());
        const uint32_t after = Random(1u << 30);
        con.random.SeedRandom(99);
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(SameFrame(frames[i], ReferencePass()))
                << "pass " << i << " delay " << delay;
        EXPECT_EQ(Random(1u << 30), after);
    }
}

TEST_F(TrafficGeneratorTest, FifteenEqualDrawsGiveOneStation) {
    InitWith(15, 4, std::vector<uint32_t>(15, 9));
    int frames = 0;
    for (int i = 0; i < 20000; ++i) {
        const SyntheticFrame f = gen.NextFrame();
        if (f.Station.Empty()) continue;
        ++frames;
        ASSERT_EQ(f.Station[5], 39);
    }
    EXPECT_GT(frames, 15000);  // the one station is also the busiest byte
}

TEST_F(TrafficGeneratorTest, AddressesStayWithinTheActiveSet) {
    auto check = [this](const char* what) {
        SCOPED_TRACE(what);
        std::set<int> seen;
        int frames = 0, broadcasts = 0;
        for (int i = 0; i < 20000; ++i) {
            const SyntheticFrame f = gen.NextFrame();
            broadcasts += f.Broadcast;
            if (f.Station.Empty()) continue;
            ++frames;
            ASSERT_EQ(f.Station.Size(), 6u);
            ASSERT_EQ(f.Station.View().substr(0, 5), std::string_view("\x80\x4A\x00\x00\x00", 5));
            const int b = f.Station[5];
            ASSERT_TRUE(b >= 30 && b <= 79 && shape().ActiveLastBytes[b]) << b;
            ASSERT_TRUE(f.Length >= 60 && f.Length <= 1059) << f.Length;
            seen.insert(b);
        }
        EXPECT_LE(seen.size(), 35u);
        EXPECT_GT(frames, 0);
        EXPECT_GT(broadcasts, 20);  // 1 in 400 of 20000 passes: about 50
        EXPECT_LT(broadcasts, 100);
    };
    InitWith(35, 0, SpreadDraws(35));
    check("35 draws, centre 0.85");
    InitWith(22, 21, SpreadDraws(22));
    check("22 draws, centre 1.06");
    for (int run = 0; run < 5; ++run) {
        gen.InitTrafficGenerator();  // from the clock
        EXPECT_TRUE(shape().ActiveDraws >= 15 && shape().ActiveDraws <= 35);
        check("seeded from the clock");
    }
}

TEST_F(TrafficGeneratorTest, EventRatesAndLengths) {
    InitWith(35, 17, SpreadDraws(35));
    constexpr int passes = 2'000'000;
    int broadcasts = 0, fragments = 0, crc = 0, align = 0, frames = 0;
    int64_t bytes = 0;
    int shortest = 2000, longest = 0;
    for (int i = 0; i < passes; ++i) {
        const SyntheticFrame f = gen.NextFrame();
        broadcasts += f.Broadcast;
        fragments += f.Fragment;
        crc += f.CrcError;
        align += f.AlignError;
        if (f.Station.Empty()) continue;
        ++frames;
        bytes += f.Length;
        shortest = std::min<int>(shortest, f.Length);
        longest = std::max<int>(longest, f.Length);
    }
    // Expected 5000, 200, 40 and 40, with about four standard deviations either side.
    EXPECT_NEAR(broadcasts, 5000, 300);
    EXPECT_NEAR(fragments, 200, 60);
    EXPECT_NEAR(crc, 40, 26);
    EXPECT_NEAR(align, 40, 26);
    EXPECT_EQ(shortest, 60);
    EXPECT_EQ(longest, 1059);
    EXPECT_NEAR(static_cast<double>(bytes) / frames, 559.5, 2.0);
}

TEST_F(TrafficGeneratorTest, CandidatesConcentrateOnTheCentreByte) {
    // Shares over all (u, s) pairs: the busiest byte is 35 + k, with 72 % of the candidates
    // at 15 draws down to 42 % at 35; 85 % to 96 % lie within 30..79.
    struct Case {
        int activeDraws;
        uint32_t k;
        double busiestShare, inRangeShare;
    };
    const Case cases[] = {
        {15, 0, 0.723, 0.930}, {15, 14, 0.723, 0.9565}, {25, 12, 0.570, 0.9305},
        {30, 0, 0.494, 0.872}, {35, 17, 0.421, 0.911},  {35, 34, 0.421, 0.886},
    };
    for (const Case& c : cases) {
        InitWith(c.activeDraws, c.k, SpreadDraws(c.activeDraws));
        constexpr int n = 200000;
        int busiest = 0, inRange = 0;
        for (int i = 0; i < n; ++i) {
            const int b = gen.StationByte();
            busiest += b == static_cast<int>(35 + c.k);
            inRange += b >= 30 && b <= 79;
        }
        SCOPED_TRACE(testing::Message() << "ActiveDraws " << c.activeDraws << " k " << c.k);
        EXPECT_NEAR(static_cast<double>(busiest) / n, c.busiestShare, 0.008);
        EXPECT_NEAR(static_cast<double>(inRange) / n, c.inRangeShare, 0.008);
    }
}

TEST_F(TrafficGeneratorTest, PacingWaitComesAfterTheFirstCandidate) {
    struct AtTick {
        const RandomSource& random;
        uint32_t draws = 0;
    } atTick{con.random};
    InitWith(15, 4, std::vector<uint32_t>(15, 9));

    // No wait at 0.
    harness::ScriptRandom({0, 0, 999, 0, 1, 1, 1, 1, 5});
    gen.NextFrame();
    EXPECT_TRUE(harness::Delays().empty());

    // A wait of exactly PacingDelayMs, once a request, even with a second try. A tick during
    // the wait shows how many draws the request had made by then.
    harness::ScriptRandom({39});
    gen.RedrawPacingDelay();
    EXPECT_EQ(gen.PacingDelayMs, 39);
    harness::SetAutoTicks(true);
    con.DelayMs(50);  // the 39 ms wait will cross the tick at 54.9 ms
    harness::ClearDelays();
    const TickBinding previous = con.ticks.AttachTickHandler(
        [](void* context) {
            AtTick& at = *static_cast<AtTick*>(context);
            at.draws = at.random.scriptNext;
        },
        &atTick);
    harness::ScriptRandom({0, 0, 999, 0, 1, 1, 1, 1, 5});
    const SyntheticFrame f = gen.NextFrame();
    EXPECT_EQ(LastByte(f), 39);
    EXPECT_EQ(harness::Delays(), std::vector<int>{39});
    EXPECT_EQ(atTick.draws, 2u);

    harness::ClearDelays();
    harness::ScriptRandom({15, 0, 15, 0, 1, 1, 1, 1});  // no station at all
    EXPECT_TRUE(gen.NextFrame().Station.Empty());
    EXPECT_EQ(harness::Delays(), std::vector<int>{39});
    con.ticks.DetachTickHandler(previous);
}

TEST_F(TrafficGeneratorTest, ReseedKeepsTheShapeAndTheDelay) {
    InitWith(25, 12, SpreadDraws(25), {23});
    gen.RedrawPacingDelay();
    const double centre = shape().CentreValue, decay = shape().DecayRate,
                 spread = shape().SpreadDivisor;
    bool active[256];
    std::copy(std::begin(shape().ActiveLastBytes), std::end(shape().ActiveLastBytes), active);

    auto drawsAfterReseed = [this] {
        con.random.SeedRandom(1);
        gen.ReseedTrafficGenerator();
        std::vector<uint32_t> d;
        for (int i = 0; i < 4; ++i) d.push_back(Random(1u << 30));
        return d;
    };
    const std::vector<uint32_t> first = drawsAfterReseed();
    EXPECT_NE(drawsAfterReseed(), first);  // seeded from the clock, not left where it was

    EXPECT_EQ(shape().ActiveDraws, 25);
    EXPECT_EQ(shape().CentreValue, centre);
    EXPECT_EQ(shape().DecayRate, decay);
    EXPECT_EQ(shape().SpreadDivisor, spread);
    EXPECT_TRUE(std::equal(std::begin(active), std::end(active), shape().ActiveLastBytes));
    EXPECT_EQ(gen.PacingDelayMs, 23);
}

// The generator seen through the frame seam: one frame a request, a new pacing delay each
// timer second, the classic 10 Mbit/s link, and the monitor's fast path.
TEST(SyntheticSource, HandsOverTheGeneratorsFramesAndStepsItsPacing) {
    SyntheticSource source(harness::TheConsole());
    InitWith(source.Generator, 15, 4, std::vector<uint32_t>(15, 9));
    harness::ScriptRandom({0, 0, 999, 0, 1, 1, 1, 1, 5});
    FrameBatch batch{};
    batch.CaptureTicks = 7;
    // The generator fills the batch: it counts nothing through the counter.
    Stations stations;
    NetworkTotals totals;
    FrameCounter counter(stations, totals);
    source.NextFrames(batch, counter);
    ASSERT_EQ(batch.Count, 1);
    EXPECT_EQ(batch.CaptureTicks, 0u);
    EXPECT_EQ(LastByte(batch.Frames[0]), 39);
    EXPECT_EQ(batch.Frames[0].Length, 65u);
    EXPECT_EQ(stations.Count, 0);
    EXPECT_EQ(totals.TotalPackets.load(), 0);

    // The fast path's frame is the generator's next.
    harness::ScriptRandom({0, 0, 999, 0, 1, 1, 1, 1, 7});
    const Frame next = source.Next();
    EXPECT_EQ(LastByte(next), 39);
    EXPECT_EQ(next.Length, 67u);

    harness::ScriptRandom({21});
    SecondReport report{1, 2, 3};
    source.SecondStep(report);
    EXPECT_EQ(source.Generator.PacingDelayMs, 21);

    const LinkProperties link = source.Link();
    EXPECT_EQ(link.BytesPerSecond, 1250000);
    EXPECT_EQ(link.WireOverheadBytes, 0);
    EXPECT_FALSE(link.TrueRates);
    EXPECT_TRUE(source.IsSynthetic());
    EXPECT_FALSE(source.NamesFromSystem());
    EXPECT_EQ(source.Clock(), SourceClock::Wall);
    EXPECT_TRUE(source.Label().empty());
}

}  // namespace
