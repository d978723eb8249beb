/*
 * Drives the rate timer and the clocks by hand: simulated ticks go to the timer's handler, which
 * counts them into timer seconds and at each second compares the totals with those of the second
 * before to get the rates and the peak. Rate tests therefore reset the timer, clear the totals and
 * install the handler before they count frames. The elapsed clock is fed separately, with the
 * timer seconds gone by since its last update, and its text is then written to the screen. The
 * time of day is loaded from a date and time and stepped without the timer.
 */
#include "monitor/rate_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "console/timer.h"
#include "harness.h"
#include "monitor/clocks.h"
#include "monitor/monitor_screen.h"
#include "monitor_fixture.h"

namespace {

class RateTimerTest : public monitor_test::MonitorTest {
  protected:
    // A monitor run's start as far as the timer goes: reset ticks, cleared totals, handler on.
    void StartRun() {
        // The timer and the elapsed clock's last second go back to 0 together, or the first update
        // would count seconds that never passed. The totals are cleared before the handler goes
        // on, so its first second is measured from the clear.
        timer.ResetRateTimer();
        run.Elapsed.LastTimerSecond = 0;
        totals.ClearNetworkTotals();
        timer.InstallRateTimer(false);
    }

    void CountFrames(int64_t n, uint16_t length) {
        for (int64_t i = 0; i < n; ++i) totals.CountFrameInTotals(length);
    }
};
using ElapsedClockTest = RateTimerTest;
using TimeOfDayTest = RateTimerTest;

// The first timer second after a reset takes 18 ticks.
void EndFirstSecond() {
    harness::FireTicks(18);
}

// Ticks of the n-th timer second after a reset (counted from 1): four of 18, then one of 19.
int TicksOfSecond(int n) {
    // Five seconds take 4 × 18 + 19 = 91 ticks, which is 18.2 a second, the rate of the PC timer.
    return n % 5 == 0 ? 19 : 18;
}

std::string Text8(const char* text) {
    return std::string(text, 8);
}

std::string ClockString(unsigned h, unsigned m, unsigned s) {
    std::string out;
    for (unsigned v : {h, m, s}) {
        if (!out.empty()) out += ':';
        out += static_cast<char>('0' + v / 10 % 10);
        out += static_cast<char>('0' + v % 10);
    }
    return out;
}

TEST_F(RateTimerTest, TimerSecondsFollowThe18And19TickPattern) {
    StartRun();
    std::vector<int> secondsAt;
    for (int tick = 1; tick <= 182; ++tick) {
        const uint16_t before = timer.ReadTimerSeconds();
        harness::FireTicks(1);
        if (timer.ReadTimerSeconds() != before) secondsAt.push_back(tick);
        ASSERT_TRUE(timer.TestAndClearTickFlag()) << "tick " << tick;
        ASSERT_FALSE(timer.TestAndClearTickFlag());
    }
    EXPECT_EQ(secondsAt, (std::vector<int>{18, 36, 54, 72, 91, 109, 127, 145, 163, 182}));
    EXPECT_EQ(timer.ReadTimerSeconds(), 10);

    // A reset mid-second starts the pattern again from its beginning.
    harness::FireTicks(10);
    timer.ResetRateTimer();
    EXPECT_FALSE(timer.TestAndClearTickFlag());
    EXPECT_EQ(timer.ReadTimerSeconds(), 0);
    // Without the reset the second would end after 8 more ticks; now it takes the full 18, so tick
    // 17 must still show 0.
    harness::FireTicks(17);
    EXPECT_EQ(timer.ReadTimerSeconds(), 0);
    harness::FireTicks(1);
    EXPECT_EQ(timer.ReadTimerSeconds(), 1);
}

TEST_F(RateTimerTest, InstallReplacesTheHandlerAndRemovePutsItBack) {
    // A tick handler is a plain function pointer, so the lambda can't capture a local and counts
    // in a static. That is set to 0 separately, because a static is initialised once and would
    // keep its count if the test were repeated.
    static int previousCalls;
    previousCalls = 0;
    const TickHandler previous = [](void*) { ++previousCalls; };
    con.ticks.AttachTickHandler(previous, nullptr);
    StartRun();
    EXPECT_NE(con.ticks.CurrentTickHandler().handler, previous);
    EXPECT_EQ(con.ticks.CurrentTickHandler().context, &timer);
    harness::FireTicks(18);
    EXPECT_EQ(previousCalls, 0);  // replaced, not chained
    EXPECT_EQ(timer.ReadTimerSeconds(), 1);
    timer.RemoveRateTimer();
    EXPECT_EQ(con.ticks.CurrentTickHandler().handler, previous);
    harness::FireTicks(18);
    EXPECT_EQ(previousCalls, 18);
    EXPECT_EQ(timer.ReadTimerSeconds(), 1);
}

TEST_F(RateTimerTest, PacketsPerSecondTakeTheLow16BitsAndStopAt16000) {
    struct Case {
        int64_t frames;
        uint16_t perSecond;
    };
    // The count is cut to 16 bits before it is capped: 65536 frames give 0 and 65536 + 5 give 5,
    // where capping first would give 16000 for both. The bytes of the same second are neither cut
    // nor capped.
    const Case cases[] = {
        {0, 0},         {1, 1},     {15999, 15999}, {16000, 16000},         {16001, 16000},
        {65535, 16000}, {65536, 0}, {65536 + 5, 5}, {65536 + 16001, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames");
        StartRun();
        CountFrames(c.frames, 100);
        EndFirstSecond();
        EXPECT_EQ(totals.PacketsPerSecond.load(), c.perSecond);
        EXPECT_EQ(totals.PeakPacketsPerSecond.load(), c.perSecond);
        EXPECT_EQ(totals.BytesPerSecond.load(), 999 + 100 * c.frames);  // the clear's 999 too
        EXPECT_EQ(totals.ReadTotalPackets(), c.frames);
        timer.RemoveRateTimer();
    }
}

TEST_F(RateTimerTest, PeakHoldsUntilAClear) {
    StartRun();
    struct Step {
        int64_t frames;
        bool clearFirst;
        uint16_t perSecond, peak;
        int64_t bytesPerSecond;
    };
    const Step steps[] = {
        {20000, false, 16000, 16000, 999 + 20000 * 64},
        {100, false, 100, 16000, 6400},
        {0, false, 0, 16000, 0},
        {7, true, 7, 7, 999 + 7 * 64},
        {3, false, 3, 7, 3 * 64},
        {16001, false, 16000, 16000, 16001 * 64},
    };
    // Runs on over all steps, because the tick pattern is counted from StartRun: the fifth step
    // needs 19 ticks, and after 18 the rates would still be those of the fourth.
    int second = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "second " << ++second);
        // Quiet seconds don't lower the peak: 16000 stays through the steps with 100 and 0 frames,
        // and it takes the clear for 7 frames to make 7 the new peak.
        if (s.clearFirst) {
            totals.ClearNetworkTotals();
            EXPECT_EQ(totals.PacketsPerSecond.load(), 0);
            EXPECT_EQ(totals.PeakPacketsPerSecond.load(), 0);
            EXPECT_EQ(totals.BytesPerSecond.load(), 0);
        }
        CountFrames(s.frames, 64);
        harness::FireTicks(TicksOfSecond(second));
        EXPECT_EQ(totals.PacketsPerSecond.load(), s.perSecond);
        EXPECT_EQ(totals.PeakPacketsPerSecond.load(), s.peak);
        EXPECT_EQ(totals.BytesPerSecond.load(), s.bytesPerSecond);
        const RateSnapshot r = timer.ReadRates();
        EXPECT_EQ(r.PacketsPerSecond, s.perSecond);
        EXPECT_EQ(r.PeakPacketsPerSecond, s.peak);
        EXPECT_EQ(r.BytesPerSecond, s.bytesPerSecond);
        EXPECT_EQ(r.TimerSeconds, second);
    }
}

