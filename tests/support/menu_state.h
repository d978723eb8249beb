#pragma once
// The shared state as the main menu leaves it: colour scheme, grid geometry, an empty table.

#include "stations/station_table.h"
#include "ui/colours.h"

inline void StartTable() {
    ColourMode = true;
    SetColourScheme();
    SetGridGeometry();
    ClearStationTable();
}
