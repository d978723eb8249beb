#pragma once
// Shared set-up for the monitor tests: the objects a monitor run draws on, made as the shell
// makes them, frames built by hand, and passes, ticks and timer seconds driven one at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "harness.h"
#include "menu_state.h"
#include "monitor/monitor.h"
#include "scripted_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/synthetic_source.h"
#include "ui/colours.h"
#include "ui/ui.h"

namespace monitor_test {

inline uint8_t Attr(ColourPair p) {
    return static_cast<uint8_t>(p.bg << 4 | p.fg);
}

// 80 4A 00 00 00 and the last byte, as the generator's stations are.
inline StationAddress Address(uint8_t last, uint8_t fifth = 0) {
    const char bytes[6] = {'\x80', '\x4A', 0, 0, static_cast<char>(fifth), static_cast<char>(last)};
    return StationAddress(std::string_view(bytes, 6));
}

inline SyntheticFrame FrameFrom(uint8_t last, uint16_t length = 60) {
    SyntheticFrame f{};
    f.Station = Address(last);
    f.Length = length;
    return f;
}

// A pass that yields no frame, only these events.
inline SyntheticFrame Events(bool broadcast, bool fragment, bool crc, bool align) {
    SyntheticFrame f{};
    f.Broadcast = broadcast;
    f.Fragment = fragment;
    f.CrcError = crc;
    f.AlignError = align;
    return f;
}

// The text of row 23 from column x, as UTF-8.
inline std::string Status(int x, int length) {
    return harness::TextAt(x, 23, length);
}

// Everything a monitor run draws on, over the test's console, with the table as the main menu
// leaves it. Large (the station table): kept on the heap.
struct MonitorWorld {
    explicit MonitorWorld(bool colour = true)
        : con(harness::TheConsole()),
          ui(con, colour),
          grid(ui.screen, ui.ColourScheme, stations),
          synthetic(con),
          monitor(con, ui, stations, grid, &names) {
        StartTable(stations);
    }

    Console& con;
    Ui ui;
    Stations stations;
    SystemNames names;
    GridView grid;
    SyntheticSource synthetic;
    Monitor monitor;
};

class MonitorTest : public ::testing::Test {
  protected:
    explicit MonitorTest(bool colour = true) : world_(std::make_unique<MonitorWorld>(colour)) {
        TheScriptedSource.Reset();
    }

    // A run's entry with a known random sequence afterwards.
    void Begin(uint64_t seed = 1) {
        monitor.BeginMonitorRun(TheScriptedSource);
        con.random.SeedRandom(seed);
    }

    // The same with the generator as the run's source.
    void BeginSynthetic(uint64_t seed = 1) {
        monitor.BeginMonitorRun(world_->synthetic);
        con.random.SeedRandom(seed);
    }

    // One request to the source, which hands over this frame.
    void Pass(const SyntheticFrame& frame = {}) {
        TheScriptedSource.Push(frame);
        monitor.MonitorPass();
    }

    // A timer tick, then a pass without a frame that does the tick's work.
    void Tick() {
        harness::FireTicks(1);
        Pass();
    }

    // Ticks up to the next timer second, then a pass that does its work.
    void Second() {
        const uint16_t before = timer.ReadTimerSeconds();
        for (int i = 0; i < 19 && timer.ReadTimerSeconds() == before; ++i) harness::FireTicks(1);
        Pass();
    }

    void Press(harness::Key key) {
        harness::PushKey(key);
        Tick();
    }

    void Code(uint8_t code) {
        harness::PushCodes({code});
        Tick();
    }

    // Stations entered by hand before the run: seen false, named.
    void Enter(uint8_t last, std::string_view name = "", uint8_t fifth = 0) {
        stations.InsertStation(Address(last, fifth), name, false);
    }

    std::unique_ptr<MonitorWorld> world_;
    Console& con = world_->con;
    Screen& screen = con.screen;
    const ColourSchemeRecord& ColourScheme = world_->ui.ColourScheme;
    Stations& stations = world_->stations;
    GridView& grid = world_->grid;
    SyntheticSource& synthetic = world_->synthetic;
    TrafficGenerator& generator = world_->synthetic.Generator;
    Monitor& monitor = world_->monitor;
    MonitorRunState& run = monitor.Run;
    NetworkTotals& totals = monitor.Totals;
    RateTimer& timer = monitor.Timer;
    FrameCounter& counter = monitor.Counter;
};

}  // namespace monitor_test
