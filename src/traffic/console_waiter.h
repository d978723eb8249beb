#pragma once
// A source's waits on the console: its ticks, and its clock (virtual in the tests).

#include "console/console.h"
#include "traffic/frame_source.h"

class ConsoleWaiter final : public SourceWaiter {
  public:
    explicit ConsoleWaiter(Console& con) : con_(con) {}
    bool WaitForInput(int fd, int timeoutMs) override {
        return con_.WaitForTickOrInput(fd, timeoutMs);
    }
    int64_t MonotonicNs() override { return con_.MonotonicNs(); }

  private:
    Console& con_;
};
