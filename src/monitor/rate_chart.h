#pragma once
// The chart view: a scrolling packets-per-second (or per-minute) chart on a logarithmic scale
// and the network utilization bar. The chart lives only on the screen.

#include <cstdint>

// TotalPackets at the last per-minute column; during an update briefly the packets of the
// minute just ended. 64-bit like the totals it is taken from.
extern int64_t MinuteBase;
extern int16_t UtilizationPeak;       // highest utilization since the frame was drawn
constexpr int UtilizationCells = 51;  // position p stands for 2p %
extern uint8_t UtilizationBar[UtilizationCells];
extern uint8_t UtilizationScale[UtilizationCells];

void DrawChartFrame();
void DrawUtilizationScale();
void UpdateChart();  // once per timer second while the chart is shown

// Height of a chart column in half rows: per second from the packets of the second, per
// minute from the packets of the minute.
int ChartColumnHeight(int64_t count, bool perSecond);
// Percent of 10 Mbit/s, nearest, at most 98.
int16_t UtilizationPercent(int64_t bytesPerSecond);
