/*
 * Keeps two screen clocks as numbers beside their "hh:mm:ss" text, and formats a date with its
 * time. The text has no terminating zero; hours start at offset 0, minutes at 3 and seconds at 6.
 * The one-step functions rewrite only the pairs that changed, so text and numbers must agree on
 * entry, while the jump functions work out every field afresh.
 */
#include "monitor/clocks.h"

#include <cstring>

#include "console/backend.h"
#include "text/text.h"

std::string_view AdvanceElapsedClock(ElapsedClockRecord& c, uint16_t timerSeconds) {
    // The cast takes the difference modulo 65536: from 65530 to 4 it is 10.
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

// The caller must then bring LastTimerSecond up to the timer, as Monitor::SkipCaptureSeconds does,
// or the next AdvanceElapsedClock could count the same seconds again.
std::string_view SkipElapsedSeconds(ElapsedClockRecord& c, uint64_t seconds) {
    const uint64_t total = c.Seconds + seconds;
    if (total >= 60) c.MinuteElapsed = true;
    // Carries every whole minute, unlike AdvanceElapsedClock: 00:59:50 and 3670 seconds make total
    // 3720 and minutes 121, so 02:01:00.
    const uint64_t minutes = c.Minutes + total / 60;
    c.Seconds = static_cast<uint16_t>(total % 60);
    c.Minutes = static_cast<uint16_t>(minutes % 60);
    c.Hours = static_cast<uint16_t>((c.Hours + minutes / 60) % 100);  // as the clock wraps
    PutTwoDigits(c.Text, c.Hours);
    PutTwoDigits(c.Text + 3, c.Minutes);
    PutTwoDigits(c.Text + 6, c.Seconds);
    return c.View();
}

std::string_view ResetElapsedClock(ElapsedClockRecord& c) {
    c.Seconds = c.Minutes = c.Hours = 0;
    std::memcpy(c.Text, "00:00:00", sizeof c.Text);
    return c.View();
}

void LoadTimeOfDay(TimeOfDayRecord& c, const DateTime& now) {
    c.Hour = static_cast<uint16_t>(now.hour);
    c.Minute = static_cast<uint16_t>(now.minute);
    c.Second = static_cast<uint16_t>(now.second);
    // Lays down the colons, which the digit writes below and the later advances leave in place.
    std::memcpy(c.Text, "00:00:00", sizeof c.Text);
    PutTwoDigits(c.Text, c.Hour);
    PutTwoDigits(c.Text + 3, c.Minute);
    PutTwoDigits(c.Text + 6, c.Second);
}

void AdvanceTimeOfDay(TimeOfDayRecord& c) {
    // The carry tests for exactly 60, so Second and Minute must be below 60 on entry.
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

void AdvanceTimeOfDayBy(TimeOfDayRecord& c, uint64_t seconds) {
    // Seconds since midnight, the day dropped: 23:59:50 and 15 more give 86405, so 00:00:05.
    const uint64_t now = (uint64_t{c.Hour} * 3600 + c.Minute * 60u + c.Second + seconds) % 86400;
    c.Hour = static_cast<uint16_t>(now / 3600);
    c.Minute = static_cast<uint16_t>(now / 60 % 60);
    c.Second = static_cast<uint16_t>(now % 60);
    PutTwoDigits(c.Text, c.Hour);
    PutTwoDigits(c.Text + 3, c.Minute);
    PutTwoDigits(c.Text + 6, c.Second);
}

namespace {

// Digits that no longer fit are dropped, so length stays within text.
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

DateTimeString DateTimeText(const DateTime& now) {
    DateTimeString s{};
    AppendNumber(s, now.month, false);
    AppendText(s, "/");
    AppendNumber(s, now.day, false);
    AppendText(s, "/");
    // Years since 1900, not the last two digits: 2005 shows as 105.
    AppendNumber(s, now.year - 1900, false);
    AppendText(s, " at ");
    AppendNumber(s, now.hour, false);
    AppendText(s, ":");
    AppendNumber(s, now.minute, true);
    AppendText(s, ":");
    AppendNumber(s, now.second, true);
    return s;
}
