/*
 * Hands screen copies from the submitting thread to a drawing thread. Submit merges changes into
 * pending_ under the mutex; Run copies that to shown_ and draws it unlocked. Start and Stop
 * bracket the thread's life, and Start may follow Stop.
 */
#include "console/presenter.h"

#include <signal.h>

#include <cstring>

void ScreenPresenter::Start(DrawFunction draw, void* context) {
    if (thread_.joinable()) return;
    draw_ = draw;
    context_ = context;
    stopping_ = false;  // what was submitted meanwhile is drawn first
    // A new thread inherits its creator's signal mask, so all signals are blocked just around the
    // creation.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    thread_ = std::thread(&ScreenPresenter::Run, this);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void ScreenPresenter::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined without the mutex, which Run needs to finish.
    thread_.join();
}

void ScreenPresenter::Submit(const ScreenState& screen, bool everyRow) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int y = 0; y < ScreenRows; ++y) {
            if (!everyRow && !screen.rowDirty[y]) continue;
            std::memcpy(pending_.cells[y], screen.cells[y], sizeof pending_.cells[y]);
            // Flags only accumulate here: rows 3 and 5 from two submits are both drawn.
            pending_.rowDirty[y] = true;
        }
        pending_.cursorX = screen.cursorX;
        pending_.cursorY = screen.cursorY;
        pending_.cursorVisible = screen.cursorVisible;
        hasPending_ = true;
    }
    wake_.notify_one();
}

void ScreenPresenter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasPending_ || stopping_; });
        if (!hasPending_) break;  // stopping, with everything drawn
        shown_ = pending_;
        for (bool& d : pending_.rowDirty) d = false;
        hasPending_ = false;
        lock.unlock();
        draw_(context_, shown_);
        lock.lock();
    }
}
