#pragma once
// The one store of stations: records 0 to 1024 addressed by 16-bit indices, record 0 being the
// head of the red-black address tree and its null link.

#include <cstdint>
#include <string_view>

#include "console/text.h"

using StationAddress = FixedString<6>;
using StationName = FixedString<12>;

struct StationRecord {
    StationAddress Address;
    StationName Name;
    // 64-bit: at the monitor's flat-out rate a 32-bit byte count overflows within a second.
    int64_t PacketCount;
    int64_t ByteCount;
    uint16_t Percent;
    uint16_t Left;
    uint16_t Right;
    uint16_t CellX;
    uint16_t CellY;
    uint16_t DisplayOrder;
    bool Seen;
    bool Changed;
    bool Red;
};

constexpr uint16_t MaxStations = 1024;

extern StationRecord StationTable[MaxStations + 1];
extern uint16_t StationCount;
extern int16_t LastSlot;

// Grid geometry, set when the main menu starts and constant afterwards.
extern int16_t ColumnWidth;
extern int16_t ColumnCount;
extern int16_t VisibleSlots;
void SetGridGeometry();  // ColumnWidth 20, ColumnCount 4, VisibleSlots 80

struct SlotPosition {
    uint16_t x;  // 0 when the slot has no cell
    uint16_t y;
};
SlotPosition SlotCell(int slot);

bool AddressLess(const StationAddress& a, const StationAddress& b);

void ClearStationTable();
// The index of the station with this address, or 0.
uint16_t FindStation(const StationAddress& key);
// Inserts an address that is not yet in the table; returns its index, or 0 when the table is
// full (nothing is inserted then).
uint16_t InsertStation(const StationAddress& key, std::string_view name, bool seen);
