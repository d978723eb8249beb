// The pace of the ticks against the timer seconds they make: on the PC timer's ticks a day of
// the wall clock shows half a minute more, as the PC did; on a real network's ticks a day is
// a day.
#include <gtest/gtest.h>

#include <cstdint>

#include "console/timer.h"
#include "harness.h"
#include "monitor/clocks.h"
#include "monitor/rate_timer.h"
#include "traffic/network_totals.h"

namespace {

constexpr int64_t Second = 1'000'000'000;
constexpr int64_t Day = 86'400 * Second;

// The ticks that have come after ns of the wall clock.
int64_t TicksBy(TickPeriod period, int64_t ns) {
    // The first tick comes at TickDeadlineNs(period, 1): the last due is the largest k whose
    // deadline is not later than ns.
    int64_t k = ns / period.Ns * period.Ticks;
    while (TickDeadlineNs(period, k + 1) <= ns) ++k;
    while (k > 0 && TickDeadlineNs(period, k) > ns) --k;
    return k;
}

// The elapsed clock after the ticks of ns of the wall clock, counted as the tick handler does.
std::string ElapsedAfter(TickPeriod period, int64_t ns) {
    TickTimer ticks;
    NetworkTotals totals;
    RateTimer timer(ticks, totals);
    timer.ResetRateTimer();
    ElapsedClockRecord clock{};
    ResetElapsedClock(clock);
    const int64_t n = TicksBy(period, ns);
    for (int64_t i = 0; i < n; ++i) {
        timer.CountCaptureTick();
        AdvanceElapsedClock(clock, timer.ReadTimerSeconds());
    }
    return std::string(clock.View());
}

TEST(TickPace, DeadlinesAreExactAndNeverOverflow) {
    EXPECT_EQ(TickDeadlineNs(WallTickPeriod, 91), 5 * Second);
    EXPECT_EQ(TickDeadlineNs(WallTickPeriod, 1), 54'945'054);  // 5/91 s, rounded down
    EXPECT_EQ(TickDeadlineNs(WallTickPeriod, 91 * 17'280), Day);
    EXPECT_EQ(TickDeadlineNs(PcTickPeriod, 3), 3 * TickPeriodNs);
    // Two hundred years of ticks (k * 5e9 alone would overflow long before): 5 s at a time.
    const int64_t groups = int64_t{200} * 365 * 17'280;
    EXPECT_EQ(TickDeadlineNs(WallTickPeriod, groups * 91), groups * 5 * Second);
}

TEST(TickPace, ADayOfTheWallClockIsADayOnARealNetworksTicks) {
    EXPECT_EQ(ElapsedAfter(WallTickPeriod, Day), "24:00:00");
    EXPECT_EQ(ElapsedAfter(WallTickPeriod, Day - Second), "23:59:59");
    // The PC timer's ticks are 0.036 % too many for 18.2 a second: half a minute a day.
    EXPECT_EQ(ElapsedAfter(PcTickPeriod, Day), "24:00:30");
}

}  // namespace
