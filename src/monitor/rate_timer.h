#pragma once
// The network totals that the monitor loop and the tick handler share, the tick handler that
// turns them into rates, and the clocks.

#include <atomic>
#include <cstdint>
#include <string_view>

// The monitor loop is the only writer of TotalPackets and TotalBytes (CountFrameInTotals and
// ClearNetworkTotals); the tick handler reads them. The rate fields are written by the
// handler's timer second and by the clear, never at the same time, and read by the loop.
// Those shared fields are atomics, so every read on either side sees a whole value; the rest
// belongs to the loop alone.
struct NetworkTotalsRecord {
    // 64-bit: a 32-bit byte total overflows within a flat-out second.
    std::atomic<int64_t> TotalPackets;
    std::atomic<int64_t> TotalBytes;
    int64_t Broadcasts;
    uint16_t CrcErrors;
    uint16_t AlignErrors;
    uint16_t Fragments;
    std::atomic<uint16_t> PacketsPerSecond;
    std::atomic<uint16_t> PeakPacketsPerSecond;
    std::atomic<int64_t> BytesPerSecond;
    int64_t PrevTotalPackets;  // the handler's and the clear's, under their lock
    int64_t PrevTotalBytes;
};

extern NetworkTotalsRecord NetworkTotals;

// Counts one frame of length bytes into TotalPackets and TotalBytes without interleaving with
// the tick handler's timer second. The monitor's per-frame path (inline, below).
inline void CountFrameInTotals(uint16_t length);
// The clear's part of the totals (0 packets, 999 bytes, rates and errors 0), likewise.
void ClearNetworkTotals();
// Whole values of the two totals, consistent with each other.
int64_t ReadTotalPackets();
int64_t ReadTotalBytes();
struct TotalsSnapshot {
    int64_t packets;
    int64_t bytes;
};
TotalsSnapshot ReadTotals();  // both from the same moment, from any thread

// The figures of the last timer second, taken together (a peak never below its rate).
struct RateSnapshot {
    uint16_t TimerSeconds;
    uint16_t PacketsPerSecond;
    uint16_t PeakPacketsPerSecond;
    int64_t BytesPerSecond;
    int64_t PrevTotalPackets;  // the totals at that second
    int64_t PrevTotalBytes;
};
RateSnapshot ReadRates();

inline bool TestAndClearTickFlag();  // the loop's per-tick trigger
inline uint16_t ReadTimerSeconds();

// The tick handler's state. The loop tests TickFlag and reads TimerSeconds through the two
// calls above.
struct RateTimerRecord {
    std::atomic<bool> TickFlag;
    std::atomic<uint16_t> TickCount;     // ticks in the current timer second
    std::atomic<uint16_t> ShortSeconds;  // 18-tick seconds since the last 19-tick one, 0..4
    std::atomic<uint16_t> TimerSeconds;  // since the run started; wraps
};
extern RateTimerRecord RateTimer;

// Odd while the loop updates the two totals (see rate_timer.cpp); the loop's alone to write.
extern std::atomic<uint32_t> TotalsSequence;

inline void CountFrameInTotals(uint16_t length) {
    NetworkTotalsRecord& n = NetworkTotals;
    const uint32_t sequence = TotalsSequence.load(std::memory_order_relaxed);
    TotalsSequence.store(sequence + 1, std::memory_order_relaxed);
    n.TotalPackets.store(n.TotalPackets.load(std::memory_order_relaxed) + 1,
                         std::memory_order_release);
    n.TotalBytes.store(n.TotalBytes.load(std::memory_order_relaxed) + length,
                       std::memory_order_release);
    TotalsSequence.store(sequence + 2, std::memory_order_release);
}

// Polled on every pass: a plain load while no tick came, the exchange only when one did.
inline bool TestAndClearTickFlag() {
    if (!RateTimer.TickFlag.load(std::memory_order_relaxed)) return false;
    return RateTimer.TickFlag.exchange(false, std::memory_order_acquire);
}

inline uint16_t ReadTimerSeconds() {
    return RateTimer.TimerSeconds.load(std::memory_order_acquire);
}

void InstallRateTimer();
void RemoveRateTimer();
void OnTimerTick();
void ResetRateTimer();

// Elapsed clock of a monitor run.
extern uint16_t ElapsedSeconds, ElapsedMinutes, ElapsedHours;
extern char ElapsedText[8];
extern bool MinuteElapsed;
extern uint16_t LastTimerSecond;
// Writes ElapsedText at column 72, row 23, and sets LastTimerSecond to the TimerSeconds it
// counted up to, so that a second ending meanwhile is not lost.
void AdvanceElapsedClock();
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
    std::string_view View() const { return std::string_view(text, length); }
};
DateTimeString DateTimeText();
