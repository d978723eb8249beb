#include "monitor/rate_timer.h"

#include <cstring>

#include "console/device.h"
#include "console/screen.h"
#include "console/short_lock.h"
#include "console/timer.h"
#include "text/text.h"

// Sharing with the tick handler.
//
// The loop counts a frame on every pass, so that path takes no lock: the loop is the only
// writer of TotalPackets and TotalBytes and brackets its update with a sequence counter (odd
// while an update is under way). The handler reads the pair and the counter again, and
// retries while it saw an odd or a changed counter, so it gets both totals as they were
// between two frames, never half of an update. Release stores of the counter and the data and
// acquire loads on the reading side order the accesses; on x86 they are all plain moves.
//
// The clear also rewrites the rate fields and the previous totals, which the handler's timer
// second writes too. Both take RateLock, so a timer second never sees the new totals against
// the old previous totals (a clear would then show a burst of 16000 packets per second).
// Only those two (and ReadRates, once a second) take it, for a few instructions, so the
// handler never waits for long.

NetworkTotalsRecord NetworkTotals{};
RateTimerRecord RateTimer{};
std::atomic<uint32_t> TotalsSequence{0};

namespace {

constexpr int64_t MaxPacketsPerSecond = 16000;

ShortLock RateLock;
TickHandler SavedHandler = nullptr;

void TimerSecond() {
    ShortLockGuard guard(RateLock);
    const TotalsSnapshot now = ReadTotals();
    NetworkTotalsRecord& n = NetworkTotals;
    int64_t pps = now.packets - n.PrevTotalPackets;
    if (!RateTimer.TrueRates.load(std::memory_order_relaxed)) {
        pps = static_cast<uint16_t>(pps);  // the low 16 bits
        if (pps > MaxPacketsPerSecond) pps = MaxPacketsPerSecond;
    }
    n.PrevTotalPackets = now.packets;
    n.BytesPerSecond.store(now.bytes - n.PrevTotalBytes, std::memory_order_relaxed);
    n.PrevTotalBytes = now.bytes;
    n.PacketsPerSecond.store(pps, std::memory_order_relaxed);
    if (pps > n.PeakPacketsPerSecond.load(std::memory_order_relaxed))
        n.PeakPacketsPerSecond.store(pps, std::memory_order_relaxed);
    // Counted last, so that a loop which sees the new second also sees its rates.
    RateTimer.TimerSeconds.store(
        static_cast<uint16_t>(RateTimer.TimerSeconds.load(std::memory_order_relaxed) + 1),
        std::memory_order_release);
}

}  // namespace

void ClearNetworkTotals() {
    NetworkTotalsRecord& n = NetworkTotals;
    ShortLockGuard guard(RateLock);
    const uint32_t sequence = TotalsSequence.load(std::memory_order_relaxed);
    TotalsSequence.store(sequence + 1, std::memory_order_relaxed);
    n.TotalPackets.store(0, std::memory_order_release);
    n.TotalBytes.store(999, std::memory_order_release);  // kilobytes count a started one
    TotalsSequence.store(sequence + 2, std::memory_order_release);
    n.PrevTotalBytes = 0;
    n.BytesPerSecond.store(0, std::memory_order_relaxed);
    n.PrevTotalPackets = 0;
    n.PacketsPerSecond.store(0, std::memory_order_relaxed);
    n.PeakPacketsPerSecond.store(0, std::memory_order_relaxed);
    n.Broadcasts = 0;
    n.CrcErrors = 0;
    n.AlignErrors = 0;
    n.Fragments = 0;
}

TotalsSnapshot ReadTotals() {
    for (;;) {
        const uint32_t before = TotalsSequence.load(std::memory_order_acquire);
        const TotalsSnapshot s{NetworkTotals.TotalPackets.load(std::memory_order_acquire),
                               NetworkTotals.TotalBytes.load(std::memory_order_acquire)};
        if ((before & 1u) == 0 && TotalsSequence.load(std::memory_order_relaxed) == before)
            return s;
        ShortLock::Relax();
    }
}

RateSnapshot ReadRates() {
    const NetworkTotalsRecord& n = NetworkTotals;
    ShortLockGuard guard(RateLock);
    return {RateTimer.TimerSeconds.load(std::memory_order_relaxed),
            n.PacketsPerSecond.load(std::memory_order_relaxed),
            n.PeakPacketsPerSecond.load(std::memory_order_relaxed),
            n.BytesPerSecond.load(std::memory_order_relaxed),
            n.PrevTotalPackets,
            n.PrevTotalBytes};
}

int64_t ReadTotalPackets() {
    return ReadTotals().packets;
}
int64_t ReadTotalBytes() {
    return ReadTotals().bytes;
}

void InstallRateTimer(bool captureClock) {
    SavedHandler = AttachTickHandler(captureClock ? OnScreenTick : OnTimerTick);
}

