#pragma once
// Adding, naming and deleting stations by hand.

#include <cstdint>
#include <string_view>

#include "stations/station_table.h"
#include "text/text.h"

// Twelve characters to six bytes; no check that they are hexadecimal digits.
StationAddress HexTextToAddress(std::string_view text);
// Reads up to 12 hexadecimal digits; true when exactly 12 were entered.
bool EnterHexAddress(FixedString<12>& text);
bool AddOrRenameStation(uint16_t index);
void DeleteStation(uint16_t index);
void ClearAllStations();

// Writes the address at the cursor as 12 upper-case hexadecimal digits.
void PutHexAddress(const StationAddress& address);

// Set by AddOrRenameStation when a new station did not fit: "Station table full" then stands
// in row 23 and the screen must not clear it.
extern bool StationTableFullShown;
