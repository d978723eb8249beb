#pragma once
// Shared set-up for the tests of the real frame sources on the headless console: capture files
// made to order, the status line read field by field, and the monitor driven pass by pass
// with the virtual clock ticking as the sources wait.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture_files.h"
#include "console/console.h"
#include "console/timer.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_timer.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/console_waiter.h"
#include "ui/ui.h"

namespace source_test {

using harness::MacAddress;
using harness::TestFrame;

constexpr int64_t Epoch = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr MacAddress Peer = {0x02, 0x00, 0x00, 0x00, 0x00, 0xFE};

constexpr MacAddress Mac(uint8_t last, uint8_t first = 0x02) {
    return {first, 0x00, 0x00, 0x00, 0x00, last};
}

inline StationAddress AddressOf(const MacAddress& mac) {
    return StationAddress(std::string_view(reinterpret_cast<const char*>(mac.data()), 6));
}

// A frame ns nanoseconds into the capture, its first 14 bytes captured.
inline TestFrame FrameAt(int64_t ns, const MacAddress& source, uint32_t wire = 60,
                         const MacAddress& destination = Peer) {
    return {Epoch + ns / 1'000'000'000,
            static_cast<int32_t>(ns % 1'000'000'000),
            destination,
            source,
            wire,
            wire < 14 ? wire : 14};
}

// count frames from source, perSecond of them evenly from fromNs on.
inline void AddSpaced(std::vector<TestFrame>& frames, int count, int perSecond,
                      const MacAddress& source, uint32_t wire = 60, int64_t fromNs = 0) {
    for (int i = 0; i < count; ++i)
        frames.push_back(FrameAt(fromNs + int64_t{i} * 1'000'000'000 / perSecond, source, wire));
}

// The capture time at which the tick-th tick of capture time falls.
constexpr int64_t TickNs(int64_t tick) {
    return CaptureTickStartNs(tick);
}

// A field of the status line without its leading blanks.
inline std::string Field(StatusField field) {
    const StatusColumn& c = StatusColumns[static_cast<int>(field)];
    std::string text = harness::TextAt(c.Column, StatusRow, c.Width);
    return text.substr(text.find_first_not_of(' ') == std::string::npos
                           ? text.size()
                           : text.find_first_not_of(' '));
}

inline std::string Elapsed() {
    return harness::TextAt(72, StatusRow, 8);
}

// Row 1 from column 72: the source's condition, right-aligned at column 80.
inline std::string Condition() {
    return harness::TextAt(72, 1, 9);
}

// The monitor over stations of its own, naming a real network's new stations from names.
class SourceTest : public ::testing::Test {
  protected:
    void SetUp() override { harness::SetAutoTicks(true); }
    void TearDown() override {
        if (running_) monitor.EndMonitorRun();
    }

    void Begin(FrameSource& source) {
        monitor.BeginMonitorRun(source);
        running_ = true;
    }
    void End() {
        monitor.EndMonitorRun();
        running_ = false;
    }

    // Passes until the source has finished, then one more, whose idle wait lets a tick come
    // and the tick's work write the status line. False when it did not finish in time.
    bool RunToEnd(int maxPasses = 200000) {
        for (int i = 0; i < maxPasses && !monitor.Run.SourceFinished; ++i) monitor.MonitorPass();
        if (!monitor.Run.SourceFinished) return false;
        monitor.MonitorPass();
        return true;
    }

    // Passes until the virtual clock reaches ms.
    void RunUntilMs(int64_t ms) {
        for (int i = 0; i < 1'000'000 && harness::VirtualMs() < ms; ++i) monitor.MonitorPass();
    }

    // Passes until the next timer second has been worked. The tick that ended it is worked in
    // the same pass, so the status line shows it.
    void RunOneSecond() {
        const uint16_t before = monitor.Run.Elapsed.LastTimerSecond;
        for (int i = 0; i < 1000 && monitor.Run.Elapsed.LastTimerSecond == before; ++i)
            monitor.MonitorPass();
    }

    void Press(harness::Key key) {
        harness::PushKey(key);
        harness::FireTicks(1);
        monitor.MonitorPass();
    }

    Console& con = harness::TheConsole();
    ConsoleWaiter waiter{con};
    const Ui& ui = harness::TheUi();
    Stations stations;
    SystemNames names;
    GridView grid{ui.screen, ui.ColourScheme, stations};
    Monitor monitor{con, ui, stations, grid, &names};

  private:
    bool running_ = false;
};

}  // namespace source_test