TEST_F(RateTimerTest, ClearBetweenSecondsStartsTheRatesAfresh) {
    StartRun();
    CountFrames(50000, 60);
    EndFirstSecond();
    CountFrames(10, 60);
    totals.Broadcasts = 4;
    totals.CrcErrors = 3;
    totals.AlignErrors = 2;
    totals.Fragments = 1;
    totals.ClearNetworkTotals();
    EXPECT_EQ(totals.ReadTotalPackets(), 0);
    // The byte total starts at 999 but the previous one at 0, so the first second after a clear
    // reports 999 bytes more than its frames had. The 999 makes a whole division of the total by
    // 1000 round up.
    EXPECT_EQ(totals.ReadTotalBytes(), 999);
    EXPECT_EQ(totals.PrevTotalPackets, 0);
    EXPECT_EQ(totals.PrevTotalBytes, 0);
    EXPECT_EQ(totals.Broadcasts, 0);
    EXPECT_EQ(totals.CrcErrors + totals.AlignErrors + totals.Fragments, 0);
    // Had the previous total stayed at 50000 packets, 3 - 50000 would give 15539 in 16 bits, a
    // believable rate, and the bytes per second would be negative.
    CountFrames(3, 100);
    harness::FireTicks(18);
    // Measured against the cleared totals, not against the 50010 frames before the clear.
    EXPECT_EQ(totals.PacketsPerSecond.load(), 3);
    EXPECT_EQ(totals.PeakPacketsPerSecond.load(), 3);
    EXPECT_EQ(totals.BytesPerSecond.load(), 999 + 300);
    EXPECT_EQ(timer.ReadTimerSeconds(), 2);  // a clear leaves the timer seconds alone
}

