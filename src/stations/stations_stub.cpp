// Placeholder until the station table lands.
#include "stations/grid_view.h"
#include "stations/station_table.h"

// One element more than MaxStations, so that the indices 1 to 1,024 are valid beside element 0.
StationRecord StationTable[MaxStations + 1];
uint16_t StationCount = 0;
int16_t LastSlot = 0;
int16_t ColumnWidth = 20, ColumnCount = 4, VisibleSlots = 80;
int16_t IdMode = 1, CountMode = 1;
bool NewStationMark = false;
void SetGridGeometry() {}
void ClearStationTable() { StationCount = 0; LastSlot = 0; }
