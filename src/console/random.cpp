#include "console/random.h"

#include <chrono>

RandomSource g_random = {0x853c49e6748fea9bULL, nullptr, 0, 0};

void SeedRandom(uint64_t seed) {
    // Mixed, so that neighbouring seeds (clock readings) start far apart in the sequence.
    uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    g_random.state = z ^ (z >> 31);
}

void SeedRandomFromClock() {
    if (g_random.script) return;  // a scripted test keeps its script
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    SeedRandom(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

uint32_t ScriptedRandom(uint32_t n) {
    if (g_random.scriptNext >= g_random.scriptLength) {
        // The script is spent: carry on with the engine.
        g_random.script = nullptr;
        return Random(n);
    }
    const uint32_t v = g_random.script[g_random.scriptNext++];
    return v < n ? v : v % n;
}
