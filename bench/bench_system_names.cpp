// Start-up cost of the vendor registry (the installed IEEE oui.csv, else a generated file of
// 32,000 rows like it; the budget is 50 ms) beside the floor of only reading its bytes, of the
// four registries of ieee-data read together as the program does by default, and the look-up
// that names a new station.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/files.h"
#include "stations/system_names.h"
#include "temp_dir.h"

namespace {

constexpr const char* InstalledRegistry = "/usr/share/ieee-data/oui.csv";
// The program's default set: the MA-L file, then the smaller assignments.
constexpr const char* InstalledSet[] = {InstalledRegistry, "/usr/share/ieee-data/mam.csv",
                                        "/usr/share/ieee-data/oui36.csv",
                                        "/usr/share/ieee-data/iab.csv"};
constexpr int GeneratedRows = 32000;

// Files is move-only because of the unique_ptr. The directory is held beside the paths because
// ethers, and registry when it is generated, lie inside it.
struct Files {
    std::unique_ptr<harness::TempDir> dir;
    std::string registry;
    std::string ethers;
};

// The fixed seed gives the same text in every run. Prefixes are not checked for repeats, so there
// can be fewer distinct ones than rows.
std::string GeneratedRegistry() {
    std::string text = "Registry,Assignment,Organization Name,Organization Address\r\n";
    std::mt19937 engine(7);
    for (int i = 0; i < GeneratedRows; ++i) {
        char row[160];
        // Keeps 24 bits and clears the two lowest of the first octet, the multicast and local
        // flags, which no vendor prefix has set: 0x03ABCD becomes 0x00ABCD.
        const unsigned oui = engine() & 0xFCFFFF;
        // Every third row has a quoted name with a comma in it, so the parser's quoted path is
        // measured too.
        if (i % 3 == 0)
            std::snprintf(row, sizeof row,
                          "MA-L,%06X,\"Vendor%d Systems, Inc\",%d Industrial Road Springfield "
                          "ST US 12345 \r\n",
                          oui, i, i);
        else
            std::snprintf(row, sizeof row,
                          "MA-L,%06X,Maker%d Technology Co. Ltd,Building %d Science Park "
                          "Shenzhen Guangdong CN 518000 \r\n",
                          oui, i, i);
        text += row;
    }
    return text;
}

const Files& TheFiles() {
    static Files files = [] {
        Files f;
        f.dir = std::make_unique<harness::TempDir>();
        if (std::filesystem::exists(InstalledRegistry)) {
            f.registry = InstalledRegistry;
        } else {
            f.dir->Write("oui.csv", GeneratedRegistry());
            f.registry = *f.dir / "oui.csv";
        }
        std::string ethers = "# the lab\n";
        // Hosts 0 to 199 get 00:1b:21:00:00:00 to 00:1b:21:00:00:c7, the same range the naming
        // benchmarks draw their ethers addresses from. Change both together, or those look-ups
        // stop matching.
        for (int i = 0; i < 200; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "00:1b:21:00:%02x:%02x host-%d\n", i >> 8, i & 255, i);
            ethers += line;
        }
        f.dir->Write("ethers", ethers);
        f.ethers = *f.dir / "ethers";
        return f;
    }();
    return files;
}

// The floor: the registry's bytes through the same block reads, with nothing done to them.
void BM_Registry_ReadBlocksOnly(benchmark::State& state) {
    static InputFile file;
    const std::string& path = TheFiles().registry;
    for (auto _ : state) {
        if (OpenForReading(file, path) != FileOk) return state.SkipWithError("cannot open");
        uint64_t sum = 0;
        std::size_t bytes = 0;
        for (;;) {
            const uint8_t* data = nullptr;
            int count = 0;
            bool atEnd = false;
            // An error ends the loop just as the end of the file does, and a block flagged as the
            // end is not added to the sum.
            if (ReadBlock(file, data, count, atEnd) != FileOk || atEnd) break;
            // Every byte is touched, and the sum is handed to DoNotOptimize below, so the compiler
            // cannot drop the loop.
            for (int i = 0; i < count; ++i) sum += data[i];
            bytes += static_cast<std::size_t>(count);
        }
        CloseInput(file);
        benchmark::DoNotOptimize(sum);
        // The setter replaces the value, so the earlier total is read back and added to; after n
        // passes it holds n times the bytes read.
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(bytes));
    }
    state.SetLabel(path);
}

