#pragma once
// The program's one pseudo-random source: uniform integers 0 .. n-1.
//
// A PCG32 engine (64-bit state, one multiply and a rotate per draw) with Lemire's
// multiply-shift range reduction, exact (rejection on the rare biased low part): the monitor's
// flat-out loop draws about nine numbers a pass, so a draw must cost a few nanoseconds.

#include <cstdint>

struct RandomSource {
    uint64_t state;
    uint64_t increment;  // odd
    // Tests may script the draws: while a script is set, Random returns its values in order.
    const uint32_t* script;
    uint32_t scriptLength;
    uint32_t scriptNext;
};

extern RandomSource g_random;

void SeedRandom(uint64_t seed);
void SeedRandomFromClock();  // from the time of day
uint32_t ScriptedRandom(uint32_t n);

inline uint32_t RandomBits() {
    const uint64_t old = g_random.state;
    g_random.state = old * 6364136223846793005ULL + g_random.increment;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// Uniform in 0 .. n-1; n must be at least 1.
inline uint32_t Random(uint32_t n) {
    if (g_random.script) [[unlikely]]
        return ScriptedRandom(n);
    uint64_t m = static_cast<uint64_t>(RandomBits()) * n;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < n) [[unlikely]] {
        const uint32_t threshold = (0u - n) % n;
        while (low < threshold) {
            m = static_cast<uint64_t>(RandomBits()) * n;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}
