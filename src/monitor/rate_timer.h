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
