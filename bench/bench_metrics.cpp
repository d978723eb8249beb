// The metrics file for a full table: formatting alone, formatting with the atomic save, and
// below them the floor of putting the same bytes in place (one write, fsync, rename), with and
// without the fsync. The goal is under 5 ms for 1024 stations, written every 5 s (on the
// writer's thread). And the gathering of a record, which the main thread does at every tick
// (18 a second): from the table and the ledger, and from an engine's view.
//
// A real source's record of 1024 and 65 535 stations, every family written (names, vendors,
// received counts, seen times): formatted into the endpoint's string, and formatted into the
// file's save. The goal is under 50 ms for 65 535 stations, on the writer's (or the
// endpoint's) thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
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

// How many records an array or a list has room for, index 0 included; the real sources' size
// for one that cannot tell.
template <typename List>
std::size_t Room(const List& list) {
    if constexpr (requires { std::size(list); }) {
        return std::size(list);
    } else {
        return std::size_t{RealStations} + 1;
    }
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
    e->stations.Limit = RealStations;  // a real source's table: room for every station asked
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
    std::vector<char> text(e->metrics.FormatMetrics(Snapshot(), nullptr, 0));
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
    std::vector<char> text(e->metrics.FormatMetrics(Snapshot(), nullptr, 0));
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
    auto view = std::make_unique<EngineView>();
    if (static_cast<std::size_t>(live) >= Room(view->Stations) ||
        static_cast<std::size_t>(live) >= Room(std::make_unique<Exporter>()->stations.Table))
        return state.SkipWithError("the engine's view or the table holds fewer stations");
    const auto e = FillTable(live, 0);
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

// A real source's record of n stations as the gathering leaves it: sorted by address, every
// name twelve characters, a vendor word, counts of hours of traffic and both seen times.
std::unique_ptr<MetricsRecord> EngineRecord(int n) {
    auto r = std::make_unique<MetricsRecord>();
    const std::string_view source = "eth0";
    source.copy(r->Source, sizeof r->Source);
    r->SourceLength = static_cast<uint16_t>(source.size());
    r->Network = NetworkSinceStart{123456789, 61728394500, 4567, 12, 3, 45, 17};
    r->StationGauge = n;
    r->PacketsPerSecond = 14880;
    r->Engine = true;
    r->StationLimit = RealStations;
    r->LinkUp = 1;
    r->Stations.resize(static_cast<std::size_t>(n));
    r->StationCount = static_cast<uint32_t>(n);
    std::mt19937_64 engine(0x5EED);
    for (int i = 0; i < n; ++i) {
        MetricsStation& s = r->Stations[static_cast<std::size_t>(i)];
        s = MetricsStation{};
        s.Address = 0x001B21000000ull + static_cast<uint64_t>(i) * 3;
        s.Packets = static_cast<int64_t>(engine() % 10000000);
        s.Bytes = s.Packets * 500;
        s.ReceivedPackets = static_cast<int64_t>(engine() % 10000000);
        s.ReceivedBytes = s.ReceivedPackets * 500;
        s.FirstSeenNs =
            1'766'000'000'000'000'000 + static_cast<int64_t>(engine() % 1'000'000'000'000);
        s.LastSeenNs = s.FirstSeenNs + 3'600'000'000'000;
        char name[13];
        std::snprintf(name, sizeof name, "Intel-%06X", static_cast<unsigned>(s.Address & 0xFFFFFF));
        s.Name = name;
        s.Vendor = "Intel";
    }
    return r;
}

// The endpoint's way: into a string of its own, kept from one scrape to the next.
void BM_FormatEngineRecord(benchmark::State& state) {
    const auto record = EngineRecord(static_cast<int>(state.range(0)));
    std::string text;
    for (auto _ : state) {
        FormatMetricsRecord(*record, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The writer's way: straight into the file's save (temporary file, fsync, rename).
void BM_WriteEngineRecord(benchmark::State& state) {
    const auto record = EngineRecord(static_cast<int>(state.range(0)));
    const std::string dir = Folder();
    if (dir.empty()) return state.SkipWithError("no temporary folder");
    const std::string path = dir + "/quorvane.prom";
    OutputFile file;
    for (auto _ : state) {
        if (WriteMetricsRecord(file, path, *record) != FileOk)
            return state.SkipWithError("the write failed");
    }
    state.counters["file_bytes"] =
        static_cast<double>(FormatMetricsRecord(*record, nullptr, std::size_t{0}));
    std::filesystem::remove_all(dir);
}

// Below it, the floor: the same text, formatted beforehand, put in place in one write, the
// fsync and the rename.
void BM_WriteEngineFloor(benchmark::State& state) {
    const auto record = EngineRecord(static_cast<int>(state.range(0)));
    std::string text;
    FormatMetricsRecord(*record, text);
    const std::string dir = Folder();
    if (dir.empty()) return state.SkipWithError("no temporary folder");
    const std::string temp = dir + "/.quorvane.prom.tmp", path = dir + "/quorvane.prom";
    for (auto _ : state) {
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0)
            return state.SkipWithError("the write failed");
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_WriteEngineFloor)->Arg(1024)->Arg(RealStations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatEngineRecord)->Arg(1024)->Arg(RealStations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteEngineRecord)->Arg(1024)->Arg(RealStations)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GatherRecord)
    ->Args({80, 0})
    ->Args({1024, 0})
    ->Args({1024, 3072})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GatherEngineRecord)
    ->Arg(80)
    ->Arg(1024)
    ->Arg(RealStations)
    ->Unit(benchmark::kMicrosecond);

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
