#include "console/timer.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "console/backend.h"
#include "console/screen.h"

namespace {

std::atomic<TickHandler> g_handler{nullptr};
std::mutex g_tickRunning;  // held while a handler runs, so a detach can wait for it

bool g_threadEnabled = false;
int64_t g_periodNs = TickPeriodNs;
std::thread g_thread;
std::mutex g_stopMutex;
std::condition_variable g_stopSignal;
bool g_stop = false;

void TickThread(int64_t periodNs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Absolute deadlines keep the rate from drifting the way a relative sleep does.
    for (int64_t k = 1;; ++k) {
        const Clock::time_point deadline = start + std::chrono::nanoseconds(k * periodNs);
        {
            std::unique_lock<std::mutex> lock(g_stopMutex);
            if (g_stopSignal.wait_until(lock, deadline, [] { return g_stop; })) return;
        }
        RunTick();
    }
}

void StartThread() {
    if (g_thread.joinable()) return;
    g_stop = false;
    // Signals are for the main thread, which restores the terminal.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    g_thread = std::thread(TickThread, g_periodNs);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void StopThread() {
    if (!g_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(g_stopMutex);
        g_stop = true;
    }
    g_stopSignal.notify_all();
    g_thread.join();
}

}  // namespace

TickHandler AttachTickHandler(TickHandler handler) {
    const TickHandler previous = g_handler.exchange(handler);
    if (handler && g_threadEnabled) StartThread();
    return previous;
}

void DetachTickHandler(TickHandler previous) {
    g_handler.store(previous);
    if (!previous) StopThread();
    // A tick that picked up the old handler may still be running; wait for it.
    std::lock_guard<std::mutex> wait(g_tickRunning);
}

TickHandler CurrentTickHandler() {
    return g_handler.load();
}

void RunTick() {
    std::lock_guard<std::mutex> running(g_tickRunning);
    if (const TickHandler h = g_handler.load()) h();
}

void EnableTickThread(bool enabled, int64_t periodNs) {
    g_threadEnabled = enabled;
    g_periodNs = periodNs;
    if (!enabled) StopThread();
}

void DelayMs(int ms) {
    PresentScreen();
    if (ms > 0) Backend().Sleep(ms);
}
