#pragma once
// Drawing the station grid on rows 2 to 21 and its display modes.

#include <cstdint>

#include "console/screen.h"
#include "stations/station_table.h"
#include "ui/colours.h"

// What a cell shows of a station: its address in hexadecimal or its name.
enum class IdMode : uint8_t { Address = 1, Name = 2 };
// What a cell's counter shows.
enum class CountMode : uint8_t { Packets = 1, Kilobytes = 2, Percent = 3 };

// The grid of one screen over the stations it is given. The shell makes one; the monitor and
// the names screen draw through it and keep its modes between their runs.
class GridView {
  public:
    GridView(Screen& onScreen, const ColourSchemeRecord& colourScheme, Stations& stations)
        : screen(onScreen), ColourScheme(colourScheme), stations_(stations) {}
    GridView(const GridView&) = delete;
    GridView& operator=(const GridView&) = delete;

    IdMode Ids = IdMode::Address;
    CountMode Counts = CountMode::Packets;
    // Set by the monitor when it inserts a station; forces one percentage write.
    bool NewStationMark = false;

    // The grid draws shares of all packets counted: the caller passes that total in.
    uint16_t StationShare(uint16_t index, int64_t totalPackets) const;
    void DrawGridSeparators();
    void RedrawGrid(int64_t totalPackets);
    void RefreshChangedCells(int64_t totalPackets);
    void DrawNewStationCell(uint16_t index);
    void ToggleIdMode(int64_t totalPackets);
    void CycleCountMode(int64_t totalPackets);
    // Moves the grid step slots up or down as far as there are stations, and redraws it
    // (grid_layout.cpp).
    void ScrollGrid(bool up, uint16_t step, int64_t totalPackets);

  private:
    Screen& screen;
    const ColourSchemeRecord& ColourScheme;
    Stations& stations_;
};
