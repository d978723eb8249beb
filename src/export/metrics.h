#pragma once
// The counters in the Prometheus text exposition format, as a file for the node exporter's
// textfile collector. Counters run from the program's start (see counter_ledger.h); the
// stations come from the station table, the rest from a snapshot the monitor fills in.
//
// The file is rewritten whole through the file layer's save (a temporary file in the same
// directory renamed over it), so a scraper never reads half a file and a failed write leaves
// the last good one. It is written at most every MetricsIntervalMs while a monitor run is
// active (MetricsSchedule, checked at every tick, never per frame) and once more when the
// program ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/files.h"
#include "export/counter_ledger.h"
#include "stations/station_table.h"

struct MetricsSnapshot {
    // The frames' origin: the interface, the capture file's base name, or "synthetic". Bytes
    // that are not UTF-8, and control characters, are written as U+FFFD; a long one is cut to
    // MetricsSourceCapacity.
    std::string_view Source;
    NetworkCounts Network;     // NetworkTotals as they stand
    int64_t CaptureDrops;      // since the capture was opened
    int64_t PacketsPerSecond;  // of the last timer second
};

// Bytes of the source label as written, escapes included.
constexpr std::size_t MetricsSourceCapacity = 192;
// The longest text FormatMetrics can produce (every ledger entry and station, longest names).
constexpr std::size_t MetricsTextCapacity =
    4096 + 16 * (MetricsSourceCapacity + 96) +
    (LedgerCapacity + MaxStations + 1) * 2 * (MetricsSourceCapacity + 160);

struct MetricsSink;

// The exposition of one program run's stations and ledger, owned by the shell. Its buffers
// (every station as exported, a save's) are reserved once: too large for the stack of a tick's
// work. About 300 KB: its owner keeps it on the heap.
class Metrics {
  public:
    Metrics(const Stations& stations, CounterLedger& ledger);

    // Writes the exposition text into out and returns its length. When that is more than
    // capacity, out holds as much as fits and the length returned is the one needed. Never
    // allocates.
    std::size_t FormatMetrics(const MetricsSnapshot& snapshot, char* out, std::size_t capacity);

    // Formats straight into the file layer's save of path, which only a regular file (or none)
    // may stand at. Returns the file layer's code (FileErrorText gives its text); on failure
    // the file that was there is untouched and no temporary file is left.
    int16_t WriteMetricsFile(std::string_view path, const MetricsSnapshot& snapshot);

    // Before the terminal is taken: whether a metrics file can be saved at path (its directory
    // exists and takes a new file, no link on the way is one the file layer may not follow,
    // and what stands at path, if anything, is a regular file). Creates and removes a temporary
    // file there; the file at path itself is left alone.
    int16_t CheckMetricsPath(std::string_view path);
    // After a write or check refused for a symbolic link: the line that names it and says why
    // (LinkRefusalText); empty otherwise.
    std::string LinkRefusal() const { return LinkRefusalText(file_); }

  private:
    // One station as exported: its counts since the start and the name to show.
    struct ExportedStation {
        uint64_t Address;
        int64_t Packets;
        int64_t Bytes;
        const StationName* Name;  // nullptr: the "other" bucket
    };

    // The live stations with what the ledger kept for them, then the retired ones, by address.
    std::size_t GatherStations();
    void StationSamples(MetricsSink& sink, std::string_view metric, std::string_view source,
                        std::size_t count, bool bytes) const;
    void Emit(const MetricsSnapshot& snapshot, MetricsSink& sink);

    const Stations& stations_;
    CounterLedger& ledger_;
    ExportedStation exported_[LedgerCapacity + MaxStations + 1];
    uint32_t pass_ = 0;  // marks the ledger's entries found live; entries start at 0
    OutputFile file_;
};

constexpr int64_t MetricsIntervalMs = 5000;

// Paces the writes. Due is true at its first call, then once at least MetricsIntervalMs have
// passed since the last time it was true (a failed write waits its turn like a good one), and
// at once should the clock go back.
struct MetricsSchedule {
    int64_t LastMs = 0;
    bool Started = false;
    bool Due(int64_t nowMs);
};