TEST_F(RateTimerTest, TotalsPastTwoGigabytesStayRight) {
    StartRun();
    // The bytes pass 2147483647, the limit of a signed 32-bit number, so a total or a byte rate
    // kept in one would come out wrong here.
    constexpr int64_t frames = 2'100'000;  // 2,223,900,000 bytes
    CountFrames(frames, 1059);
    EndFirstSecond();
    EXPECT_EQ(totals.ReadTotalBytes(), 999 + frames * 1059);
    EXPECT_EQ(totals.ReadTotalBytes() / 1000, 2'223'900);
    EXPECT_EQ(totals.BytesPerSecond.load(), 999 + frames * 1059);
    EXPECT_EQ(totals.PacketsPerSecond.load(), 2848);  // 2,100,000 mod 65536
    const TotalsSnapshot t = totals.ReadTotals();
    EXPECT_EQ(t.packets, frames);
    EXPECT_EQ(t.bytes, 999 + frames * 1059);
    CountFrames(1, 1059);
    harness::FireTicks(18);
    EXPECT_EQ(totals.BytesPerSecond.load(), 1059);
    EXPECT_EQ(totals.PacketsPerSecond.load(), 1);
}

TEST_F(RateTimerTest, TimerSecondsWrapAndTheElapsedClockCountsAcrossTheWrap) {
    StartRun();
    timer.TimerSeconds = 65535;
    run.Elapsed.LastTimerSecond = 65535;
    harness::FireTicks(18);
    EXPECT_EQ(timer.ReadTimerSeconds(), 0);
    // The reset zeroes the clock but leaves LastTimerSecond at 65535. The advance then takes 0 -
    // 65535 in 16 bits, which is 1, and stores 0 for the next update.
    monitor.WriteElapsedText(ResetElapsedClock(run.Elapsed));
    monitor.WriteElapsedText(AdvanceElapsedClock(run.Elapsed, timer.ReadTimerSeconds()));
    EXPECT_EQ(Text8(run.Elapsed.Text), "00:00:01");
    EXPECT_EQ(run.Elapsed.LastTimerSecond, 0);
}

TEST_F(ElapsedClockTest, AdvancesByTheTimerSecondsAndCarriesOneMinutePerUpdate) {
    struct Case {
        uint16_t hours, minutes, seconds, delta;
        const char* text;
        bool minuteCarried;
    };
    // An update carries at most one minute: 30 + 100 = 130 seconds leave 10, yet the minutes go up
    // by 1, not 2. The clock is exact while updates come no more than 60 seconds apart, since 59 +
    // 60 still needs a single carry. Going from 99:59:59 to zero counts as a carried minute too.
    const Case cases[] = {
        {0, 0, 0, 1, "00:00:01", false},   {0, 0, 59, 1, "00:01:00", true},
        {0, 59, 59, 1, "01:00:00", true},  {9, 59, 30, 45, "10:00:15", true},
        {99, 59, 59, 1, "00:00:00", true}, {0, 0, 30, 100, "00:01:10", true},
        {0, 0, 30, 0, "00:00:30", false},  {12, 34, 56, 3, "12:34:59", false},
    };
    for (const Case& c : cases) {
        harness::Start();
        const std::string text = ClockString(c.hours, c.minutes, c.seconds);
        std::copy(text.begin(), text.end(), run.Elapsed.Text);
        run.Elapsed.Hours = c.hours;
        run.Elapsed.Minutes = c.minutes;
        run.Elapsed.Seconds = c.seconds;
        run.Elapsed.MinuteElapsed = false;
        run.Elapsed.LastTimerSecond = 1000;
        timer.TimerSeconds = static_cast<uint16_t>(1000 + c.delta);
        // Foreground 0 on background 7 makes the attribute 0x70, which the eight cells must take
        // on; columns 71 and 80 beside them have to stay blank.
        screen.SetColours(0, 7);
        monitor.WriteElapsedText(AdvanceElapsedClock(run.Elapsed, timer.ReadTimerSeconds()));
        SCOPED_TRACE(text);
        EXPECT_EQ(Text8(run.Elapsed.Text), c.text);
        EXPECT_EQ(run.Elapsed.MinuteElapsed, c.minuteCarried);
        EXPECT_EQ(run.Elapsed.LastTimerSecond, 1000 + c.delta);
        EXPECT_EQ(harness::TextAt(72, 23, 8), c.text);
        for (int x = 72; x < 80; ++x) EXPECT_EQ(harness::AttrAt(x, 23), 0x70) << x;
        EXPECT_EQ(harness::CharAt(71, 23), ' ');
        EXPECT_EQ(harness::CharAt(80, 23), ' ');
    }
}

