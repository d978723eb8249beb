#pragma once
// The names screen's objects as the shell makes them, over the test's console, and small
// station tables for them: station n has the address 02 00 00 00 00 n (four bytes for n above
// 255) and, unless given, the name "S<n>".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "names/name_screen.h"
#include "names/names_file.h"
#include "names/station_entry.h"
#include "stations/counter_resets.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "ui/ui.h"

namespace names_fixtures {

inline StationAddress Address(uint32_t n) {
    const char bytes[6] = {2,
                           0,
                           static_cast<char>(n >> 24),
                           static_cast<char>(n >> 16),
                           static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    return StationAddress(std::string_view(bytes, 6));
}

// The address as the screen writes it.
inline std::string Hex(uint32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    const StationAddress a = Address(n);
    for (std::size_t i = 0; i < 6; ++i) {
        s += digits[a[i] >> 4];
        s += digits[a[i] & 15];
    }
    return s;
}

// Counts the table resets it is told of, and what the table held at each.
class RecordedResets : public CounterResets {
  public:
    explicit RecordedResets(const Stations& stations) : stations_(stations) {}
    void RetireStationTable() override { tableCounts.push_back(stations_.Count); }

    std::vector<uint16_t> tableCounts;

  private:
    const Stations& stations_;
};

// One names screen over its own table. The console's Ui stays where it is across
// harness::Start, so a world made once lasts the whole test.
struct NamesWorld {
    NamesWorld()
        : ui(harness::TheUi()),
          grid(ui.screen, ui.ColourScheme, stations),
          resets(stations),
          file(ui, stations),
          nameScreen(ui, stations, grid, file, resets) {}

    uint16_t Add(uint32_t n, std::string_view name) {
        return stations.InsertStation(Address(n), name, true);
    }
    void AddStations(uint32_t count) {
        for (uint32_t n = 1; n <= count; ++n) Add(n, "S" + std::to_string(n));
    }
    std::string NameOf(uint16_t index) const {
        return std::string(stations.Table[index].Name.View());
    }

    const Ui& ui;
    Stations stations;
    GridView grid;
    RecordedResets resets;
    NamesFile file;
    NameScreen nameScreen;
};

}  // namespace names_fixtures
