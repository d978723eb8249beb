#pragma once
// The monitor screen's layout: the status line of network totals and the grid's key legend.
// The drawing itself is the Monitor's (monitor.h).

#include <cstdint>
#include <string_view>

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

constexpr StatusColumn StatusColumns[static_cast<int>(StatusField::Count)] = {
    {2, 4, 4},   // stations
    {8, 9, 9},   // packets
    {17, 9, 8},  // kilobytes, right after the packets
    {28, 6, 6},  // broadcasts
    {36, 5, 5},  // packets per second
    {41, 6, 5},  // its peak, right after it
    {49, 5, 5},  // CRC errors
    {55, 5, 5},  // alignment errors
    {61, 5, 5},  // fragments
};
