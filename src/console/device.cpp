#include "console/device.h"

#include <csignal>

#include "console/screen.h"

void StartTone(int hz) {
    Backend().StartTone(hz);
}
void StopTone() {
    Backend().StopTone();
}
DateTime CurrentDateTime() {
    return Backend().Now();
}

void SetBreakChecking(bool on) {
    std::signal(SIGINT, on ? SIG_DFL : SIG_IGN);
}

int CurrentTextMode() {
    return 3;
}
void SetTextMode80x25() {}
void RestoreTextMode(int /*mode*/) {
    Backend().LeaveScreen();
    SetTeletype(true);
}
