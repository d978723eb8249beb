#pragma once
// The monitor screen: its frame, the status line of network totals, and the clear.

#include <string_view>

// Row 25 while the grid is shown, from column 8.
constexpr std::string_view GridKeyLegend =
    "F2-Stn ID  F3-Sort Stn  F4-Sort Cnt  F5-Cnt/Kb/%  F6-Pkt/Sky  F7-Clr";

// Draws the screen, resets the run's state and ends with a clear. Called before the tick
// handler is installed.
void SetUpMonitorScreen();
// F7 and the start of every run: all counts back to zero and what shows them redrawn.
void ClearMonitorCounters();
