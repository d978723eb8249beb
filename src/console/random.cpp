#include "console/random.h"

#include <chrono>

void RandomSource::SeedRandom(uint64_t seed) {
    // Mixed, so that neighbouring seeds (clock readings) start far apart in the sequence.
    uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    state = z ^ (z >> 31);
}

void RandomSource::SeedRandomFromClock() {
    if (script) return;  // a scripted test keeps its script
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    SeedRandom(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

uint32_t RandomSource::ScriptedRandom(uint32_t n) {
    if (scriptNext >= scriptLength) {
        // The script is spent: carry on with the engine.
        script = nullptr;
        return Random(n);
    }
    const uint32_t v = script[scriptNext++];
    return v < n ? v : v % n;
}
