#pragma once
// The console a program runs on: its screen, keyboard, tick, random source, speaker and
// clock, over one backend (the terminal, or the tests' headless console). The shell creates
// it and hands it to what draws or reads keys; nothing reaches a console any other way.

#include <cstdint>

#include "console/backend.h"
#include "console/keys.h"
#include "console/random.h"
#include "console/screen.h"
#include "console/timer.h"

class Console {
  public:
    // On no backend until one is set: nothing shown, every key Esc.
    Console() : screen(&null_), backend_(&null_) {}
    explicit Console(ConsoleBackend& backend) : screen(&backend), backend_(&backend) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Screen screen;
    TickTimer ticks;
    RandomSource random;

    ConsoleBackend& Backend() { return *backend_; }
    // A backend that has just taken the terminal: the whole screen is drawn at the next present.
    void SetBackend(ConsoleBackend& backend) {
        backend_ = &backend;
        screen.SetBackend(&backend);
        screen.MarkAllDirty();
        mono_ = -1;
    }

    // Blocks until a key is there (presenting the screen first); uses no CPU while it waits.
    // While it waits, the idle work (when set) runs at every tick.
    Key ReadKey();
    // Work for the ticks that pass while a screen waits for a key: the screens' table takes
    // the stations a counting engine found meanwhile. Returns true when it changed what a
    // screen shows.
    using IdleWork = bool (*)(void* context);
    struct IdleBinding {
        IdleWork work = nullptr;
        void* context = nullptr;
    };
    void SetIdleWork(IdleWork work, void* context) {
        idle_ = work;
        idleContext_ = context;
    }
    IdleBinding Idle() const { return {idle_, idleContext_}; }
    // Runs the idle work now (a screen that waits in a loop of its own); false without one.
    bool RunIdleWork() { return idle_ != nullptr && idle_(idleContext_); }

    // Whether a key is waiting, without waiting (presents the screen when none is).
    bool KeyWaiting();
    // Forgets keys that were read from the terminal but not yet taken.
    void DiscardPendingKeys() { keys_.Discard(); }
    Keyboard& Keys() { return keys_; }

    // A true wait of ms milliseconds (the screen is presented first).
    void DelayMs(int ms);
    // Waits until the next tick, until fd (when not -1) is readable, or at most timeoutMs,
    // whichever comes first; the screen is presented first. True when fd is readable. Without
    // the tick thread (the headless console) it waits the timeout out, as DelayMs does.
    bool WaitForTickOrInput(int fd, int timeoutMs);
    // A steady clock in nanoseconds for pacing: the system's, or the headless console's.
    int64_t MonotonicNs() { return backend_->MonotonicNs(); }

    void StartTone(int hz) { backend_->StartTone(hz); }
    void StopTone() { backend_->StopTone(); }
    DateTime CurrentDateTime() { return backend_->Now(); }

    // True when the display has no colours (a terminal without colours, or NO_COLOR set):
    // asked of the backend once.
    bool MonoAdapterPresent();
    // Gives the terminal back the screen it showed before the program; later text goes out
    // as plain output.
    void LeaveScreen();

  private:
    NullBackend null_;
    ConsoleBackend* backend_;
    Keyboard keys_;
    int8_t mono_ = -1;  // not asked yet
    IdleWork idle_ = nullptr;
    void* idleContext_ = nullptr;
};

// A prompt is open while one of these lives: pasted text is typed into it.
class OpenPrompt {
  public:
    explicit OpenPrompt(Console& console) : keys_(console.Keys()) { keys_.PromptOpened(); }
    ~OpenPrompt() { keys_.PromptClosed(); }
    OpenPrompt(const OpenPrompt&) = delete;
    OpenPrompt& operator=(const OpenPrompt&) = delete;

  private:
    Keyboard& keys_;
};

// Idle work for as long as one of these lives; the work before it comes back after.
class IdleWorkScope {
  public:
    IdleWorkScope(Console& console, Console::IdleWork work, void* context)
        : console_(console), previous_(console.Idle()) {
        console.SetIdleWork(work, context);
    }
    ~IdleWorkScope() { console_.SetIdleWork(previous_.work, previous_.context); }
    IdleWorkScope(const IdleWorkScope&) = delete;
    IdleWorkScope& operator=(const IdleWorkScope&) = delete;

  private:
    Console& console_;
    Console::IdleBinding previous_;
};
