// The metrics file for a full table: formatting alone, formatting with the atomic save, and
// below them the floor of putting the same bytes in place (one write, fsync, rename), with and
// without the fsync. The goal is under 5 ms for 1024 stations, written every 5 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "export/metrics.h"
#include "stations/counter_ledger.h"
#include "stations/station_table.h"

namespace {

StationAddress AddressOf(uint64_t value) {
    char bytes[6];
    for (int k = 0; k < 6; ++k) bytes[k] = static_cast<char>(value >> (8 * (5 - k)));
    return StationAddress(std::string_view(bytes, 6));
}

// live stations in the table, each named as the monitor names a new one, with counts of a few
// hours' traffic; retired more that only the ledger holds.
void FillTable(int live, int retired) {
    std::mt19937_64 engine(0x5EED);
    SetGridGeometry();
    ClearStationTable();
    ClearCounterLedger();
    for (int i = 0; i < live + retired; ++i) {
        const uint64_t address = (engine() & 0xFFFFFFFFFFFF) | 0x020000000000;
        const int64_t packets = static_cast<int64_t>(engine() % 10000000);
        if (i >= live) {
            RetireStationCounts(AddressOf(address), "Retired", packets, packets * 500);
            continue;
        }
        char name[13];
        std::snprintf(name, sizeof name, "Name?-%06X", static_cast<unsigned>(address & 0xFFFFFF));
        const uint16_t s = InsertStation(AddressOf(address), name, true);
        StationTable[s].PacketCount = packets;
        StationTable[s].ByteCount = 999 + packets * 500;
    }
}

MetricsSnapshot Snapshot() {
    return MetricsSnapshot{"eth0", NetworkCounts{123456789, 61728394500, 4567, 12, 3, 45}, 17,
                           14880};
}

std::string Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

std::vector<char> g_text(MetricsTextCapacity);

void BM_FormatMetrics(benchmark::State& state) {
    FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t length = 0;
    for (auto _ : state) {
        length = FormatMetrics(Snapshot(), g_text.data(), g_text.size());
        benchmark::DoNotOptimize(g_text.data());
    }
    state.counters["file_bytes"] = static_cast<double>(length);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}

void BM_WriteMetricsFile(benchmark::State& state) {
    FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string dir = Folder();
    if (dir.empty()) return state.SkipWithError("no temporary folder");
    const std::string path = dir + "/quorvane.prom";
    for (auto _ : state) {
        if (WriteMetricsFile(path, Snapshot()) != FileOk)
            return state.SkipWithError("the write failed");
    }
    state.counters["file_bytes"] = static_cast<double>(FormatMetrics(Snapshot(), nullptr, 0));
    std::filesystem::remove_all(dir);
}

// The same bytes put in place with the fewest calls: one write of the whole text, then
// (range 2) the fsync that the file layer's save does, then the rename.
void BM_WriteFloor(benchmark::State& state) {
    FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const bool sync = state.range(2) != 0;
    const std::size_t length = FormatMetrics(Snapshot(), g_text.data(), g_text.size());
    const std::string dir = Folder();
    if (dir.empty()) return state.SkipWithError("no temporary folder");
    const std::string temp = dir + "/.quorvane.prom.tmp", path = dir + "/quorvane.prom";
    for (auto _ : state) {
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, g_text.data(), length) != static_cast<ssize_t>(length) ||
            (sync && fsync(fd) != 0) || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0)
            return state.SkipWithError("the write failed");
    }
    state.counters["file_bytes"] = static_cast<double>(length);
    std::filesystem::remove_all(dir);
}

}  // namespace

// {live stations, retired stations only the ledger holds}
BENCHMARK(BM_FormatMetrics)
    ->Args({80, 0})
    ->Args({1024, 0})
    ->Args({1024, 3072})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteMetricsFile)
    ->Args({80, 0})
    ->Args({1024, 0})
    ->Args({1024, 3072})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteFloor)
    ->ArgNames({"live", "retired", "fsync"})
    ->Args({1024, 0, 1})
    ->Args({1024, 0, 0})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
