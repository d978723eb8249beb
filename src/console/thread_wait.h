#pragma once
// Waiting on a thread of the program's own (not the console's): on a descriptor with a
// timeout, woken early by another thread; and starting such a thread with every signal
// blocked, so that signals reach the main thread.

#include <cstdint>
#include <functional>
#include <thread>

class ThreadWait {
  public:
    ThreadWait();
    ~ThreadWait();
    ThreadWait(const ThreadWait&) = delete;
    ThreadWait& operator=(const ThreadWait&) = delete;

    // Until fd (when not -1) is readable, timeoutMs have passed or Wake was called; true when
    // fd is readable. A wake stays until Clear, so a waiter that comes after it returns at once.
    bool WaitForInput(int fd, int timeoutMs);
    void Wake();   // from any thread
    void Clear();  // forgets a wake
    static int64_t MonotonicNs();

  private:
    int wake_ = -1;  // an eventfd
};

// A thread running body, started with every signal blocked; name (at most 15 bytes), when
// given, is what ps, top and /proc/PID/task/TID/comm call it.
std::thread StartQuietThread(std::function<void()> body, const char* name = nullptr);
