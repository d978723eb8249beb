#include "console/random.h"

#include <chrono>

RandomSource g_random = {0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL, nullptr, 0, 0};

void SeedRandom(uint64_t seed) {
    g_random.state = 0;
    g_random.increment = (seed << 1u) | 1u;
    RandomBits();
    g_random.state += seed ^ 0x9E3779B97F4A7C15ULL;
    RandomBits();
}

void SeedRandomFromClock() {
    if (g_random.script) return;  // a scripted test keeps its script
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    SeedRandom(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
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
