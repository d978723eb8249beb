// The monitor's flat-out pass: the generator's NextFrame, the frame count into the shared
// totals, and the random engines that were weighed for the program's random source.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "console/random.h"
#include "console/short_lock.h"
#include "harness.h"
#include "monitor/rate_timer.h"
#include "traffic/network_totals.h"
#include "traffic/traffic_generator.h"

namespace {

// ---- Shapes: the share of passes that yield a frame depends on the start-up draws.

// A generator on a fresh test console. 0: the clock's draw; 1: 15 stations all on the busiest
// byte (few second tries); 2: 35 spread stations without the busiest byte (most passes try
// twice).
std::unique_ptr<TrafficGenerator> SetUpShape(int shape) {
    harness::Start();
    auto generator = std::make_unique<TrafficGenerator>(harness::TheConsole());
    if (shape == 0) {
        generator->InitTrafficGenerator();
        return generator;
    }
    std::vector<uint32_t> script;
    if (shape == 1) {
        // The start-up draws as scripted: the first sets the station count (0 gives 15, 20 gives
        // 35), the second the busiest byte, then comes one draw per station.
        script = {0, 7};
        for (int i = 0; i < 15; ++i) script.push_back(12);  // byte 42 = 35 + 7
    } else {
        // The busiest byte here is 35 + 17 = 52, which takes a station draw of 22. Since 7 and 50
        // share no factor, i * 7 % 50 gives 35 different draws, and 22 would first come at i = 46,
        // past the loop's end.
        script = {20, 17};
        for (int i = 0; i < 35; ++i) script.push_back(static_cast<uint32_t>(i * 7 % 50));
    }
    harness::ScriptRandom(script);
    generator->InitTrafficGenerator();
    // The script serves start-up only. It is emptied before the fixed seed is set, so that shapes
    // 1 and 2 measure the same passes in each run; shape 0 has returned earlier and keeps its
    // varying draws.
    harness::ScriptRandom({});
    harness::TheConsole().random.SeedRandom(12345);
    return generator;
}

void BM_NextFrame(benchmark::State& state) {
    const std::unique_ptr<TrafficGenerator> generator =
        SetUpShape(static_cast<int>(state.range(0)));
    // Set after InitTrafficGenerator and before the loop, so that no pacing wait is timed.
    generator->PacingDelayMs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const SyntheticFrame f = generator->NextFrame();
        // A pass without a frame is told by its empty station, so this adds 0 or 1 and the counter
        // below is a share between 0 and 1.
        frames += !f.Station.Empty();
        benchmark::DoNotOptimize(f);
    }
    state.counters["frames/pass"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_NextFrame)->Arg(0)->Arg(1)->Arg(2);

void BM_Random1000(benchmark::State& state) {
    RandomSource random;
    random.SeedRandom(1);
    uint32_t sum = 0;
    for (auto _ : state) sum += random.Random(1000);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Random1000);

// ---- Counting a frame into the shared totals.

void BM_CountFrameInTotals(benchmark::State& state) {
    NetworkTotals totals;
    totals.ClearNetworkTotals();
    uint16_t length = 60;
    for (auto _ : state) {
        totals.CountFrameInTotals(length);
        // Lengths run from 60 to 1059 and wrap, the same 1000 values that PassWith can draw.
        length = static_cast<uint16_t>(length == 1059 ? 60 : length + 1);
    }
    benchmark::DoNotOptimize(totals.ReadTotalBytes());
}
BENCHMARK(BM_CountFrameInTotals);

// The alternative: one short lock per frame, taken by the handler's timer second as well.
struct LockedTotals {
    ShortLock lock;
    int64_t packets = 0, bytes = 999;
} g_locked;

// Kept out of line so that each frame pays for its own lock and unlock instead of having them
// folded into the loop. One thread runs the benchmark, so the figure is that of an uncontended
// lock.
__attribute__((noinline)) void CountFrameUnderLock(uint16_t length) {
    ShortLockGuard guard(g_locked.lock);
    ++g_locked.packets;
    g_locked.bytes += length;
}

void BM_CountFrameUnderShortLock(benchmark::State& state) {
    uint16_t length = 60;
    for (auto _ : state) {
        CountFrameUnderLock(length);
        length = static_cast<uint16_t>(length == 1059 ? 60 : length + 1);
    }
    benchmark::DoNotOptimize(g_locked.bytes);
}
BENCHMARK(BM_CountFrameUnderShortLock);

void BM_TestAndClearTickFlag(benchmark::State& state) {
    harness::Start();
    NetworkTotals totals;
    RateTimer timer(harness::TheConsole().ticks, totals);
    timer.ResetRateTimer();
    int ticks = 0;
    for (auto _ : state) ticks += timer.TestAndClearTickFlag();
    benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_TestAndClearTickFlag);

// ---- Random engines, each with the same exact multiply-shift range reduction.

__extension__ using Uint128 = unsigned __int128;

// k must stay between 1 and 31: at 0 the right shift would be by the full width, which is
// undefined. The same holds for Rotl64 up to 63.
inline uint32_t Rotl32(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}
inline uint64_t Rotl64(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// A linear congruential step whose output is made from the state before the step. inc must be odd
// for the full period.
struct Pcg32 {
    uint64_t state = 0x853c49e6748fea9bULL, inc = 0xda3e39cb94b95bdbULL;
    uint32_t Next() {
        const uint64_t old = state;
        state = old * 6364136223846793005ULL + inc;
        const uint32_t x = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const uint32_t rot = static_cast<uint32_t>(old >> 59u);
        // The top five bits pick the rotation. The mask covers rot = 0, where 32 - rot would be an
        // undefined shift; both halves are then x itself.
        return (x >> rot) | (x << ((32u - rot) & 31u));
    }
};

// The state must never be all zero, or it would stay so. The result and t are taken before the
// state changes, and each later line uses words already updated above it, so the order matters.
struct Xoshiro128pp {
    uint32_t s[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x85A308D3u};
    uint32_t Next() {
        const uint32_t r = Rotl32(s[0] + s[3], 7) + s[0];
        const uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl32(s[3], 11);
        return r;
    }
};

struct Xoshiro256pp {
    uint64_t s[4] = {0x9E3779B97F4A7C15ULL, 0x243F6A8885A308D3ULL, 0xB7E151628AED2A6BULL,
                     0x13198A2E03707344ULL};
    uint32_t Next() {
        const uint64_t r = Rotl64(s[0] + s[3], 23) + s[0];
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = Rotl64(s[3], 45);
        return static_cast<uint32_t>(r >> 32);
    }
};

// a takes the old b, b the old c, and c is rotated before t is added, so the three lines can't be
// swapped. The counter rules out short cycles.
struct Sfc32 {
    uint32_t a = 0x9E3779B9u, b = 0x243F6A88u, c = 0xB7E15162u, counter = 1;
    uint32_t Next() {
        const uint32_t t = a + b + counter++;
        a = b ^ (b >> 9);
        b = c + (c << 3);
        c = Rotl32(c, 21) + t;
        return t;
    }
};

struct SplitMix64 {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
};

struct WyRand {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t Next() {
        state += 0xa0761d6478bd642fULL;
        const Uint128 m = static_cast<Uint128>(state) * (state ^ 0xe7037ed1a0b428dbULL);
        return static_cast<uint32_t>((static_cast<uint64_t>(m >> 64) ^ static_cast<uint64_t>(m)) >>
                                     32);
    }
};

// The state must be odd to keep its long period; the seed and the multiplier both are, so each
// product is too. The result comes from the top bits, as the low ones are the weakest.
struct Lehmer64 {
    Uint128 state = (static_cast<Uint128>(0x9E3779B97F4A7C15ULL) << 64) | 0x243F6A8885A308D3ULL;
    uint32_t Next() {
        state *= 0xda942042e4dd58b5ULL;
        return static_cast<uint32_t>(static_cast<uint64_t>(state >> 64) >> 32);
    }
};

struct Mt19937 {
    std::mt19937 engine{5489u};
    uint32_t Next() { return static_cast<uint32_t>(engine()); }
};

// Maps a 32-bit draw to 0..n-1 by taking the high half of the product: 3000000000 with n = 1000
// gives 698. n must not be 0.
template <class Engine>
inline uint32_t Draw(Engine& e, uint32_t n) {
    uint64_t m = static_cast<uint64_t>(e.Next()) * n;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < n) [[unlikely]] {
        // This is 2^32 mod n in 32-bit arithmetic, 296 for n = 1000. Low halves below it are drawn
        // again, which makes every result equally likely. The costly division is reached only when
        // low < n.
        const uint32_t threshold = (0u - n) % n;
        while (low < threshold) {
            m = static_cast<uint64_t>(e.Next()) * n;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}

// The generator's candidate bytes, read back through the real StationByte.
struct CandidateBytes {
    // Indexed by the two draws behind a candidate, 0..999 and 0..1. Looking bytes up here keeps
    // StationByte's own cost out of the engine comparison.
    uint8_t byte[1000][2];
    bool active[1000][2];
};
CandidateBytes g_candidates;

void BuildCandidates(int shape) {
    const std::unique_ptr<TrafficGenerator> generator = SetUpShape(shape);
    for (uint32_t u = 0; u < 1000; ++u) {
        for (uint32_t s = 0; s < 2; ++s) {
            // Scripts exactly the two draws of one StationByte call, so that each cell holds the
            // byte for its own pair.
            harness::ScriptRandom({u, s});
            g_candidates.byte[u][s] = generator->StationByte();
            g_candidates.active[u][s] = generator->Shape().ActiveLastBytes[g_candidates.byte[u][s]];
        }
    }
    harness::ScriptRandom({});
}

// One pass with NextFrame's draws, in its order, on the engine under test.
template <class Engine>
inline uint32_t PassWith(Engine& e) {
    uint32_t u = Draw(e, 1000), s = Draw(e, 2);
    // Just one second try: if that byte is inactive too, the pass yields no frame and skips the
    // length draw. A pass thus makes 7 to 9 draws, redraws aside.
    if (!g_candidates.active[u][s]) {
        u = Draw(e, 1000);
        s = Draw(e, 2);
    }
    const bool station = g_candidates.active[u][s];
    // The bitwise | does not short-circuit, so all four draws are made in every pass, whatever
    // they give.
    uint32_t flags = (Draw(e, 400) == 0) | (Draw(e, 10000) == 0) << 1 | (Draw(e, 50000) == 0) << 2 |
                     (Draw(e, 50000) == 0) << 3;
    uint32_t length = station ? Draw(e, 1000) + 60 : 0;
    return flags ^ length ^ g_candidates.byte[u][s];
}

template <class Engine>
void BM_EngineDraw(benchmark::State& state) {
    Engine e;
    uint32_t sum = 0;
    for (auto _ : state) sum += Draw(e, 1000);
    benchmark::DoNotOptimize(sum);
}

template <class Engine>
void BM_EnginePass(benchmark::State& state) {
    // Done before the loop, where timing starts, so filling the table isn't measured.
    BuildCandidates(static_cast<int>(state.range(0)));
    Engine e;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += PassWith(e);
        benchmark::DoNotOptimize(sum);
    }
}

// The passes run on shapes 1 and 2, whose stations are scripted, so the engines face the same
// candidates. The last semicolon is left to the caller.
#define ENGINE(E)                         \
    BENCHMARK_TEMPLATE(BM_EngineDraw, E); \
    BENCHMARK_TEMPLATE(BM_EnginePass, E)->Arg(1)->Arg(2)
ENGINE(Pcg32);
ENGINE(Xoshiro128pp);
ENGINE(Xoshiro256pp);
ENGINE(Sfc32);
ENGINE(SplitMix64);
ENGINE(WyRand);
ENGINE(Lehmer64);
ENGINE(Mt19937);

}  // namespace

BENCHMARK_MAIN();
