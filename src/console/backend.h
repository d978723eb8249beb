#pragma once
// What the console needs of whatever shows the screen and gives the keys: the terminal, or the
// headless console of the tests.

#include <cstdint>

struct ScreenState;

// How often a screen that waits for a key does its idle work: a tick.
constexpr int IdleWorkMs = 55;

struct DateTime {
    int year;   // e.g. 2026
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute;
    int second;
};

// One key from the keyboard as PC codes, and whether a paste typed it.
struct KeyCodes {
    int count = 0;  // 0: no key; 1: one code; 2: 0 and a scan code
    uint8_t codes[2] = {0, 0};
    bool pasted = false;       // typed by a bracketed paste, not by a key
    bool pasteBegins = false;  // the first key of a paste
};

class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;
    // Show the screen buffer's changed rows (screen.rowDirty) and the cursor.
    virtual void Present(const ScreenState& screen) = 0;
    // The next key. With wait false its count is 0 when no key is waiting; with wait true it
    // blocks until there is one.
    virtual KeyCodes ReadKeyCodes(bool wait) = 0;
    // The next key within timeoutMs; its count is 0 when none came. By default a look, a
    // sleep and a look again.
    virtual KeyCodes ReadKeyCodesFor(int timeoutMs);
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

// The system clock's local date and time.
DateTime LocalDateTime();

// Until a real backend is set: nothing is shown, every key is Esc, time is the system's.
class NullBackend final : public ConsoleBackend {
  public:
    void Present(const ScreenState&) override {}
    KeyCodes ReadKeyCodes(bool) override {
        KeyCodes key;
        key.count = 1;
        key.codes[0] = 27;
        return key;
    }
    void Sleep(int ms) override;
    void StartTone(int) override {}
    void StopTone() override {}
    DateTime Now() override { return LocalDateTime(); }
    bool Monochrome() override { return false; }
    void LeaveScreen() override {}
    void TeletypeOut(uint8_t) override {}
};
