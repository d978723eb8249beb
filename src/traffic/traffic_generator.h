#pragma once
// The synthetic traffic: a skewed stream of frames from a fixed set of at most 35 stations.

#include <cstdint>

#include "console/console.h"
#include "console/random.h"
#include "stations/station_table.h"
#include "traffic/frame.h"

// The shape of the traffic, drawn by InitTrafficGenerator and fixed for the whole program.
struct TrafficShape {
    bool ActiveLastBytes[256];  // the last address bytes that may send (30..79)
    int16_t ActiveDraws;        // 15..35
    double CentreValue;
    double DecayRate;  // negative
    double SpreadDivisor;
};

// 80 4A 00 00 00: every generated station's first five bytes.
inline constexpr uint8_t StationPrefix[5] = {0x80, 0x4A, 0x00, 0x00, 0x00};

// Draws from the console's random source and waits its pacing delay on the console. Owned by
// the synthetic source (synthetic_source.h).
class TrafficGenerator {
  public:
    // The shape before InitTrafficGenerator: no station active, so no frame has a sender.
    explicit TrafficGenerator(Console& con);
    TrafficGenerator(const TrafficGenerator&) = delete;
    TrafficGenerator& operator=(const TrafficGenerator&) = delete;

    // Seeds the random source from the clock and draws the shape.
    void InitTrafficGenerator();
    void ReseedTrafficGenerator();
    SyntheticFrame NextFrame();
    void RedrawPacingDelay();

    // The wait before each frame, redrawn once a timer second.
    int16_t PacingDelayMs = 0;

    const TrafficShape& Shape() const { return shape_; }

    // The parts of one pass, in the order NextFrame uses them.
    uint8_t StationByte();  // one candidate last byte, 0..100
    StationAddress NextStation();

  private:
    // A candidate depends only on the draws u = R(1000) / 1000 and s = R(2), so every result is
    // worked out once with exactly the arithmetic of a pass and then looked up: a pass costs a
    // table read instead of an exponential, with identical bytes. Each entry also says whether
    // the byte is active, which saves a second dependent load on the hot path.
    struct Candidate {
        uint8_t byte;
        bool active;
    };

    uint8_t ComputeStationByte(uint32_t uDraw, uint32_t s) const;
    void BuildCandidateTable();
    template <class Draws>
    Candidate DrawCandidate(Draws& draw) const;
    template <class Draws>
    uint8_t DrawStation(Draws& draw);
    template <class Draws>
    SyntheticFrame DrawFrame(Draws& draw);

    Console& con_;
    RandomSource& random_;
    // The generator keeps its own copy of what follows from the shape: change it only through
    // InitTrafficGenerator.
    TrafficShape shape_;
    Candidate candidates_[1000][2];
};
