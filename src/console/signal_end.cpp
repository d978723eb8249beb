/*
 * Lets a signal handler ask a worker for its last work and wait a bounded time for the answer. The
 * request travels through one eventfd and the answer through another, both published in globals by
 * Register.
 */
#include "console/signal_end.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

// Read by a signal handler: lock-free atomics. A handler must reach them as globals.
std::atomic<int> g_requestFd{-1};
// -1 in either means that no worker is registered.
std::atomic<int> g_doneFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Monotonic, so that setting the system's clock cannot stretch or cut the wait.
int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

SignalEndWork::SignalEndWork()
    : request_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      done_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SignalEndWork::~SignalEndWork() {
    Unregister();
    if (request_ >= 0) close(request_);
    if (done_ >= 0) close(done_);
}

void SignalEndWork::Register() {
    // The request last: a handler that sees it sees the answer's descriptor too.
    g_requestFd.store(-1);
    g_doneFd.store(done_);
    g_requestFd.store(request_);
}

void SignalEndWork::Unregister() {
    int mine = request_;
    // A failed exchange overwrites its expected value, hence the local copy.
    if (g_requestFd.compare_exchange_strong(mine, -1)) g_doneFd.store(-1);
}

bool SignalEndWork::TakeRequest() {
    uint64_t count = 0;
    // The read resets the counter, so several waiting requests are taken as one; with none, the
    // non-blocking read fails at once.
    return read(request_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

void SignalEndWork::Done() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(done_, &one, sizeof one);
}

bool AwaitWorkBeforeSignalEnd(int timeoutMs) {
    const int request = g_requestFd.load();
    const int done = g_doneFd.load();
    if (request < 0 || done < 0) return true;
    const int savedErrno = errno;
    uint64_t stale = 0;  // an answer to a request that was given up on
    // Drained before asking, or the old answer would pass for the new one.
    [[maybe_unused]] const ssize_t drained = read(done, &stale, sizeof stale);
    const uint64_t one = 1;
    bool finished = write(request, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
    if (finished) {
        finished = false;
        const int64_t deadline = NowMs() + timeoutMs;
        // The time left is worked out again each round, so that interrupted polls do not extend
        // the deadline.
        for (int64_t left = timeoutMs; left > 0 && !finished; left = deadline - NowMs()) {
            pollfd p = {done, POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            uint64_t count = 0;
            finished = read(done, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
        }
    }
    errno = savedErrno;
    return finished;
}