TEST_F(ElapsedClockTest, HundredHoursComeBackToZero) {
    screen.SetColours(15, 1);
    monitor.WriteElapsedText(ResetElapsedClock(run.Elapsed));
    EXPECT_EQ(harness::TextAt(72, 23, 8), "00:00:00");
    EXPECT_EQ(harness::AttrAt(72, 23), 0x1F);
    run.Elapsed.LastTimerSecond = 0;
    // 360000 seconds pass the 16-bit limit five times. At 65536 the timer second is back at 0
    // while the clock must read 18:12:16, as 18 × 3600 + 12 × 60 + 16 = 65536.
    for (int64_t second = 1; second <= 100 * 3600; ++second) {
        timer.TimerSeconds = static_cast<uint16_t>(second);  // wraps five times
        monitor.WriteElapsedText(AdvanceElapsedClock(run.Elapsed, timer.ReadTimerSeconds()));
        const char* expected = nullptr;
        switch (second) {
            case 59:
                expected = "00:00:59";
                break;
            case 3600:
                expected = "01:00:00";
                break;
            case 65536:
                expected = "18:12:16";
                break;
            case 36000 + 61:
                expected = "10:01:01";
                break;
            case 100 * 3600 - 1:
                expected = "99:59:59";
                break;
            case 100 * 3600:
                expected = "00:00:00";
                break;
        }
        if (expected) {
            ASSERT_EQ(Text8(run.Elapsed.Text), expected) << second;
            ASSERT_EQ(harness::TextAt(72, 23, 8), expected) << second;
        }
    }
    EXPECT_EQ(run.Elapsed.Hours, 0);
    EXPECT_EQ(run.Elapsed.Minutes, 0);
    EXPECT_EQ(run.Elapsed.Seconds, 0);

    // The text already reads 00:00:00 here, so the 17 is what shows whether the reset clears the
    // counters as well.
    run.Elapsed.Seconds = 17;
    monitor.WriteElapsedText(ResetElapsedClock(run.Elapsed));
    EXPECT_EQ(Text8(run.Elapsed.Text), "00:00:00");
    EXPECT_EQ(run.Elapsed.Seconds, 0);
}

TEST_F(TimeOfDayTest, LoadsFromTheClockAndAdvancesOneSecond) {
    struct Case {
        int hour, minute, second;
        const char* loaded;
        const char* advanced;
    };
    const Case cases[] = {
        {23, 59, 59, "23:59:59", "00:00:00"}, {9, 5, 7, "09:05:07", "09:05:08"},
        {0, 59, 59, "00:59:59", "01:00:00"},  {12, 0, 59, "12:00:59", "12:01:00"},
        {23, 59, 58, "23:59:58", "23:59:59"},
    };
    for (const Case& c : cases) {
        harness::SetDateTime({2026, 5, 17, c.hour, c.minute, c.second});
        const std::string screenBefore = harness::Dump();
        LoadTimeOfDay(run.Clock, con.CurrentDateTime());
        SCOPED_TRACE(c.loaded);
        EXPECT_EQ(Text8(run.Clock.Text), c.loaded);
        // The step carries through all three fields, 23:59:59 to 00:00:00, and the counters must
        // agree with the text afterwards.
        AdvanceTimeOfDay(run.Clock);
        EXPECT_EQ(Text8(run.Clock.Text), c.advanced);
        EXPECT_EQ(ClockString(run.Clock.Hour, run.Clock.Minute, run.Clock.Second), c.advanced);
        EXPECT_EQ(harness::Dump(), screenBefore);  // the chart writes it, not the clock
    }
}

TEST(DateTimeText, JoinsDateAndTimeWithoutLeadingZerosButOnMinutesAndSeconds) {
    struct Case {
        DateTime now;
        const char* text;
    };
    // The year is written as years since 1900, so 2005 gives 105 and 2026 gives 126. The hour has
    // no leading zero, as in 9:05:07, unlike in the eight-character clocks.
    const Case cases[] = {
        {{2005, 1, 1, 14, 0, 9}, "1/1/105 at 14:00:09"},
        {{1990, 7, 3, 9, 5, 7}, "7/3/90 at 9:05:07"},
        {{2000, 12, 31, 0, 0, 0}, "12/31/100 at 0:00:00"},
        {{1999, 10, 10, 23, 59, 59}, "10/10/99 at 23:59:59"},
        {{2026, 12, 22, 10, 30, 0}, "12/22/126 at 10:30:00"},
    };
    for (const Case& c : cases) {
        harness::SetDateTime(c.now);
        EXPECT_EQ(DateTimeText(harness::TheConsole().CurrentDateTime()).View(), c.text);
    }
}

}  // namespace
