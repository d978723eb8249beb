#pragma once
// Adding, naming and deleting stations by hand.

#include <cstdint>
#include <string_view>

#include "console/text.h"
#include "stations/station_table.h"

// Twelve characters to six bytes; no check that they are hexadecimal digits.
StationAddress HexTextToAddress(std::string_view text);
// Reads up to 12 hexadecimal digits; true when exactly 12 were entered.
bool EnterHexAddress(FixedString<12>& text);
bool AddOrRenameStation(uint16_t index);
void DeleteStation(uint16_t index);
void ClearAllStations();
