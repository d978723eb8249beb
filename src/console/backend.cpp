/*
 * Supplies local time, a steady clock, sleeping and a timed key read for the console backends.
 */
#include "console/backend.h"

#include <chrono>
#include <ctime>
#include <thread>

DateTime LocalDateTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int64_t ConsoleBackend::MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NullBackend::Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

KeyCodes ConsoleBackend::ReadKeyCodesFor(int timeoutMs) {
    KeyCodes key = ReadKeyCodes(false);
    if (key.count != 0) return key;
    // The sleep is not cut short: a key arriving 5 ms into a 55 ms wait is returned after all 55.
    Sleep(timeoutMs);
    return ReadKeyCodes(false);
}
