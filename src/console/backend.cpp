#include "console/backend.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Until a real backend is set: nothing is shown, no key ever comes, time is the system's.
class NullBackend final : public ConsoleBackend {
  public:
    void Present() override {}
    KeyCodes ReadKeyCodes(bool) override {
        KeyCodes key;
        key.count = 1;
        key.codes[0] = 27;
        return key;
    }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void StartTone(int) override {}
    void StopTone() override {}
    DateTime Now() override { return LocalDateTime(); }
    bool Monochrome() override { return false; }
    void LeaveScreen() override {}
    void TeletypeOut(uint8_t) override {}
};

NullBackend g_null;
ConsoleBackend* g_backend = &g_null;

}  // namespace

DateTime LocalDateTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SetConsoleBackend(ConsoleBackend* backend) {
    g_backend = backend ? backend : &g_null;
}
ConsoleBackend& Backend() {
    return *g_backend;
}

int64_t ConsoleBackend::MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
