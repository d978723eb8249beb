#pragma once
// Adding, naming and deleting stations by hand.

#include <cstdint>
#include <memory>
#include <string_view>

#include "names/prompt_area.h"
#include "stations/station_table.h"
#include "text/text.h"

class Console;
class CounterResets;

// Twelve characters to six bytes; no check that they are hexadecimal digits.
StationAddress HexTextToAddress(std::string_view text);
// Writes the address at the cursor as 12 upper-case hexadecimal digits.
void PutHexAddress(Screen& screen, const StationAddress& address);

class StationEntry {
  public:
    // resets is told before a deletion or an emptying throws the table's counts away.
    StationEntry(const Ui& ui, Stations& stations, CounterResets& resets);
    StationEntry(const StationEntry&) = delete;
    StationEntry& operator=(const StationEntry&) = delete;

    // Reads up to 12 hexadecimal digits; true when exactly 12 were entered.
    bool EnterHexAddress(FixedString<12>& text);
    // Index 0 asks for the address of a station to add (or rename, when it is listed).
    bool AddOrRenameStation(uint16_t index);
    void DeleteStation(uint16_t index);
    void ClearAllStations();

    // Set by AddOrRenameStation when a new station did not fit: "Station table full" then
    // stands in row 23 and the screen must not clear it.
    bool StationTableFullShown = false;

  private:
    struct KeptStation {
        StationAddress Address;
        StationName Name;
    };

    void EraseLastEcho();

    Console& con_;
    Screen& screen;
    PromptArea prompt_;
    Stations& stations_;
    CounterResets& resets_;
    // The stations a deletion inserts again; one less than the table holds (on the heap: a
    // real source's table holds 65 535).
    std::unique_ptr<KeptStation[]> kept_{new KeptStation[RealStations - 1]};
};
