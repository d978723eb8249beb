#include "console/timer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
// Counts ticks for WaitForTickOrInput, so that a wait on a descriptor ends at a tick too.
int g_tickEvents = -1;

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
        if (g_tickEvents >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(g_tickEvents, &one, sizeof one);
        }
    }
}

void StartThread() {
    if (g_thread.joinable()) return;
    g_stop = false;
    if (g_tickEvents < 0) g_tickEvents = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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

bool WaitForTickOrInput(int fd, int timeoutMs) {
    PresentScreen();
    if (!g_thread.joinable() || g_tickEvents < 0) {
        if (timeoutMs > 0) Backend().Sleep(timeoutMs);
        return false;
    }
    pollfd fds[2] = {{g_tickEvents, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0) return false;
    if (fds[0].revents & POLLIN) {
        uint64_t ticks;
        [[maybe_unused]] const ssize_t r = read(g_tickEvents, &ticks, sizeof ticks);
    }
    return fd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

int64_t MonotonicNs() {
    return Backend().MonotonicNs();
}
