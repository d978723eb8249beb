#pragma once
// The clocks of the monitor screen: the run's elapsed time, the time of day under the chart and
// the date of the last clear. Plain values, advanced by the loop's timer seconds.

#include <cstdint>
#include <string_view>

struct DateTime;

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
// seconds more at once (a pause in a capture), as they would have been counted one by one;
// LastTimerSecond is left alone.
std::string_view SkipElapsedSeconds(ElapsedClockRecord& clock, uint64_t seconds);
// 00:00:00; LastTimerSecond and MinuteElapsed are left alone.
std::string_view ResetElapsedClock(ElapsedClockRecord& clock);

// The time of day under the chart, "hh:mm:ss", advanced by the timer seconds.
struct TimeOfDayRecord {
    uint16_t Hour, Minute, Second;
    char Text[8];
    std::string_view View() const { return std::string_view(Text, sizeof Text); }
};
void LoadTimeOfDay(TimeOfDayRecord& clock, const DateTime& now);
void AdvanceTimeOfDay(TimeOfDayRecord& clock);
void AdvanceTimeOfDayBy(TimeOfDayRecord& clock, uint64_t seconds);

// e.g. "7/3/90 at 9:05:07"; up to 24 characters.
struct DateTimeString {
    char text[32];
    uint8_t length;
    std::string_view View() const { return std::string_view(text, length); }
};
DateTimeString DateTimeText(const DateTime& now);
