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
    // 64-bit like the rest: a 16-bit count would wrap back to small numbers on a busy network.
    int64_t CrcErrors;
    int64_t AlignErrors;
    int64_t Fragments;
    // The generator's figures keep the classic low 16 bits, capped at 16000; a real network's
    // are true values (TrueRates).
    std::atomic<int64_t> PacketsPerSecond;
    std::atomic<int64_t> PeakPacketsPerSecond;
    std::atomic<int64_t> BytesPerSecond;
    int64_t PrevTotalPackets;  // the handler's and the clear's, under their lock
    int64_t PrevTotalBytes;
};

extern NetworkTotalsRecord NetworkTotals;

// Counts one frame of length bytes into TotalPackets and TotalBytes without interleaving with
// the tick handler's timer second. The monitor's per-frame path (inline, below).
inline void CountFrameInTotals(uint32_t length);
// A batch of frames at once: the tick handler sees the totals before or after all of them.
inline void CountFramesInTotals(int64_t frames, int64_t bytes);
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
    int64_t PacketsPerSecond;
    int64_t PeakPacketsPerSecond;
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
    std::atomic<bool> TrueRates;  // set for a run, before the handler is attached
    std::atomic<bool> TickFlag;
    std::atomic<uint16_t> TickCount;     // ticks in the current timer second
    std::atomic<uint16_t> ShortSeconds;  // 18-tick seconds since the last 19-tick one, 0..4
    std::atomic<uint16_t> TimerSeconds;  // since the run started; wraps
};
extern RateTimerRecord RateTimer;

// Odd while the loop updates the two totals (see rate_timer.cpp); the loop's alone to write.
extern std::atomic<uint32_t> TotalsSequence;

inline void CountFramesInTotals(int64_t frames, int64_t bytes) {
    NetworkTotalsRecord& n = NetworkTotals;
    const uint32_t sequence = TotalsSequence.load(std::memory_order_relaxed);
    TotalsSequence.store(sequence + 1, std::memory_order_relaxed);
    n.TotalPackets.store(n.TotalPackets.load(std::memory_order_relaxed) + frames,
                         std::memory_order_release);
    n.TotalBytes.store(n.TotalBytes.load(std::memory_order_relaxed) + bytes,
                       std::memory_order_release);
    TotalsSequence.store(sequence + 2, std::memory_order_release);
}

inline void CountFrameInTotals(uint32_t length) {
    CountFramesInTotals(1, length);
}

// Polled on every pass: a plain load while no tick came, the exchange only when one did.
inline bool TestAndClearTickFlag() {
    if (!RateTimer.TickFlag.load(std::memory_order_relaxed)) return false;
    return RateTimer.TickFlag.exchange(false, std::memory_order_acquire);
}

inline uint16_t ReadTimerSeconds() {
    return RateTimer.TimerSeconds.load(std::memory_order_acquire);
}

// Attaches the handler for a run. On the wall clock every tick counts towards the timer
// seconds; on capture time the ticks only pace the screen and keys, and the source's
// timestamps count the seconds through CountCaptureTick.
void InstallRateTimer(bool captureClock);
void RemoveRateTimer();
void OnTimerTick();
void OnScreenTick();
// One tick of capture time: the counting half of OnTimerTick, on the loop's own thread.
void CountCaptureTick();
// The clocks stop (a replay's end): ticks go on pacing the screen but count no more seconds.
void StopCountingSeconds();
void ResetRateTimer();

// The elapsed clock of a monitor run, "hh:mm:ss".
struct ElapsedClockRecord {
    uint16_t Seconds, Minutes, Hours;
    char Text[8];
    bool MinuteElapsed;        // a minute ended since the chart last looked
    uint16_t LastTimerSecond;  // the TimerSeconds counted up to
    std::string_view View() const { return std::string_view(Text, sizeof Text); }
};
// Counts the timer seconds since the last call into the clock (one minute at most per call)
// and sets LastTimerSecond to the TimerSeconds it counted up to, so that a second ending
// meanwhile is not lost. Returns the text to show.
std::string_view AdvanceElapsedClock(ElapsedClockRecord& clock, uint16_t timerSeconds);
// 00:00:00; LastTimerSecond and MinuteElapsed are left alone.
std::string_view ResetElapsedClock(ElapsedClockRecord& clock);

// The time of day under the chart, "hh:mm:ss", advanced by the timer seconds.
struct TimeOfDayRecord {
    uint16_t Hour, Minute, Second;
    char Text[8];
    std::string_view View() const { return std::string_view(Text, sizeof Text); }
};
void LoadTimeOfDay(TimeOfDayRecord& clock);
void AdvanceTimeOfDay(TimeOfDayRecord& clock);

// e.g. "7/3/90 at 9:05:07"; up to 24 characters.
struct DateTimeString {
    char text[32];
    uint8_t length;
    std::string_view View() const { return std::string_view(text, length); }
};
DateTimeString DateTimeText();
