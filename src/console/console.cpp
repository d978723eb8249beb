/*
 * Waits for keys, ticks and input, presenting the screen before each wait so that what was drawn
 * shows meanwhile. Keys pass from the backend through keys_, which may drop some, so reading loops
 * until one is pending.
 */
#include "console/console.h"

#include <poll.h>

Key Console::ReadKey() {
    while (!keys_.HasPending()) {
        screen.PresentScreen();
        if (idle_ == nullptr) {
            const KeyCodes key = backend_->ReadKeyCodes(true);
            if (key.count > 0) keys_.Offer(key);
            continue;
        }
        const KeyCodes key = backend_->ReadKeyCodesFor(IdleWorkMs);
        if (key.count > 0) {
            keys_.Offer(key);
        } else {
            idle_(idleContext_);
        }
    }
    return keys_.Take();
}

bool Console::KeyWaiting() {
    // Unwanted pasted keys go at once, however many there are.
    while (!keys_.HasPending()) {
        const KeyCodes key = backend_->ReadKeyCodes(false);
        if (key.count == 0) {
            screen.PresentScreen();
            return false;
        }
        keys_.Offer(key);
    }
    return true;
}

void Console::DelayMs(int ms) {
    screen.PresentScreen();
    if (ms > 0) backend_->Sleep(ms);
}

bool Console::WaitForTickOrInput(int fd, int timeoutMs) {
    screen.PresentScreen();
    // Without tick events the timeout is slept out and fd is not looked at: false then says
    // nothing of its input.
    if (!ticks.ThreadRunning() || ticks.TickEvents() < 0) {
        if (timeoutMs > 0) backend_->Sleep(timeoutMs);
        return false;
    }
    pollfd fds[2] = {{ticks.TickEvents(), POLLIN, 0}, {fd, POLLIN, 0}};
    // poll would block for ever on a negative timeout; here it becomes 0, a mere look.
    const int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0) return false;
    if (fds[0].revents & POLLIN) ticks.DrainTickEvents();
    // A tick alone gives false.
    return fd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

bool Console::MonoAdapterPresent() {
    // Below 0 means not asked yet.
    if (mono_ < 0) mono_ = backend_->Monochrome() ? 1 : 0;
    return mono_ == 1;
}

void Console::LeaveScreen() {
    backend_->LeaveScreen();
    screen.SetTeletype(true);
}
