#pragma once
// Work a thread of the program must finish before a signal ends it: the metrics file's last
// write. The thread that does it registers two eventfds; a handler that is about to end the
// program asks through the first and waits on the second, for a bounded time, with calls that
// are all async-signal-safe (write, poll, read, clock_gettime). The handler takes no lock and
// touches nothing of the worker's, so a main thread caught in the middle of anything cannot
// hold it up past the bound.

// How long an ending signal's handler waits for the work.
constexpr int SignalEndWorkMs = 3000;

// From a signal handler: asks for the work and waits until it is done or timeoutMs have passed.
// True when it was done (or there is none). Async-signal-safe; errno is kept.
bool AwaitWorkBeforeSignalEnd(int timeoutMs);

// The worker's side: its two eventfds, the handlers' to use while it is registered. At most
// one worker is registered at a time.
class SignalEndWork {
  public:
    SignalEndWork();
    ~SignalEndWork();  // unregistered first
    SignalEndWork(const SignalEndWork&) = delete;
    SignalEndWork& operator=(const SignalEndWork&) = delete;

    void Register();
    void Unregister();  // only when it is the one registered
    // Readable while a request waits: for the worker's own waits.
    int RequestFd() const { return request_; }
    // Whether a request came since the last call (it is taken).
    bool TakeRequest();
    // The work asked for is done: the handler waits no more.
    void Done();

  private:
    int request_ = -1;
    int done_ = -1;
};