// The same byte by byte, as the names file is read: why the registry is read in blocks.
void BM_Registry_ReadByteByByte(benchmark::State& state) {
    static InputFile file;
    const std::string& path = TheFiles().registry;
    for (auto _ : state) {
        if (OpenForReading(file, path) != FileOk) return state.SkipWithError("cannot open");
        uint64_t sum = 0;
        for (;;) {
            // Reset for each read, so a result that is neither an error nor the end, and stores no
            // byte, adds 0 to the sum.
            uint8_t byte = 0;
            FileRead got = FileRead::Waiting;
            if (ReadByte(file, byte, got) != FileOk || got == FileRead::End) break;
            sum += byte;
        }
        CloseInput(file);
        benchmark::DoNotOptimize(sum);
    }
}

// One SystemNames serves all passes, so from the second on a load also has to deal with the
// entries of the one before. Only the last pass's report is checked, after the timing.
void BM_Registry_Load(benchmark::State& state) {
    const std::string& path = TheFiles().registry;
    SystemNames names;
    SystemNamesReport report{};
    for (auto _ : state) {
        report = names.LoadVendorRegistry(path);
        benchmark::DoNotOptimize(report);
    }
    if (report.Result != FileOk) return state.SkipWithError("the registry did not load");
    state.counters["prefixes"] = report.Entries;
    state.counters["bad_rows"] = report.SkippedLines;
    state.SetLabel(path);
}

bool InstalledSetIsThere() {
    for (const char* path : InstalledSet)
        if (!std::filesystem::exists(path)) return false;
    return true;
}

// The first file goes through LoadVendorRegistry and the others through AddVendorRegistry, in the
// array's order. It stops at the first failure and returns that report: if the second file fails,
// the third is not opened and the caller sees the second's result.
SystemNamesReport LoadInstalledSet(SystemNames& names) {
    SystemNamesReport report = names.LoadVendorRegistry(InstalledSet[0]);
    for (std::size_t i = 1; i < std::size(InstalledSet) && report.Result == FileOk; ++i)
        report = names.AddVendorRegistry(InstalledSet[i]);
    return report;
}

void BM_Registry_LoadInstalledSet(benchmark::State& state) {
    if (!InstalledSetIsThere()) return state.SkipWithError("ieee-data is not installed");
    SystemNames names;
    SystemNamesReport report{};
    for (auto _ : state) {
        report = LoadInstalledSet(names);
        benchmark::DoNotOptimize(report);
    }
    if (report.Result != FileOk) return state.SkipWithError("the registries did not load");
    state.counters["assignments"] = report.Entries;
}

void BM_Ethers_Load200Lines(benchmark::State& state) {
    SystemNames names;
    SystemNamesReport report{};
    for (auto _ : state) {
        report = names.LoadEthersFile(TheFiles().ethers);
        benchmark::DoNotOptimize(report);
    }
    // The file's comment line must not count as an entry, so exactly 200 are expected.
    if (report.Result != FileOk || report.Entries != 200)
        return state.SkipWithError("the ethers file did not load");
}

