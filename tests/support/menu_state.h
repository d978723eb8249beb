#pragma once
// The table as the main menu leaves it: the grid geometry set, no stations.

#include "stations/station_table.h"

inline void StartTable(Stations& stations) {
    stations.SetGridGeometry();
    stations.ClearStationTable();
}
