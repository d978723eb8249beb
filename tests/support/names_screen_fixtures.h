#pragma once
// Small station tables for the names screen tests: station n has the address 02 00 00 00 00 n
// (four bytes for n above 255) and, unless given, the name "S<n>".

#include <cstdint>
#include <string>
#include <string_view>

#include "menu_state.h"
#include "stations/station_table.h"
#include "ui/colours.h"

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

inline uint16_t Add(uint32_t n, std::string_view name) {
    return InsertStation(Address(n), name, true);
}

inline void AddStations(uint32_t count) {
    for (uint32_t n = 1; n <= count; ++n) Add(n, "S" + std::to_string(n));
}

inline std::string NameOf(uint16_t index) {
    return std::string(StationTable[index].Name.View());
}

}  // namespace names_fixtures
