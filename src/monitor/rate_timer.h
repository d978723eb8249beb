#pragma once
// The network totals that the monitor loop and the tick handler share, the tick handler that
// turns them into rates, and the clocks.

#include <cstdint>

struct NetworkTotalsRecord {
    // 64-bit: a 32-bit byte total overflows within a flat-out second.
    int64_t TotalPackets;
    int64_t TotalBytes;
    int64_t Broadcasts;
    uint16_t CrcErrors;
    uint16_t AlignErrors;
    uint16_t Fragments;
    uint16_t PacketsPerSecond;
    uint16_t PeakPacketsPerSecond;
    int64_t BytesPerSecond;
    int64_t PrevTotalPackets;
    int64_t PrevTotalBytes;
};

extern NetworkTotalsRecord NetworkTotals;

// Counts one frame of length bytes into TotalPackets and TotalBytes without interleaving with
// the tick handler's timer second. The monitor's per-frame path.
void CountFrameInTotals(uint16_t length);
// The clear's part of the totals (0 packets, 999 bytes, rates and errors 0), likewise.
void ClearNetworkTotals();
// Whole values of the two totals, consistent with each other.
int64_t ReadTotalPackets();
int64_t ReadTotalBytes();

bool TestAndClearTickFlag();  // the loop's per-tick trigger
uint16_t ReadTimerSeconds();

void InstallRateTimer();
void RemoveRateTimer();
void OnTimerTick();
void ResetRateTimer();

// Elapsed clock of a monitor run.
extern uint16_t ElapsedSeconds, ElapsedMinutes, ElapsedHours;
extern char ElapsedText[8];
extern bool MinuteElapsed;
extern uint16_t LastTimerSecond;
void AdvanceElapsedClock();  // writes ElapsedText at column 72, row 23
void ResetElapsedClock();

// Time of day under the chart.
extern uint16_t ClockHour, ClockMinute, ClockSecond;
extern char ClockText[8];
void LoadTimeOfDay();
void AdvanceTimeOfDay();

// e.g. "7/3/90 at 9:05:07"; up to 24 characters.
struct DateTimeString {
    char text[32];
    uint8_t length;
};
DateTimeString DateTimeText();
