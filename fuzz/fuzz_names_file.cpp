// Arbitrary bytes as a names file, through the real Load and Save of the names screen on the
// headless console: the first byte fills the table first (below 128 that many stations; from
// 128 up a table 0 to 3 short of full, so that a full table is as near as a small one), the
// rest is the file (the seeds start with a 0: an empty table). Nothing may crash or
// overrun; the table stays within its 1024 stations with 6-byte addresses and names of at most
// 12; nothing is written outside the prompt area; no temporary file is left; and the table
// saved reads back into an empty table the same, station for station.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "console/screen.h"
#include "harness.h"
#include "names/names_file.h"
#include "names_screen_fixtures.h"
#include "stations/station_table.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "names file fuzz: %s\n%s", what, harness::Dump().c_str());
    std::abort();
}

// Absolute names: libFuzzer reads its corpus folders by the names it was given.
std::filesystem::path g_dir;
std::string g_in;
std::string g_out;
// The table and the names file, made once: the console's Ui keeps its place across Start.
std::optional<names_fixtures::NamesWorld> g_world;

Screen& TheScreen() {
    return g_world->ui.screen;
}
Stations& TheStations() {
    return g_world->stations;
}

void WriteFile(const char* name, const uint8_t* data, std::size_t size) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "cannot make the input file");
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        Check(n > 0, "cannot write the input file");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string ReadFile(const char* name) {
    std::string bytes;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "the saved file is not there");
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

// Every cell around the prompt area (columns 2 to 79 of rows 22 and 23) gets a mark.
bool InPromptArea(int x, int y) {
    return x >= 2 && x <= 79 && (y == 22 || y == 23);
}
Cell Mark(int x, int y) {
    return Cell{static_cast<uint8_t>('0' + (x + y) % 10), 0x1E};
}
void MarkAroundThePromptArea() {
    for (int y = 21; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            if (!InPromptArea(x, y)) TheScreen().WriteCell(x, y, Mark(x, y));
}
void CheckAroundThePromptArea() {
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            if (InPromptArea(x, y)) continue;
            const Cell want = y >= 21 ? Mark(x, y) : Cell{' ', 0x07};
            const Cell got = TheScreen().ReadCell(x, y);
            Check(got.ch == want.ch && got.attr == want.attr, "a cell outside the prompt area");
        }
}

bool Type(const char* name, bool load) {
    harness::PushText(name);
    harness::PushKey(harness::Key::Enter);
    return load ? g_world->file.LoadNames() : g_world->file.SaveNames();
}

void CheckTable() {
    const Stations& stations = TheStations();
    Check(stations.Count <= MaxStations, "more stations than the table holds");
    for (uint32_t i = 1; i <= stations.Count; ++i) {
        Check(stations.Table[i].Address.Size() == 6, "a stored address of other than 6 bytes");
        Check(stations.Table[i].Name.Size() <= 12, "a stored name longer than 12");
        Check(stations.FindStation(stations.Table[i].Address) == i,
              "a station the tree cannot find");
    }
}

void Prefill(uint8_t first) {
    Stations& stations = TheStations();
    const int count = first < 128 ? first : MaxStations - (first & 3);
    for (int i = 1; i <= count; ++i) {
        const char bytes[6] = {2, 0, 0, 0, static_cast<char>(i >> 8), static_cast<char>(i)};
        const std::string name = "P" + std::to_string(i);
        Check(stations.InsertStation(StationAddress(std::string_view(bytes, 6)), name, true) != 0,
              "the prefill did not fit");
    }
}

StationAddress g_addresses[MaxStations + 1];
StationName g_names[MaxStations + 1];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // Short names: the save prompt leaves 24 columns for typing one.
    std::string pattern = std::string(base) + "/qvf.XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "no folder for the files");
    g_dir = pattern;
    g_in = pattern + "/I";
    g_out = pattern + "/O";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_dir, ignored);
    });
    harness::Start();
    g_world.emplace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    harness::Start();
    Stations& stations = TheStations();
    stations.ClearStationTable();
    Prefill(data[0]);
    WriteFile(g_in.c_str(), data + 1, size - 1);
    unlink(g_out.c_str());
    MarkAroundThePromptArea();

    Type(g_in.c_str(), true);
    CheckTable();
    CheckAroundThePromptArea();
    Check(harness::PendingKeyCodes() == 0, "a key left over");

    Check(Type(g_out.c_str(), false), "the save failed");
    Check(g_world->file.NamesFileName.View() == g_out, "the name typed for the save was cut");
    CheckAroundThePromptArea();
    const uint16_t count = stations.Count;
    std::string expected;
    for (uint32_t i = 1; i <= count; ++i) {
        g_addresses[i] = stations.Table[i].Address;
        g_names[i] = stations.Table[i].Name;
        expected.append(FormatNamesLine(stations.Table[i].Address, stations.Table[i].Name).View());
    }
    Check(ReadFile(g_out.c_str()) == expected, "the saved file is not the table");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(g_dir)) {
        (void)entry;
        ++entries;
    }
    Check(entries == 2, "a temporary file was left");

    stations.ClearStationTable();
    Check(Type(g_out.c_str(), true), "the saved file did not load whole");
    CheckAroundThePromptArea();
    Check(stations.Count == count, "the saved file read back to another count");
    for (uint32_t i = 1; i <= count; ++i) {
        Check(stations.Table[i].Address == g_addresses[i], "a saved address read back different");
        Check(stations.Table[i].Name == g_names[i], "a saved name read back different");
        Check(!stations.Table[i].Seen, "a loaded station marked as seen");
    }
    return 0;
}