// Addresses a monitor meets: some known to ethers, most of registered vendors, some local,
// some unknown; cycled so that the branches cannot be learnt.
void BM_NameForNewStation(benchmark::State& state) {
    SystemNames names;
    if (names.LoadVendorRegistry(TheFiles().registry).Result != FileOk ||
        names.LoadEthersFile(TheFiles().ethers).Result != FileOk)
        return state.SkipWithError("the files did not load");
    // The registered prefixes, read roughly: rows that start "MA-L,XXXXXX,".
    std::vector<uint64_t> prefixes;
    std::ifstream in(TheFiles().registry);
    // The tag and its comma fill positions 0 to 4, the six hex digits 5 to 10, and the next comma
    // is at 11. The rest of an address field broken over lines does not start with the tag and is
    // passed over.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("MA-L,", 0) == 0 && line.size() > 11 && line[11] == ',')
            prefixes.push_back(std::stoull(line.substr(5, 6), nullptr, 16));
    // Also guards the remainder by prefixes.size() below, which must not be zero.
    if (prefixes.empty()) return state.SkipWithError("no prefixes in the registry");

    std::mt19937_64 engine(11);
    // 16384, a power of two, so that the index can wrap with a mask in the timed loop instead of a
    // division.
    constexpr std::size_t Count = 1 << 14;
    std::vector<StationAddress> addresses;
    for (std::size_t i = 0; i < Count; ++i) {
        uint64_t v = engine() & 0xFFFFFFFFFFFF;
        if (i % 8 == 0) v = 0x001B21000000 | (engine() % 200);  // ethers
        if (i % 8 == 1) v |= uint64_t{0x02} << 40;              // local
        if (i % 8 == 2) v &= ~(uint64_t{0x02} << 40);           // most likely unknown
        // Five of every eight addresses. The prefix becomes the upper 24 bits and the random value
        // keeps the lower: 0x001B21 with 0x123456 gives 0x001B21123456.
        if (i % 8 >= 3) v = prefixes[engine() % prefixes.size()] << 24 | (v & 0xFFFFFF);
        char bytes[6];
        // Highest byte first, the order in which an address is written and sent: 0x001B21000005
        // becomes 00 1B 21 00 00 05.
        for (int k = 0; k < 6; ++k) bytes[k] = static_cast<char>(v >> (8 * (5 - k)));
        addresses.emplace_back(std::string_view(bytes, 6));
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(names.NameForNewStation(addresses[i++ & (Count - 1)]));
    state.SetItemsProcessed(state.iterations());
}

// The same with all four registries, an eighth of the addresses in the blocks the IEEE hands
// out in 28- and 36-bit assignments, where a second look-up finds the owner.
void BM_NameForNewStation_InstalledSet(benchmark::State& state) {
    if (!InstalledSetIsThere()) return state.SkipWithError("ieee-data is not installed");
    SystemNames names;
    if (LoadInstalledSet(names).Result != FileOk ||
        names.LoadEthersFile(TheFiles().ethers).Result != FileOk)
        return state.SkipWithError("the files did not load");
    std::vector<uint64_t> prefixes;  // MA-L, then those of the smaller assignments' blocks
    std::vector<uint64_t> handedOut;
    for (const char* path : InstalledSet) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            const std::size_t comma = line.find(',');
            // Six characters must follow the comma, at comma + 1 to comma + 6, for the substr
            // below to be a whole prefix.
            if (comma == std::string::npos || line.size() < comma + 7) continue;
            const std::string registry = line.substr(0, comma);
            // This also drops a heading row like the generated file's: "Assign" would not throw in
            // stoull but be read as hex A, a false prefix.
            if (registry != "MA-L" && registry != "MA-M" && registry != "MA-S" && registry != "IAB")
                continue;
            // MA-M assignments have seven hex digits, MA-S and IAB nine; the first six name the
            // block they share. A block is pushed once for each of its rows, so blocks with more
            // assignments are drawn more often.
            const uint64_t oui = std::stoull(line.substr(comma + 1, 6), nullptr, 16);
            (registry == "MA-L" ? prefixes : handedOut).push_back(oui);
        }
    }
    if (prefixes.empty() || handedOut.empty()) return state.SkipWithError("no prefixes");

    std::mt19937_64 engine(11);
    constexpr std::size_t Count = 1 << 14;
    std::vector<StationAddress> addresses;
    for (std::size_t i = 0; i < Count; ++i) {
        uint64_t v = engine() & 0xFFFFFFFFFFFF;
        if (i % 8 == 0) v = 0x001B21000000 | (engine() % 200);  // ethers
        if (i % 8 == 1) v |= uint64_t{0x02} << 40;              // local
        // Clears the multicast flag as well as the local one, where the benchmark above clears
        // only the local one.
        if (i % 8 == 2) v &= ~(uint64_t{0x03} << 40);           // most likely unknown
        // The random lower half picks the assignment within the block, by its top 4 bits for MA-M
        // and its top 12 for MA-S and IAB, so some addresses can fall in one that nobody holds.
        if (i % 8 == 3) v = handedOut[engine() % handedOut.size()] << 24 | (v & 0xFFFFFF);
        if (i % 8 >= 4) v = prefixes[engine() % prefixes.size()] << 24 | (v & 0xFFFFFF);
        char bytes[6];
        for (int k = 0; k < 6; ++k) bytes[k] = static_cast<char>(v >> (8 * (5 - k)));
        addresses.emplace_back(std::string_view(bytes, 6));
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(names.NameForNewStation(addresses[i++ & (Count - 1)]));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Registry_ReadBlocksOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Registry_ReadByteByByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Registry_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Registry_LoadInstalledSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ethers_Load200Lines)->Unit(benchmark::kMicrosecond);
// No unit is set for the two naming benchmarks, so they report in nanoseconds, the library's
// default.
BENCHMARK(BM_NameForNewStation);
BENCHMARK(BM_NameForNewStation_InstalledSet);

BENCHMARK_MAIN();
