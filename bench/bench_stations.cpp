// The station table's look-up (its hash index; the red-black tree beside it keeps the address
// order) against std::map on the monitor's lookup: the same stations, the same sequence of
// lookups; and the F4 sort of a full real table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "stations/station_table.h"

namespace {

// Long enough that the branch predictor cannot learn the walks: with a few thousand lookups
// cycled it does, and both structures then look two to three times faster than they are.
constexpr std::size_t LookupCount = 1 << 16;  // a power of two, cycled through

StationAddress AddressOf(uint64_t value) {
    char bytes[6];
    for (int k = 0; k < 6; ++k) bytes[k] = static_cast<char>(value >> (8 * (5 - k)));
    return StationAddress(std::string_view(bytes, 6));
}

struct Workload {
    std::vector<uint64_t> values;  // distinct 48-bit addresses, insertion order
    std::vector<std::size_t> lookups;
};

Workload MakeWorkload(std::size_t count) {
    std::mt19937_64 engine(0xB0B5EED);
    Workload s;
    std::set<uint64_t> used;
    while (s.values.size() < count) {
        const uint64_t a = engine() & 0xFFFFFFFFFFFF;
        if (used.insert(a).second) s.values.push_back(a);
    }
    for (std::size_t k = 0; k < LookupCount; ++k) s.lookups.push_back(engine() % count);
    return s;
}

// A real source's table, up to 65 535 stations (its records are on the heap).
Stations g_stations{RealStations};

void FillTable(const Workload& s) {
    g_stations.SetGridGeometry();
    g_stations.ClearStationTable();
    for (uint64_t a : s.values) g_stations.InsertStation(AddressOf(a), "", true);
}

void BM_FindStation_Table(benchmark::State& state) {
    const Workload s = MakeWorkload(static_cast<std::size_t>(state.range(0)));
    FillTable(s);
    std::vector<StationAddress> keys;
    for (std::size_t k : s.lookups) keys.push_back(AddressOf(s.values[k]));
    for (const StationAddress& k : keys)
        if (g_stations.FindStation(k) == 0) return state.SkipWithError("a station is missing");
    const Stations& stations = g_stations;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stations.FindStation(keys[i++ & (LookupCount - 1)]));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FindStation_StdMap(benchmark::State& state) {
    const Workload s = MakeWorkload(static_cast<std::size_t>(state.range(0)));
    std::map<uint64_t, uint16_t> table;
    for (std::size_t k = 0; k < s.values.size(); ++k)
        table.emplace(s.values[k], static_cast<uint16_t>(k + 1));
    std::vector<uint64_t> keys;
    for (std::size_t k : s.lookups) keys.push_back(s.values[k]);
    for (uint64_t k : keys)
        if (table.find(k) == table.end()) return state.SkipWithError("a station is missing");
    std::size_t i = 0;
    for (auto _ : state) {
        const auto found = table.find(keys[i++ & (LookupCount - 1)]);
        benchmark::DoNotOptimize(found == table.end() ? uint16_t{0} : found->second);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_InsertStation_Table(benchmark::State& state) {
    const Workload s = MakeWorkload(MaxStations);
    std::vector<StationAddress> keys;
    for (uint64_t a : s.values) keys.push_back(AddressOf(a));
    Stations& stations = g_stations;
    stations.SetGridGeometry();
    for (auto _ : state) {
        stations.ClearStationTable();
        for (const StationAddress& k : keys)
            benchmark::DoNotOptimize(stations.InsertStation(k, "", true));
    }
    state.SetItemsProcessed(state.iterations() * MaxStations);
}

void BM_InsertStation_StdMap(benchmark::State& state) {
    const Workload s = MakeWorkload(MaxStations);
    for (auto _ : state) {
        std::map<uint64_t, uint16_t> table;
        uint16_t n = 0;
        for (uint64_t a : s.values) table.emplace(a, ++n);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * MaxStations);
}

// F4 on the monitor: the display order by packets, and the grid laid out again. The counts
// come in no order the table has; every sort starts from the table's order, so each pass
// sorts the same table afresh.
void BM_SortByPacketCount(benchmark::State& state) {
    const Workload s = MakeWorkload(static_cast<std::size_t>(state.range(0)));
    FillTable(s);
    std::mt19937_64 engine(7);
    for (uint32_t i = 1; i <= g_stations.Count; ++i)
        g_stations.Table[i].PacketCount = static_cast<int64_t>(engine() % 1'000'000);
    for (auto _ : state) {
        g_stations.SortByPacketCount();
        benchmark::DoNotOptimize(g_stations.Table[1].DisplayOrder);
    }
    state.SetItemsProcessed(state.iterations() * g_stations.Count);
}

}  // namespace

BENCHMARK(BM_FindStation_Table)->Arg(35)->Arg(1024)->Arg(65535);
BENCHMARK(BM_FindStation_StdMap)->Arg(35)->Arg(1024)->Arg(65535);
BENCHMARK(BM_SortByPacketCount)->Arg(1024)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertStation_Table);
BENCHMARK(BM_InsertStation_StdMap);

BENCHMARK_MAIN();
