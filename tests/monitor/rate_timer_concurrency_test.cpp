// The real tick thread, run fast, against a loop that counts frames flat out and clears now and
// then. Also run under ThreadSanitizer (make tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "console/timer.h"
#include "monitor/rate_timer.h"
#include "traffic/network_totals.h"

namespace {

// Frame i after a clear is 60 + i mod 1000 bytes long, so the bytes of the first n frames are
// known and a pair of totals can be checked for having been taken between two frames.
uint16_t LengthOfFrame(int64_t i) {
    return static_cast<uint16_t>(60 + i % 1000);
}
int64_t BytesOfFirstFrames(int64_t n) {
    const int64_t r = n % 1000;
    return 60 * n + 499500 * (n / 1000) + r * (r - 1) / 2;
}

struct TickThreadOff {
    TickTimer& ticks;
    RateTimer& timer;
    ~TickThreadOff() {
        timer.RemoveRateTimer();
        ticks.EnableTickThread(false);
    }
};

TEST(RateTimerConcurrency, TickThreadAgainstACountingLoop) {
    TickTimer ticks;
    NetworkTotals totals;
    RateTimer timer(ticks, totals);
    timer.ResetRateTimer();
    totals.ClearNetworkTotals();
    // 1 ms ticks, a timer second in 18 ms: on a loaded machine, where the loop may wait a few
    // ms for its core, it still sees many seconds one after another.
    ticks.EnableTickThread(true, 1'000'000);
    timer.InstallRateTimer(false);
    TickThreadOff off{ticks, timer};

    using Clock = std::chrono::steady_clock;
    // About 1.1 s for 60 seconds; a loaded machine gets longer to see enough of them.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(5000);
    int64_t frames = 0;  // since the last clear
    uint16_t lastSecond = timer.ReadTimerSeconds();
    RateSnapshot previous{};
    bool havePrevious = false;
    int seconds = 0, comparedSeconds = 0, uncappedSeconds = 0, stormSeconds = 0, flags = 0;
    bool storming = false;
    uint16_t stormStart = 0;

    while (seconds < 60 && Clock::now() < deadline) {
        // Five seconds each: flat out; slow enough to stay under the cap; a clear after every
        // frame, so that clears keep meeting the handler's timer second.
        const int phase = seconds / 5 % 3;
        if (phase == 2) {
            if (!storming) stormStart = timer.ReadTimerSeconds();
            storming = true;
            for (int i = 0; i < 64; ++i) {
                totals.CountFrameInTotals(LengthOfFrame(0));
                totals.ClearNetworkTotals();
            }
            frames = 0;
            havePrevious = false;
        } else {
            storming = false;
            for (int i = 0; i < 64; ++i) {
                totals.CountFrameInTotals(LengthOfFrame(frames++));
                // At most one frame in 5 us keeps a timer second under the 16000 cap on any
                // machine.
                if (phase == 1) {
                    const Clock::time_point next = Clock::now() + std::chrono::microseconds(5);
                    while (Clock::now() < next) {
                    }
                }
            }
        }
        flags += timer.TestAndClearTickFlag();
        if (timer.ReadTimerSeconds() == lastSecond) continue;

        const RateSnapshot r = timer.ReadRates();
        lastSecond = r.TimerSeconds;
        ++seconds;
        // The totals the handler took lie between two frames (or are a clear's zeros).
        if (r.PrevTotalPackets != 0 || r.PrevTotalBytes != 0) {
            ASSERT_LE(r.PrevTotalPackets, frames);
            ASSERT_EQ(r.PrevTotalBytes, 999 + BytesOfFirstFrames(r.PrevTotalPackets));
        }
        ASSERT_GE(r.BytesPerSecond, 0);
        ASSERT_LE(r.PacketsPerSecond, r.PeakPacketsPerSecond);
        ASSERT_LE(r.PeakPacketsPerSecond, 16000);
        if (havePrevious && static_cast<uint16_t>(r.TimerSeconds - previous.TimerSeconds) == 1) {
            const int64_t packets = r.PrevTotalPackets - previous.PrevTotalPackets;
            const uint16_t low = static_cast<uint16_t>(packets);
            ASSERT_EQ(r.PacketsPerSecond, std::min<uint16_t>(low, 16000));
            ASSERT_EQ(r.BytesPerSecond, r.PrevTotalBytes - previous.PrevTotalBytes);
            ++comparedSeconds;
            uncappedSeconds += packets < 16000;
        }
        if (storming && static_cast<uint16_t>(r.TimerSeconds - stormStart) >= 2) {
            // Every second is measured within a frame of a clear; a timer second that met a
            // clear half way would measure the new totals against the old ones.
            ASSERT_LE(r.PacketsPerSecond, 1);
            ASSERT_LE(r.BytesPerSecond, 999 + 60);
            ++stormSeconds;
        }
        previous = r;
        havePrevious = !storming;
        if (!storming && seconds % 7 == 0) {
            totals.ClearNetworkTotals();
            frames = 0;
            havePrevious = false;  // the next second is measured from the clear
        }
    }
    timer.RemoveRateTimer();  // no tick runs after this
    ticks.EnableTickThread(false);

    // No frame was lost on its way into the totals.
    const TotalsSnapshot t = totals.ReadTotals();
    EXPECT_EQ(t.packets, frames);
    EXPECT_EQ(t.bytes, 999 + BytesOfFirstFrames(frames));
    EXPECT_GE(seconds, 30);
    EXPECT_GE(comparedSeconds, 5);
    EXPECT_GE(uncappedSeconds, 1);
    EXPECT_GE(stormSeconds, 3);
    EXPECT_GT(flags, 0);
}

}  // namespace
