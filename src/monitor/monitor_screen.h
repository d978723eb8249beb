#pragma once
// The monitor screen: its frame, the status line of network totals, row 1, and the clear.

#include <cstdint>
#include <string_view>

#include "monitor/monitor_state.h"

// Row 25 while the grid is shown, from column 8.
constexpr std::string_view GridKeyLegend =
    "F2-Stn ID  F3-Sort Stn  F4-Sort Cnt  F5-Cnt/Kb/%  F6-Pkt/Sky  F7-Clr";

constexpr int StatusRow = 23;

// The figures of the status line, each in a field of its own.
enum class StatusField : uint8_t {
    Stations,
    Packets,
    Kilobytes,
    Broadcasts,
    PacketsPerSecond,
    PeakPacketsPerSecond,
    CrcErrors,
    AlignErrors,
    Fragments,
    Count
};

struct StatusColumn {
    uint8_t Column;  // where the field starts on the status row
    uint8_t Width;   // right-aligned in this many columns
    // The characters a value may use. A field that touches the next one keeps a blank in front,
    // so that two full fields do not run together.
    uint8_t Room;
};

extern const StatusColumn StatusColumns[static_cast<int>(StatusField::Count)];

// Writes a value in its field, in the screen body's colours; a value too long for the field
// is written in thousands (k), millions (M) or billions (G).
void WriteStatusField(StatusField field, int64_t value);

void WriteElapsedText(std::string_view text);  // column 72 of the status row, current colours
// Row 1: the source's name in columns 1 to 9 and its condition ending at column 80.
void WriteSourceLabel(std::string_view label);
void WriteSourceCondition(MonitorRunState& run, std::string_view condition);

// Row 1 from column 11, in place of the heading until the next clear: something the user
// must know that does not stop the run.
void ShowRunNotice(std::string_view text);

// Draws the screen, resets the run's state and ends with a clear. Called before the tick
// handler is installed.
void SetUpMonitorScreen(MonitorRunState& run);
// F7 and the start of every run: all counts back to zero and what shows them redrawn.
void ClearMonitorCounters(MonitorRunState& run);
