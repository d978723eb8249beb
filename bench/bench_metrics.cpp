// The metrics file for a full table: formatting alone, formatting with the atomic save, and
// below them the floor of putting the same bytes in place (one write, fsync, rename), with and
// without the fsync. The goal is under 5 ms for 1024 stations, written every 5 s (on the
// writer's thread). And the gathering of a record, which the main thread does at every tick
// (18 a second): from the table and the ledger, and from an engine's view.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "export/counter_ledger.h"
#include "export/metrics.h"
#include "stations/station_table.h"
#include "traffic/engine.h"

namespace {

StationAddress AddressOf(uint64_t value) {
    char bytes[6];
    for (int k = 0; k < 6; ++k) bytes[k] = static_cast<char>(value >> (8 * (5 - k)));
    return StationAddress(std::string_view(bytes, 6));
}

// A program's stations, ledger and metrics, as the shell owns them.
struct Exporter {
    Stations stations;
    CounterLedger ledger{stations};
    Metrics metrics{stations, ledger};
};

// live stations in the table, each named as the monitor names a new one, with counts of a few
// hours' traffic; retired more that only the ledger holds.
std::unique_ptr<Exporter> FillTable(int live, int retired) {
    auto e = std::make_unique<Exporter>();
    std::mt19937_64 engine(0x5EED);
    for (int i = 0; i < live + retired; ++i) {
        const uint64_t address = (engine() & 0xFFFFFFFFFFFF) | 0x020000000000;
        const int64_t packets = static_cast<int64_t>(engine() % 10000000);
        if (i >= live) {
            e->ledger.RetireStationCounts(AddressOf(address), "Retired", packets, packets * 500);
            continue;
        }
        char name[13];
        std::snprintf(name, sizeof name, "Name?-%06X", static_cast<unsigned>(address & 0xFFFFFF));
        const uint16_t s = e->stations.InsertStation(AddressOf(address), name, true);
        e->stations.Table[s].PacketCount = packets;
        e->stations.Table[s].ByteCount = 999 + packets * 500;
    }
    return e;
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

void BM_FormatMetrics(benchmark::State& state) {
    const auto e = FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<char> text(MetricsTextCapacity);
    std::size_t length = 0;
    for (auto _ : state) {
        length = e->metrics.FormatMetrics(Snapshot(), text.data(), text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["file_bytes"] = static_cast<double>(length);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}

void BM_WriteMetricsFile(benchmark::State& state) {
    const auto e = FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string dir = Folder();
    if (dir.empty()) return state.SkipWithError("no temporary folder");
    const std::string path = dir + "/quorvane.prom";
    for (auto _ : state) {
        if (e->metrics.WriteMetricsFile(path, Snapshot()) != FileOk)
            return state.SkipWithError("the write failed");
    }
    state.counters["file_bytes"] =
        static_cast<double>(e->metrics.FormatMetrics(Snapshot(), nullptr, 0));
    std::filesystem::remove_all(dir);
}

// The same bytes put in place with the fewest calls: one write of the whole text, then
// (range 2) the fsync that the file layer's save does, then the rename.
void BM_WriteFloor(benchmark::State& state) {
    const auto e = FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const bool sync = state.range(2) != 0;
    std::vector<char> text(MetricsTextCapacity);
    const std::size_t length = e->metrics.FormatMetrics(Snapshot(), text.data(), text.size());
    const std::string dir = Folder();
    if (dir.empty()) return state.SkipWithError("no temporary folder");
    const std::string temp = dir + "/.quorvane.prom.tmp", path = dir + "/quorvane.prom";
    for (auto _ : state) {
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, text.data(), length) != static_cast<ssize_t>(length) ||
            (sync && fsync(fd) != 0) || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0)
            return state.SkipWithError("the write failed");
    }
    state.counters["file_bytes"] = static_cast<double>(length);
    std::filesystem::remove_all(dir);
}

void BM_GatherRecord(benchmark::State& state) {
    const auto e = FillTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto record = std::make_unique<MetricsRecord>();
    for (auto _ : state) {
        e->metrics.GatherRecord(Snapshot(), *record);
        benchmark::DoNotOptimize(record->StationCount);
    }
}

// An engine's view of as many stations as the table holds (all joined), as at a tick of the
// menu or the headless loop.
void BM_GatherEngineRecord(benchmark::State& state) {
    const int live = static_cast<int>(state.range(0));
    const auto e = FillTable(live, 0);
    auto view = std::make_unique<EngineView>();
    for (uint32_t i = 1; i <= e->stations.Count; ++i) {
        const StationRecord& s = e->stations.Table[i];
        view->Stations[i] = EngineStation{s.Address, s.PacketCount, s.ByteCount};
    }
    view->StationCount = e->stations.Count;
    view->Totals.Packets = 123456789;
    auto record = std::make_unique<MetricsRecord>();
    for (auto _ : state) {
        e->metrics.GatherEngineRecord("eth0", *view, 14880, nullptr, *record);
        benchmark::DoNotOptimize(record->StationCount);
    }
}

}  // namespace

BENCHMARK(BM_GatherRecord)
    ->Args({80, 0})
    ->Args({1024, 0})
    ->Args({1024, 3072})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GatherEngineRecord)->Arg(80)->Arg(1024)->Unit(benchmark::kMicrosecond);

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
