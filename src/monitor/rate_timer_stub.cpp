// Placeholder until the rate timer lands.
#include "monitor/rate_timer.h"
NetworkTotalsRecord NetworkTotals{};
int64_t ReadTotalPackets() { return NetworkTotals.TotalPackets; }
int64_t ReadTotalBytes() { return NetworkTotals.TotalBytes; }
