#pragma once
// The tick handler of a monitor run: it paces the screen and keys, and once a timer second
// turns the network totals into rates. The loop polls it on every pass.

#include <atomic>
#include <cstdint>

#include "console/timer.h"
#include "traffic/network_totals.h"

// The figures of the last timer second, taken together (a peak never below its rate).
struct RateSnapshot {
    uint16_t TimerSeconds;
    int64_t PacketsPerSecond;
    int64_t PeakPacketsPerSecond;
    int64_t BytesPerSecond;
    int64_t PrevTotalPackets;  // the totals at that second
    int64_t PrevTotalBytes;
};

// Capture time's ticks. A timer second is 18 ticks, or 19 once in five, so 91 ticks make five
// seconds; the ticks of each second of a capture are spread evenly over that second, and each
// timer second ends exactly on a second of the capture's own (at 18.2 ticks a second of the
// console's period the clocks would run 0.035 % fast). ns: from the capture's first frame.
constexpr int64_t CaptureTicksAt(int64_t ns) {
    constexpr int64_t Second = 1'000'000'000;
    const int64_t s = ns / Second;
    const int64_t ticks = s % 5 == 4 ? 19 : 18;
    return 18 * s + s / 5 + (ns % Second) * ticks / Second;
}
// Where the tick-th tick of capture time begins: the first ns with CaptureTicksAt(ns) == tick.
constexpr int64_t CaptureTickStartNs(int64_t tick) {
    constexpr int64_t Second = 1'000'000'000;
    const int64_t group = tick / 91;
    const int64_t inGroup = tick % 91;
    const int64_t second = inGroup / 18 < 4 ? inGroup / 18 : 4;
    const int64_t ticks = second == 4 ? 19 : 18;
    const int64_t inSecond = inGroup - 18 * second;
    return (5 * group + second) * Second + (inSecond * Second + ticks - 1) / ticks;
}

class RateTimer {
  public:
    RateTimer(TickTimer& ticks, NetworkTotals& totals) : ticks_(ticks), totals_(totals) {}
    RateTimer(const RateTimer&) = delete;
    RateTimer& operator=(const RateTimer&) = delete;

    // Attaches the handler for a run. On the wall clock every tick counts towards the timer
    // seconds; on capture time the ticks only pace the screen and keys, and the source's
    // timestamps count the seconds through CountCaptureTick.
    void InstallRateTimer(bool captureClock);
    void RemoveRateTimer();
    // The handlers' work, as a tick does it.
    void OnTimerTick();
    void OnScreenTick();
    // One tick of capture time: the counting half of OnTimerTick, on the loop's own thread.
    void CountCaptureTick();
    // Ticks of capture time at once, for a pause: up to CaptureTicksLeftInSecond (the last of
    // them ends the timer second).
    uint32_t CaptureTicksLeftInSecond() const;
    void CountCaptureTicks(uint32_t ticks);
    // From the start of a timer second: the whole seconds that ticks make, and the ticks that
    // seconds take.
    uint64_t WholeCaptureSeconds(uint64_t ticks) const;
    uint64_t TicksOfCaptureSeconds(uint64_t seconds) const;
    // From the start of a timer second, seconds in which nothing was counted, at once: one
    // timer second's work (rates of nothing), the others only counted.
    void SkipCaptureSeconds(uint64_t seconds);
    // The clocks stop (a replay's end): ticks go on pacing the screen but count no more seconds.
    void StopCountingSeconds();
    // Before the handler is attached: no ticks, no seconds.
    void ResetRateTimer();

    // The loop's per-tick trigger, polled on every pass: a plain load while no tick came, the
    // exchange only when one did.
    bool TestAndClearTickFlag() {
        if (!TickFlag.load(std::memory_order_relaxed)) return false;
        return TickFlag.exchange(false, std::memory_order_acquire);
    }
    uint16_t ReadTimerSeconds() const { return TimerSeconds.load(std::memory_order_acquire); }
    RateSnapshot ReadRates() const;

    // Owner: the loop's thread, which sets it for a run before the handler is attached; read
    // by the timer second.
    std::atomic<bool> TrueRates{false};
    // Owner: the tick thread sets it, the loop clears it (TestAndClearTickFlag).
    std::atomic<bool> TickFlag{false};
    // Owner: whoever counts the ticks, the tick thread (wall clock) or the loop (capture time),
    // never both in one run; reset by the loop while no handler is attached.
    std::atomic<uint16_t> TickCount{0};     // ticks in the current timer second
    std::atomic<uint16_t> ShortSeconds{0};  // 18-tick seconds since the last 19-tick one, 0..4
    // Owner: as the ticks; written under the totals' RateLock, last in a timer second, so that a
    // loop which sees the new second also sees its rates. Wraps.
    std::atomic<uint16_t> TimerSeconds{0};

  private:
    static void TimerTickHandler(void* timer);
    static void ScreenTickHandler(void* timer);
    void TimerSecond();

    TickTimer& ticks_;
    NetworkTotals& totals_;
    // Owner: the loop's thread: the handler the run's replaced, put back at its end.
    TickBinding saved_;
};
