// Reading a capture file: the whole file from memory through each reading path, alone and with
// every frame's source looked up in the station table, and from a file in the page cache.
// 64-byte snapshot, 200 000 frames from 300 stations, as a replay of a busy segment would be.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "capture_files.h"
#include "stations/station_table.h"

namespace {

// At 10 microseconds from one frame to the next, this many frames cover two seconds of capture
// time.
constexpr int FrameCount = 200000;

struct Replay {
    std::string Path;
    std::vector<uint8_t> Bytes;
};

// Built on the first call and kept in a static, so the memory and the file runs read the same
// capture.
const Replay& TheReplay() {
    static const Replay replay = [] {
        std::vector<harness::TestFrame> frames;
        frames.reserve(FrameCount);
        uint32_t x = 12345;
        for (int i = 0; i < FrameCount; ++i) {
            // A linear congruential step that wraps modulo 2^32, from a fixed start, so every run
            // gets the same frames. The low bits repeat with short periods, so station and length
            // are taken from higher ones. The first step gives 3554416254, hence station 138 and
            // length 461.
            x = x * 1103515245u + 12345u;
            const uint32_t station = (x >> 8) % 300;
            // From 60 to 1514 bytes. A frame shorter than 64 is captured whole, a longer one is
            // cut to 64.
            const uint32_t length = 60 + (x >> 16) % 1455;
            harness::MacAddress source = {
                0x02, 0, 0, 0, static_cast<uint8_t>(station >> 8), static_cast<uint8_t>(station)};
            frames.push_back({1700000000 + i / 100000, (i % 100000) * 10000, harness::BroadcastMac,
                              source, length, length < 64 ? length : 64});
        }
        Replay r;
        char path[] = "/tmp/quorvane-bench.XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) std::abort();
        close(fd);
        r.Path = path;
        if (!harness::WritePcapFile(r.Path, frames)) std::abort();
        FILE* f = std::fopen(path, "rb");
        std::fseek(f, 0, SEEK_END);
        r.Bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(r.Bytes.data(), 1, r.Bytes.size(), f) != r.Bytes.size()) std::abort();
        std::fclose(f);
        std::atexit([] { std::remove(TheReplay().Path.c_str()); });
        return r;
    }();
    return replay;
}

// Each pass reads its handle to the end, so each needs a new one; the caller must close it.
CaptureHandle* OpenReplay(bool fromMemory) {
    const Replay& r = TheReplay();
    CaptureOpenResult o = fromMemory ? OpenCaptureMemory(r.Bytes.data(), r.Bytes.size())
                                     : OpenCaptureFile(r.Path, "");
    if (o.Handle == nullptr) std::abort();
    return o.Handle;
}

struct Tally {
    uint64_t Frames;
    uint64_t Bytes;
    Stations* Table;  // nullptr: no look-ups
};

// Serves as DispatchPackets' callback and is called directly in the NextPacket loop, so both paths
// do the same work per frame. user must point to a Tally.
void Count(void* user, const CapturedPacket& p) {
    auto& t = *static_cast<Tally*>(user);
    ++t.Frames;
    t.Bytes += p.WireLength;
    if (t.Table == nullptr) return;
    Stations& stations = *t.Table;
    // The source address follows the six-byte destination in an Ethernet header, at bytes 6 to 11.
    const StationAddress address(std::string_view(reinterpret_cast<const char*>(p.Data) + 6, 6));
    uint16_t index = stations.FindStation(address);
    // Index 0 means not found. With 300 addresses at most, nearly all of a pass's 200 000 look-ups
    // are hits.
    if (index == 0) index = stations.InsertStation(address, std::string_view(), true);
    stations.Table[index].PacketCount += 1;
}

// range(0): 0 NextPacket, n > 0 DispatchPackets in batches of n; range(1): look stations up.
void BM_ReadReplayFromMemory(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    const auto stations = std::make_unique<Stations>();
    // Declared outside the loop, so the counts add up over the passes: two passes make 400 000
    // items for the rate.
    Tally t{0, 0, state.range(1) != 0 ? stations.get() : nullptr};
    for (auto _ : state) {
        stations->ClearStationTable();
        CaptureHandle* c = OpenReplay(true);
        if (batch == 0) {
            CapturedPacket p;
            while (NextPacket(c, p) == 1) Count(&t, p);
        } else {
            while (DispatchPackets(c, batch, Count, &t) > 0) {
            }
        }
        CloseCapture(c);
    }
    benchmark::DoNotOptimize(t);
    state.SetItemsProcessed(static_cast<int64_t>(t.Frames));
}
BENCHMARK(BM_ReadReplayFromMemory)
    ->ArgNames({"batch", "stations"})
    ->Args({0, 0})
    ->Args({256, 0})
    ->Args({0, 1})
    ->Args({256, 1})
    ->Unit(benchmark::kMillisecond);

// Takes batches of 256 with look-ups, to be compared with the memory run {256, 1}.
void BM_ReadReplayFile(benchmark::State& state) {
    const auto stations = std::make_unique<Stations>();
    Tally t{0, 0, stations.get()};
    for (auto _ : state) {
        stations->ClearStationTable();
        CaptureHandle* c = OpenReplay(false);
        while (DispatchPackets(c, 256, Count, &t) > 0) {
        }
        CloseCapture(c);
    }
    benchmark::DoNotOptimize(t);
    state.SetItemsProcessed(static_cast<int64_t>(t.Frames));
}
BENCHMARK(BM_ReadReplayFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
