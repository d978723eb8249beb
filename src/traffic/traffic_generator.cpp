#include "traffic/traffic_generator.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "console/random.h"
#include "console/timer.h"

int16_t PacingDelayMs = 0;
bool ActiveLastBytes[256];
int16_t ActiveDraws = 15;
double CentreValue = 0.85;
double DecayRate = -1.0 / (15.0 / 300 + 0.01);
double SpreadDivisor = (1.0 - std::exp(-1.0 / (15.0 / 300 + 0.01))) * 2.0;
namespace {
constexpr uint8_t Prefix[5] = {0x80, 0x4A, 0x00, 0x00, 0x00};
}
const uint8_t StationPrefix[5] = {Prefix[0], Prefix[1], Prefix[2], Prefix[3], Prefix[4]};

namespace {

// A candidate depends only on the draws u = R(1000) / 1000 and s = R(2), so every result is
// worked out once with exactly the arithmetic of a pass and then looked up: a pass costs a
// table read instead of an exponential, with identical bytes. Each entry also says whether
// the byte is active, which saves a second dependent load on the hot path.
struct Candidate {
    uint8_t byte;
    bool active;
};
Candidate CandidateTable[1000][2];

uint8_t ComputeStationByte(uint32_t uDraw, uint32_t s) {
    const double u = static_cast<double>(uDraw) / 1000;
    double t = (1.0 - std::exp(DecayRate * u)) / SpreadDivisor;
    if (s == 1) t = -t;
    double x = t + CentreValue;
    if (x > 1.0) x = x - 1.0;
    return static_cast<uint8_t>(std::lround(100 * x));  // a half goes away from zero
}

void BuildCandidateTable() {
    for (uint32_t u = 0; u < 1000; ++u) {
        for (uint32_t s = 0; s < 2; ++s) {
            const uint8_t b = ComputeStationByte(u, s);
            CandidateTable[u][s] = {b, ActiveLastBytes[b]};
        }
    }
}

// Where a pass takes its draws: straight from the random source, which a test may script, or
// from a burst copy of the engine kept in registers (the flat-out loop's case).
struct SourceDraws {
    uint32_t operator()(uint32_t n) { return Random(n); }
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

template <class Draws>
inline Candidate DrawCandidate(Draws& draw) {
    const uint32_t u = draw(1000);
    const uint32_t s = draw(2);
    return CandidateTable[u][s];
}

inline void SetAddress(StationAddress& a, uint8_t lastByte) {
    std::memcpy(a.text, Prefix, sizeof Prefix);
    a.text[5] = static_cast<char>(lastByte);
    a.length = 6;
}

// The last byte of the sender, or 0 for none (a byte that is never active).
template <class Draws>
inline uint8_t DrawStation(Draws& draw) {
    Candidate c = DrawCandidate(draw);
    if (PacingDelayMs > 0) [[unlikely]] {
        draw.BeforeWait();
        DelayMs(PacingDelayMs);
        draw.AfterWait();
    }
    if (!c.active) {
        c = DrawCandidate(draw);
        if (!c.active) return 0;
    }
    return c.byte;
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
    for (int i = 0; i < 5; ++i) w |= static_cast<uint64_t>(Prefix[i]) << (8 * (i + 1));
    return w;
}();

template <class Draws>
inline SyntheticFrame DrawFrame(Draws& draw) {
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

}  // namespace

void InitTrafficGenerator() {
    std::memset(ActiveLastBytes, 0, sizeof ActiveLastBytes);
    SeedRandomFromClock();
    PacingDelayMs = 0;
    ActiveDraws = static_cast<int16_t>(Random(21) + 15);
    CentreValue =
        static_cast<double>(Random(static_cast<uint32_t>(ActiveDraws))) / 100 + 0.35 + 0.5;
    DecayRate = -1.0 / (static_cast<double>(ActiveDraws) / 300 + 0.01);
    SpreadDivisor = (1.0 - std::exp(DecayRate)) * 2.0;
    for (int i = 0; i < ActiveDraws; ++i) ActiveLastBytes[Random(50) + 30] = true;
    BuildCandidateTable();
}

void ReseedTrafficGenerator() {
    SeedRandomFromClock();
}

void RedrawPacingDelay() {
    PacingDelayMs = static_cast<int16_t>(Random(40));
}

uint8_t StationByte() {
    SourceDraws draw;
    return DrawCandidate(draw).byte;
}

StationAddress NextStation() {
    SourceDraws draw;
    StationAddress a;
    if (const uint8_t station = DrawStation(draw)) SetAddress(a, station);
    return a;
}

SyntheticFrame NextFrame() {
    if (g_random.script) [[unlikely]] {
        SourceDraws draw;
        return DrawFrame(draw);
    }
    BurstDraws draw;
    return DrawFrame(draw);
}
