#include "traffic/traffic_generator.h"

#include <cmath>
#include <cstring>

#include "console/random.h"
#include "console/timer.h"

int16_t PacingDelayMs = 0;
bool ActiveLastBytes[256];
int16_t ActiveDraws = 15;
double CentreValue = 0.85;
double DecayRate = -1.0 / (15.0 / 300 + 0.01);
double SpreadDivisor = (1.0 - std::exp(-1.0 / (15.0 / 300 + 0.01))) * 2.0;
const uint8_t StationPrefix[5] = {0x80, 0x4A, 0x00, 0x00, 0x00};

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

inline Candidate DrawCandidate() {
    const uint32_t u = Random(1000);
    const uint32_t s = Random(2);
    return CandidateTable[u][s];
}

inline StationAddress AddressOf(uint8_t lastByte) {
    StationAddress a;
    std::memcpy(a.text, StationPrefix, sizeof StationPrefix);
    a.text[5] = static_cast<char>(lastByte);
    a.length = 6;
    return a;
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
    return DrawCandidate().byte;
}

StationAddress NextStation() {
    Candidate c = DrawCandidate();
    if (PacingDelayMs > 0) [[unlikely]]
        DelayMs(PacingDelayMs);
    if (!c.active) {
        c = DrawCandidate();
        if (!c.active) return StationAddress();
    }
    return AddressOf(c.byte);
}

SyntheticFrame NextFrame() {
    SyntheticFrame f;
    f.Station = NextStation();
    f.Broadcast = Random(400) == 0;
    f.Fragment = Random(10000) == 0;
    f.CrcError = Random(50000) == 0;
    f.AlignError = Random(50000) == 0;
    f.Length = f.Station.Empty() ? 0 : static_cast<uint16_t>(Random(1000) + 60);
    return f;
}
