// Writes a metrics file for a small made-up network: names that need escaping and code page
// 437 letters, a station the names screen deleted after it sent, and counters cleared once.
//
//   write_sample_metrics PATH [SOURCE]
// Exit code 0, or 1 with the file error on standard error.

#include <cstdio>
#include <string_view>

#include "console/error_text.h"
#include "console/files.h"
#include "export/metrics.h"
#include "stations/counter_ledger.h"
#include "stations/station_table.h"

namespace {

StationAddress Address(uint8_t last) {
    const char bytes[6] = {'\x02', 0, 0, 0, 0, static_cast<char>(last)};
    return StationAddress(std::string_view(bytes, 6));
}

void Send(uint16_t index, int64_t packets, int64_t bytes) {
    StationTable[index].PacketCount += packets;
    StationTable[index].ByteCount += bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: write_sample_metrics PATH [SOURCE]\n");
        return 2;
    }
    const std::string_view path = argv[1];
    const std::string_view source = argc == 3 ? argv[2] : "synthetic";

    SetGridGeometry();
    ClearStationTable();
    ClearCounterLedger();
    Send(InsertStation(Address(1), "Server \"A\"", true), 120, 96000);
    Send(InsertStation(Address(2), "back\\slash", true), 7, 4200);
    Send(InsertStation(Address(3), "M\x81ller \xE1\xB0  ", true), 3, 180);
    Send(InsertStation(Address(4), "Gone", true), 5, 300);

    // F7: the screen's packets and totals start again.
    NetworkCounts screen{135, 999 + 100680, 4, 2, 1, 1};
    RetireStationPackets();
    RetireNetworkTotals(screen);
    for (uint16_t i = 1; i <= StationCount; ++i) StationTable[i].PacketCount = 0;
    screen = NetworkCounts{0, 999, 0, 0, 0, 0};

    // The names screen deletes station 4: the table is built again without it.
    RetireStationTable();
    ClearStationTable();
    InsertStation(Address(1), "Server \"A\"", false);
    InsertStation(Address(2), "back\\slash", false);
    InsertStation(Address(3), "M\x81ller \xE1\xB0  ", false);

    Send(1, 10, 6000);
    screen = NetworkCounts{10, 999 + 6000, 1, 0, 0, 0};

    const MetricsSnapshot snapshot{source, screen, 3, 10};
    const int16_t code = WriteMetricsFile(path, snapshot);
    if (code != FileOk) {
        const std::string_view text = ErrorText(code);
        std::fprintf(stderr, "metrics: %.*s\n", static_cast<int>(text.size()), text.data());
        return 1;
    }
    return 0;
}
