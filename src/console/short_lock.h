#pragma once
// A lock held for a few instructions on each side: what the monitor loop and the tick handler
// share. The tick handler must never wait for anything longer, so this spins rather than sleeps.

#include <atomic>

struct ShortLock {
    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<bool> held{false};

    void Lock() {
        while (held.exchange(true, std::memory_order_acquire)) {
            while (held.load(std::memory_order_relaxed)) Relax();
        }
    }
    void Unlock() {
        held.store(false, std::memory_order_release);
    }
};

class ShortLockGuard {
  public:
    explicit ShortLockGuard(ShortLock& lock) : lock_(lock) { lock_.Lock(); }
    ~ShortLockGuard() { lock_.Unlock(); }
    ShortLockGuard(const ShortLockGuard&) = delete;
    ShortLockGuard& operator=(const ShortLockGuard&) = delete;

  private:
    ShortLock& lock_;
};
