/*
 * Lets one thread wait on a descriptor while another can end the wait early through an eventfd
 * polled beside it. A wait doesn't consume the wake, so the waiter calls Clear before waiting
 * again.
 */
#include "console/thread_wait.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

ThreadWait::ThreadWait() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ThreadWait::~ThreadWait() {
    if (wake_ >= 0) close(wake_);
}

bool ThreadWait::WaitForInput(int fd, int timeoutMs) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, POLLIN, 0}};
    // A negative timeout becomes 0 and polls once, where poll itself would wait without limit.
    const int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0) return false;
    return fd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

void ThreadWait::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

void ThreadWait::Clear() {
    // One read takes the whole count back to 0, however many wakes it holds.
    uint64_t count;
    [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
}

int64_t ThreadWait::MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::thread StartQuietThread(std::function<void()> body, const char* name) {
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so the block comes before the start.
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (name != nullptr) pthread_setname_np(thread.native_handle(), name);
    return thread;
}
