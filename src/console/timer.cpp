/*
 * Runs one attached handler at a steady rate on a thread of its own. Attaching a handler starts
 * the thread if it is enabled, and detaching back to an empty binding stops it. Each tick calls
 * the handler under running_, then adds one to an eventfd that a poll can watch. Stopping goes
 * through stopMutex_ instead, so a stop can be requested while a handler is still running.
 */
#include "console/timer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

TickTimer::~TickTimer() {
    StopThread();
    if (tickEvents_ >= 0) close(tickEvents_);
}

void TickTimer::Run(TickPeriod period) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Absolute deadlines keep the rate from drifting the way a relative sleep does.
    for (int64_t k = 1;; ++k) {
        // With 5 s for 91 ticks, tick 92 is due at 5,054,945,054 ns. After a slow handler the
        // overdue deadlines return at once, so late ticks are caught up.
        const Clock::time_point deadline =
            start + std::chrono::nanoseconds(TickDeadlineNs(period, k));
        {
            std::unique_lock<std::mutex> lock(stopMutex_);
            if (stopSignal_.wait_until(lock, deadline, [this] { return stop_; })) return;
        }
        RunTick();
        if (tickEvents_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(tickEvents_, &one, sizeof one);
        }
    }
}

void TickTimer::StartThread() {
    if (thread_.joinable()) return;
    stop_ = false;
    // Opened before the thread starts, as Run reads it without a lock; it stays open across
    // restarts.
    if (tickEvents_ < 0) tickEvents_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Signals are for the main thread, which restores the terminal.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    thread_ = std::thread(&TickTimer::Run, this, period_);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TickTimer::StopThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stop_ = true;
    }
    stopSignal_.notify_all();
    thread_.join();
}

TickBinding TickTimer::AttachTickHandler(TickHandler handler, void* context) {
    TickBinding previous;
    {
        std::lock_guard<std::mutex> lock(running_);
        previous = binding_;
        binding_ = TickBinding{handler, context};
    }
    // Enabling alone starts nothing; a handler must be attached afterwards.
    if (handler && threadEnabled_) StartThread();
    return previous;
}

void TickTimer::DetachTickHandler(TickBinding previous) {
    {
        // Taking the lock also waits for a tick that picked up the old handler.
        std::lock_guard<std::mutex> lock(running_);
        binding_ = previous;
    }
    // Joined only after running_ is released, since a tick waiting for that lock could never
    // finish.
    if (!previous.handler) StopThread();
}

TickBinding TickTimer::CurrentTickHandler() {
    std::lock_guard<std::mutex> lock(running_);
    return binding_;
}

void TickTimer::RunTick() {
    // The lock isn't recursive, so a handler must not attach, detach or query bindings itself.
    std::lock_guard<std::mutex> running(running_);
    if (binding_.handler) binding_.handler(binding_.context);
}

void TickTimer::EnableTickThread(bool enabled) {
    threadEnabled_ = enabled;
    if (!enabled) StopThread();
}

void TickTimer::EnableTickThread(bool enabled, int64_t periodNs) {
    period_ = TickPeriod{periodNs, 1};
    EnableTickThread(enabled);
}

void TickTimer::SetTickPeriod(TickPeriod period) {
    // A zero Ticks would divide by zero in TickDeadlineNs.
    if (period.Ns > 0 && period.Ticks > 0) period_ = period;
}

void TickTimer::DrainTickEvents() {
    uint64_t ticks;
    if (tickEvents_ >= 0) [[maybe_unused]]
        const ssize_t r = read(tickEvents_, &ticks, sizeof ticks);
}
