/*
 * Checks the console's random source: range and evenness of its draws, repeatable seeds, scripted
 * values that go ahead of the engine, and a RandomBurst that draws in its place. The tests share
 * one source, so each seeds it first, which also makes the statistical checks give the same result
 * on every run.
 */
#include "console/random.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

namespace {

std::vector<uint32_t> Draws(int count, uint32_t n) {
    RandomSource& random = harness::TheConsole().random;
    std::vector<uint32_t> d;
    for (int i = 0; i < count; ++i) d.push_back(random.Random(n));
    return d;
}

TEST(RandomSource, DrawsStayInRangeAndSpreadEvenly) {
    RandomSource& random = harness::TheConsole().random;
    random.SeedRandom(7);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(random.Random(1), 0u);
    // A chi-square test over a few ranges, odd sizes included; 99.9 % bounds.
    struct Case {
        uint32_t n;
        double bound;
    };
    for (const Case c : {Case{2, 10.8}, Case{7, 22.5}, Case{40, 73.4}, Case{1000, 1143.9}}) {
        std::vector<int> counts(c.n);
        // 200 draws for each possible value, so 200 is the expected count below; a value drawn 220
        // times adds 400 / 200 = 2 to chi.
        const int draws = static_cast<int>(c.n) * 200;
        for (int i = 0; i < draws; ++i) {
            const uint32_t v = random.Random(c.n);
            ASSERT_LT(v, c.n);
            ++counts[v];
        }
        double chi = 0;
        for (int k : counts) chi += (k - 200.0) * (k - 200.0) / 200.0;
        EXPECT_LT(chi, c.bound) << "n " << c.n;
    }
    // The top of the 32-bit range, where an inexact reduction would show its bias.
    const uint32_t big = 3'000'000'000u;
    int high = 0;
    // About half should land high. Taking a 32-bit number modulo 3,000,000,000 would favour the
    // low values and give only about 34,900.
    for (int i = 0; i < 100000; ++i) high += random.Random(big) >= big / 2;
    EXPECT_NEAR(high, 50000, 650);
}

TEST(RandomSource, SeedsRepeatAndDiffer) {
    RandomSource& random = harness::TheConsole().random;
    random.SeedRandom(42);
    const std::vector<uint32_t> a = Draws(16, 1u << 31);
    random.SeedRandom(42);
    EXPECT_EQ(Draws(16, 1u << 31), a);
    random.SeedRandom(43);  // a neighbouring seed, as two clock readings would be
    EXPECT_NE(Draws(16, 1u << 31), a);
}

TEST(RandomSource, ScriptComesFirstThenTheEngineGoesOn) {
    RandomSource& random = harness::TheConsole().random;
    random.SeedRandom(5);
    const std::vector<uint32_t> engine = Draws(3, 100);
    random.SeedRandom(5);
    harness::ScriptRandom({3, 250, 99});
    random.SeedRandomFromClock();  // ignored while scripted
    EXPECT_EQ(random.Random(10), 3u);
    EXPECT_EQ(random.Random(100), 50u);  // a scripted value beyond the range is taken modulo n
    EXPECT_EQ(random.Random(100), 99u);
    // The scripted draws did not advance the engine: it still gives its first three values for
    // seed 5.
    EXPECT_EQ(Draws(3, 100), engine);
}

TEST(RandomSource, BurstDrawsWhatRandomDrawsAndPutsTheEngineBack) {
    RandomSource& random = harness::TheConsole().random;
    random.SeedRandom(11);
    const std::vector<uint32_t> expected = Draws(10, 1000);
    const uint32_t next = random.Random(1000);
    random.SeedRandom(11);
    RandomBurst burst(random);
    std::vector<uint32_t> got;
    for (int i = 0; i < 10; ++i) got.push_back(burst(1000));
    // Store has to come before the source is used again, so that its next draw is the eleventh of
    // the sequence.
    burst.Store();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(random.Random(1000), next);
}

}  // namespace
