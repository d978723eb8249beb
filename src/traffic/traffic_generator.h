#pragma once
// The synthetic traffic: a skewed stream of frames from a fixed set of at most 35 stations.

#include <cstdint>

#include "stations/station_table.h"
#include "traffic/frame.h"

void InitTrafficGenerator();
void ReseedTrafficGenerator();
SyntheticFrame NextFrame();
void RedrawPacingDelay();

extern int16_t PacingDelayMs;

// The shape of the traffic, drawn by InitTrafficGenerator and fixed for the whole program
// (the generator keeps its own copy of what follows from it: change it only through Init).
extern bool ActiveLastBytes[256];  // the last address bytes that may send (30..79)
extern int16_t ActiveDraws;        // 15..35
extern double CentreValue;
extern double DecayRate;  // negative
extern double SpreadDivisor;
extern const uint8_t StationPrefix[5];  // 80 4A 00 00 00

// The parts of one pass, in the order NextFrame uses them.
uint8_t StationByte();  // one candidate last byte, 0..100
StationAddress NextStation();
