#pragma once
// The chart view's arithmetic: a scrolling packets-per-second (or per-minute) chart on a
// logarithmic scale and the network utilization bar. The drawing is the Monitor's
// (monitor.h); the chart lives only on the screen.

#include <cstdint>

#include "traffic/frame_source.h"

constexpr int ChartWidth = 60;  // plotted columns 11..70
constexpr int ChartRows = 13;   // rows 3..15, the base line included

// Height of a chart column in half rows: per second from the packets of the second, per
// minute from the packets of the minute, on a scale raised by scaleDecades.
int ChartColumnHeight(int64_t count, bool perSecond, int scaleDecades = 0);
// Percent of the link's capacity, nearest, at most 98: the frames' bytes of a second and, for
// a real network, the wire's overhead of each of its frames.
int16_t UtilizationPercent(int64_t bytesPerSecond, const LinkProperties& link,
                           int64_t packetsPerSecond = 0);
// The decades a true-rate chart needs above the classic scale to show this peak.
int16_t ScaleDecadesFor(int64_t peak, bool perSecond);
