#pragma once
// What the console needs of whatever shows the screen and gives the keys: the terminal, or the
// headless console of the tests.

#include <cstdint>

struct DateTime {
    int year;   // e.g. 2026
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute;
    int second;
};

class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;
    // Show the screen buffer's changed rows (g_screen.rowDirty) and the cursor.
    virtual void Present() = 0;
    // The next key as PC codes: one code, or 0 and a scan code; returns how many. With wait
    // false it returns 0 when no key is waiting; with wait true it blocks.
    virtual int ReadKeyCodes(bool wait, uint8_t codes[2]) = 0;
    virtual void Sleep(int ms) = 0;
    // A steady clock in nanoseconds, for pacing: the system's unless a backend keeps its own.
    virtual int64_t MonotonicNs();
    virtual void StartTone(int hz) = 0;
    virtual void StopTone() = 0;
    virtual DateTime Now() = 0;
    virtual bool Monochrome() = 0;
    // Give the terminal back the screen it had before the program.
    virtual void LeaveScreen() = 0;
    // Plain output once the screen has been left.
    virtual void TeletypeOut(uint8_t ch) = 0;
};

void SetConsoleBackend(ConsoleBackend* backend);
// The system clock's local date and time.
DateTime LocalDateTime();
ConsoleBackend& Backend();
