#pragma once
// The program's pseudo-random source: uniform integers 0 .. n-1.
//
// A wyrand engine (a 64-bit counter stepped by an odd constant, its output a 64 x 64 -> 128-bit
// multiply folded to 64 bits) with Lemire's multiply-shift range reduction, exact (rejection on
// the rare biased low part). The monitor's flat-out loop draws about nine numbers a pass; the
// state's only dependency from draw to draw is one addition, so the draws of a pass overlap.

#include <cstdint>

__extension__ using RandomWide = unsigned __int128;

inline uint32_t RandomBits(uint64_t& state) {
    state += 0xa0761d6478bd642fULL;
    const RandomWide m = static_cast<RandomWide>(state) * (state ^ 0xe7037ed1a0b428dbULL);
    return static_cast<uint32_t>((static_cast<uint64_t>(m >> 64) ^ static_cast<uint64_t>(m)) >> 32);
}

// Uniform in 0 .. n-1 from the engine alone; n must be at least 1.
inline uint32_t RandomBelow(uint64_t& state, uint32_t n) {
    uint64_t m = static_cast<uint64_t>(RandomBits(state)) * n;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < n) [[unlikely]] {
        const uint32_t threshold = (0u - n) % n;
        while (low < threshold) {
            m = static_cast<uint64_t>(RandomBits(state)) * n;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<uint32_t>(m >> 32);
}

struct RandomSource {
    uint64_t state = 0x853c49e6748fea9bULL;
    // Tests may script the draws: while a script is set, Random returns its values in order.
    const uint32_t* script = nullptr;
    uint32_t scriptLength = 0;
    uint32_t scriptNext = 0;

    void SeedRandom(uint64_t seed);
    void SeedRandomFromClock();  // from the time of day
    uint32_t ScriptedRandom(uint32_t n);
    uint32_t RandomBits() { return ::RandomBits(state); }
    // Uniform in 0 .. n-1; n must be at least 1.
    uint32_t Random(uint32_t n) {
        if (script) [[unlikely]]
            return ScriptedRandom(n);
        return RandomBelow(state, n);
    }
};

// The same draws as Random's, for a burst of them on a hot path: the engine is copied into a
// register instead of going through memory at every draw. Nothing else may draw until Store
// has put it back. Not for use while a script is set.
class RandomBurst {
  public:
    explicit RandomBurst(RandomSource& source) : source_(source), state_(source.state) {}
    uint32_t operator()(uint32_t n) { return RandomBelow(state_, n); }
    void Store() { source_.state = state_; }
    void Load() { state_ = source_.state; }

  private:
    RandomSource& source_;
    uint64_t state_;
};
