#include "monitor/rate_timer.h"

#include <cstring>

#include "console/device.h"
#include "console/screen.h"
#include "console/short_lock.h"
#include "console/timer.h"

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

uint16_t ElapsedSeconds = 0, ElapsedMinutes = 0, ElapsedHours = 0;
char ElapsedText[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
bool MinuteElapsed = false;
uint16_t LastTimerSecond = 0;

uint16_t ClockHour = 0, ClockMinute = 0, ClockSecond = 0;
char ClockText[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};

namespace {

constexpr uint16_t MaxPacketsPerSecond = 16000;

ShortLock RateLock;
TickHandler SavedHandler = nullptr;

void SetDigits(char* text, int at, unsigned value) {
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
}

void WriteElapsedText() {
    WriteAt(72, 23, std::string_view(ElapsedText, sizeof ElapsedText));
}

void TimerSecond() {
    ShortLockGuard guard(RateLock);
    const TotalsSnapshot now = ReadTotals();
    NetworkTotalsRecord& n = NetworkTotals;
    uint16_t pps = static_cast<uint16_t>(now.packets - n.PrevTotalPackets);  // the low 16 bits
    n.PrevTotalPackets = now.packets;
    n.BytesPerSecond.store(now.bytes - n.PrevTotalBytes, std::memory_order_relaxed);
    n.PrevTotalBytes = now.bytes;
    if (pps > MaxPacketsPerSecond) pps = MaxPacketsPerSecond;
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

void InstallRateTimer() {
    SavedHandler = AttachTickHandler(OnTimerTick);
}

void RemoveRateTimer() {
    DetachTickHandler(SavedHandler);
    SavedHandler = nullptr;
}

void OnTimerTick() {
    RateTimerRecord& r = RateTimer;
    r.TickFlag.store(true, std::memory_order_release);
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

void ResetRateTimer() {
    RateTimer.TickCount.store(0, std::memory_order_relaxed);
    RateTimer.ShortSeconds.store(0, std::memory_order_relaxed);
    RateTimer.TimerSeconds.store(0, std::memory_order_relaxed);
    RateTimer.TickFlag.store(false, std::memory_order_relaxed);
}

void AdvanceElapsedClock() {
    const uint16_t now = ReadTimerSeconds();
    const unsigned delta = static_cast<uint16_t>(now - LastTimerSecond);  // counts a wrap right
    LastTimerSecond = now;
    unsigned seconds = ElapsedSeconds + delta;
    if (seconds >= 60) {
        MinuteElapsed = true;
        seconds %= 60;
        ++ElapsedMinutes;  // one minute per update, however many seconds went by
        if (ElapsedMinutes == 60) {
            ElapsedMinutes = 0;
            if (++ElapsedHours > 99) ElapsedHours = 0;
            SetDigits(ElapsedText, 0, ElapsedHours);
        }
        SetDigits(ElapsedText, 3, ElapsedMinutes);
    }
    ElapsedSeconds = static_cast<uint16_t>(seconds);
    SetDigits(ElapsedText, 6, ElapsedSeconds);
    WriteElapsedText();
}

void ResetElapsedClock() {
    ElapsedSeconds = 0;
    ElapsedMinutes = 0;
    ElapsedHours = 0;
    std::memcpy(ElapsedText, "00:00:00", sizeof ElapsedText);
    WriteElapsedText();
}

void LoadTimeOfDay() {
    const DateTime now = CurrentDateTime();
    ClockHour = static_cast<uint16_t>(now.hour);
    ClockMinute = static_cast<uint16_t>(now.minute);
    ClockSecond = static_cast<uint16_t>(now.second);
    SetDigits(ClockText, 0, ClockHour);
    SetDigits(ClockText, 3, ClockMinute);
    SetDigits(ClockText, 6, ClockSecond);
}

void AdvanceTimeOfDay() {
    if (++ClockSecond == 60) {
        ClockSecond = 0;
        if (++ClockMinute == 60) {
            ClockMinute = 0;
            if (++ClockHour > 23) ClockHour = 0;
            SetDigits(ClockText, 0, ClockHour);
        }
        SetDigits(ClockText, 3, ClockMinute);
    }
    SetDigits(ClockText, 6, ClockSecond);
}

namespace {

void AppendNumber(DateTimeString& s, int value, bool twoDigits) {
    char digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (twoDigits && n < 2) digits[n++] = '0';
    if (value < 0) digits[n++] = '-';
    while (n > 0 && s.length < sizeof s.text) s.text[s.length++] = digits[--n];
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
