// Placeholder until the traffic generator lands.
#include "traffic/traffic_generator.h"
int16_t PacingDelayMs = 0;
void InitTrafficGenerator() {}
