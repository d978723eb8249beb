// Arbitrary bytes as a names file, through the line reading, parsing and merging that Load
// uses: nothing may crash or overrun, every stored address is 6 bytes and every name at most
// 12 characters, and the table written out as Save writes it reads back to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "names/names_file.h"
#include "stations/station_table.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "names file fuzz: %s\n", what);
    std::abort();
}

// The bytes as Load reads them; the result of the line it stopped at, else Stored.
NamesLineResult LoadBytes(const uint8_t* data, std::size_t size) {
    NamesLineReader reader;
    for (std::size_t i = 0; !reader.ended; ++i) {
        const bool complete = i < size ? TakeNamesByte(reader, data[i]) : TakeNamesEnd(reader);
        Check(i <= size, "the reader went on past the end");
        if (!complete) continue;
        StationAddress address;
        StationName name;
        if (ParseNamesLine(reader.line, address, name)) {
            Check(address.Size() == 6, "an address of other than 6 bytes");
            Check(name.Size() <= 12, "a name longer than 12");
            for (std::size_t k = 0; k < name.Size(); ++k)
                Check(name.text[k] != '"', "a quote in a name");
        }
        const NamesLineResult result = MergeNamesLine(reader.line);
        if (result != NamesLineResult::Stored) return result;
    }
    return NamesLineResult::Stored;
}

StationAddress g_addresses[MaxStations + 1];
StationName g_names[MaxStations + 1];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ClearStationTable();
    LoadBytes(data, size);
    const uint16_t count = StationCount;
    Check(count <= MaxStations, "more stations than the table holds");
    std::string saved;
    for (uint16_t i = 1; i <= count; ++i) {
        const StationRecord& station = StationTable[i];
        Check(station.Address.Size() == 6, "a stored address of other than 6 bytes");
        Check(station.Name.Size() <= 12, "a stored name longer than 12");
        Check(!station.Seen, "a loaded station marked as seen");
        g_addresses[i] = station.Address;
        g_names[i] = station.Name;
        const FixedString<NamesLineCapacity> line = FormatNamesLine(station.Address, station.Name);
        Check(line.Size() == 19 + station.Name.Size(), "a saved line of the wrong length");
        saved.append(line.View());
    }

    ClearStationTable();
    const NamesLineResult result =
        LoadBytes(reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
    Check(result == NamesLineResult::Stored, "a saved file did not load whole");
    Check(StationCount == count, "a saved file read back to another count");
    for (uint16_t i = 1; i <= count; ++i) {
        Check(StationTable[i].Address == g_addresses[i], "a saved address read back different");
        Check(StationTable[i].Name == g_names[i], "a saved name read back different");
    }
    return 0;
}
