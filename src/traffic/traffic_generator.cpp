#include "traffic/traffic_generator.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// The shape a generator has before InitTrafficGenerator draws one.
constexpr int16_t DefaultActiveDraws = 15;

// Where a pass takes its draws: straight from the random source, which a test may script, or
// from a burst copy of the engine kept in registers (the flat-out loop's case).
struct SourceDraws {
    RandomSource& random;
    uint32_t operator()(uint32_t n) { return random.Random(n); }
    void BeforeWait() {}
    void AfterWait() {}
    void Finish() {}
};

struct BurstDraws {
    RandomBurst burst;
    uint32_t operator()(uint32_t n) { return burst(n); }
    void BeforeWait() { burst.Store(); }
    void AfterWait() { burst.Load(); }
    void Finish() { burst.Store(); }
};

inline void SetAddress(StationAddress& a, uint8_t lastByte) {
    std::memcpy(a.text, StationPrefix, sizeof StationPrefix);
    a.text[5] = static_cast<char>(lastByte);
    a.length = 6;
}

// The frame is put together as two words and copied into place at the end: filled field by
// field, the compiler built it through overlapping stack stores and loads that cost more than
// all of the pass's draws.
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<SyntheticFrame> && sizeof(SyntheticFrame) == 16);
static_assert(offsetof(SyntheticFrame, Station) == 0 && offsetof(SyntheticFrame, Length) == 8);
static_assert(offsetof(SyntheticFrame, Broadcast) == 12 &&
              offsetof(SyntheticFrame, Fragment) == 13);
static_assert(offsetof(SyntheticFrame, CrcError) == 14 &&
              offsetof(SyntheticFrame, AlignError) == 15);

// An address's first word without its last byte: the length 6, then the prefix.
constexpr uint64_t AddressWord = [] {
    uint64_t w = 6;
    for (int i = 0; i < 5; ++i) w |= static_cast<uint64_t>(StationPrefix[i]) << (8 * (i + 1));
    return w;
}();

}  // namespace

TrafficGenerator::TrafficGenerator(Console& con) : con_(con), random_(con.random) {
    std::memset(shape_.ActiveLastBytes, 0, sizeof shape_.ActiveLastBytes);
    shape_.ActiveDraws = DefaultActiveDraws;
    shape_.CentreValue = 0.85;
    shape_.DecayRate = -1.0 / (DefaultActiveDraws / 300.0 + 0.01);
    shape_.SpreadDivisor = (1.0 - std::exp(shape_.DecayRate)) * 2.0;
    BuildCandidateTable();
}

uint8_t TrafficGenerator::ComputeStationByte(uint32_t uDraw, uint32_t s) const {
    const double u = static_cast<double>(uDraw) / 1000;
    double t = (1.0 - std::exp(shape_.DecayRate * u)) / shape_.SpreadDivisor;
    if (s == 1) t = -t;
    double x = t + shape_.CentreValue;
    if (x > 1.0) x = x - 1.0;
    return static_cast<uint8_t>(std::lround(100 * x));  // a half goes away from zero
}

void TrafficGenerator::BuildCandidateTable() {
    for (uint32_t u = 0; u < 1000; ++u) {
        for (uint32_t s = 0; s < 2; ++s) {
            const uint8_t b = ComputeStationByte(u, s);
            candidates_[u][s] = {b, shape_.ActiveLastBytes[b]};
        }
    }
}

template <class Draws>
inline TrafficGenerator::Candidate TrafficGenerator::DrawCandidate(Draws& draw) const {
    const uint32_t u = draw(1000);
    const uint32_t s = draw(2);
    return candidates_[u][s];
}

// The last byte of the sender, or 0 for none (a byte that is never active).
template <class Draws>
inline uint8_t TrafficGenerator::DrawStation(Draws& draw) {
    Candidate c = DrawCandidate(draw);
    if (PacingDelayMs > 0) [[unlikely]] {
        draw.BeforeWait();
        con_.DelayMs(PacingDelayMs);
        draw.AfterWait();
    }
    if (!c.active) {
        c = DrawCandidate(draw);
        if (!c.active) return 0;
    }
    return c.byte;
}

template <class Draws>
inline SyntheticFrame TrafficGenerator::DrawFrame(Draws& draw) {
    const uint8_t station = DrawStation(draw);
    // The second word: Length, then the four flags.
    uint64_t tail = static_cast<uint64_t>(draw(400) == 0) << 32;
    tail |= static_cast<uint64_t>(draw(10000) == 0) << 40;
    tail |= static_cast<uint64_t>(draw(50000) == 0) << 48;
    tail |= static_cast<uint64_t>(draw(50000) == 0) << 56;
    uint64_t address = 0;
    if (station) {
        address = AddressWord | static_cast<uint64_t>(station) << 48;
        tail |= draw(1000) + 60;
    }
    draw.Finish();
    SyntheticFrame f;
    std::memcpy(static_cast<void*>(&f), &address, 8);
    std::memcpy(reinterpret_cast<char*>(&f) + 8, &tail, 8);
    return f;
}

void TrafficGenerator::InitTrafficGenerator() {
    std::memset(shape_.ActiveLastBytes, 0, sizeof shape_.ActiveLastBytes);
    random_.SeedRandomFromClock();
    PacingDelayMs = 0;
    shape_.ActiveDraws = static_cast<int16_t>(random_.Random(21) + 15);
    shape_.CentreValue =
        static_cast<double>(random_.Random(static_cast<uint32_t>(shape_.ActiveDraws))) / 100 +
        0.35 + 0.5;
    shape_.DecayRate = -1.0 / (static_cast<double>(shape_.ActiveDraws) / 300 + 0.01);
    shape_.SpreadDivisor = (1.0 - std::exp(shape_.DecayRate)) * 2.0;
    for (int i = 0; i < shape_.ActiveDraws; ++i)
        shape_.ActiveLastBytes[random_.Random(50) + 30] = true;
    BuildCandidateTable();
}

void TrafficGenerator::ReseedTrafficGenerator() {
    random_.SeedRandomFromClock();
}

void TrafficGenerator::RedrawPacingDelay() {
    PacingDelayMs = static_cast<int16_t>(random_.Random(40));
}

uint8_t TrafficGenerator::StationByte() {
    SourceDraws draw{random_};
    return DrawCandidate(draw).byte;
}

StationAddress TrafficGenerator::NextStation() {
    SourceDraws draw{random_};
    StationAddress a;
    if (const uint8_t station = DrawStation(draw)) SetAddress(a, station);
    return a;
}

SyntheticFrame TrafficGenerator::NextFrame() {
    if (random_.script) [[unlikely]] {
        SourceDraws draw{random_};
        return DrawFrame(draw);
    }
    BurstDraws draw{RandomBurst(random_)};
    return DrawFrame(draw);
}