void RemoveRateTimer() {
    DetachTickHandler(SavedHandler);
    SavedHandler = nullptr;
}

void StopCountingSeconds() {
    AttachTickHandler(OnScreenTick);  // the handler it replaces is the run's, not the saved one
}

void CountCaptureTick() {
    RateTimerRecord& r = RateTimer;
    const uint16_t ticks = static_cast<uint16_t>(r.TickCount.load(std::memory_order_relaxed) + 1);
    const uint16_t shortSeconds = r.ShortSeconds.load(std::memory_order_relaxed);
    if (ticks == 18 && shortSeconds < 4) {
        r.ShortSeconds.store(static_cast<uint16_t>(shortSeconds + 1), std::memory_order_relaxed);
        r.TickCount.store(0, std::memory_order_relaxed);
        TimerSecond();
    } else if (ticks == 19 && shortSeconds == 4) {
        r.ShortSeconds.store(0, std::memory_order_relaxed);
        r.TickCount.store(0, std::memory_order_relaxed);
        TimerSecond();
    } else {
        r.TickCount.store(ticks, std::memory_order_relaxed);
    }
}

void OnScreenTick() {
    RateTimer.TickFlag.store(true, std::memory_order_release);
}

void OnTimerTick() {
    OnScreenTick();
    CountCaptureTick();
}

void ResetRateTimer() {
    RateTimer.TickCount.store(0, std::memory_order_relaxed);
    RateTimer.ShortSeconds.store(0, std::memory_order_relaxed);
    RateTimer.TimerSeconds.store(0, std::memory_order_relaxed);
    RateTimer.TickFlag.store(false, std::memory_order_relaxed);
}

std::string_view AdvanceElapsedClock(ElapsedClockRecord& c, uint16_t timerSeconds) {
    const unsigned delta = static_cast<uint16_t>(timerSeconds - c.LastTimerSecond);  // a wrap too
    c.LastTimerSecond = timerSeconds;
    unsigned seconds = c.Seconds + delta;
    if (seconds >= 60) {
        c.MinuteElapsed = true;
        seconds %= 60;
        ++c.Minutes;  // one minute per update, however many seconds went by
        if (c.Minutes == 60) {
            c.Minutes = 0;
            if (++c.Hours > 99) c.Hours = 0;
            PutTwoDigits(c.Text, c.Hours);
        }
        PutTwoDigits(c.Text + 3, c.Minutes);
    }
    c.Seconds = static_cast<uint16_t>(seconds);
    PutTwoDigits(c.Text + 6, c.Seconds);
    return c.View();
}

std::string_view ResetElapsedClock(ElapsedClockRecord& c) {
    c.Seconds = c.Minutes = c.Hours = 0;
    std::memcpy(c.Text, "00:00:00", sizeof c.Text);
    return c.View();
}

void LoadTimeOfDay(TimeOfDayRecord& c) {
    const DateTime now = CurrentDateTime();
    c.Hour = static_cast<uint16_t>(now.hour);
    c.Minute = static_cast<uint16_t>(now.minute);
    c.Second = static_cast<uint16_t>(now.second);
    std::memcpy(c.Text, "00:00:00", sizeof c.Text);
    PutTwoDigits(c.Text, c.Hour);
    PutTwoDigits(c.Text + 3, c.Minute);
    PutTwoDigits(c.Text + 6, c.Second);
}

void AdvanceTimeOfDay(TimeOfDayRecord& c) {
    if (++c.Second == 60) {
        c.Second = 0;
        if (++c.Minute == 60) {
            c.Minute = 0;
            if (++c.Hour > 23) c.Hour = 0;
            PutTwoDigits(c.Text, c.Hour);
        }
        PutTwoDigits(c.Text + 3, c.Minute);
    }
    PutTwoDigits(c.Text + 6, c.Second);
}

namespace {

void AppendNumber(DateTimeString& s, int value, bool twoDigits) {
    char digits[20];
    const int n = FormatDecimal(value, digits);
    if (twoDigits && n < 2 && s.length < sizeof s.text) s.text[s.length++] = '0';
    for (int i = 0; i < n && s.length < sizeof s.text; ++i) s.text[s.length++] = digits[i];
}

void AppendText(DateTimeString& s, std::string_view text) {
    for (char c : text)
        if (s.length < sizeof s.text) s.text[s.length++] = c;
}

}  // namespace

DateTimeString DateTimeText() {
    const DateTime now = CurrentDateTime();
    DateTimeString s{};
    AppendNumber(s, now.month, false);
    AppendText(s, "/");
    AppendNumber(s, now.day, false);
    AppendText(s, "/");
    AppendNumber(s, now.year - 1900, false);
    AppendText(s, " at ");
    AppendNumber(s, now.hour, false);
    AppendText(s, ":");
    AppendNumber(s, now.minute, true);
    AppendText(s, ":");
    AppendNumber(s, now.second, true);
    return s;
}
