#pragma once
// The periodic timer tick (1193182 / 65536 Hz, about 18.2 a second).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int64_t TickPeriodNs = 54925493;  // 65536 / 1193182 s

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
    // Whether attaching starts the real tick thread, and its period.
    void EnableTickThread(bool enabled, int64_t periodNs = TickPeriodNs);
    bool ThreadRunning() const { return thread_.joinable(); }
    // Readable once a tick has passed since the last drain; -1 without the thread.
    int TickEvents() const { return tickEvents_; }
    void DrainTickEvents();

  private:
    void StartThread();
    void StopThread();
    void Run(int64_t periodNs);

    // Owned by whoever attaches (the main thread); read by the tick thread under running_.
    std::mutex running_;  // held while a handler runs, so a detach can wait for it
    TickBinding binding_;
    bool threadEnabled_ = false;
    int64_t periodNs_ = TickPeriodNs;
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stop_ = false;  // under stopMutex_
    // Counts ticks for a wait on a descriptor, so that it ends at a tick too.
    int tickEvents_ = -1;
};
