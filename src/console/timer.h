#pragma once
// The periodic timer tick (1193182 / 65536 Hz, about 18.2 a second) and millisecond waits.

#include <cstdint>

using TickHandler = void (*)();

constexpr int64_t TickPeriodNs = 54925493;  // 65536 / 1193182 s

// Attaches a handler to the tick in place of the current one and returns the one it replaced.
// The ticks come from a thread of their own, started with the first handler.
TickHandler AttachTickHandler(TickHandler handler);
// Puts the previous handler back; returns only when no tick is running any more.
void DetachTickHandler(TickHandler previous);
TickHandler CurrentTickHandler();

// Runs the attached handler once, as a tick does (the headless console ticks by hand).
void RunTick();
// Whether attaching starts the real tick thread (the terminal), and its period.
void EnableTickThread(bool enabled, int64_t periodNs = TickPeriodNs);

// A true wait of ms milliseconds (the screen is presented first).
void DelayMs(int ms);

// Waits until the next tick, until fd (when not -1) is readable, or at most timeoutMs,
// whichever comes first; the screen is presented first. True when fd is readable. Without the
// tick thread (the headless console) it waits the timeout out, as DelayMs does.
bool WaitForTickOrInput(int fd, int timeoutMs);

// A steady clock in nanoseconds for pacing: the system's monotonic clock, or the headless
// console's virtual one.
int64_t MonotonicNs();
