/*
 * Groups ticks into timer seconds of 18, 18, 18, 18 and 19 ticks and, as each one ends, turns the
 * growth of the network totals into rates. A tick comes through the attached handler to
 * OnTimerTick, or on capture time from the loop to CountCaptureTick; both paths end in
 * TimerSecond. Rates and the totals they are measured from change under the totals' RateLock.
 * ResetRateTimer belongs before InstallRateTimer, and RemoveRateTimer after the run.
 */
#include "monitor/rate_timer.h"

namespace {

constexpr int64_t MaxPacketsPerSecond = 16000;

}  // namespace

void RateTimer::TimerSecond() {
    NetworkTotals& n = totals_;
    ShortLockGuard guard(n.RateLock);
    const TotalsSnapshot now = n.ReadTotals();
    int64_t pps = now.packets - n.PrevTotalPackets;
    // Without TrueRates the difference is cut to 16 bits first and capped second: 70000 packets
    // become 4464, but 20000 become 16000. The byte rate is left whole.
    if (!TrueRates.load(std::memory_order_relaxed)) {
        pps = static_cast<uint16_t>(pps);  // the low 16 bits
        if (pps > MaxPacketsPerSecond) pps = MaxPacketsPerSecond;
    }
    // The reading that ended this second also starts the next; reading the totals again here would
    // lose what was counted in between.
    n.PrevTotalPackets = now.packets;
    n.BytesPerSecond.store(now.bytes - n.PrevTotalBytes, std::memory_order_relaxed);
    n.PrevTotalBytes = now.bytes;
    n.PacketsPerSecond.store(pps, std::memory_order_relaxed);
    if (pps > n.PeakPacketsPerSecond.load(std::memory_order_relaxed))
        n.PeakPacketsPerSecond.store(pps, std::memory_order_relaxed);
    // Counted last, so that a loop which sees the new second also sees its rates.
    TimerSeconds.store(static_cast<uint16_t>(TimerSeconds.load(std::memory_order_relaxed) + 1),
                       std::memory_order_release);
}

RateSnapshot RateTimer::ReadRates() const {
    NetworkTotals& n = totals_;
    // TimerSecond holds this lock through its whole update, so relaxed loads are enough for
    // figures of one second.
    ShortLockGuard guard(n.RateLock);
    return {TimerSeconds.load(std::memory_order_relaxed),
            n.PacketsPerSecond.load(std::memory_order_relaxed),
            n.PeakPacketsPerSecond.load(std::memory_order_relaxed),
            n.BytesPerSecond.load(std::memory_order_relaxed),
            n.PrevTotalPackets,
            n.PrevTotalBytes};
}

void RateTimer::TimerTickHandler(void* timer) {
    static_cast<RateTimer*>(timer)->OnTimerTick();
}

void RateTimer::ScreenTickHandler(void* timer) {
    static_cast<RateTimer*>(timer)->OnScreenTick();
}

void RateTimer::InstallRateTimer(bool captureClock) {
    saved_ = ticks_.AttachTickHandler(captureClock ? ScreenTickHandler : TimerTickHandler, this);
}

void RateTimer::RemoveRateTimer() {
    ticks_.DetachTickHandler(saved_);
    saved_ = {};
}

void RateTimer::StopCountingSeconds() {
    // The handler it replaces is the run's, not the saved one.
    ticks_.AttachTickHandler(ScreenTickHandler, this);
}

void RateTimer::CountCaptureTick() {
    const uint16_t ticks = static_cast<uint16_t>(TickCount.load(std::memory_order_relaxed) + 1);
    const uint16_t shortSeconds = ShortSeconds.load(std::memory_order_relaxed);
    if (ticks == 18 && shortSeconds < 4) {
        ShortSeconds.store(static_cast<uint16_t>(shortSeconds + 1), std::memory_order_relaxed);
        TickCount.store(0, std::memory_order_relaxed);
        TimerSecond();
    } else if (ticks == 19 && shortSeconds == 4) {
        ShortSeconds.store(0, std::memory_order_relaxed);
        TickCount.store(0, std::memory_order_relaxed);
        TimerSecond();
    } else {
        TickCount.store(ticks, std::memory_order_relaxed);
    }
}

uint32_t RateTimer::CaptureTicksLeftInSecond() const {
    const uint32_t length = ShortSeconds.load(std::memory_order_relaxed) == 4 ? 19 : 18;
    return length - TickCount.load(std::memory_order_relaxed);
}

void RateTimer::CountCaptureTicks(uint32_t ticks) {
    if (ticks == 0) return;
    // Adds all ticks but the last unchecked and leaves that one to CountCaptureTick: with 5
    // counted and 13 left, 17 is stored and the call makes 18. A larger count would step past its
    // equality tests, and the second would not end.
    TickCount.store(static_cast<uint16_t>(TickCount.load(std::memory_order_relaxed) + ticks - 1),
                    std::memory_order_relaxed);
    CountCaptureTick();
}

uint64_t RateTimer::WholeCaptureSeconds(uint64_t ticks) const {
    // Any five seconds in a row hold one of 19 ticks: 91 ticks.
    uint64_t seconds = 5 * (ticks / 91);
    uint64_t rest = ticks % 91;
    // Starts at the current place in the cycle. With ShortSeconds at 3, 130 ticks give 5 seconds
    // and 39 over; taking off 18 and 19 leaves 2, so the result is 7.
    for (unsigned p = ShortSeconds.load(std::memory_order_relaxed);; p = (p + 1) % 5) {
        const unsigned length = p == 4 ? 19 : 18;
        if (rest < length) return seconds;
        rest -= length;
        ++seconds;
    }
}

// The inverse of WholeCaptureSeconds: 7 seconds with ShortSeconds at 3 take 91 + 18 + 19 = 128
// ticks.
uint64_t RateTimer::TicksOfCaptureSeconds(uint64_t seconds) const {
    uint64_t ticks = 91 * (seconds / 5);
    unsigned p = ShortSeconds.load(std::memory_order_relaxed);
    for (uint64_t i = 0; i < seconds % 5; ++i, p = (p + 1) % 5) ticks += p == 4 ? 19 : 18;
    return ticks;
}

void RateTimer::SkipCaptureSeconds(uint64_t seconds) {
    if (seconds == 0) return;
    const unsigned position = ShortSeconds.load(std::memory_order_relaxed);
    // Sets the rates to zero and counts one second itself, hence the seconds - 1 added below.
    TimerSecond();
    ShortSeconds.store(static_cast<uint16_t>((position + seconds) % 5), std::memory_order_relaxed);
    TickCount.store(0, std::memory_order_relaxed);
    TimerSeconds.store(
        static_cast<uint16_t>(TimerSeconds.load(std::memory_order_relaxed) + (seconds - 1)),
        std::memory_order_release);
}

void RateTimer::OnScreenTick() {
    TickFlag.store(true, std::memory_order_release);
}

void RateTimer::OnTimerTick() {
    OnScreenTick();
    CountCaptureTick();
}

void RateTimer::ResetRateTimer() {
    TickCount.store(0, std::memory_order_relaxed);
    ShortSeconds.store(0, std::memory_order_relaxed);
    TimerSeconds.store(0, std::memory_order_relaxed);
    TickFlag.store(false, std::memory_order_relaxed);
}
