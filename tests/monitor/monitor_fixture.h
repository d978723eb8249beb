#pragma once
// Shared set-up for the monitor tests: the table and modes as the main menu leaves them,
// frames built by hand, and passes, ticks and timer seconds driven one at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/random.h"
#include "console/screen.h"
#include "console/timer.h"
#include "harness.h"
#include "menu_state.h"
#include "monitor/monitor_loop.h"
#include "monitor/rate_timer.h"
#include "scripted_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "traffic/traffic_generator.h"
#include "ui/colours.h"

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

// One pass of a run on the scripted source, which hands over this frame.
inline void PassFrame(const SyntheticFrame& frame) {
    TheScriptedSource.Push(frame);
    MonitorPass();
}

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartTable();
        IdMode = 1;
        PacingDelayMs = 0;
        MonitorRun.SpeakerOn = false;
        TheScriptedSource.Reset();
    }

    // A run's entry with a known random sequence afterwards.
    static void Begin(uint64_t seed = 1) {
        BeginMonitorRun(TheScriptedSource);
        SeedRandom(seed);
    }

    // The same with the generator as the run's source.
    static void BeginSynthetic(uint64_t seed = 1) {
        BeginMonitorRun(TheSyntheticSource);
        SeedRandom(seed);
    }

    // One request to the source, which hands over this frame.
    static void Pass(const SyntheticFrame& frame = {}) {
        TheScriptedSource.Push(frame);
        MonitorPass();
    }

    // A timer tick, then a pass without a frame that does the tick's work.
    static void Tick() {
        harness::FireTicks(1);
        Pass();
    }

    // Ticks up to the next timer second, then a pass that does its work.
    static void Second() {
        const uint16_t before = ReadTimerSeconds();
        for (int i = 0; i < 19 && ReadTimerSeconds() == before; ++i) harness::FireTicks(1);
        Pass();
    }

    static void Press(harness::Key key) {
        harness::PushKey(key);
        Tick();
    }

    static void Code(uint8_t code) {
        harness::PushCodes({code});
        Tick();
    }

    // Stations entered by hand before the run: seen false, named.
    static void Enter(uint8_t last, std::string_view name = "", uint8_t fifth = 0) {
        InsertStation(Address(last, fifth), name, false);
    }
};

}  // namespace monitor_test
