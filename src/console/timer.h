#pragma once
// The periodic timer tick (1193182 / 65536 Hz, about 18.2 a second).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int64_t TickPeriodNs = 54925493;  // 65536 / 1193182 s

// A timer second is 18 ticks, or 19 once in five: 91 ticks make five timer seconds, 18.2 a
// second. The PC timer ticks a little faster (18.2065 a second), so on its ticks the timer
// seconds and the clocks they drive run 0.036 % fast, as they did on the PC; the generator's
// monitor keeps that. A real network's wall-clock seconds must be seconds: its ticks come
// every 5/91 s, 91 of them exactly five seconds.
struct TickPeriod {
    int64_t Ns;     // in this many nanoseconds...
    int64_t Ticks;  // ...come this many ticks
};
constexpr TickPeriod PcTickPeriod{TickPeriodNs, 1};
constexpr TickPeriod WallTickPeriod{5'000'000'000, 91};

// When the tick-th tick comes, in nanoseconds from the start: taken in whole groups of Ticks,
// so that it neither drifts nor overflows.
constexpr int64_t TickDeadlineNs(TickPeriod period, int64_t tick) {
    return tick / period.Ticks * period.Ns + tick % period.Ticks * period.Ns / period.Ticks;
}

// Called on the tick thread with the context it was attached with.
using TickHandler = void (*)(void* context);
struct TickBinding {
    TickHandler handler = nullptr;
    void* context = nullptr;
};

// The ticks come from a thread of their own, started with the first handler when the thread
// is enabled (the terminal); the headless console of the tests ticks by hand with RunTick.
class TickTimer {
  public:
    TickTimer() = default;
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;
    ~TickTimer();

    // Attaches a handler in place of the current one and returns the one it replaced.
    TickBinding AttachTickHandler(TickHandler handler, void* context);
    // Puts the previous handler back; returns only when no tick is running any more.
    void DetachTickHandler(TickBinding previous);
    TickBinding CurrentTickHandler();
    // Runs the attached handler once, as a tick does.
    void RunTick();
    // Whether attaching starts the real tick thread: at the period set last (the PC timer's
    // unless told), or at one of its own.
    void EnableTickThread(bool enabled);
    void EnableTickThread(bool enabled, int64_t periodNs);
    // The period of the thread's next start.
    void SetTickPeriod(TickPeriod period);
    bool ThreadRunning() const { return thread_.joinable(); }
    // Readable once a tick has passed since the last drain; -1 without the thread.
    int TickEvents() const { return tickEvents_; }
    void DrainTickEvents();

  private:
    void StartThread();
    void StopThread();
    void Run(TickPeriod period);

    // Owned by whoever attaches (the main thread); read by the tick thread under running_.
    std::mutex running_;  // held while a handler runs, so a detach can wait for it
    TickBinding binding_;
    bool threadEnabled_ = false;
    TickPeriod period_ = PcTickPeriod;
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;  // under stopMutex_
    // Counts ticks for a wait on a descriptor, so that it ends at a tick too.
    int tickEvents_ = -1;
};
